// The command line: which mode a set of arguments selects, what is refused, and the quoting of
// the elevated copy's arguments, checked against the Windows rules for splitting them again.
#include "features/installer/data/lifecycle/setup_copy.h"
#include "startup/command_line.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

// Feeds argument lists to parseCommandLine and checks the mode, values and error text that come
// back, then passes results on to the functions that use them: the relaunch arguments, the
// description of the options for the log, and the message that unattended mode is needed. Relative
// paths are resolved against a directory that the tests supply, so nothing depends on where they
// run. The quoting tests write a command line with windowsCommandLine and split it again with a
// separate splitter kept here. The metatype lets a parse mode travel as a column in the test
// tables.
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

// Setup's folder and absolute paths elsewhere, as each platform writes them.
#ifdef Q_OS_WIN
const QString here = u"C:/Users/admin/setup"_s;
const QString elsewhereLog = u"D:/Logs/orvak setup.log"_s;
const QString elsewhereKey = u"C:/k"_s;
#else
const QString here = u"/home/admin/setup"_s;
const QString elsewhereLog = u"/var/log/orvak setup.log"_s;
const QString elsewhereKey = u"/k"_s;
#endif

// A path as Setup passes it on: in the platform's own separators.
QString native(const QString &path) {
    return QDir::toNativeSeparators(path);
}

// The path of `name` in Setup's folder, as Setup passes it on.
QString at(const QString &name) {
    return native(here + u'/' + name);
}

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
    void handOversAreAccepted_data();
    void handOversAreAccepted();
    void uninstallOptions_data();
    void uninstallOptions();
    void logShowsOnlyTheOptionsTaken();
    void installedSettingsAreKeptOnlyWithNeitherValue_data();
    void installedSettingsAreKeptOnlyWithNeitherValue();
    void habitualSwitches_data();
    void habitualSwitches();
    void unseenWizardNamesTheHabitAndTheRightOptions();
    void helpNamesEveryOptionAndExitCode();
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
    QTest::newRow("silent") << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s,
                                           u"--auth-key-file"_s, u"key.txt"_s}
                            << Mode::silent << false;
    QTest::newRow("silent, single dashes and =")
        << QStringList{u"-silent"_s, u"-pbx-domain=a.example"_s, u"-auth-key-file=-"_s}
        << Mode::silent << false;
    QTest::newRow("silent alone keeps the installed settings")
        << QStringList{u"--silent"_s} << Mode::silent << false;
    QTest::newRow("silent upgrade with a log")
        << QStringList{u"--log"_s, u"s.log"_s, u"--silent"_s} << Mode::silent << false;
    // The wizard passes over what an unattended run refuses.
    QTest::newRow("wizard among strays, repeats and habits")
        << QStringList{u"/S"_s,    u"--whatever"_s, u"extra"_s, u"--log"_s,
                       u"a.log"_s, u"--log"_s,      u"b.log"_s, u"--"_s}
        << Mode::wizard << false;
    // Domain and key file mean nothing to the wizard.
    QTest::newRow("wizard with silent-only options")
        << QStringList{u"--pbx-domain"_s, u"a.example"_s} << Mode::wizard << false;
    QTest::newRow("status") << QStringList{u"--status"_s} << Mode::status << false;
    QTest::newRow("status as JSON, either order")
        << QStringList{u"--json"_s, u"-status"_s} << Mode::status << false;
    QTest::newRow("the MSI's install")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s,     u"a.example"_s, u"--auth-key-file"_s,
                       u"k"_s,        u"--msi-owned-entry"_s}
        << Mode::silent << false;
    QTest::newRow("the MSI's upgrade")
        << QStringList{u"--silent"_s, u"--msi-owned-entry"_s} << Mode::silent << false;
    QTest::newRow("the MSI's removal")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--msi-owned-entry"_s} << Mode::uninstall
        << false;
}

void TestCommandLine::modes() {
    QFETCH(QStringList, arguments);
    QFETCH(CommandLine::Mode, mode);
    QFETCH(bool, relaunched);
    // The program's name goes first, as in a real argument list. It is not counted when an error
    // gives an argument's number.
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
        << u" acme.orvak.cloud "_s << at(u"keys/office.key"_s) << at(u"setup.log"_s);
    QTest::newRow("absolute paths, standard input")
        << QStringList{u"--pbx-domain"_s, u"a.example"_s, u"--auth-key-file"_s, u"-"_s,
                       u"--log"_s,        elsewhereLog}
        << u"a.example"_s << u"-"_s << native(elsewhereLog);
    // The validator, not the parser, judges an empty domain.
    QTest::newRow("empty domain") << QStringList{u"--pbx-domain"_s, QString(), u"--auth-key-file"_s,
                                                 elsewhereKey}
                                  << QString() << native(elsewhereKey) << QString();
}

