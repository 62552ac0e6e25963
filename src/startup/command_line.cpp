#include "startup/command_line.h"

#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString silentOption = u"silent"_s;
const QString domainOption = u"pbx-domain"_s;
const QString keyFileOption = u"auth-key-file"_s;
const QString logOption = u"log"_s;
const QString helpOption = u"help"_s;
const QString versionOption = u"version"_s;
const QString uninstallOption = u"uninstall"_s;
const QString statusOption = u"status"_s;
const QString jsonOption = u"json"_s;
const QString msiOwnedEntryOption = u"msi-owned-entry"_s;

// An argument that reads as an option, so it is never taken as the value of the one before it:
// "--log --silent" must not log to a file named "--silent". "-" alone is standard input.
bool looksLikeOption(const QString &argument) {
    // An empty argument is not an option either, so it can be taken as a value: --log followed by
    // "" gives an empty path, which parseCommandLine refuses.
    return argument.size() > 1 && argument.startsWith(u'-');
}

// The option's name as written, without a value after "=": the value may be a secret.
QString writtenName(const QString &argument) {
    const qsizetype equals = argument.indexOf(u'=');
    return equals < 0 ? argument : argument.first(equals);
}

// Another installer's switch as written, without a value after "=" or ":" ("/log:setup.log"):
// only its name, one of a fixed list, is ever shown.
QString habitualName(const QString &argument) {
    const qsizetype valueStart = argument.indexOf(QRegularExpression(u"[=:]"_s), 1);
    return valueStart < 0 ? argument : argument.first(valueStart);
}

// Anything that is not one of the known names is shown by its place alone: an administrator may
// have pasted the key there, with a dash in front or joined to a name ("-AuthKey:...").
QString unknownAt(qsizetype position) {
    return u"Unknown option at argument number %1: only the options that --help lists are taken "
           u"(it is not shown here, in case it is a secret)."_s.arg(position);
}

// The comparison is exact in case and expects a name without dashes. The pointer stays valid
// because it points into the static table of knownOptions.
const OptionSpec *findOption(const QString &name) {
    for (const OptionSpec &option : knownOptions()) {
        if (option.names.contains(name))
            return &option;
    }
    return nullptr;
}

// The position is the index in the argument list, where 0 is the program, so the first real
// argument has position 1.
struct Occurrence {
    qsizetype position = 0;
    QString written; // as the administrator wrote it, up to "="
    QString value;
};

// One thing wrong with the command line. The position is kept because the problems are not
// collected in the order written: those about help and version come after the loop in scan.
struct Problem {
    qsizetype position = 0;
    QString text;
    bool unattendedOnly = false; // the wizard ignores it
};

// The command line read once, before any mode is decided.
struct Scan {
    QHash<QString, Occurrence> given; // by the option's first name; the last occurrence
    QList<Problem> problems;
    // Counts unknown options and stray arguments only; a repeated option is a problem but is not
    // counted here.
    int ignored = 0;
    std::optional<QString> habitualSwitch;
};

// Gives a sentence that starts with a space, or nothing, so callers can append it directly after a
// full stop. Past the first check the argument starts with a dash, because scan asks about other
// arguments only when they have switch advice.
QString adviceFor(const QString &argument) {
    if (const std::optional<QString> advice = habitualSwitchAdvice(argument))
        return u" "_s + *advice;
    // Reached by names that are wrong only in case and are no common switch: --PBX-Domain becomes
    // pbx-domain, which findOption knows. --SILENT does not get this far, since its lower-case
    // form is in the switch table.
    const QString name = writtenName(argument).toLower();
    const QString bare = name.mid(name.startsWith(u"--"_s) ? 2 : 1);
    if (findOption(bare))
        return u" Options are written in lower case: --%1."_s.arg(findOption(bare)->names.first());
    // Catches guesses such as --auth-key=VALUE or --key. This has to follow the lower-case check,
    // or --Auth-Key-File would get this text instead of its correct spelling.
    if (bare.contains(u"key"_s) || bare.startsWith(u"auth"_s))
        return u" The key itself is never taken from the command line: put it in a file and "
               u"give --auth-key-file PATH (or - to read it from standard input)."_s;
    return QString();
}

