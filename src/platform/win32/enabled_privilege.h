// A privilege of the process token, enabled for as long as an object lives (used inside this
// layer only, so it may show <windows.h>).
#pragma once

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

// Enables the privilege (for example SE_RESTORE_NAME) on construction and puts it back as it was
// on destruction. A token that does not hold the privilege is left as it is: the calls that need
// it then fail with their own access error.
class EnabledPrivilege {
public:
    explicit EnabledPrivilege(const wchar_t *name);
    ~EnabledPrivilege();
    EnabledPrivilege(const EnabledPrivilege &) = delete;
    EnabledPrivilege &operator=(const EnabledPrivilege &) = delete;

private:
    HANDLE m_token = nullptr;
    TOKEN_PRIVILEGES m_previous{};
    bool m_adjusted = false;
};

} // namespace orvak::win32
