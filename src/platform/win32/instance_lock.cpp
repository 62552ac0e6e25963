#include "platform/win32/instance_lock.h"

#include "platform/win32/windows_headers.h"

#include <sddl.h>

namespace orvak::win32 {

namespace {

// SYSTEM and Administrators: full access; nobody else may open the mutex, so a standard user
// cannot wait for it and keep it once a setup has released it.
constexpr wchar_t mutexSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

} // namespace

InstanceLock::InstanceLock(const std::wstring &name) {
    if (name.empty() || name.find(L'\\') != std::wstring::npos) {
        m_error = ERROR_INVALID_NAME;
        return;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(mutexSddl, SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
        m_error = GetLastError();
        return;
    }
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor;
    security.bInheritHandle = FALSE; // a child must not keep the mutex alive
    const std::wstring fullName = L"Global\\" + name;
    // Not taken at creation: the wait below is the one way to learn that a holder was abandoned.
    m_mutex = CreateMutexW(&security, FALSE, fullName.c_str());
    const DWORD createError = GetLastError();
    LocalFree(descriptor);
    if (!m_mutex) {
        m_error = createError;
        m_status = createError == ERROR_ACCESS_DENIED ? Status::heldElsewhere : Status::failed;
        return;
    }
    switch (WaitForSingleObject(m_mutex, 0)) {
    case WAIT_OBJECT_0:
        m_status = Status::acquired;
        break;
    case WAIT_ABANDONED:
        m_status = Status::acquired;
        m_abandoned = true;
        break;
    case WAIT_TIMEOUT:
        m_status = Status::heldElsewhere;
        break;
    default:
        m_error = GetLastError();
        m_status = Status::failed;
        break;
    }
}

InstanceLock::~InstanceLock() {
    if (!m_mutex)
        return;
    if (m_status == Status::acquired)
        ReleaseMutex(m_mutex);
    CloseHandle(m_mutex);
}

} // namespace orvak::win32