void TestCommandLine::silentInstallValues() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, domain);
    QFETCH(QString, keyFile);
    QFETCH(QString, log);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s, u"--silent"_s} + arguments, here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::silent);
    // Comparing with an optional that holds a value tells a domain given as empty from one not
    // given at all, which a plain string comparison would not.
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
        << u"--auth-key-file"_s << at(u"s.log"_s);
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

    // Unattended, every argument must be understood: a wrong one ends the run, naming it.
    const QStringList install{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s,
                              u"--auth-key-file"_s, u"-"_s};
    QTest::newRow("unknown option") << install + QStringList{u"--verbose"_s}
                                    << u"Unknown option at argument number 6"_s << QString();
    QTest::newRow("unknown option before silent")
        << QStringList{u"-reverse"_s} + install << u"Unknown option at argument number 1"_s
        << QString();
    QTest::newRow("unknown option with a value, named by its place alone")
        << install + QStringList{u"--auth-key=k3y-0123456789"_s}
        << u"Unknown option at argument number 6: "_s << QString();
    QTest::newRow("options are lower case")
        << install + QStringList{u"--Pbx-Domain"_s, u"b.example"_s}
        << u"written in lower case: --pbx-domain"_s << QString();
    QTest::newRow("/S") << install + QStringList{u"/S"_s}
                        << u"Unknown option '/S'. For an "
                           u"unattended install write --silent"_s
                        << QString();
    QTest::newRow("/qn") << QStringList{u"/qn"_s, u"--silent"_s} << u"'/qn'. For an unattended"_s
                         << QString();
    QTest::newRow("/VERYSILENT") << install + QStringList{u"/VERYSILENT"_s}
                                 << u"'/VERYSILENT'. For an unattended"_s << QString();
    QTest::newRow("-s") << install + QStringList{u"-s"_s} << u"'-s'. For an unattended"_s
                        << QString();
    QTest::newRow("/l*v with its path") << install + QStringList{u"/l*v"_s, u"s.log"_s}
                                        << u"'/l*v'. For a setup log write --log"_s << QString();
    QTest::newRow("/norestart") << install + QStringList{u"/norestart"_s}
                                << u"'/norestart'. Leave it out"_s << QString();
    // A plain argument may be a pasted secret: only its place is named.
    QTest::newRow("stray argument") << install + QStringList{u"k3y-0123456789"_s}
                                    << u"Unexpected argument number 6"_s << QString();
    QTest::newRow("stray dash") << QStringList{u"--silent"_s, u"-"_s}
                                << u"Unexpected argument number 2"_s << QString();
    QTest::newRow("end of options")
        << QStringList{u"--silent"_s, u"--"_s} << u"Unexpected argument number 2"_s << QString();
    QTest::newRow("empty argument")
        << QStringList{u"--silent"_s, QString()} << u"Unexpected argument number 2"_s << QString();
    QTest::newRow("silent twice") << install + QStringList{u"-silent"_s}
                                  << u"--silent is given twice"_s << QString();
    QTest::newRow("log twice") << QStringList{u"--log"_s, u"a.log"_s, u"--silent"_s,
                                              u"--log=b.log"_s}
                               << u"--log is given twice"_s << at(u"b.log"_s);
    QTest::newRow("domain twice") << install + QStringList{u"--pbx-domain"_s, u"b.example"_s}
                                  << u"--pbx-domain is given twice"_s << QString();
    // "--log --silent" must not log to a file named "--silent".
    QTest::newRow("log followed by an option")
        << QStringList{u"--log"_s,     u"--silent"_s,        u"--pbx-domain"_s,
                       u"a.example"_s, u"--auth-key-file"_s, u"-"_s}
        << u"--log needs PATH. What follows it, '--silent', is an option"_s << QString();
    QTest::newRow("key file followed by an option")
        << QStringList{u"--silent"_s,        u"--pbx-domain"_s, u"a.example"_s,
                       u"--auth-key-file"_s, u"--log"_s,        u"s.log"_s}
        << u"--auth-key-file needs PATH"_s << at(u"s.log"_s);
    QTest::newRow("domain last without its value") << QStringList{u"--silent"_s, u"--pbx-domain"_s}
                                                   << u"--pbx-domain needs DOMAIN."_s << QString();
    // A tool reads 0 as installed: help and version answer only when alone.
    QTest::newRow("help among silent options")
        << install + QStringList{u"--help"_s} << u"--help cannot be combined"_s << QString();
    QTest::newRow("-h first") << QStringList{u"-h"_s, u"--silent"_s} << u"-h cannot be combined"_s
                              << QString();
    QTest::newRow("-? with silent")
        << QStringList{u"--silent"_s, u"-?"_s} << u"-? cannot be combined"_s << QString();
    QTest::newRow("version with a log") << QStringList{u"--version"_s, u"--log"_s, u"s.log"_s}
                                        << u"--version cannot be combined"_s << at(u"s.log"_s);
    QTest::newRow("-v with a habit")
        << QStringList{u"-v"_s, u"/S"_s} << u"-v cannot be combined"_s << QString();
    QTest::newRow("help and version")
        << QStringList{u"--help"_s, u"--version"_s} << u"--help cannot be combined"_s << QString();
    // --status is read by scripts: as strict as an unattended run, and never a wizard.
    QTest::newRow("json alone") << QStringList{u"--json"_s} << u"--json goes with --status"_s
                                << QString();
    QTest::newRow("status with a log")
        << QStringList{u"--status"_s, u"--log"_s, u"s.log"_s}
        << u"--status takes no other option than --json (--log was given)"_s << at(u"s.log"_s);
    QTest::newRow("status with silent") << QStringList{u"--silent"_s, u"--status"_s}
                                        << u"--status takes no other option"_s << QString();
    QTest::newRow("status with a stray argument")
        << QStringList{u"--status"_s, u"extra"_s} << u"Unexpected argument number 2"_s << QString();
    QTest::newRow("status with a habit")
        << QStringList{u"--status"_s, u"/S"_s} << u"Unknown option '/S'"_s << QString();
    QTest::newRow("status twice") << QStringList{u"--status"_s, u"--status"_s}
                                  << u"--status is given twice"_s << QString();
    QTest::newRow("status with a value")
        << QStringList{u"--status=yes"_s} << u"--status takes no value"_s << QString();
    // The MSI's flag is for the unattended runs it starts.
    QTest::newRow("MSI flag in the wizard")
        << QStringList{u"--msi-owned-entry"_s} << u"--msi-owned-entry goes with --silent"_s
        << QString();
    QTest::newRow("MSI flag in the uninstall's window")
        << QStringList{u"--uninstall"_s, u"--msi-owned-entry"_s}
        << u"--msi-owned-entry goes with --silent"_s << QString();
    // Setup's own markers outside the copies it gives them to; their values are never shown.
    const QString relaunchRefused = u"--elevated-relaunch is given only by Setup itself"_s;
    const QString copyRefused = u"--uninstall-copy-of is given only by Setup itself"_s;
    QTest::newRow("relaunch marker in an unattended install")
        << install + QStringList{u"--elevated-relaunch"_s} << relaunchRefused << QString();
    QTest::newRow("relaunch marker first, single dash")
        << QStringList{u"-elevated-relaunch"_s, u"--silent"_s, u"--log"_s, u"s.log"_s}
        << relaunchRefused << at(u"s.log"_s);
    QTest::newRow("relaunch marker in an unattended uninstall")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--elevated-relaunch"_s} << relaunchRefused
        << QString();
    QTest::newRow("relaunch marker in the MSI's removal")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--msi-owned-entry"_s,
                       u"--elevated-relaunch"_s}
        << relaunchRefused << QString();
    QTest::newRow("relaunch marker with status")
        << QStringList{u"--status"_s, u"--elevated-relaunch"_s}
        << u"--status takes no other option than --json (--elevated-relaunch was given)"_s
        << QString();
    QTest::newRow("relaunch marker with help") << QStringList{u"--help"_s, u"--elevated-relaunch"_s}
                                               << u"--help cannot be combined"_s << QString();
    QTest::newRow("copy marker in an unattended install")
        << install + QStringList{u"--uninstall-copy-of"_s, u"k3y-0123456789"_s} << copyRefused
        << QString();
    QTest::newRow("copy marker joined to its value")
        << QStringList{u"--silent"_s, u"--uninstall-copy-of=k3y-0123456789"_s} << copyRefused
        << QString();
    QTest::newRow("copy marker in the wizard")
        << QStringList{u"--uninstall-copy-of"_s, u"k3y-0123456789"_s, u"--log"_s, u"s.log"_s}
        << copyRefused << at(u"s.log"_s);
    QTest::newRow("copy marker in the elevated wizard")
        << QStringList{u"--elevated-relaunch"_s, u"--uninstall-copy-of"_s, u"k3y-0123456789"_s}
        << copyRefused << QString();
    QTest::newRow("copy marker with status")
        << QStringList{u"--status"_s, u"--uninstall-copy-of"_s, u"k3y-0123456789"_s}
        << u"(--uninstall-copy-of was given)"_s << QString();
}

