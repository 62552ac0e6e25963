// A kernel handle closed when the object ends (used inside this layer only).
#pragma once

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

class UniqueHandle {
public:
    explicit UniqueHandle(HANDLE handle = nullptr) : m_handle(handle) {}
    ~UniqueHandle() { reset(); }
    UniqueHandle(const UniqueHandle &) = delete;
    UniqueHandle &operator=(const UniqueHandle &) = delete;

    // Both null and INVALID_HANDLE_VALUE mean "none": API functions differ in which they give.
    bool valid() const { return m_handle != nullptr && m_handle != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return m_handle; }
    // Gives the handle up to the caller, who closes it.
    HANDLE release() {
        const HANDLE handle = m_handle;
        m_handle = nullptr;
        return handle;
    }
    void reset(HANDLE handle = nullptr) {
        if (valid())
            CloseHandle(m_handle);
        m_handle = handle;
    }

private:
    HANDLE m_handle;
};

} // namespace orvak::win32
