// The command line: which mode a set of arguments selects, what is refused, and the quoting of
// the elevated copy's arguments, checked against the Windows rules for splitting them again.
#include "startup/command_line.h"

#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(CommandLine::Mode)

namespace {

// The Windows C runtime's rules for splitting a command line (those of CommandLineToArgvW for
// every argument after the program), written out independently of the quoting under test.
QStringList splitWindowsCommandLine(const QString &line) {
    QStringList arguments;
    qsizetype i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        if (i == line.size())
            break;
        QString argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t'))) {
            qsizetype backslashes = 0;
            while (i < line.size() && line[i] == u'\\') {
                ++backslashes;
                ++i;
            }
            if (i < line.size() && line[i] == u'"') {
                argument += QString(backslashes / 2, u'\\');
                if (backslashes % 2 == 1) {
                    argument += u'"';
                } else if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    argument += u'"';
                    ++i;
                } else {
                    quoted = !quoted;
                }
                ++i;
            } else {
                argument += QString(backslashes, u'\\');
                if (i < line.size() && (quoted || (line[i] != u' ' && line[i] != u'\t')))
                    argument += line[i++];
            }
        }
        arguments.append(argument);
    }
    return arguments;
}

const QString here = u"/home/admin/setup"_s;

} // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void modes_data();
    void modes();
    void silentInstallValues_data();
    void silentInstallValues();
    void refusals_data();
    void refusals();
    void relaunchKeepsTheLogOnly();
    void logShowsOnlyTheOptionsTaken();
    void windowsQuotingRoundTrips_data();
    void windowsQuotingRoundTrips();
};

void TestCommandLine::modes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<CommandLine::Mode>("mode");
    QTest::addColumn<bool>("relaunched");
    using Mode = CommandLine::Mode;

    QTest::newRow("double-click") << QStringList{} << Mode::wizard << false;
    QTest::newRow("elevated relaunch")
        << QStringList{u"--elevated-relaunch"_s} << Mode::wizard << true;
    // What administrators try from habit with other installers stays ignored.
    QTest::newRow("/S and /quiet") << QStringList{u"/S"_s, u"/quiet"_s} << Mode::wizard << false;
    QTest::newRow("Qt's own options")
        << QStringList{u"-reverse"_s,  u"-qwindowtitle"_s, u"x"_s,     u"-qwindowgeometry"_s,
                       u"10x10+0+0"_s, u"-style"_s,        u"fusion"_s}
        << Mode::wizard << false;
    QTest::newRow("unknown option with value")
        << QStringList{u"--auth-key=secret"_s} << Mode::wizard << false;
    QTest::newRow("help") << QStringList{u"--help"_s} << Mode::help << false;
    QTest::newRow("-h") << QStringList{u"-h"_s} << Mode::help << false;
    QTest::newRow("-?") << QStringList{u"-?"_s} << Mode::help << false;
    QTest::newRow("version") << QStringList{u"--version"_s} << Mode::version << false;
    QTest::newRow("-v") << QStringList{u"-v"_s} << Mode::version << false;
    QTest::newRow("help wins over silent")
        << QStringList{u"--silent"_s, u"--help"_s} << Mode::help << false;
    QTest::newRow("silent") << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s,
                                           u"--auth-key-file"_s, u"key.txt"_s}
                            << Mode::silent << false;
    QTest::newRow("silent, single dashes and =")
        << QStringList{u"-silent"_s, u"-pbx-domain=a.example"_s, u"-auth-key-file=-"_s}
        << Mode::silent << false;
    QTest::newRow("silent among unknown arguments")
        << QStringList{u"/S"_s,        u"--silent"_s,        u"--whatever"_s, u"--pbx-domain"_s,
                       u"a.example"_s, u"--auth-key-file"_s, u"-"_s,          u"extra"_s}
        << Mode::silent << false;
    // Domain and key file mean nothing to the wizard.
    QTest::newRow("wizard with silent-only options")
        << QStringList{u"--pbx-domain"_s, u"a.example"_s} << Mode::wizard << false;
}

void TestCommandLine::modes() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(bool, relaunched);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s} + arguments, here);
    QCOMPARE(commandLine.mode, mode);
    QCOMPARE(commandLine.relaunched, relaunched);
    QVERIFY2(commandLine.error.isEmpty(), qPrintable(commandLine.error));
}

void TestCommandLine::silentInstallValues_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("domain");
    QTest::addColumn<QString>("keyFile");
    QTest::addColumn<QString>("log");

    QTest::newRow("relative paths")
        << QStringList{u"--pbx-domain"_s,    u" acme.orvak.cloud "_s,
                       u"--auth-key-file"_s, u"keys/office.key"_s,
                       u"--log"_s,           u"setup.log"_s}
        << u" acme.orvak.cloud "_s << here + u"/keys/office.key"_s << here + u"/setup.log"_s;
    QTest::newRow("absolute paths, standard input")
        << QStringList{u"--pbx-domain"_s,    u"a.example"_s,
                       u"--auth-key-file"_s, u"-"_s,
                       u"--log"_s,           u"/var/log/orvak setup.log"_s}
        << u"a.example"_s << u"-"_s << u"/var/log/orvak setup.log"_s;
    // The validator, not the parser, judges an empty domain.
    QTest::newRow("empty domain") << QStringList{u"--pbx-domain"_s, QString(), u"--auth-key-file"_s,
                                                 u"/k"_s}
                                  << QString() << u"/k"_s << QString();
}