Scan scan(const QStringList &arguments) {
    Scan result;
    const auto ignore = [&result](qsizetype position, const QString &argument, QString text) {
        ++result.ignored;
        if (!result.habitualSwitch && habitualSwitchAdvice(argument))
            result.habitualSwitch = habitualName(argument);
        result.problems.append({position, std::move(text), true});
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (!looksLikeOption(argument) || argument == u"--") {
            // A plain argument is not named: an administrator may have pasted a secret.
            ignore(
                i, argument,
                habitualSwitchAdvice(argument)
                    ? u"Unknown option '%1'.%2"_s.arg(habitualName(argument), adviceFor(argument))
                    : u"Unexpected argument number %1: only the options that --help lists "
                      u"are taken (it is not shown here, in case it is a secret)."_s.arg(i));
            continue;
        }
        // One dash or two alike: "-reverse" is one unknown option, not seven short ones.
        const QString body = argument.mid(argument.startsWith(u"--"_s) ? 2 : 1);
        const qsizetype equals = body.indexOf(u'=');
        const QString name = equals < 0 ? body : body.first(equals);
        const OptionSpec *option = findOption(name);
        if (!option) {
            ignore(i, argument,
                   habitualSwitchAdvice(argument) ? u"Unknown option '%1'.%2"_s.arg(
                                                        habitualName(argument), adviceFor(argument))
                                                  : unknownAt(i) + adviceFor(argument));
            continue;
        }
        const QString shown = u"--"_s + option->names.first();
        Occurrence occurrence{.position = i, .written = writtenName(argument), .value = QString()};
        if (option->valueName.isEmpty()) {
            if (equals >= 0)
                result.problems.append({i, u"%1 takes no value."_s.arg(shown), false});
        } else if (equals >= 0) {
            occurrence.value = body.mid(equals + 1);
        } else if (i + 1 < arguments.size() && !looksLikeOption(arguments[i + 1])) {
            occurrence.value = arguments[++i];
        } else {
            QString text = u"%1 needs %2."_s.arg(shown, option->valueName);
            if (i + 1 < arguments.size()) {
                // One of ours is named; anything else may be the key, pasted with a dash.
                const QString &next = arguments[i + 1];
                const QString nextBody = next.mid(next.startsWith(u"--"_s) ? 2 : 1);
                const QString what =
                    findOption(writtenName(nextBody))
                        ? u"'%1', is an option"_s.arg(writtenName(next))
                        : u"argument number %1, starts with a dash"_s.arg(QString::number(i + 1));
                text += u" What follows it, %1 (write %2=%3 for a value that starts with -)."_s.arg(
                    what, shown, option->valueName);
            }
            result.problems.append({i, text, false});
            continue;
        }
        if (result.given.contains(option->names.first()))
            result.problems.append({i, u"%1 is given twice."_s.arg(shown), true});
        result.given.insert(option->names.first(), occurrence);
    }
    // Help and version answer alone: a tool that gets their 0 must not read it as "installed".
    for (const QString &alone : {helpOption, versionOption}) {
        if (result.given.contains(alone) && arguments.size() > 2) {
            const Occurrence &occurrence = result.given[alone];
            result.problems.append(
                {occurrence.position,
                 u"%1 cannot be combined with other arguments."_s.arg(occurrence.written), false});
        }
    }
    return result;
}

// What was read so far stays, so that a refusal can still go to the log.
CommandLine refused(CommandLine commandLine, QString error) {
    commandLine.mode = CommandLine::Mode::invalid;
    commandLine.error = std::move(error);
    return commandLine;
}

// A relative path is resolved against the given folder, so "setup.log" with C:\Temp gives
// C:\Temp\setup.log; a path that is already absolute keeps its place.
QString absolutePath(const QString &currentFolder, const QString &path) {
    return QDir::toNativeSeparators(QDir(currentFolder).absoluteFilePath(path));
}

// Other installers' switches by name (lower case, without "/" or dashes), and what to write here.
struct HabitualSwitches {
    QStringList names;
    QString advice;
};

