// The program's arguments as the user wrote them, every character of a path kept.
#pragma once

#include <QStringList>

namespace orvak {

// The arguments, the program first. On Windows from the UTF-16 command line (argv is in the ANSI
// code page); elsewhere argv in the locale's encoding.
QStringList programArguments(int argc, char *argv[]);

} // namespace orvak
