#include "platform/win32/instance_lock.h"

#include "platform/win32/security_descriptor.h"

namespace orvak::win32 {

namespace {

// SYSTEM and Administrators: full access; nobody else may open the namespace or the mutex, so a
// standard user can neither wait for it nor keep it once a setup has released it.
constexpr wchar_t lockSddl[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";

} // namespace

InstanceLock::InstanceLock(const std::wstring &name) {
    if (name.empty() || name.find(L'\\') != std::wstring::npos) {
        m_error = ERROR_INVALID_NAME;
        return;
    }
    const SecurityDescriptor descriptor(lockSddl);
    if (!descriptor.get()) {
        m_error = descriptor.error();
        return;
    }
    SECURITY_ATTRIBUTES security = descriptor.attributes();

    SetLastError(ERROR_SUCCESS);
    m_boundary = CreateBoundaryDescriptorW(name.c_str(), 0);
    const DWORD boundaryError = m_boundary ? ERROR_SUCCESS : GetLastError();
    if (m_boundary) {
        BYTE administrators[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof administrators;
        if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size) ||
            !AddSIDToBoundaryDescriptor(&m_boundary, administrators)) {
            m_error = GetLastError();
            return;
        }
        // Made by whoever comes first; a namespace whose maker has just closed it cannot be
        // opened, and is made again.
        DWORD error = ERROR_SUCCESS;
        for (int attempt = 0; attempt < 4 && !m_namespace; ++attempt) {
            m_namespace = CreatePrivateNamespaceW(&security, m_boundary, name.c_str());
            if (m_namespace)
                break;
            error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS)
                break;
            m_namespace = OpenPrivateNamespaceW(m_boundary, name.c_str());
            if (!m_namespace)
                error = GetLastError();
        }
        if (!m_namespace) {
            // Outside the boundary (not elevated), or the namespace's list shuts this user out.
            m_error = error;
            return;
        }
        m_location = name + L"\\" + name;
    } else if (boundaryError == ERROR_SUCCESS || boundaryError == ERROR_CALL_NOT_IMPLEMENTED) {
        m_location = L"Global\\" + name;
    } else {
        m_error = boundaryError;
        return;
    }

    // Not taken at creation: the wait below is the one way to learn that a holder was abandoned.
    m_mutex = CreateMutexW(&security, FALSE, m_location.c_str());
    const DWORD createError = GetLastError();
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
    if (m_mutex) {
        if (m_status == Status::acquired)
            ReleaseMutex(m_mutex);
        CloseHandle(m_mutex);
    }
    if (m_namespace)
        ClosePrivateNamespace(m_namespace, 0);
    if (m_boundary)
        DeleteBoundaryDescriptor(m_boundary);
}

} // namespace orvak::win32
