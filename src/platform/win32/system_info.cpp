#include "platform/win32/system_info.h"

#include "platform/win32/windows_headers.h"

#include <vector>

namespace orvak::win32 {

bool processIsElevated() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL asked =
        GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    CloseHandle(token);
    return asked && elevation.TokenIsElevated != 0;
}

namespace {

// A folder the system names through a call of GetSystemDirectoryW's kind, without a trailing
// backslash; empty when it cannot be found.
std::wstring folderFrom(UINT(WINAPI *ask)(LPWSTR, UINT)) {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const UINT length = ask(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0)
            return std::wstring();
        if (length < buffer.size()) {
            std::wstring folder(buffer.data(), length);
            while (folder.size() > 3 && folder.back() == L'\\')
                folder.pop_back();
            return folder;
        }
        // Too small: the answer is the size needed, terminator included.
        buffer.resize(length);
    }
}

} // namespace

std::wstring systemFolder() {
    return folderFrom(GetSystemDirectoryW);
}

std::wstring windowsFolder() {
    return folderFrom(GetSystemWindowsDirectoryW);
}

unsigned long restrictDllSearch() {
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                    LOAD_LIBRARY_SEARCH_SYSTEM32)
               ? ERROR_SUCCESS
               : GetLastError();
}

unsigned long enterSystemFolder() {
    const std::wstring folder = systemFolder();
    if (folder.empty())
        return GetLastError();
    return SetCurrentDirectoryW(folder.c_str()) ? ERROR_SUCCESS : GetLastError();
}

std::wstring systemErrorText(unsigned long errorCode) {
    wchar_t *text = nullptr;
    // Without IGNORE_INSERTS, a message containing placeholders such as %1 would need arguments
    // that are not supplied here.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, errorCode, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    std::wstring message;
    if (length > 0 && text)
        message.assign(text, length);
    // FormatMessageW allocated this buffer, so it is freed here once copied.
    if (text)
        LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty())
        message = L"Windows error " + std::to_wstring(errorCode);
    return message;
}

} // namespace orvak::win32