void TestCommandLine::refusals() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, errorPart);
    QFETCH(QString, log);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s} + arguments, here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::invalid);
    QVERIFY2(commandLine.error.contains(errorPart), qPrintable(commandLine.error));
    // The error goes to standard error and the log: no argument's secret with it.
    QVERIFY2(!commandLine.error.contains(u"k3y-0123456789"_s), qPrintable(commandLine.error));
    // A refusal still reaches the log when the log itself was given right.
    QCOMPARE(commandLine.logPath.value_or(QString()), log);
}

void TestCommandLine::relaunchKeepsTheLogOnly() {
    CommandLine commandLine = parseCommandLine(
        {u"OrvakProxySetup"_s, u"/S"_s, u"--log"_s, u"my logs/setup.log"_s, u"-reverse"_s}, here);
    QCOMPARE(relaunchArguments(commandLine),
             (QStringList{u"--elevated-relaunch"_s, u"--log"_s, at(u"my logs/setup.log"_s)}));
    commandLine = parseCommandLine({u"OrvakProxySetup"_s}, here);
    QCOMPARE(relaunchArguments(commandLine), QStringList{u"--elevated-relaunch"_s});
}

void TestCommandLine::handOversAreAccepted_data() {
    QTest::addColumn<QStringList>("arguments"); // the original's
    QTest::newRow("wizard") << QStringList{};
    QTest::newRow("wizard with a log and strays")
        << QStringList{u"--log"_s, u"my logs/s.log"_s, u"/S"_s, u"-reverse"_s};
    QTest::newRow("uninstall's window") << QStringList{u"--uninstall"_s};
    QTest::newRow("uninstall's window with a log")
        << QStringList{u"--uninstall"_s, u"--log"_s, u"u.log"_s};
    QTest::newRow("unattended uninstall")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"u.log"_s};
    QTest::newRow("the MSI's removal")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--msi-owned-entry"_s};
}