// Names must be lower case, since the lookup lowers what it is given. Some are also our own
// options, such as log and help: those rows answer the slash form (/log) or another case (--LOG).
const QList<HabitualSwitches> &habitualSwitches() {
    static const QList<HabitualSwitches> table = {
        {{u"s"_s, u"silent"_s, u"verysilent"_s, u"q"_s, u"qn"_s, u"qb"_s, u"qr"_s, u"qf"_s,
          u"qn+"_s, u"qb-"_s, u"qb+"_s, u"qb!"_s, u"quiet"_s, u"passive"_s, u"unattended"_s},
         u"For an unattended install write --silent --pbx-domain DOMAIN --auth-key-file PATH "
         u"(--silent alone upgrades an installed proxy with its settings)."_s},
        {{u"log"_s, u"l"_s, u"lv"_s, u"l*"_s, u"l*v"_s, u"l*vx"_s, u"l*v+"_s, u"lvx"_s},
         u"For a setup log write --log PATH."_s},
        {{u"x"_s, u"u"_s, u"uninstall"_s, u"remove"_s},
         u"For an unattended removal write --uninstall --silent."_s},
        {{u"?"_s, u"h"_s, u"help"_s}, u"For the options write --help."_s},
        {{u"v"_s, u"version"_s}, u"For the version write --version."_s},
        {{u"norestart"_s, u"promptrestart"_s, u"forcerestart"_s, u"suppressmsgboxes"_s, u"sp-"_s,
          u"nocancel"_s, u"closeapplications"_s, u"norestartapplications"_s, u"allusers"_s},
         u"Leave it out: Setup never restarts the PC, and with --silent it asks nothing."_s},
        {{u"d"_s, u"dir"_s, u"targetdir"_s, u"installdir"_s},
         u"Leave it out: the install folder is always "_s + installDir + u'.'},
    };
    return table;
}

} // namespace

const QList<OptionSpec> &knownOptions() {
    const auto given = [](bool isGiven) {
        return isGiven ? std::optional<QString>(QString()) : std::nullopt;
    };
    static const QList<OptionSpec> options = {
        {.names = {silentOption},
         .valueName = QString(),
         .help = {u"Install without a window: no prompt, no questions. Needs"_s,
                  u"administrator rights, and --pbx-domain with --auth-key-file;"_s,
                  u"with neither of the two it upgrades the installed proxy and"_s,
                  u"keeps its PBX domain and auth key."_s},
         .runs = installUnattendedRun | uninstallUnattendedRun,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::name,
         .given =
             [given](const CommandLine &c) {
                 return given(c.mode == CommandLine::Mode::silent || c.unattended);
             }},
        {.names = {domainOption},
         .valueName = u"DOMAIN"_s,
         .help = {u"The office's PBX domain (silent install)."_s},
         .runs = installUnattendedRun,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::value,
         .given = [](const CommandLine &c) { return c.pbxDomain; }},
        {.names = {keyFileOption},
         .valueName = u"PATH"_s,
         .help = {u"A file whose first line is the tunnel auth key; - reads the"_s,
                  u"key from standard input (silent install). The key itself is"_s,
                  u"never accepted on the command line."_s},
         .runs = installUnattendedRun,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::existingFile,
         .given = [](const CommandLine &c) { return c.authKeyFile; }},
        {.names = {uninstallOption},
         .valueName = QString(),
         .help = {u"Remove the Orvak Proxy service, C:\\OrvakProxy with its"_s,
                  u"settings, and the Apps & features entry; with --silent"_s,
                  u"without a window."_s},
         .runs = uninstallWindowRun | uninstallUnattendedRun,
         .namesRun = true,
         .toElevatedCopy = true,
         .logShown = LogShown::name,
         .given =
             [given](const CommandLine &c) {
                 return given(c.mode == CommandLine::Mode::uninstall);
             }},
        {.names = {logOption},
         .valueName = u"PATH"_s,
         .help = {u"Append a setup log (UTF-8, one timestamped line per step) to"_s,
                  u"PATH. The auth key never appears in it."_s},
         .runs = everyRun,
         .namesRun = false,
         .toElevatedCopy = true,
         .logShown = LogShown::value,
         .given = [](const CommandLine &c) { return c.logPath; }},
        {.names = {statusOption},
         .valueName = QString(),
         .help = {u"Show what is installed (version, install date, PBX domain), whether"_s,
                  u"the service OrvakProxy runs and how the last run ended, with its"_s,
                  u"log; changes nothing. Its exit codes are listed below."_s},
         .runs = 0,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::never,
         .given = [](const CommandLine &) { return std::optional<QString>(); }},
        {.names = {jsonOption},
         .valueName = QString(),
         .help = {u"With --status: the same as one JSON object on one line."_s},
         .runs = 0,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::never,
         .given = [](const CommandLine &) { return std::optional<QString>(); }},
        {.names = {helpOption, u"h"_s, u"?"_s},
         .valueName = QString(),
         .help = {u"Show this text (given alone)."_s},
         .runs = 0,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::never,
         .given = [](const CommandLine &) { return std::optional<QString>(); }},
        {.names = {versionOption, u"v"_s},
         .valueName = QString(),
         .help = {u"Show the version (given alone)."_s},
         .runs = 0,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::never,
         .given = [](const CommandLine &) { return std::optional<QString>(); }},
        // Given by Setup to the copy with a window it starts through the elevation prompt (which
        // hands it on to the uninstall's temporary copy).
        {.names = {relaunchMarker.mid(2)},
         .valueName = QString(),
         .help = {},
         .runs = installWindowRun | uninstallWindowRun,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::name,
         .given = [given](const CommandLine &c) { return given(c.relaunched); },
         .outsideItsRuns = u"--elevated-relaunch is given only by Setup itself, to the wizard it "
                           u"starts again through the elevation prompt; it does not go with "
                           u"--silent."_s},
        // Given by the MSI, never an administrator: the MSI keeps the Apps & features entry.
        {.names = {msiOwnedEntryOption},
         .valueName = QString(),
         .help = {},
         .runs = installUnattendedRun | uninstallUnattendedRun,
         .namesRun = false,
         .toElevatedCopy = false,
         .logShown = LogShown::name,
         .given = [given](const CommandLine &c) { return given(c.msiOwnedEntry); },
         .outsideItsRuns = u"--msi-owned-entry goes with --silent or --uninstall --silent (it is "
                           u"the MSI's, which runs Setup)."_s},
        {.names = {uninstallCopyMarker.mid(2)},
         .valueName = u"FOLDER"_s,
         .help = {},
         .runs = uninstallWindowRun | uninstallUnattendedRun,
         .namesRun = false,
         .toElevatedCopy = true,
         .logShown = LogShown::value,
         .given = [](const CommandLine &c) { return c.uninstallCopyOf; },
         .outsideItsRuns = u"--uninstall-copy-of is given only by Setup itself, to the temporary "
                           u"copy an uninstall runs from; it goes only with --uninstall."_s},
    };
    return options;
}

