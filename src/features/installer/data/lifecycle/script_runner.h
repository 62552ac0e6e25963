// The script runner's own texts and its per-line clean-up, shared with the setup log and tests.
#pragma once

#include <QString>

namespace orvak {

inline const QString powerShellStartFailure =
    QStringLiteral("Could not start PowerShell. Ensure Windows PowerShell is installed.");
// The end of a script that the watchdog stopped, with every process it had started.
inline const QString stoppedRespondingMessage =
    QStringLiteral("The installer stopped responding and was terminated.");

// Removes U+00FF U+00FE pairs, then whole escape sequences (colours, cursor moves, window titles)
// and C0 control characters other than tab, LF and CR, then trailing white space.
// Gives the line itself back, without a copy, when there is nothing to remove.
QString sanitizeProcessLine(QString line);

} // namespace orvak