// Every copy Setup starts gets a command line that the copy takes for the same run: the elevated
// copy of a window run, and the uninstall's temporary copy of the original or of its elevated copy.
void TestCommandLine::handOversAreAccepted() {
    QFETCH(QStringList, arguments);
    const QString setup = u"OrvakProxySetup"_s;
    const CommandLine original = parseCommandLine(QStringList{setup} + arguments, here);
    QVERIFY2(original.error.isEmpty(), qPrintable(original.error));
    QList<QStringList> handedOver;
    if (!isUnattended(runOf(original))) {
        const CommandLine elevated =
            parseCommandLine(QStringList{setup} + relaunchArguments(original), here);
        QVERIFY2(elevated.error.isEmpty(), qPrintable(elevated.error));
        QCOMPARE(runOf(elevated), runOf(original));
        QVERIFY(elevated.relaunched);
        QCOMPARE(elevated.logPath, original.logPath);
        if (isUninstall(runOf(original)))
            handedOver.append(relaunchArguments(original));
    }
    if (isUninstall(runOf(original)))
        handedOver.append(arguments);
    for (const QStringList &uninstall : handedOver) {
        const CommandLine copy = parseCommandLine(
            QStringList{setup} + temporaryCopyArguments(uninstall, u"C:\\OrvakProxy\\setup"_s),
            here);
        QVERIFY2(copy.error.isEmpty(), qPrintable(copy.error));
        QCOMPARE(runOf(copy), runOf(original));
        QCOMPARE(copy.uninstallCopyOf, std::optional<QString>(u"C:\\OrvakProxy\\setup"_s));
        QCOMPARE(copy.msiOwnedEntry, original.msiOwnedEntry);
    }
}

