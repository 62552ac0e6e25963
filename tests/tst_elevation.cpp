// The rights check and the elevated relaunch: the programs run, their exact arguments, the
// relaunch command's quoting and the outcome of each answer, on a fake host.
#include "startup/elevation.h"
#include "support/startup_checks.h"

#include <QTest>

#include <QCoroTask>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;

namespace {

// The relaunch as PowerShell runs it: `startProcess` waits for the elevated copy and passes its
// exit code on; a start that fails ends with its own code.
QString waitingForTheCopy(const QString &startProcess) {
    // The catch returns 250 before $p is ever read. -ErrorAction Stop is what sends a failed
    // Start-Process there; an error that did not stop the script would leave $p null, reach the
    // second check and end with 1, just like a copy that ran and failed.
    return u"try { $p = "_s + startProcess +
           u" -Wait -PassThru -ErrorAction Stop } catch { exit 250 }; "
           u"if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode"_s;
}

} // namespace

// Two kinds of test share this class. Those for isElevated and relaunchElevated script an answer
// on a new RecordingHost, wait for the coroutine and then read back what the host recorded. Those
// for relaunchCommandText and relaunchWorkingDirectory compare plain return values and need no
// host.
class TestElevation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row,
    // so the two must be renamed together.
    void elevationCheck_data();
    void elevationCheck();
    void relaunchRunsPowerShellOnTheExecutable();
    void relaunchOutcome_data();
    void relaunchOutcome();
    void relaunchCommandText_data();
    void relaunchCommandText();
    void relaunchArgumentsAreQuotedForWindowsThenForPowerShell_data();
    void relaunchArgumentsAreQuotedForWindowsThenForPowerShell();
    void relaunchStartsInTheSystemFolder_data();
    void relaunchStartsInTheSystemFolder();
};

// Exit code 0 is the one answer that counts as elevated. A refusal, another failure and a program
// that does not start at all give false, so doubt leads to "not elevated". The column names must
// match the QFETCH names in the test.
void TestElevation::elevationCheck_data() {
    QTest::addColumn<Command>("net");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("net session succeeds") << Command::exits0 << true;
    QTest::newRow("access denied") << Command::exits2 << false;
    QTest::newRow("other failure") << Command::exits1 << false;
    QTest::newRow("net cannot be started") << Command::missing << false;
}

void TestElevation::elevationCheck() {
    QFETCH(Command, net);
    QFETCH(bool, elevated);
    RecordingHost host;
    script(host, u"net"_s, net);

    // waitFor runs an event loop until the coroutine ends and hands back its result, which lets a
    // plain test slot check it.
    QCOMPARE(QCoro::waitFor(isElevated(host)), elevated);
    // Exactly one run: the check neither retries nor asks a second program. The size comes first
    // because a failed QCOMPARE leaves the test, so the indexing below cannot go past the end of
    // an empty list.
    QCOMPARE(host.runs.size(), 1);
    QCOMPARE(host.runs[0].first, u"net");
    QCOMPARE(host.runs[0].second, QStringList{u"session"_s});
}

// Pins the whole command for a realistic case: a space in the program's path, and both a space and
// an apostrophe in an argument.
void TestElevation::relaunchRunsPowerShellOnTheExecutable() {
    RecordingHost host;
    host.executable = u"C:\\Program Files\\Orvak\\OrvakProxySetup.exe"_s;
    script(host, u"powershell.exe"_s, Command::exits0);

    // The log path goes through both quoting steps. Its space puts it in double quotes for
    // Windows, then O'Brien becomes O''Brien for PowerShell's single-quoted literal. The two
    // options before it hold nothing special and stay bare.
    const QStringList arguments{u"--elevated-relaunch"_s, u"--log"_s,
                                u"C:\\Users\\O'Brien\\My Logs\\setup.log"_s};
    // The third parameter is the folder PowerShell is started in, checked at the end of this test.
    // The result is the exit code that PowerShell passes on from the elevated copy.
    QCOMPARE(QCoro::waitFor(relaunchElevated(host, arguments, u"C:\\Windows\\System32"_s)),
             std::optional<int>(0));
    QCOMPARE(host.runs.size(), 1);
    QCOMPARE(host.runs[0].first, u"powershell.exe");
    // Three arguments, each passed whole; the elevated copy's arguments are one Windows command
    // line inside a single-quoted literal.
    QCOMPARE(host.runs[0].second,
             (QStringList{u"-NoProfile"_s, u"-Command"_s,
                          u"try { $p = Start-Process -FilePath "
                          u"'C:\\Program Files\\Orvak\\OrvakProxySetup.exe' -ArgumentList "
                          u"'--elevated-relaunch --log \"C:\\Users\\O''Brien\\My Logs\\setup.log\"'"
                          u" -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit 250 }; "
                          u"if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode"_s}));
    // Windows PowerShell 5.1's Start-Process fails in a folder whose name holds '['.
    QCOMPARE(host.workingDirectories, QStringList{u"C:\\Windows\\System32"_s});
}