// Advice for a switch of another installer, or nothing for a plain word, one of our own options or
// an unknown name. "/S" and "-s" both give the unattended text, while "-h" gives nothing and "/h"
// points to --help.
std::optional<QString> habitualSwitchAdvice(const QString &argument) {
    if (!argument.startsWith(u'/') && !looksLikeOption(argument))
        return std::nullopt;
    const bool slash = argument.startsWith(u'/');
    QString name = argument.mid(slash || !argument.startsWith(u"--"_s) ? 1 : 2);
    // "/D=C:\x", "/log:setup.log": the name ends at the value.
    const qsizetype valueStart = name.indexOf(QRegularExpression(u"[=:]"_s));
    if (valueStart >= 0)
        name.truncate(valueStart);
    // Our own options, written with dashes, are not habits.
    if (!slash && findOption(name))
        return std::nullopt;
    // Lowering has to wait until after the check for our own options, which is exact in case:
    // "--silent" has returned by now, while "--SILENT" goes on and finds its row.
    name = name.toLower();
    for (const HabitualSwitches &row : habitualSwitches()) {
        if (row.names.contains(name))
            return row.advice;
    }
    return std::nullopt;
}

CommandLine parseCommandLine(const QStringList &arguments, const QString &currentFolder) {
    const Scan read = scan(arguments);
    CommandLine commandLine;
    commandLine.relaunched = read.given.contains(relaunchMarker.mid(2));
    commandLine.habitualSwitch = read.habitualSwitch;
    const bool unattended = read.given.contains(silentOption);
    if (read.given.contains(logOption) && !read.given[logOption].value.isEmpty())
        commandLine.logPath = absolutePath(currentFolder, read.given[logOption].value);

    // --status is read by scripts, so it is as strict as an unattended run.
    const bool strict = unattended || read.given.contains(statusOption);
    // The first problem in the order written; the wizard passes over what it ignores.
    std::optional<Problem> first;
    for (const Problem &problem : read.problems) {
        if ((strict || !problem.unattendedOnly) && (!first || problem.position < first->position))
            first = problem;
    }
    if (first)
        return refused(commandLine, first->text);
    if (read.given.contains(logOption) && !commandLine.logPath)
        return refused(commandLine, u"--log needs the path of the log file."_s);
    if (read.given.contains(helpOption)) {
        commandLine.mode = CommandLine::Mode::help;
        return commandLine;
    }
    if (read.given.contains(versionOption)) {
        commandLine.mode = CommandLine::Mode::version;
        return commandLine;
    }
    if (read.given.contains(statusOption) || read.given.contains(jsonOption)) {
        if (!read.given.contains(statusOption))
            return refused(commandLine, u"--json goes with --status."_s);
        for (const QString &name : read.given.keys()) {
            if (name != statusOption && name != jsonOption)
                return refused(
                    commandLine,
                    u"--status takes no other option than --json (--%1 was given)."_s.arg(name));
        }
        commandLine.mode = CommandLine::Mode::status;
        commandLine.json = read.given.contains(jsonOption);
        return commandLine;
    }
    commandLine.msiOwnedEntry = read.given.contains(msiOwnedEntryOption);
    // What Setup or the MSI gives its own runs is refused everywhere else: such a command line
    // was not made by them.
    const bool uninstall = read.given.contains(uninstallOption);
    const RunFlag run = uninstall ? (unattended ? uninstallUnattendedRun : uninstallWindowRun)
                                  : (unattended ? installUnattendedRun : installWindowRun);
    for (const OptionSpec &option : knownOptions()) {
        if (!option.outsideItsRuns.isEmpty() && (option.runs & run) == 0 &&
            read.given.contains(option.names.first()))
            return refused(commandLine, option.outsideItsRuns);
    }
    if (uninstall) {
        commandLine.mode = CommandLine::Mode::uninstall;
        commandLine.unattended = unattended;
        if (!unattended)
            commandLine.ignoredArguments = read.ignored;
        if (read.given.contains(uninstallCopyMarker.mid(2)))
            commandLine.uninstallCopyOf = read.given[uninstallCopyMarker.mid(2)].value;
        // Only the install's values are not valid in an uninstall.
        for (const OptionSpec &option : knownOptions()) {
            if (read.given.contains(option.names.first()) && option.runs != 0 &&
                (option.runs & (uninstallWindowRun | uninstallUnattendedRun)) == 0)
                return refused(commandLine,
                               u"--uninstall takes neither --pbx-domain nor --auth-key-file."_s);
        }
        return commandLine;
    }
    if (!unattended) {
        commandLine.ignoredArguments = read.ignored;
        return commandLine;
    }

    commandLine.mode = CommandLine::Mode::silent;
    const bool domainGiven = read.given.contains(domainOption);
    const bool keyFileGiven = read.given.contains(keyFileOption);
    // Neither: an upgrade that keeps the installed proxy's settings.
    if (!domainGiven && !keyFileGiven)
        return commandLine;
    if (!domainGiven)
        return refused(commandLine,
                       u"--silent needs --pbx-domain DOMAIN with --auth-key-file (or neither of "
                       u"them, to keep the settings of the installed proxy)."_s);
    if (!keyFileGiven || read.given[keyFileOption].value.isEmpty())
        return refused(commandLine,
                       u"--silent needs --auth-key-file PATH (or - to read the key from standard "
                       u"input). The key itself is never taken from the command line."_s);
    commandLine.pbxDomain = read.given[domainOption].value;
    const QString key = read.given[keyFileOption].value;
    commandLine.authKeyFile = key == standardInputName ? key : absolutePath(currentFolder, key);
    return commandLine;
}

