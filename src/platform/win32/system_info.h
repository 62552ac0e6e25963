// What the running process and the machine are: the token's elevation and the system folder; and
// where the process looks for DLLs and which folder it holds as its current one.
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

// The Windows folder (GetSystemWindowsDirectoryW, %SystemRoot%: for example C:\Windows), read from
// the system as systemFolder is; empty when it cannot be found.
std::wstring windowsFolder();

// Limits where this process looks for a DLL named without a path to the program's own folder and
// the system folder (SetDefaultDllDirectories): neither the current folder nor PATH, where
// someone else may have put one. Gives 0 or the Win32 error code.
unsigned long restrictDllSearch();

// Makes the system folder the current folder, so that no folder this program runs in or from is
// held open by it (and by what it starts). Gives 0 or the Win32 error code.
unsigned long enterSystemFolder();

// The text the system gives for a Win32 error code, without the trailing line end.
std::wstring systemErrorText(unsigned long errorCode);

} // namespace orvak::win32