void TestCommandLine::silentInstallValues() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, domain);
    QFETCH(QString, keyFile);
    QFETCH(QString, log);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s, u"--silent"_s} + arguments, here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::silent);
    QCOMPARE(commandLine.pbxDomain, std::optional<QString>(domain));
    QCOMPARE(commandLine.authKeyFile, std::optional<QString>(keyFile));
    QCOMPARE(commandLine.logPath.value_or(QString()), log);
}

void TestCommandLine::refusals_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("errorPart");
    QTest::addColumn<QString>("log");

    QTest::newRow("silent without domain")
        << QStringList{u"--silent"_s, u"--auth-key-file"_s, u"k"_s} << u"--pbx-domain"_s
        << QString();
    QTest::newRow("silent without key file")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s, u"--log"_s, u"s.log"_s}
        << u"--auth-key-file"_s << here + u"/s.log"_s;
    QTest::newRow("silent with the key on the command line only")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s, u"--auth-key"_s,
                       u"k3y-0123456789"_s}
        << u"never taken from the command line"_s << QString();
    QTest::newRow("log without its path") << QStringList{u"--log"_s} << u"log"_s << QString();
    QTest::newRow("log with an empty path")
        << QStringList{u"--log"_s, QString()} << u"--log"_s << QString();
    QTest::newRow("domain without its value, silent")
        << QStringList{u"--silent"_s, u"--auth-key-file"_s, u"k"_s, u"--pbx-domain"_s}
        << u"pbx-domain"_s << QString();
    QTest::newRow("a value for a switch")
        << QStringList{u"--silent=yes"_s} << u"silent"_s << QString();
}

void TestCommandLine::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorPart);
    QFETCH(QString, log);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s} + arguments, here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::invalid);
    QVERIFY2(commandLine.error.contains(errorPart), qPrintable(commandLine.error));
    // A refusal still reaches the log when the log itself was given right.
    QCOMPARE(commandLine.logPath.value_or(QString()), log);
}

void TestCommandLine::relaunchKeepsTheLogOnly() {
    CommandLine commandLine = parseCommandLine(
        {u"OrvakProxySetup"_s, u"/S"_s, u"--log"_s, u"my logs/setup.log"_s, u"-reverse"_s}, here);
    QCOMPARE(relaunchArguments(commandLine),
             (QStringList{u"--elevated-relaunch"_s, u"--log"_s, here + u"/my logs/setup.log"_s}));
    commandLine = parseCommandLine({u"OrvakProxySetup"_s}, here);
    QCOMPARE(relaunchArguments(commandLine), QStringList{u"--elevated-relaunch"_s});
}

void TestCommandLine::logShowsOnlyTheOptionsTaken() {
    // A key typed on the command line by mistake is ignored, and not written down either.
    const CommandLine commandLine = parseCommandLine(
        {u"OrvakProxySetup"_s, u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s, u"--auth-key"_s,
         u"k3y-0123456789"_s, u"--auth-key-file"_s, u"-"_s, u"/S"_s, u"--log"_s, u"s.log"_s},
        here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::silent);
    QCOMPARE(describeOptions(commandLine),
             u"--silent --pbx-domain a.example --auth-key-file - --log "_s + here +
                 u"/s.log; 3 other argument(s) ignored"_s);
    QCOMPARE(describeOptions(parseCommandLine({u"OrvakProxySetup"_s}, here)), u"none"_s);
}

void TestCommandLine::windowsQuotingRoundTrips_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QStringList{u"--log"_s, u"C:\\Logs\\setup.log"_s}
                           << u"--log C:\\Logs\\setup.log"_s;
    QTest::newRow("space") << QStringList{u"C:\\My Logs\\setup.log"_s}
                           << u"\"C:\\My Logs\\setup.log\""_s;
    QTest::newRow("trailing backslash")
        << QStringList{u"C:\\My Logs\\"_s} << u"\"C:\\My Logs\\\\\""_s;
    QTest::newRow("quote after backslashes")
        << QStringList{u"a\\\\\"b"_s} << u"\"a\\\\\\\\\\\"b\""_s;
    QTest::newRow("backslashes without a quote stay")
        << QStringList{u"\\\\server\\share\\x"_s} << u"\\\\server\\share\\x"_s;
    QTest::newRow("empty") << QStringList{QString(), u"x"_s} << u"\"\" x"_s;
    QTest::newRow("tab") << QStringList{u"a\tb"_s} << u"\"a\tb\""_s;
    QTest::newRow("non-Latin") << QStringList{u"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log"_s}
                               << u"\"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log\""_s;
}

void TestCommandLine::windowsQuotingRoundTrips() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(windowsCommandLine(arguments), line);
    QCOMPARE(splitWindowsCommandLine(windowsCommandLine(arguments)), arguments);
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
