/*
 * Two independent ways to end what a process started. ProcessTreeJob leaves the bookkeeping to the
 * kernel: once a process is in the job, closing the handle or calling terminate() ends the whole
 * group. The fallback, terminateDescendants(), repeatedly calls descendantProcessIds(), which
 * joins one snapshot of parent links with creation times from factsOf() to rule out reused ids.
 * resumeProcess() serves the first way: a process started suspended must be assigned to the job
 * before its threads run.
 */
#include "platform/win32/process_tree.h"

#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_headers.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>

namespace orvak::win32 {

namespace {

using Handle = UniqueHandle;

struct ProcessFacts {
    ULONGLONG created = 0; // 0: the process could not be opened or asked
    bool running = false;
};

// When the process was created and whether it still runs; an ended process whose handle someone
// still holds can be asked too.
ProcessFacts factsOf(DWORD processId) {
    // GetProcessTimes needs the query right and the wait below needs SYNCHRONIZE; without either
    // one the process counts as unknown.
    const Handle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!process.valid() || !GetProcessTimes(process.get(), &created, &exited, &kernel, &user))
        return {};
    // The two 32-bit halves become one number so that creation times can be compared directly:
    // high 1 and low 5 give 4294967301. A process handle is signaled once the process ends, so a
    // zero-length wait that times out means it still runs.
    return {.created =
                (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime,
            .running = WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT};
}

// Every process's id by its parent's id, at one moment; empty when no snapshot can be taken.
std::multimap<DWORD, DWORD> childrenByParent() {
    std::multimap<DWORD, DWORD> children;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot.valid())
        return children;
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
        // The idle process (id 0) names itself as its parent.
        if (entry.th32ProcessID != entry.th32ParentProcessID)
            children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
    }
    return children;
}

} // namespace

ProcessTreeJob::ProcessTreeJob() {
    m_job = CreateJobObjectW(nullptr, nullptr);
    if (!m_job) {
        m_error = GetLastError();
        return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // Neither JOB_OBJECT_LIMIT_BREAKAWAY_OK nor SILENT_BREAKAWAY_OK: no child can leave the job.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // A job without the kill limit would let its processes outlive it, so a failure here discards
    // the job. From then on m_job is null and m_error nonzero, which is what the other methods
    // rely on when they return m_error.
    if (!SetInformationJobObject(m_job, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
        // Read before CloseHandle, which may overwrite the last error.
        m_error = GetLastError();
        CloseHandle(m_job);
        m_job = nullptr;
    }
}

ProcessTreeJob::~ProcessTreeJob() {
    if (m_job)
        CloseHandle(m_job);
}

unsigned long ProcessTreeJob::assign(unsigned long processId) {
    if (!m_job)
        return m_error;
    // Needed for the assignment alone; the process stays in the job after this handle closes.
    const Handle process(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, processId));
    if (!process.valid())
        return GetLastError();
    return AssignProcessToJobObject(m_job, process.get()) ? 0 : GetLastError();
}

unsigned long ProcessTreeJob::assignCurrentProcess() {
    if (!m_job)
        return m_error;
    // GetCurrentProcess gives a pseudo handle, which needs no closing.
    return AssignProcessToJobObject(m_job, GetCurrentProcess()) ? 0 : GetLastError();
}

unsigned long ProcessTreeJob::terminate(unsigned exitCode) {
    if (!m_job)
        return m_error;
    return TerminateJobObject(m_job, exitCode) ? 0 : GetLastError();
}

unsigned long ProcessTreeJob::activeProcessCount() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!m_job || !QueryInformationJobObject(m_job, JobObjectBasicAccountingInformation,
                                             &accounting, sizeof accounting, nullptr))
        return 0;
    return accounting.ActiveProcesses;
}

unsigned long resumeProcess(unsigned long processId) {
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // check in the loop.
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot.valid())
        return GetLastError();
    // Stays in place when no thread of the process is found, so an unknown id is not reported as
    // success.
    DWORD error = ERROR_NOT_FOUND;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more;
         more = Thread32Next(snapshot.get(), &entry)) {
        if (entry.th32OwnerProcessID != processId)
            continue;
        const Handle thread(OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID));
        // ResumeThread gives the previous suspend count, or -1 on failure. It lowers the count by
        // one, enough for a CREATE_SUSPENDED start. Threads resumed before a failure keep running.
        if (!thread.valid() || ResumeThread(thread.get()) == static_cast<DWORD>(-1))
            return GetLastError();
        error = 0;
    }
    return error;
}

std::vector<unsigned long> descendantProcessIds(unsigned long processId) {
    std::vector<unsigned long> descendants;
    const std::multimap<DWORD, DWORD> children = childrenByParent();
    const ProcessFacts root = factsOf(processId);
    if (root.created == 0)
        return descendants;
    // Breadth first, so that each parent comes before its children. An ended process is walked
    // through (its children may run on) but not listed.
    std::vector<DWORD> seen = {processId};
    // Each id travels with its creation time, against which its children are checked.
    std::vector<std::pair<DWORD, ULONGLONG>> level = {{processId, root.created}};
    while (!level.empty()) {
        std::vector<std::pair<DWORD, ULONGLONG>> next;
        for (const auto &[parent, parentCreated] : level) {
            const auto [first, last] = children.equal_range(parent);
            for (auto it = first; it != last; ++it) {
                const DWORD child = it->second;
                // An id is listed and expanded at most once, even if parent links form a loop; the
                // root is in the list from the start, so it is never returned.
                if (std::find(seen.begin(), seen.end(), child) != seen.end())
                    continue;
                const ProcessFacts facts = factsOf(child);
                // With a parent created at 500, a child created at 300 is dropped and one created
                // at 500 is kept. A dropped child is not added to the next level, so nothing below
                // it is visited through it.
                if (facts.created == 0 || facts.created < parentCreated)
                    continue;
                seen.push_back(child);
                if (facts.running)
                    descendants.push_back(child);
                next.emplace_back(child, facts.created);
            }
        }
        level = std::move(next);
    }
    return descendants;
}

TreeTermination terminateDescendants(unsigned long processId, unsigned exitCode) {
    constexpr int rounds = 5;
    TreeTermination result;
    for (int round = 0; round < rounds; ++round) {
        bool endedAny = false;
        for (const unsigned long id : descendantProcessIds(processId)) {
            const Handle process(OpenProcess(
                PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id));
            // OpenProcess gives ERROR_INVALID_PARAMETER for an id that no longer exists: that
            // descendant has already ended, which is no failure.
            if (!process.valid()) {
                if (result.error == 0 && GetLastError() != ERROR_INVALID_PARAMETER)
                    result.error = GetLastError();
                continue;
            }
            // It ended between the walk and this point, so it is neither terminated nor reported
            // as ended here.
            if (WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT)
                continue;
            if (!TerminateProcess(process.get(), exitCode)) {
                if (result.error == 0)
                    result.error = GetLastError();
                continue;
            }
            // Only a successful termination calls for another walk. If round 1 ends two processes
            // and round 2 none, the loop stops after two of its five rounds; a process that
            // refuses to end does not use up the rest.
            endedAny = true;
            // TerminateProcess returns before the process is fully gone, so the next walk may find
            // the same id again.
            if (std::find(result.ended.begin(), result.ended.end(), id) == result.ended.end())
                result.ended.push_back(id);
        }
        if (!endedAny)
            break;
    }
    return result;
}

} // namespace orvak::win32
