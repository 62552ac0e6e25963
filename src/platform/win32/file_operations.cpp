#include "platform/win32/file_operations.h"

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

namespace {

bool isReadOnly(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

// Runs `attempt` (a call that sets the last error when it fails); when the failure is a refusal
// and `path` is read-only, clears the attribute and runs it once more.
template <typename Attempt>
unsigned long retryPastReadOnly(const std::wstring &path, Attempt attempt) {
    if (attempt())
        return 0;
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED || !isReadOnly(path) || !clearReadOnly(path))
        return error;
    return attempt() ? 0 : GetLastError();
}

} // namespace

bool clearReadOnly(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0)
        return true;
    DWORD cleared = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    if (cleared == 0)
        cleared = FILE_ATTRIBUTE_NORMAL;
    return SetFileAttributesW(path.c_str(), cleared) != 0;
}

unsigned long deleteFile(const std::wstring &path) {
    return retryPastReadOnly(path, [&] { return DeleteFileW(path.c_str()) != 0; });
}

unsigned long replaceFile(const std::wstring &from, const std::wstring &to) {
    return retryPastReadOnly(to, [&] {
        return MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    });
}

} // namespace orvak::win32
