// The program's command line: the options for an unattended install and a setup log, and the
// marker that tells the elevated copy it was relaunched. Unattended, the command line is strict;
// the wizard ignores what it does not know.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvak {

// The exit codes of an install or an uninstall, which deployment tools key their rules on. The
// last two are MSI's, which Intune and Configuration Manager already know.
enum class SilentExitCode : int {
    installed = 0,
    scriptFailed = 1,   // the install script failed or was stopped by the watchdog
    badCommandLine = 2, // also an invalid domain or auth key, or a wizard no one could see
    notElevated = 3,
    stagingFailed = 4,
    powerShellNotStarted = 5,
    interrupted = 1602, // the installer convention for "cancelled"; a Linux parent sees 66
    anotherSetupRunning = 1618,
};

inline const QString programName = QStringLiteral("OrvakProxySetup");
// Given to the elevated copy, which then never relaunches itself again.
inline const QString relaunchMarker = QStringLiteral("--elevated-relaunch");
// The file name that stands for standard input after --auth-key-file.
inline const QString standardInputName = QStringLiteral("-");

// One option the program knows. Written with one or two dashes; a value follows as the next
// argument or after "=".
struct OptionSpec {
    QStringList names; // the first is the one messages use
    QString valueName; // empty for a switch
};
// Every option, one row each.
const QList<OptionSpec> &knownOptions();

struct CommandLine {
    enum class Mode { wizard, silent, uninstall, help, version, invalid };
    Mode mode = Mode::wizard;
    bool unattended = false;            // uninstall: --silent, no window
    std::optional<QString> pbxDomain;   // silent mode only
    std::optional<QString> authKeyFile; // silent mode only; "-" is standard input
    std::optional<QString> logPath;     // absolute
    bool relaunched = false;            // this is the elevated copy
    // uninstall: this is the temporary copy, started by the Setup in this folder
    std::optional<QString> uninstallCopyOf;
    int ignoredArguments = 0; // unknown options and plain arguments (wizard only)
    // The first ignored argument that is another installer's switch ("/S"), for advice.
    std::optional<QString> habitualSwitch;
    QString error; // why the command line was refused (Mode::invalid)

    // --silent without a domain and a key file: an upgrade with the installed proxy's settings.
    bool keepsInstalledSettings() const {
        return mode == Mode::silent && !pbxDomain && !authKeyFile;
    }
};

// `arguments` starts with the program. Relative paths are taken from `currentFolder`.
CommandLine parseCommandLine(const QStringList &arguments, const QString &currentFolder);

// What to write here instead of `argument` when it is a switch of another installer ("/S",
// "/quiet", "/l*v", ...); nothing for anything else.
std::optional<QString> habitualSwitchAdvice(const QString &argument);

// Why a wizard that no one could see does not open, and what to run instead.
QString unattendedModeNeeded(const CommandLine &commandLine);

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
