// A security descriptor made from SDDL and freed with the object (used inside this layer only).
#pragma once

#include "platform/win32/windows_headers.h"

#include <sddl.h>

namespace orvak::win32 {

class SecurityDescriptor {
public:
    explicit SecurityDescriptor(const wchar_t *sddl) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1,
                                                                  &m_descriptor, nullptr))
            m_error = GetLastError();
    }
    ~SecurityDescriptor() {
        if (m_descriptor)
            LocalFree(m_descriptor);
    }
    SecurityDescriptor(const SecurityDescriptor &) = delete;
    SecurityDescriptor &operator=(const SecurityDescriptor &) = delete;

    PSECURITY_DESCRIPTOR get() const { return m_descriptor; }
    // The conversion's Win32 error when get() is null.
    DWORD error() const { return m_error; }
    PSID owner() const {
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(m_descriptor, &owner, &defaulted);
        return owner;
    }
    PACL dacl() const {
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted);
        return dacl;
    }
    // For a kernel object or file made with this descriptor; not inherited by child processes.
    SECURITY_ATTRIBUTES attributes() const {
        SECURITY_ATTRIBUTES security{};
        security.nLength = sizeof security;
        security.lpSecurityDescriptor = m_descriptor;
        security.bInheritHandle = FALSE;
        return security;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    DWORD m_error = 0;
};

} // namespace orvak::win32