void TestCommandLine::uninstallOptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<QString>("errorPart"); // empty: accepted
    QTest::addColumn<QStringList>("relaunch");

    QTest::newRow("from Apps & features")
        << QStringList{u"--uninstall"_s} << false << QString()
        << QStringList{u"--elevated-relaunch"_s, u"--uninstall"_s};
    QTest::newRow("unattended, with a log")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"u.log"_s} << true << QString()
        << QStringList{u"--elevated-relaunch"_s, u"--uninstall"_s, u"--log"_s, at(u"u.log"_s)};
    QTest::newRow("the temporary copy")
        << QStringList{u"--uninstall"_s, u"--uninstall-copy-of"_s, u"C:\\OrvakProxy\\setup"_s}
        << false << QString()
        << QStringList{u"--elevated-relaunch"_s, u"--uninstall"_s, u"--uninstall-copy-of"_s,
                       u"C:\\OrvakProxy\\setup"_s};
    QTest::newRow("a domain is an install option")
        << QStringList{u"--uninstall"_s, u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s} << true
        << u"--uninstall takes neither"_s << QStringList{};
    QTest::newRow("so is a key file") << QStringList{u"--uninstall"_s, u"--auth-key-file"_s, u"k"_s}
                                      << false << u"--uninstall takes neither"_s << QStringList{};
}

void TestCommandLine::uninstallOptions() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, unattended);
    QFETCH(QString, errorPart);
    QFETCH(QStringList, relaunch);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s} + arguments, here);
    if (!errorPart.isEmpty()) {
        QCOMPARE(commandLine.mode, CommandLine::Mode::invalid);
        QVERIFY2(commandLine.error.contains(errorPart), qPrintable(commandLine.error));
        // Set on a refused command line as well, which lets a caller choose how to report the
        // error.
        QVERIFY(commandLine.unattended == unattended);
        return;
    }
    QCOMPARE(commandLine.mode, CommandLine::Mode::uninstall);
    QCOMPARE(commandLine.unattended, unattended);
    QCOMPARE(relaunchArguments(commandLine), relaunch);
}

void TestCommandLine::logShowsOnlyTheOptionsTaken() {
    // A key typed on the command line by mistake is ignored by the wizard, and not written down.
    CommandLine commandLine = parseCommandLine(
        {u"OrvakProxySetup"_s, u"--pbx-domain"_s, u"a.example"_s, u"--auth-key"_s,
         u"k3y-0123456789"_s, u"--auth-key-file"_s, u"-"_s, u"/S"_s, u"--log"_s, u"s.log"_s},
        here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::wizard);
    QCOMPARE(describeOptions(commandLine),
             u"--log "_s + at(u"s.log"_s) + u"; 3 other argument(s) ignored"_s);
    commandLine = parseCommandLine({u"OrvakProxySetup"_s, u"--silent"_s, u"--pbx-domain"_s,
                                    u"a.example"_s, u"--auth-key-file"_s, u"-"_s},
                                   here);
    QCOMPARE(describeOptions(commandLine), u"--silent --pbx-domain a.example --auth-key-file -"_s);
    QCOMPARE(describeOptions(parseCommandLine({u"OrvakProxySetup"_s}, here)), u"none"_s);
}

// The answer is yes for a silent run with neither value. Giving one of the two is a refused
// command line and answers no, and so does the wizard, though it has neither value either.
void TestCommandLine::installedSettingsAreKeptOnlyWithNeitherValue_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("keeps");

    QTest::newRow("silent alone") << QStringList{u"--silent"_s} << true;
    QTest::newRow("silent with a log")
        << QStringList{u"--silent"_s, u"--log"_s, u"s.log"_s} << true;
    QTest::newRow("both values") << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s,
                                                u"--auth-key-file"_s, u"-"_s}
                                 << false;
    QTest::newRow("domain only") << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a.example"_s}
                                 << false;
    QTest::newRow("key file only")
        << QStringList{u"--silent"_s, u"--auth-key-file"_s, u"-"_s} << false;
    QTest::newRow("wizard") << QStringList{} << false;
}

