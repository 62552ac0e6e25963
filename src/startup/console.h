// The console Setup was started from, and the writer of help, errors and progress lines.
#pragma once

#include <QString>

#include <cstdio>

namespace orvak {

// From now on, help, errors and an unattended run's progress reach the console Setup was started
// from (Windows; nothing elsewhere).
void useParentConsole();

// Writes `text` to `stream` (stdout or stderr): to a Windows console as UTF-16, else as UTF-8. A
// stream that fails counts as no console from then on.
void writeTo(FILE *stream, const QString &text);

// One line for standard error.
void sayLine(const QString &line);

} // namespace orvak
