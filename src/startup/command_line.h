// The program's command line: one row per option (its names, value, help line, the runs it is
// valid in, whether the elevated copy gets it, how the log shows it), the markers Setup gives its
// own copies, and the run a command line picks. Unattended, the command line is strict; the
// wizard ignores what it does not know.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace orvak {

inline const QString programName = QStringLiteral("OrvakProxySetup");
// The markers Setup gives its own copies, never an administrator. The elevated copy never
// relaunches itself again; the uninstall's temporary copy, followed by the folder it was copied
// from, never copies itself again.
inline const QString relaunchMarker = QStringLiteral("--elevated-relaunch");
inline const QString uninstallCopyMarker = QStringLiteral("--uninstall-copy-of");
// The file name that stands for standard input after --auth-key-file.
inline const QString standardInputName = QStringLiteral("-");

struct CommandLine;

// What a command line asks for: an install or an uninstall, each with a window or unattended;
// or help, the version, the status of the installation, or nothing, since it was refused.
enum class Run {
    installWindow,
    installUnattended,
    uninstallWindow,
    uninstallUnattended,
    help,
    version,
    status,
    refused,
};
// The runs that can change the PC, as flags of the runs an option is valid in.
enum RunFlag : unsigned {
    installWindowRun = 1u << 0,
    installUnattendedRun = 1u << 1,
    uninstallWindowRun = 1u << 2,
    uninstallUnattendedRun = 1u << 3,
    everyRun = 0xfu,
};

// How the log's option list shows an option that was given.
enum class LogShown {
    never,        // help and version end before there is a log
    name,         // a switch
    value,        // the name and its value
    existingFile, // the name and the file, or a note when the file does not exist (it may be a
                  // secret)
};

// One option the program knows. Written with one or two dashes; a value follows as the next
// argument or after "=".
struct OptionSpec {
    QStringList names;     // the first is the one messages use
    QString valueName;     // empty for a switch
    QStringList help;      // the lines of --help; none for the markers
    unsigned runs = 0;     // RunFlag: the runs it is valid in
    bool namesRun = false; // it picks the run: first in the log's option list
    bool toElevatedCopy = false;
    LogShown logShown = LogShown::never;
    // Its value in a parsed command line ("" for a switch that was given); none when not given.
    std::function<std::optional<QString>(const CommandLine &)> given;
    // For an option only Setup or the MSI gives: why a command line with it in any other run is
    // refused (even by the wizard). Empty for the administrator's options.
    QString outsideItsRuns = QString();
};
// Every option, one row each, in the order of --help.
const QList<OptionSpec> &knownOptions();

struct CommandLine {
    enum class Mode { wizard, silent, uninstall, help, version, status, invalid };
    Mode mode = Mode::wizard;
    bool unattended = false;            // uninstall: --silent, no window
    std::optional<QString> pbxDomain;   // silent mode only
    std::optional<QString> authKeyFile; // silent mode only; "-" is standard input
    std::optional<QString> logPath;     // absolute
    bool relaunched = false;            // this is the elevated copy
    bool json = false;                  // status: one JSON object instead of text
    // unattended install or uninstall run by the MSI, which keeps the Apps & features entry
    bool msiOwnedEntry = false;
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

// The run the command line picks.
Run runOf(const CommandLine &commandLine);
bool isUnattended(Run run);
bool isUninstall(Run run);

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

// The arguments the elevated copy is started with: the marker, and the options it gets.
QStringList relaunchArguments(const CommandLine &commandLine);

// The arguments for the temporary copy: the original uninstall's arguments, then the marker with
// the folder of the original program.
QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder);

// The arguments as one Windows command line, each quoted so that the Windows rules for splitting
// a command line (CommandLineToArgvW, the C runtime) give back exactly these arguments.
QString windowsCommandLine(const QStringList &arguments);

} // namespace orvak
