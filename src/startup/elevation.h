// Administrator rights: the check both start paths make, and the elevated relaunch of the wizard.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/host/program_resolution.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace orvak {

// True when this process has administrator rights: on Windows the token is elevated; elsewhere
// "net session" exits with 0, and a program that cannot be started counts as "no rights".
QCoro::Task<bool> isElevated(HostOperations &host);
// The setup log's line for the answer of isElevated.
QString rightsReport(bool elevated);

// The exit code of the relaunch PowerShell when the elevated copy was not started (the prompt
// was declined, or the start failed). The wizard itself never ends with it (it ends with 0, 1,
// 1602 or 1618, a crashed process with a far larger code), and every host's exit status can carry
// it.
inline constexpr int relaunchNotStarted = 250;

// The PowerShell command that starts the file at `executablePath` elevated with `arguments`,
// waits for it and ends with its exit code, or with relaunchNotStarted.
QString relaunchCommandText(const QString &executablePath, const QStringList &arguments = {});

// The path as a PowerShell single-quoted string literal. PowerShell ends such a string at any of
// five quote characters (' and U+2018..U+201B), so every one of them is doubled, not just '.
QString powerShellSingleQuoted(const QString &text);

// Where the relaunch PowerShell starts: the system folder on Windows, since Windows PowerShell
// 5.1's Start-Process fails in a folder whose name holds '['; elsewhere the current folder ("").
QString relaunchWorkingDirectory(const ProgramSearchContext &context);

// Starts an elevated copy of this program through the elevation prompt and waits for it. Gives
// its exit code, or nothing when no elevated copy was started.
QCoro::Task<std::optional<int>> relaunchElevated(HostOperations &host,
                                                 const QStringList &arguments = {},
                                                 const QString &workingDirectory = QString());

} // namespace orvak
