// What the stand-ins for Windows' system programs share: their arguments, the record of every
// call and the folder that holds the state of the pretended service.
#pragma once

#include <string>
#include <vector>

namespace standin {

// The arguments after the program's own name, split by the Windows rules.
std::vector<std::wstring> arguments();

// The value of an environment variable, empty when it is not set.
std::wstring environment(const wchar_t *name);

// Appends "<program> <arguments joined by spaces>" to the file %ORVAK_TEST_ARGV%, in UTF-8.
void record(const wchar_t *program, const std::vector<std::wstring> &arguments);

// Where the pretended service's marker lives: %ORVAK_TEST_STATE%, else the working folder.
std::wstring stateFile(const std::wstring &name);

bool fileExists(const std::wstring &path);

// Writes text to standard output (or error) as UTF-8 and flushes it at once.
void say(const std::wstring &text, bool error = false);
void sayBytes(const std::string &bytes, bool error = false);

std::string utf8(const std::wstring &text);

} // namespace standin