// An empty optional means that no elevated copy ran; a value is the exit code of one that did. The
// two must stay apart, since 0 means installed while a declined prompt has installed nothing.
void TestElevation::relaunchOutcome_data() {
    QTest::addColumn<Command>("powershell");
    QTest::addColumn<std::optional<int>>("elevatedExitCode");
    QTest::newRow("elevated copy installed") << Command::exits0 << std::optional<int>(0);
    QTest::newRow("elevated copy failed") << Command::exits1 << std::optional<int>(1);
    QTest::newRow("elevated copy ended otherwise") << Command::exits2 << std::optional<int>(2);
    QTest::newRow("prompt declined") << Command::declined << std::optional<int>();
    QTest::newRow("powershell cannot be started") << Command::missing << std::optional<int>();
}

void TestElevation::relaunchOutcome() {
    QFETCH(Command, powershell);
    QFETCH(std::optional<int>, elevatedExitCode);
    RecordingHost host;
    script(host, u"powershell.exe"_s, powershell);

    // Arguments and folder are left at their defaults here, because the outcome depends on
    // PowerShell's answer alone.
    QCOMPARE(QCoro::waitFor(relaunchElevated(host)), elevatedExitCode);
    QCOMPARE(host.runs.size(), 1);
    // relaunchElevated reports the outcome but does not end the program itself; that is left to
    // its caller.
    QVERIFY(host.exitCodes.isEmpty());
}

// PowerShell accepts the ASCII apostrophe and U+2018 to U+201B as single quotes, so any of them
// can close a single-quoted literal. Each is escaped by doubling it with itself, not with an
// apostrophe, so the path keeps its own character.
void TestElevation::relaunchCommandText_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("command");

    QTest::newRow("plain") << u"C:\\Setup\\OrvakProxySetup.exe"_s
                           << u"Start-Process -FilePath 'C:\\Setup\\OrvakProxySetup.exe' "
                              u"-Verb RunAs"_s;
    // The single quotes already hold the path together, so spaces need no further quoting in
    // -FilePath.
    QTest::newRow("spaces") << u"C:\\Users\\Office Admin\\My Downloads\\Orvak Setup.exe"_s
                            << u"Start-Process -FilePath 'C:\\Users\\Office Admin\\My Downloads"
                               u"\\Orvak Setup.exe' -Verb RunAs"_s;
    // One apostrophe becomes two: O'Brien is written O''Brien, which PowerShell reads back as
    // O'Brien.
    QTest::newRow("apostrophe") << u"C:\\Users\\O'Brien\\Setup.exe"_s
                                << u"Start-Process -FilePath 'C:\\Users\\O''Brien\\Setup.exe' "
                                   u"-Verb RunAs"_s;
    QTest::newRow("left single quotation mark U+2018")
        << u"C:\\Users\\O\u2018Brien\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\Users\\O\u2018\u2018Brien\\Setup.exe' -Verb RunAs"_s;
    QTest::newRow("right single quotation mark U+2019")
        << u"C:\\Users\\O\u2019Brien\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\Users\\O\u2019\u2019Brien\\Setup.exe' -Verb RunAs"_s;
    QTest::newRow("single low-9 quotation mark U+201A")
        << u"C:\\Users\\O\u201ABrien\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\Users\\O\u201A\u201ABrien\\Setup.exe' -Verb RunAs"_s;
    QTest::newRow("single high-reversed-9 quotation mark U+201B")
        << u"C:\\Users\\O\u201BBrien\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\Users\\O\u201B\u201BBrien\\Setup.exe' -Verb RunAs"_s;
    // A folder name that would end the string early and run a command if only ' were doubled.
    QTest::newRow("typographic quote breaking out")
        << u"C:\\Users\\x\u2019; Remove-Item C:\\ -Recurse; \u2019\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\Users\\x\u2019\u2019; Remove-Item C:\\ -Recurse; "
           u"\u2019\u2019\\Setup.exe' -Verb RunAs"_s;
    // Five different quotes in a row become ten characters, each pair made of the same character
    // and in the original order.
    QTest::newRow("all five together")
        << u"C:\\a'\u2018\u2019\u201A\u201Bb\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\a''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201Bb"
           u"\\Setup.exe' -Verb RunAs"_s;
    // Two apostrophes become four. A pair already in the path is not taken for an escaped quote;
    // left alone, it would be read back as a single one.
    QTest::newRow("quote doubled twice in a row")
        << u"C:\\''\\Setup.exe"_s << u"Start-Process -FilePath 'C:\\''''\\Setup.exe' -Verb RunAs"_s;
    // Inside single quotes PowerShell expands nothing: these stay as they are.
    QTest::newRow("subexpression and variable")
        << u"C:\\$(Stop-Computer)\\$env:TEMP\\`n\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\$(Stop-Computer)\\$env:TEMP\\`n\\Setup.exe' "
           u"-Verb RunAs"_s;
    // Within the literal, double quotes, semicolons, & and | are ordinary characters, so the path
    // comes through unchanged.
    QTest::newRow("double quotes and semicolons")
        << u"C:\\a \"b\"; c & d | e\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\a \"b\"; c & d | e\\Setup.exe' -Verb RunAs"_s;
}

