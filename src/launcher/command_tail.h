// The part of a Windows command line after the program's own name, kept byte for byte.
#pragma once

#include <string_view>

namespace orvak::launcher {

// What follows the program name in `commandLine` (as GetCommandLineW gives it), starting at the
// blank that ends the name: the arguments exactly as the caller wrote them, quotes and all. The
// name ends at the first space or tab outside double quotes, as the C runtime reads it.
std::wstring_view commandTail(std::wstring_view commandLine);

} // namespace orvak::launcher
