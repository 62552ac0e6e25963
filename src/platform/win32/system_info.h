// What the running process and the machine are: the token's elevation and the system folder.
#pragma once

#include <string>

namespace orvak::win32 {

// True when the process token is elevated (TokenElevation): the process runs with the full rights
// of an administrator. False when the token cannot be asked.
bool processIsElevated();

// The system folder (GetSystemDirectoryW, for example C:\Windows\system32), without a trailing
// backslash; empty when it cannot be found. Unlike %SystemRoot% it does not depend on the
// environment the program was started with.
std::wstring systemFolder();

// The text the system gives for a Win32 error code, without the trailing line end.
std::wstring systemErrorText(unsigned long errorCode);

} // namespace orvak::win32
