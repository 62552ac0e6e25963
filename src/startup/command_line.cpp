#include "startup/command_line.h"

#include "features/installer/data/setup_report.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QDir>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

QString unknownOptionsText(const QStringList &names) {
    if (names.size() == 1)
        return QCommandLineParser::tr("Unknown option '%1'.").arg(names.first());
    return QCommandLineParser::tr("Unknown options: %1.").arg(names.join(u", "_s));
}

// What was read so far stays, so that a refusal can still go to the log.
CommandLine refused(CommandLine commandLine, QString error) {
    commandLine.mode = CommandLine::Mode::invalid;
    commandLine.error = std::move(error);
    return commandLine;
}

} // namespace

CommandLine parseCommandLine(const QStringList &arguments, const QString &currentFolder) {
    QCommandLineParser parser;
    // Every option is long, whether written with one dash or two: "-reverse" is then one unknown
    // option and not seven short ones that could include -v or -h.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption silent(u"silent"_s);
    const QCommandLineOption domain(u"pbx-domain"_s, QString(), u"DOMAIN"_s);
    const QCommandLineOption keyFile(u"auth-key-file"_s, QString(), u"PATH"_s);
    const QCommandLineOption log(u"log"_s, QString(), u"PATH"_s);
    const QCommandLineOption help(QStringList{u"help"_s, u"h"_s, u"?"_s});
    const QCommandLineOption version(QStringList{u"version"_s, u"v"_s});
    const QCommandLineOption marker(relaunchMarker.mid(2));
    parser.addOptions({silent, domain, keyFile, log, help, version, marker});

    if (!parser.parse(arguments)) {
        // Unknown arguments are ignored; a known option without its value is not.
        const QStringList unknown = parser.unknownOptionNames();
        if (unknown.isEmpty() || parser.errorText() != unknownOptionsText(unknown))
            return refused({}, parser.errorText());
    }

    CommandLine commandLine;
    commandLine.ignoredArguments =
        int(parser.unknownOptionNames().size() + parser.positionalArguments().size());
    if (parser.isSet(help)) {
        commandLine.mode = CommandLine::Mode::help;
        return commandLine;
    }
    if (parser.isSet(version)) {
        commandLine.mode = CommandLine::Mode::version;
        return commandLine;
    }
    commandLine.relaunched = parser.isSet(marker);
    if (parser.isSet(log)) {
        const QString path = parser.value(log);
        if (path.isEmpty())
            return refused(commandLine, u"--log needs the path of the log file."_s);
        commandLine.logPath = QDir::toNativeSeparators(QDir(currentFolder).absoluteFilePath(path));
    }
    if (!parser.isSet(silent))
        return commandLine;

    commandLine.mode = CommandLine::Mode::silent;
    if (!parser.isSet(domain))
        return refused(commandLine, u"--silent needs --pbx-domain DOMAIN."_s);
    if (!parser.isSet(keyFile) || parser.value(keyFile).isEmpty())
        return refused(commandLine,
                       u"--silent needs --auth-key-file PATH (or - to read the key from standard "
                       u"input). The key itself is never taken from the command line."_s);
    commandLine.pbxDomain = parser.value(domain);
    const QString key = parser.value(keyFile);
    commandLine.authKeyFile =
        key == standardInputName
            ? key
            : QDir::toNativeSeparators(QDir(currentFolder).absoluteFilePath(key));
    return commandLine;
}

QString describeOptions(const CommandLine &commandLine) {
    QStringList options;
    if (commandLine.mode == CommandLine::Mode::silent)
        options << u"--silent"_s;
    if (commandLine.pbxDomain)
        options << u"--pbx-domain"_s << *commandLine.pbxDomain;
    if (commandLine.authKeyFile)
        options << u"--auth-key-file"_s << *commandLine.authKeyFile;
    if (commandLine.logPath)
        options << u"--log"_s << *commandLine.logPath;
    if (commandLine.relaunched)
        options << relaunchMarker;
    QString text = options.isEmpty() ? u"none"_s : describeCommand(options.takeFirst(), options);
    if (commandLine.ignoredArguments > 0)
        text += u"; %1 other argument(s) ignored"_s.arg(commandLine.ignoredArguments);
    return text;
}

QString helpText() {
    return uR"(Usage: OrvakProxySetup [options]

Installs the Orvak Proxy service. Without options the setup wizard opens.

Options:
  --silent               Install without a window: no prompt, no questions. Needs
                         --pbx-domain and --auth-key-file, and administrator rights.
  --pbx-domain DOMAIN    The office's PBX domain (silent install).
  --auth-key-file PATH   A file whose first line is the tunnel auth key; - reads the
                         key from standard input (silent install). The key itself is
                         never accepted on the command line.
  --log PATH             Append a setup log (UTF-8, one timestamped line per step) to
                         PATH. The auth key never appears in it.
  -h, --help             Show this text.
  -v, --version          Show the version.

Exit codes of a silent install:
  0  installed
  1  the install script failed or was stopped because it stopped responding
  2  bad command line, or an invalid PBX domain or auth key
  3  not running with administrator rights
  4  the installation files could not be copied
  5  PowerShell could not be started
)"_s;
}

QString versionText() {
    return u"Orvak Proxy Setup "_s + QStringLiteral(ORVAK_VERSION);
}

QStringList relaunchArguments(const CommandLine &commandLine) {
    QStringList arguments{relaunchMarker};
    if (commandLine.logPath)
        arguments << u"--log"_s << *commandLine.logPath;
    return arguments;
}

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
        qsizetype backslashes = 0;
        for (const QChar c : argument) {
            if (c == u'\\') {
                ++backslashes;
                continue;
            }
            if (c == u'"') {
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
