// The program's own command line and the console of whoever started it.
#pragma once

#include <string>
#include <vector>

namespace orvak::win32 {

// `commandLine` split into its arguments by the rules of CommandLineToArgvW, the program first.
std::vector<std::wstring> splitCommandLine(const std::wstring &commandLine);

// This process's arguments, from its UTF-16 command line (GetCommandLineW): unlike main's argv
// they hold every character of a path, whatever the ANSI code page.
std::vector<std::wstring> commandLineArguments();

// A GUI-subsystem program gets no console of its own. When it was started from one, it joins that
// console (and so gets its Ctrl+C); standard output and error that lead nowhere go to the console
// from now on, a stream handed over by the parent (a file, a pipe, its console) is left as it is.
void attachToParentConsole();

// Writes `text` to standard error (or output) through the console as UTF-16, so that every
// character shows whatever the console's code page. False when the stream is no console: the
// caller then writes UTF-8 bytes.
bool writeConsoleText(bool standardError, const std::wstring &text);

// Waits until standard input has something to read or has ended (a pipe with bytes in it or
// closed, console input, a file), at most `milliseconds`; false when the time ran out.
bool waitForStandardInput(unsigned long milliseconds);

} // namespace orvak::win32