// The text for a start where no window can be seen. The remembered switch has lost any value after
// "=", and the advice lookup cuts values off itself, so "/D" still finds the row that "/D=C:\x"
// matched.
QString unattendedModeNeeded(const CommandLine &commandLine) {
    QString text =
        u"No one can see a window here (there is no interactive desktop), so the setup "
        u"wizard does not open. Unattended mode needs --silent with the options: "
        u"%1 --silent --pbx-domain DOMAIN --auth-key-file PATH [--log PATH]."_s.arg(programName);
    if (commandLine.habitualSwitch)
        text += u" '%1' is not an option here. %2"_s.arg(
            *commandLine.habitualSwitch,
            habitualSwitchAdvice(*commandLine.habitualSwitch).value_or(QString()));
    return text + u" See %1 --help."_s.arg(programName);
}

QString describeOptions(const CommandLine &commandLine) {
    QStringList options;
    // The option that picks the run comes first, then the others in the table's order.
    for (const bool namingRun : {true, false}) {
        for (const OptionSpec &option : knownOptions()) {
            const std::optional<QString> value = option.given(commandLine);
            if (option.namesRun != namingRun || !value || option.logShown == LogShown::never)
                continue;
            const QString name = u"--"_s + option.names.first();
            switch (option.logShown) {
            case LogShown::never:
                break;
            case LogShown::name:
                options << name;
                break;
            case LogShown::value:
                options << name << *value;
                break;
            case LogShown::existingFile: {
                // A name that names nothing may be the key itself, pasted in the wrong place.
                const QFileInfo file(*value);
                const bool shown = *value == standardInputName || file.exists() || file.isSymLink();
                options << name << (shown ? *value : u"(a file that does not exist)"_s);
                break;
            }
            }
        }
    }
    QString text = options.isEmpty() ? u"none"_s : describeCommand(options.takeFirst(), options);
    if (commandLine.ignoredArguments > 0)
        text += u"; %1 other argument(s) ignored"_s.arg(commandLine.ignoredArguments);
    return text;
}

