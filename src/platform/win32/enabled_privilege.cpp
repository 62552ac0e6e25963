/*
 * Enables one privilege in the process token, which all threads share, and keeps the previous
 * state and the open token until destruction undoes the change.
 */
#include "platform/win32/enabled_privilege.h"

namespace orvak::win32 {

EnabledPrivilege::EnabledPrivilege(const wchar_t *name) {
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &m_token)) {
        m_token = nullptr;
        return;
    }
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    wanted.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, name, &wanted.Privileges[0].Luid))
        return;
    DWORD size = sizeof m_previous;
    // AdjustTokenPrivileges succeeds with ERROR_NOT_ALL_ASSIGNED when the token lacks it.
    m_adjusted =
        AdjustTokenPrivileges(m_token, FALSE, &wanted, sizeof m_previous, &m_previous, &size) &&
        GetLastError() == ERROR_SUCCESS;
}

// If the privilege was already enabled, the saved state lists no change, so an inner object leaves
// it on for an outer one. The token is closed last because restoring needs it.
EnabledPrivilege::~EnabledPrivilege() {
    if (m_adjusted)
        AdjustTokenPrivileges(m_token, FALSE, &m_previous, 0, nullptr, nullptr);
    if (m_token)
        CloseHandle(m_token);
}

} // namespace orvak::win32
