// The program's command line: the options for an unattended install and a setup log, and the
// marker that tells the elevated copy it was relaunched. Every other argument is ignored.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace orvak {

// The exit codes of an unattended install, which deployment tools key their rules on.
enum class SilentExitCode : int {
    installed = 0,
    scriptFailed = 1,   // the install script failed or was stopped by the watchdog
    badCommandLine = 2, // also an invalid domain or auth key
    notElevated = 3,
    stagingFailed = 4,
    powerShellNotStarted = 5,
};

inline const QString programName = QStringLiteral("OrvakProxySetup");
// Given to the elevated copy, which then never relaunches itself again.
inline const QString relaunchMarker = QStringLiteral("--elevated-relaunch");
// The file name that stands for standard input after --auth-key-file.
inline const QString standardInputName = QStringLiteral("-");

struct CommandLine {
    enum class Mode { wizard, silent, help, version, invalid };
    Mode mode = Mode::wizard;
    std::optional<QString> pbxDomain;   // silent mode only
    std::optional<QString> authKeyFile; // silent mode only; "-" is standard input
    std::optional<QString> logPath;     // absolute
    bool relaunched = false;            // this is the elevated copy
    int ignoredArguments = 0;           // unknown options and plain arguments
    QString error;                      // why the command line was refused (Mode::invalid)
};

// `arguments` starts with the program. Relative paths are taken from `currentFolder`.
CommandLine parseCommandLine(const QStringList &arguments, const QString &currentFolder);

// The options taken from the command line, for the log. Ignored arguments are only counted: an
// administrator may have put a secret there.
QString describeOptions(const CommandLine &commandLine);

QString helpText();
QString versionText();

// The arguments the elevated copy is started with: the marker, and the log when there is one.
QStringList relaunchArguments(const CommandLine &commandLine);

// The arguments as one Windows command line, each quoted so that the Windows rules for splitting
// a command line (CommandLineToArgvW, the C runtime) give back exactly these arguments.
QString windowsCommandLine(const QStringList &arguments);

} // namespace orvak
