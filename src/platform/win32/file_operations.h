// File deletes and replaces that get past a read-only attribute.
#pragma once

#include <string>

namespace orvak::win32 {

// Clears the file's read-only attribute; true when it is clear now.
bool clearReadOnly(const std::wstring &path);

// Deletes the file. Windows refuses to delete a read-only file, so when a delete is refused and
// the file is read-only, the attribute is cleared and the delete tried again. Gives 0 or the
// Win32 error code of the failure.
unsigned long deleteFile(const std::wstring &path);

// Moves `from` over `to` in one step (MoveFileExW, replacing `to` when it exists), getting past a
// read-only `to` the same way. Gives 0 or the Win32 error code of the failure.
unsigned long replaceFile(const std::wstring &from, const std::wstring &to);

} // namespace orvak::win32