void TestCommandLine::installedSettingsAreKeptOnlyWithNeitherValue() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, keeps);
    const CommandLine commandLine =
        parseCommandLine(QStringList{u"OrvakProxySetup"_s} + arguments, here);
    QCOMPARE(commandLine.keepsInstalledSettings(), keeps);
}

void TestCommandLine::habitualSwitches_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("advicePart"); // null: no advice

    QTest::newRow("/S") << u"/S"_s << u"--silent --pbx-domain DOMAIN --auth-key-file PATH"_s;
    QTest::newRow("/SILENT") << u"/SILENT"_s << u"--silent"_s;
    QTest::newRow("/VERYSILENT") << u"/VERYSILENT"_s << u"--silent"_s;
    QTest::newRow("/quiet") << u"/quiet"_s << u"--silent"_s;
    QTest::newRow("/qn") << u"/qn"_s << u"--silent"_s;
    QTest::newRow("/passive") << u"/passive"_s << u"--silent"_s;
    QTest::newRow("-s") << u"-s"_s << u"--silent"_s;
    QTest::newRow("-q") << u"-q"_s << u"--silent"_s;
    // The program's own option in the wrong case is treated as a habit, while the correct
    // spellings further down are not.
    QTest::newRow("--Silent") << u"--Silent"_s << u"--silent"_s;
    QTest::newRow("/l*v") << u"/l*v"_s << u"--log PATH"_s;
    QTest::newRow("/log:file") << u"/log:setup.log"_s << u"--log PATH"_s;
    QTest::newRow("/x") << u"/x"_s << u"--uninstall --silent"_s;
    QTest::newRow("/uninstall") << u"/uninstall"_s << u"--uninstall --silent"_s;
    QTest::newRow("/norestart") << u"/norestart"_s << u"Leave it out"_s;
    QTest::newRow("/SUPPRESSMSGBOXES") << u"/SUPPRESSMSGBOXES"_s << u"Leave it out"_s;
    QTest::newRow("/D=folder") << u"/D=C:\\Proxy"_s << u"always C:\\OrvakProxy"_s;
    QTest::newRow("/?") << u"/?"_s << u"--help"_s;
    // Ours, paths and plain words are not habits.
    QTest::newRow("--silent") << u"--silent"_s << QString();
    QTest::newRow("-silent") << u"-silent"_s << QString();
    QTest::newRow("-h") << u"-h"_s << QString();
    QTest::newRow("--log=x") << u"--log=x"_s << QString();
    // Starts with a slash like a switch, so telling the two apart takes more than the first
    // character.
    QTest::newRow("a path") << u"/home/admin/setup.log"_s << QString();
    QTest::newRow("a word") << u"silent"_s << QString();
    QTest::newRow("standard input") << u"-"_s << QString();
}

void TestCommandLine::habitualSwitches() {
    QFETCH(QString, argument);
    QFETCH(QString, advicePart);
    const std::optional<QString> advice = habitualSwitchAdvice(argument);
    // isNull, not isEmpty, marks a row without advice. Every text contains an empty string, so an
    // empty expected part would prove nothing in the check below.
    if (advicePart.isNull()) {
        QVERIFY2(!advice, qPrintable(advice.value_or(QString())));
        return;
    }
    QVERIFY(advice);
    QVERIFY2(advice->contains(advicePart), qPrintable(*advice));
}

void TestCommandLine::unseenWizardNamesTheHabitAndTheRightOptions() {
    CommandLine commandLine = parseCommandLine(
        {u"OrvakProxySetup"_s, u"extra"_s, u"/VERYSILENT"_s, u"/S"_s, u"/norestart"_s}, here);
    QCOMPARE(commandLine.mode, CommandLine::Mode::wizard);
    // Three foreign switches were given after a plain word; the first of them is the one kept.
    QCOMPARE(commandLine.habitualSwitch, std::optional<QString>(u"/VERYSILENT"_s));
    QString text = unattendedModeNeeded(commandLine);
    QVERIFY2(text.contains(u"needs --silent with the options"_s), qPrintable(text));
    QVERIFY2(text.contains(u"'/VERYSILENT' is not an option here. For an unattended install "
                           u"write --silent"_s),
             qPrintable(text));

    // With no foreign switch among the arguments the text still gives the full option line, but
    // leaves out the sentence about a wrong one.
    commandLine = parseCommandLine({u"OrvakProxySetup"_s, u"--log"_s, u"s.log"_s}, here);
    QVERIFY(!commandLine.habitualSwitch);
    text = unattendedModeNeeded(commandLine);
    QVERIFY(text.contains(u"--silent --pbx-domain DOMAIN --auth-key-file PATH"_s));
    QVERIFY(!text.contains(u"is not an option here"_s));
}

