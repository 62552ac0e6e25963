// Process trees: a job that ends its processes with its last handle (even when its holder is
// killed), ends them on request, and the walk of parent links that ends a tree outside a job.
// Children are this program itself ("--child sleep", "--child spawn-chain", "--child job-holder").
#include "platform/win32/process_tree.h"
#include "win32_test.h"

#include <cstdio>

using namespace orvak::win32;

namespace win32test {

namespace {

constexpr DWORD sleeperLifetime = 60000;

// Starts this program as a child of the calling one, with the given arguments; the handle is not
// kept, since the caller's job or tree is what ends it.
bool startSelf(const std::wstring &arguments, BOOL inheritHandles) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\" --child " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, inheritHandles, 0, nullptr,
                        nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

// The descendants of `processId` once there are `count` of them (empty after 10 s without).
std::vector<unsigned long> waitForDescendants(DWORD processId, size_t count) {
    std::vector<unsigned long> found;
    eventually([&] {
        found = descendantProcessIds(processId);
        return found.size() >= count;
    });
    return found;
}

class OpenProcessHandle {
public:
    explicit OpenProcessHandle(DWORD id)
        : m_handle(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                               FALSE, id)) {}
    ~OpenProcessHandle() {
        if (!m_handle)
            return;
        // A check failed and left it running: it must not outlive the test.
        if (WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT)
            TerminateProcess(m_handle, 1);
        CloseHandle(m_handle);
    }
    OpenProcessHandle(const OpenProcessHandle &) = delete;
    OpenProcessHandle &operator=(const OpenProcessHandle &) = delete;

    bool endsWithin(DWORD milliseconds) const {
        return m_handle && WaitForSingleObject(m_handle, milliseconds) == WAIT_OBJECT_0;
    }
    bool running() const { return m_handle && WaitForSingleObject(m_handle, 0) == WAIT_TIMEOUT; }
    DWORD exitCode() const {
        DWORD code = 0;
        GetExitCodeProcess(m_handle, &code);
        return code;
    }

private:
    HANDLE m_handle;
};

} // namespace

int childSleep(DWORD milliseconds) {
    Sleep(milliseconds);
    return 0;
}

int childSpawnChain(int depth) {
    const std::wstring next = depth > 1 ? L"spawn-chain " + std::to_wstring(depth - 1)
                                        : L"sleep " + std::to_wstring(sleeperLifetime);
    if (!startSelf(next, FALSE))
        return 1;
    Sleep(sleeperLifetime);
    return 0;
}

int childJobHolder() {
    ProcessTreeJob job;
    if (job.error() != 0 || job.assignCurrentProcess() != 0)
        return 1;
    // Started with handle inheritance on: the job's handle must still not reach the child.
    if (!startSelf(L"sleep " + std::to_wstring(sleeperLifetime), TRUE))
        return 1;
    Sleep(sleeperLifetime);
    return 0;
}

void testProcessTree() {
    currentCase = "closing the job ends the process in it";
    {
        ChildProcess sleeper(L"sleep " + std::to_wstring(sleeperLifetime));
        {
            ProcessTreeJob job;
            CHECK_ERROR(job.error(), 0UL);
            CHECK_ERROR(job.assign(sleeper.id()), 0UL);
            CHECK_ERROR(job.activeProcessCount(), 1UL);
            CHECK(!sleeper.endsWithin(0));
        }
        CHECK(sleeper.endsWithin(5000));
    }

    currentCase = "terminating the job ends the child and what it started";
    {
        ChildProcess parent(L"spawn-chain 1", CREATE_SUSPENDED);
        ProcessTreeJob job;
        CHECK_ERROR(job.assign(parent.id()), 0UL);
        CHECK_ERROR(resumeProcess(parent.id()), 0UL);
        const std::vector<unsigned long> below = waitForDescendants(parent.id(), 1);
        CHECK(below.size() == 1);
        const OpenProcessHandle grandchild(below.empty() ? 0 : below.front());
        CHECK_ERROR(job.activeProcessCount(), 2UL);
        CHECK_ERROR(job.terminate(1602), 0UL);
        CHECK(parent.endsWithin(5000));
        CHECK(grandchild.endsWithin(5000));
        CHECK_ERROR(parent.exitCode(), 1602UL);
        CHECK_ERROR(grandchild.exitCode(), 1602UL);
        CHECK(eventually([&] { return job.activeProcessCount() == 0; }, 5000));
    }

    currentCase = "killing the job's holder ends what it started";
    {
        ChildProcess holder(L"job-holder");
        const std::vector<unsigned long> below = waitForDescendants(holder.id(), 1);
        CHECK(below.size() == 1);
        const OpenProcessHandle sleeper(below.empty() ? 0 : below.front());
        CHECK(sleeper.running());
        TerminateProcess(holder.process(), 1);
        CHECK(holder.endsWithin(5000));
        CHECK(sleeper.endsWithin(5000));
    }

    currentCase = "the walk ends every descendant, parents first, and not the root";
    {
        ChildProcess root(L"spawn-chain 2");
        const std::vector<unsigned long> below = waitForDescendants(root.id(), 2);
        CHECK(below.size() == 2);
        if (below.size() == 2) {
            const OpenProcessHandle child(below[0]);
            const OpenProcessHandle grandchild(below[1]);
            // The walk's order: the child's own descendants come after it.
            CHECK(descendantProcessIds(below[0]) == std::vector<unsigned long>{below[1]});
            const TreeTermination ended = terminateDescendants(root.id(), 1602);
            CHECK_ERROR(ended.error, 0UL);
            CHECK(ended.ended == below);
            CHECK(child.endsWithin(5000));
            CHECK(grandchild.endsWithin(5000));
            CHECK_ERROR(grandchild.exitCode(), 1602UL);
            CHECK(!root.endsWithin(0));
            CHECK(descendantProcessIds(root.id()).empty());
        }
    }

    currentCase = "a process without children";
    {
        ChildProcess sleeper(L"sleep " + std::to_wstring(sleeperLifetime));
        CHECK(descendantProcessIds(sleeper.id()).empty());
        const TreeTermination nothing = terminateDescendants(sleeper.id(), 1);
        CHECK(nothing.ended.empty());
        CHECK_ERROR(nothing.error, 0UL);
        CHECK(!sleeper.endsWithin(0));
    }

    currentCase = "a process that does not exist";
    {
        ProcessTreeJob job;
        CHECK(job.assign(0xFFFFFFF0UL) != 0);
        CHECK(descendantProcessIds(0xFFFFFFF0UL).empty());
    }
}

} // namespace win32test