// Called with a path alone, the command has no -ArgumentList part at all.
void TestElevation::relaunchCommandText() {
    QFETCH(QString, path);
    QFETCH(QString, command);
    QCOMPARE(orvak::relaunchCommandText(path), waitingForTheCopy(command));
}

// The order of the two steps matters. The arguments are first joined into one Windows command
// line, with double quotes where needed, and that whole line then becomes a PowerShell literal
// with its single quotes doubled.
void TestElevation::relaunchArgumentsAreQuotedForWindowsThenForPowerShell_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("argumentList");

    QTest::newRow("marker alone") << QStringList{u"--elevated-relaunch"_s}
                                  << u"'--elevated-relaunch'"_s;
    QTest::newRow("log path with spaces")
        << QStringList{u"--elevated-relaunch"_s, u"--log"_s, u"C:\\My Logs\\setup.log"_s}
        << u"'--elevated-relaunch --log \"C:\\My Logs\\setup.log\"'"_s;
    // A folder of the log's path that ends the literal early must not run a command.
    QTest::newRow("all five single quotes")
        << QStringList{u"--log"_s, u"C:\\a'\u2018\u2019\u201A\u201Bb; Stop-Computer\\x.log"_s}
        << u"'--log \"C:\\a''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201Bb; "
           u"Stop-Computer\\x.log\"'"_s;
    // A trailing backslash doubles so that it does not escape the closing double quote.
    QTest::newRow("folder with a trailing backslash")
        << QStringList{u"--log"_s, u"C:\\My Logs\\"_s} << u"'--log \"C:\\My Logs\\\\\"'"_s;
    // A double quote also forces the wrapping, even without a space, and is itself written \". The
    // backslash after C: stays single because no quote follows it.
    QTest::newRow("double quote") << QStringList{u"--log"_s, u"C:\\a\"b.log"_s}
                                  << u"'--log \"C:\\a\\\"b.log\"'"_s;
    // No space and no double quote, so the path stays bare on the Windows command line; the outer
    // single quotes stop PowerShell from expanding $( ) and the backtick.
    QTest::newRow("dollar and backtick stay literal")
        << QStringList{u"--log"_s, u"C:\\$(Stop-Computer)`n.log"_s}
        << u"'--log C:\\$(Stop-Computer)`n.log'"_s;
}

void TestElevation::relaunchArgumentsAreQuotedForWindowsThenForPowerShell() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, argumentList);
    // The program's path is fixed and plain, so a failing row points to the argument list.
    QCOMPARE(orvak::relaunchCommandText(u"C:\\Setup\\Setup.exe"_s, arguments),
             waitingForTheCopy(u"Start-Process -FilePath 'C:\\Setup\\Setup.exe' -ArgumentList "_s +
                               argumentList + u" -Verb RunAs"_s));
}

// The folder is built from systemRoot, here deliberately not C:\Windows, and the search path plays
// no part: D:\WINNT gives D:\WINNT\System32.
void TestElevation::relaunchStartsInTheSystemFolder_data() {
    QTest::addColumn<ProgramSearchContext>("context");
    QTest::addColumn<QString>("folder");
    QTest::newRow("Windows") << ProgramSearchContext{.isWindows = true,
                                                     .systemRoot = u"D:\\WINNT"_s,
                                                     .pathVariable = u"C:\\Tools"_s}
                             << u"D:\\WINNT\\System32"_s;
    // Elsewhere the stand-ins run where the wizard runs.
    QTest::newRow("other hosts") << ProgramSearchContext{.isWindows = false,
                                                         .systemRoot = QString(),
                                                         .pathVariable = u"/usr/bin"_s}
                                 << QString();
}

void TestElevation::relaunchStartsInTheSystemFolder() {
    QFETCH(ProgramSearchContext, context);
    QFETCH(QString, folder);
    QCOMPARE(relaunchWorkingDirectory(context), folder);
}

QTEST_MAIN(TestElevation)
#include "tst_elevation.moc"