void TestCommandLine::helpNamesEveryOptionAndExitCode() {
    const QString help = helpText();
    for (const OptionSpec &option : knownOptions()) {
        // The markers the program gives its own copies, and the MSI's flag, are not for
        // administrators: they have no help lines and are not named.
        const QString name = u"--"_s + option.names.first();
        const bool hidden =
            name == relaunchMarker || name == uninstallCopyMarker || name == u"--msi-owned-entry"_s;
        QCOMPARE(option.help.isEmpty(), hidden);
        QVERIFY2(help.contains(name) != hidden, qPrintable(option.names.first()));
    }
    // --status's own codes, in a table of their own.
    const QString statusTable = help.mid(help.indexOf(u"Exit codes of --status:"_s));
    QVERIFY(statusTable.size() < help.size());
    for (const auto &[code, verdict] : {std::pair{0, u"detected"_s}, std::pair{10, u"alert"_s},
                                        std::pair{11, u"not detected"_s}}) {
        const QRegularExpression row(u"^  %1 +\\S.* %2$"_s.arg(code).arg(verdict),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(row.match(statusTable).hasMatch(), qPrintable(QString::number(code)));
    }
    QVERIFY(help.contains(u"--uninstall"_s));
    for (const int code : {0, 1, 2, 3, 4, 5, 1602, 1618}) {
        const QRegularExpression row(u"^  %1 +\\S.* (success|failure|retry)$"_s.arg(code),
                                     QRegularExpression::MultilineOption);
        QVERIFY2(row.match(help).hasMatch(), qPrintable(QString::number(code)));
    }
    for (const QString &habit : {u"/S"_s, u"/quiet"_s, u"/qn"_s, u"/VERYSILENT"_s, u"/SILENT"_s,
                                 u"-s"_s, u"/l*v"_s, u"/x"_s, u"/norestart"_s}) {
        QVERIFY2(help.contains(habit), qPrintable(habit));
        QVERIFY(habitualSwitchAdvice(habit));
    }
}

void TestCommandLine::windowsQuotingRoundTrips_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");

    QTest::newRow("plain") << QStringList{u"--log"_s, u"C:\\Logs\\setup.log"_s}
                           << u"--log C:\\Logs\\setup.log"_s;
    QTest::newRow("space") << QStringList{u"C:\\My Logs\\setup.log"_s}
                           << u"\"C:\\My Logs\\setup.log\""_s;
    // A backslash before the closing quote is doubled. Left single, it would turn that quote into
    // a literal character and the argument would run on.
    QTest::newRow("trailing backslash")
        << QStringList{u"C:\\My Logs\\"_s} << u"\"C:\\My Logs\\\\\""_s;
    // Two backslashes and a quote become five and a quote: four that stand for the two, and one
    // that makes the quote literal. The splitter turns five back into two and a quote character.
    QTest::newRow("quote after backslashes")
        << QStringList{u"a\\\\\"b"_s} << u"\"a\\\\\\\\\\\"b\""_s;
    QTest::newRow("backslashes without a quote stay")
        << QStringList{u"\\\\server\\share\\x"_s} << u"\\\\server\\share\\x"_s;
    // Without its pair of quotes an empty argument would vanish and x would move to first place.
    QTest::newRow("empty") << QStringList{QString(), u"x"_s} << u"\"\" x"_s;
    QTest::newRow("tab") << QStringList{u"a\tb"_s} << u"\"a\tb\""_s;
    QTest::newRow("non-Latin") << QStringList{u"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log"_s}
                               << u"\"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log\""_s;
}

void TestCommandLine::windowsQuotingRoundTrips() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QCOMPARE(windowsCommandLine(arguments), line);
    // The check above pins the exact text. This one shows that splitting it gives back the
    // original list.
    QCOMPARE(splitWindowsCommandLine(windowsCommandLine(arguments)), arguments);
}

// No widgets are used, so a QCoreApplication is enough and the tests need no display.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_command_line.moc"
