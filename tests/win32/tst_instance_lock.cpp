// The machine-wide instance lock: held against other threads and processes, released on
// destruction, taken over from a holder that died.
#include "platform/win32/instance_lock.h"
#include "win32_test.h"

#include <aclapi.h>

#include <cstdio>
#include <thread>

using namespace orvak::win32;

namespace win32test {

namespace {

using Status = InstanceLock::Status;

// The process id keeps runs at the same time apart. A child has another id, so it has to be given
// this name on its command line.
std::wstring lockName() {
    return L"OrvakWin32Test-" + std::to_wstring(GetCurrentProcessId());
}

// What a lock taken on another thread of this process reports.
Status statusOnOtherThread(const std::wstring &name) {
    Status status = Status::failed;
    // Windows lets the thread that owns a mutex take it again, so a second lock on the test's own
    // thread would not be refused. The temporary lock is destroyed on the thread that took it, and
    // join() makes `status` ready to read.
    std::thread([&] { status = InstanceLock(name).status(); }).join();
    return status;
}

// What a lock taken in another process reports, by its exit code.
DWORD statusInOtherProcess(const std::wstring &name) {
    ChildProcess child(L"try-lock " + name);
    // The value 99 marks a child that did not end in time, as opposed to a status it reported.
    if (!child.endsWithin(10000))
        return 99;
    return child.exitCode();
}

// True when the mutex's access list names only SYSTEM and Administrators.
bool onlyAdministratorsMayOpen(const std::wstring &location) {
    HANDLE mutex = OpenMutexW(READ_CONTROL, FALSE, location.c_str());
    if (!mutex)
        return false;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    bool only = GetSecurityInfo(mutex, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &dacl, nullptr, &descriptor) == ERROR_SUCCESS &&
                dacl && dacl->AceCount > 0;
    for (DWORD i = 0; only && i < dacl->AceCount; ++i) {
        void *raw = nullptr;
        only = GetAce(dacl, i, &raw) &&
               (sameSid(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart, WinLocalSystemSid) ||
                sameSid(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart,
                        WinBuiltinAdministratorsSid));
    }
    if (descriptor)
        LocalFree(descriptor);
    CloseHandle(mutex);
    return only;
}

} // namespace

int childTryLock(const std::wstring &name) {
    return static_cast<int>(InstanceLock(name).status());
}

int childHoldLock(const std::wstring &name, const std::wstring &readyEvent) {
    const InstanceLock lock(name);
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, readyEvent.c_str());
    if (!lock.acquired() || !ready)
        return 1;
    // Signalled only once the lock is held, so the parent cannot look too early. The long sleep
    // then keeps the lock until the parent kills this process.
    SetEvent(ready);
    CloseHandle(ready);
    Sleep(60000);
    return 0;
}

void testInstanceLock() {
    const std::wstring name = lockName();
    {
        currentCase = "the first setup takes the lock";
        const InstanceLock first(name);
        CHECK(first.status() == Status::acquired);
        CHECK(!first.abandoned());
        CHECK_ERROR(first.error(), 0UL);

        currentCase = "a second setup finds it held";
        CHECK(statusOnOtherThread(name) == Status::heldElsewhere);
        CHECK_ERROR(statusInOtherProcess(name), static_cast<DWORD>(Status::heldElsewhere));

        currentCase = "in the administrators' private namespace where the system has one";
        if (first.inPrivateNamespace()) {
            CHECK_TEXT(first.location(), name + L"\\" + name);
        } else {
            CHECK_TEXT(first.location(), L"Global\\" + name);
            std::printf("  (this system has no private namespaces: the lock is Global\\%s)\n",
                        narrow(name).c_str());
        }

        currentCase = "only SYSTEM and Administrators may open it";
        CHECK(onlyAdministratorsMayOpen(first.location()));
    }

    currentCase = "released when the holder is done";
    CHECK(statusOnOtherThread(name) == Status::acquired);
    CHECK_ERROR(statusInOtherProcess(name), static_cast<DWORD>(Status::acquired));

    currentCase = "a holder that ends without releasing does not block the next";
    std::wstring location;
    {
        const InstanceLock probe(name);
        location = probe.location();
    }
    // Reached by its plain name only outside a private namespace; in one, a check on a PC.
    if (location.rfind(L"Global\\", 0) == 0) {
        HANDLE kept = CreateMutexW(nullptr, FALSE, location.c_str());
        CHECK(kept != nullptr);
        std::thread([&] { WaitForSingleObject(kept, 0); }).join();
        const InstanceLock next(name);
        CHECK(next.status() == Status::acquired);
        CHECK(next.abandoned());
        if (kept)
            CloseHandle(kept);
    }

    currentCase = "a setup that was killed does not block the next";
    {
        const std::wstring readyName =
            L"OrvakWin32TestReady-" + std::to_wstring(GetCurrentProcessId());
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, readyName.c_str());
        ChildProcess holder(L"hold-lock " + name + L" " + readyName);
        CHECK(WaitForSingleObject(ready, 10000) == WAIT_OBJECT_0);
        CHECK(statusOnOtherThread(name) == Status::heldElsewhere);
        TerminateProcess(holder.process(), 1);
        CHECK(holder.endsWithin(5000));
        const InstanceLock next(name);
        CHECK(next.status() == Status::acquired);
        CloseHandle(ready);
    }

    currentCase = "a name with a backslash";
    const InstanceLock invalid(L"Local\\Orvak");
    CHECK(invalid.status() == Status::failed);
    CHECK_ERROR(invalid.error(), static_cast<unsigned long>(ERROR_INVALID_NAME));
}

} // namespace win32test