QStringList relaunchArguments(const CommandLine &commandLine) {
    QStringList arguments{relaunchMarker};
    for (const OptionSpec &option : knownOptions()) {
        const std::optional<QString> value = option.given(commandLine);
        if (!option.toElevatedCopy || !value)
            continue;
        arguments << u"--"_s + option.names.first();
        if (!option.valueName.isEmpty())
            arguments << *value;
    }
    return arguments;
}

QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder) {
    QStringList arguments = uninstallArguments;
    arguments << uninstallCopyMarker << originalFolder;
    return arguments;
}

Run runOf(const CommandLine &commandLine) {
    switch (commandLine.mode) {
    case CommandLine::Mode::wizard:
        return Run::installWindow;
    case CommandLine::Mode::silent:
        return Run::installUnattended;
    case CommandLine::Mode::uninstall:
        return commandLine.unattended ? Run::uninstallUnattended : Run::uninstallWindow;
    case CommandLine::Mode::help:
        return Run::help;
    case CommandLine::Mode::version:
        return Run::version;
    case CommandLine::Mode::status:
        return Run::status;
    case CommandLine::Mode::invalid:
        break;
    }
    return Run::refused;
}

bool isUnattended(Run run) {
    return run == Run::installUnattended || run == Run::uninstallUnattended;
}

bool isUninstall(Run run) {
    return run == Run::uninstallWindow || run == Run::uninstallUnattended;
}

// Joins arguments into one string that the usual Windows argument parsing splits back into the
// same list.
QString windowsCommandLine(const QStringList &arguments) {
    QStringList quotedArguments;
    for (const QString &argument : arguments) {
        const bool plain = !argument.isEmpty() && !argument.contains(u' ') &&
                           !argument.contains(u'\t') && !argument.contains(u'\n') &&
                           !argument.contains(u'\v') && !argument.contains(u'"');
        if (plain) {
            quotedArguments.append(argument);
            continue;
        }
        // Backslashes are literal except before a quote: there they double, and the quote
        // is escaped; those before the closing quote double as well.
        QString quoted(u'"');
        // The run of backslashes is held back until the next character shows whether it has to be
        // doubled.
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"') {
                // A run of n backslashes before a quote becomes 2n + 1: one becomes three, read
                // back as one backslash and a literal quote.
                quoted.append(QString(backslashes * 2 + 1, u'\\'));
                quoted.append(c);
            } else {
                quoted.append(QString(backslashes, u'\\'));
                quoted.append(c);
            }
            backslashes = 0;
        }
        quoted.append(QString(backslashes * 2, u'\\'));
        quoted.append(u'"');
        quotedArguments.append(quoted);
    }
    return quotedArguments.join(u' ');
}

} // namespace orvak
