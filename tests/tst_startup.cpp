// Program start: the elevation check and relaunch, the relaunch command text, the start sequence
// and the window preparation, on a fake host and real widgets.
#include "features/installer/presentation/providers/installer_provider.h"
#include "startup.h"
#include "support/fake_host.h"

#include <QApplication>
#include <QScreen>
#include <QTest>

#include <QCoroTask>

#include <memory>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;

namespace {

// Remembers every program run with its exact argument list.
class RecordingHost : public FakeHost {
public:
    // The run is recorded before the base class answers, so a program with no scripted answer
    // still counts as an attempt. The row "powershell cannot be started" depends on this: it gets
    // no exit code but still expects one entry in `runs`.
    QCoro::Task<std::optional<int>>
    runProcess(QString program, QStringList arguments,
               std::optional<std::chrono::milliseconds> timeLimit) override {
        runs.append({program, arguments});
        return FakeHost::runProcess(program, arguments, timeLimit);
    }

    // In call order, the program first and its arguments second. The arguments stay a list, so a
    // test can tell one argument holding spaces from several arguments.
    QList<std::pair<QString, QStringList>> runs;
};

// What the window looked like when it was first shown.
class ShowRecorder : public QObject {
public:
    // An event filter sees the event before the widget does, so the values are the ones the window
    // had on entering its first Show. Later Show events change nothing because `shown` is already
    // set.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && !shown) {
            // The cast has no check of its own: the filter may only be installed on a QWidget, as
            // the one test that uses it does.
            auto *widget = static_cast<QWidget *>(watched);
            shown = true;
            size = widget->size();
            frame = widget->frameGeometry();
            title = widget->windowTitle();
        }
        // False passes the event on. True would swallow it and the window would miss its own Show
        // handling.
        return false;
    }

    // The three values below mean something only once this is true, so a test checks it first.
    bool shown = false;
    QSize size;
    QRect frame;
    QString title;
};

// The scripted fate of one program, used as a column type in the data tables. The first three are
// plain exit codes, while `declined` and `missing` are two different ways for a relaunch not to
// happen.
enum class Command { exits0, exits1, exits2, declined, missing };
// Sets the answer for one program in the host's command table. A later call for the same program
// replaces the earlier one.
void script(FakeHost &host, const QString &program, Command command) {
    switch (command) {
    case Command::exits0:
        host.commands[program] = {FakeCommand::Kind::exits, 0};
        break;
    case Command::exits1:
        host.commands[program] = {FakeCommand::Kind::exits, 1};
        break;
    case Command::exits2:
        host.commands[program] = {FakeCommand::Kind::exits, 2};
        break;
    case Command::declined:
        // PowerShell itself starts and ends here, and its exit code alone says that no elevated
        // copy was started.
        host.commands[program] = {FakeCommand::Kind::exits, relaunchNotStarted};
        break;
    case Command::missing:
        // No entry in the table means the program cannot be started at all, so the caller gets an
        // empty optional, not a code.
        host.commands.remove(program);
        break;
    }
}

// The relaunch as PowerShell runs it: `startProcess` waits for the elevated copy and passes its
// exit code on; a start that fails ends with its own code.
QString waitingForTheCopy(const QString &startProcess) {
    // `-ErrorAction Stop` makes a failed start a terminating error, without which `catch` would
    // not run. `-PassThru` puts the process into `$p`, whose exit code is read after `-Wait`. A
    // null code becomes 1, so a result that cannot be read does not pass as success. The text is
    // joined directly, so `startProcess` must end without a space: "... -Verb RunAs" is followed
    // by " -Wait".
    return u"try { $p = "_s + startProcess +
           u" -Wait -PassThru -ErrorAction Stop } catch { exit 250 }; "
           u"if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode"_s;
}

// Qt's list of top-level widgets also holds hidden ones, so they are filtered out here. An empty
// result means that nothing is on the screen.
QList<QWidget *> visibleTopLevels() {
    QList<QWidget *> visible;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (QWidget *widget : all) {
        if (widget->isVisible())
            visible.append(widget);
    }
    return visible;
}

// True when the frame (what the user sees of the window) sits in the middle of the screen's
// available area; a pixel of rounding either way is fine.
bool isCentred(const QRect &frame, const QScreen &screen) {
    // `right()` and `bottom()` name the last pixel inside a rectangle. Both rectangles use the
    // same convention, so the gaps come out right: in an area 801 pixels wide (0 to 800), a frame
    // 760 wide at x = 20 ends at 779 and leaves gaps of 20 and 21, which passes.
    const QRect area = screen.availableGeometry();
    const int left = frame.left() - area.left();
    const int right = area.right() - frame.right();
    const int top = frame.top() - area.top();
    const int bottom = area.bottom() - frame.bottom();
    if (qAbs(left - right) <= 1 && qAbs(top - bottom) <= 1)
        return true;
    // A failed QVERIFY prints only the expression, so the two rectangles are logged here.
    qWarning() << "frame" << frame << "is not centred in" << area;
    return false;
}

// A failed check returns from this helper only. The test is marked as failed, but its caller goes
// on with the next line, so callers must not rely on these checks having held.
void verifyPreparedWindow(const QWidget &window) {
    QVERIFY(window.isVisible());
    QCOMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(760, 540));
    // Measured with the frame, title bar included, and against the screen the window is on, which
    // need not be the primary one.
    QVERIFY(isCentred(window.frameGeometry(), *window.screen()));
    QCOMPARE(window.windowTitle(), u"Setup - Orvak Proxy");
    // Not resizable: the size is fixed.
    QCOMPARE(window.minimumSize(), QSize(760, 540));
    QCOMPARE(window.maximumSize(), QSize(760, 540));
    // The standard title bar with its buttons, except maximize.
    const Qt::WindowFlags flags = window.windowFlags();
    QVERIFY(window.isWindow());
    QVERIFY(flags.testFlag(Qt::WindowTitleHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    // One test hands over a frameless window, so the preparation has to clear this flag as well as
    // set the others.
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
}

} // namespace

// Qt Test calls a slot ending in `_data` first and then runs the slot of the same name once for
// each row. The two names must stay in step when a test is renamed.
class TestStartup : public QObject {
    Q_OBJECT

private Q_SLOTS:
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

    void startSequence_data();
    void startSequence();
    void handedOverProcessNeverCreatesAWindow();

    void preparedWindowIsFixedCentredAndTitled_data();
    void preparedWindowIsFixedCentredAndTitled();
    void windowIsShownOnlyOnceItsSizePositionAndTitleAreFinal();
    void windowDeletedBeforeItIsReadyIsLeftAlone();
    void windowIsNotShownBeforeTheEventLoopRuns();
};

// Exit code 0 is the one result that counts as elevated. Another code, or no code at all, counts
// as not elevated.
void TestStartup::elevationCheck_data() {
    QTest::addColumn<Command>("net");
    QTest::addColumn<bool>("elevated");
    QTest::newRow("net session succeeds") << Command::exits0 << true;
    QTest::newRow("access denied") << Command::exits2 << false;
    QTest::newRow("other failure") << Command::exits1 << false;
    QTest::newRow("net cannot be started") << Command::missing << false;
}

void TestStartup::elevationCheck() {
    QFETCH(Command, net);
    QFETCH(bool, elevated);
    RecordingHost host;
    script(host, u"net"_s, net);

    // `isElevated` is a coroutine; `waitFor` keeps the event loop turning until its result is
    // there.
    QCOMPARE(QCoro::waitFor(isElevated(host)), elevated);
    QCOMPARE(host.runs.size(), 1);
    QCOMPARE(host.runs[0].first, u"net");
    QCOMPARE(host.runs[0].second, QStringList{u"session"_s});
}

void TestStartup::relaunchRunsPowerShellOnTheExecutable() {
    RecordingHost host;
    host.executable = u"C:\\Program Files\\Orvak\\OrvakProxySetup.exe"_s;
    script(host, u"powershell.exe"_s, Command::exits0);

    // The log path holds a space and an apostrophe, so it needs both kinds of quoting: double
    // quotes round the path for Windows, and a doubled apostrophe for the PowerShell literal.
    const QStringList arguments{u"--elevated-relaunch"_s, u"--log"_s,
                                u"C:\\Users\\O'Brien\\My Logs\\setup.log"_s};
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

// The optional holds a value when an elevated copy ran, and the value is that copy's own exit
// code. It is empty when no copy ran, whether PowerShell was missing or reported a failed start.
void TestStartup::relaunchOutcome_data() {
    QTest::addColumn<Command>("powershell");
    QTest::addColumn<std::optional<int>>("elevatedExitCode");
    QTest::newRow("elevated copy installed") << Command::exits0 << std::optional<int>(0);
    QTest::newRow("elevated copy failed") << Command::exits1 << std::optional<int>(1);
    QTest::newRow("elevated copy ended otherwise") << Command::exits2 << std::optional<int>(2);
    QTest::newRow("prompt declined") << Command::declined << std::optional<int>();
    QTest::newRow("powershell cannot be started") << Command::missing << std::optional<int>();
}

void TestStartup::relaunchOutcome() {
    QFETCH(Command, powershell);
    QFETCH(std::optional<int>, elevatedExitCode);
    RecordingHost host;
    script(host, u"powershell.exe"_s, powershell);

    // Called without arguments and folder, so the defaults of both parameters apply.
    QCOMPARE(QCoro::waitFor(relaunchElevated(host)), elevatedExitCode);
    QCOMPARE(host.runs.size(), 1);
    // `relaunchElevated` only reports the code. Ending this process with it is left to the start
    // sequence.
    QVERIFY(host.exitCodes.isEmpty());
}

// `command` holds just the Start-Process part; the test wraps it in the waiting script. Without
// arguments for the copy there is no `-ArgumentList` at all.
void TestStartup::relaunchCommandText_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("command");

    QTest::newRow("plain") << u"C:\\Setup\\OrvakProxySetup.exe"_s
                           << u"Start-Process -FilePath 'C:\\Setup\\OrvakProxySetup.exe' "
                              u"-Verb RunAs"_s;
    QTest::newRow("spaces") << u"C:\\Users\\Office Admin\\My Downloads\\Orvak Setup.exe"_s
                            << u"Start-Process -FilePath 'C:\\Users\\Office Admin\\My Downloads"
                               u"\\Orvak Setup.exe' -Verb RunAs"_s;
    // Inside a single-quoted PowerShell string two quotes in a row stand for one, so O''Brien is
    // read back as O'Brien.
    QTest::newRow("apostrophe") << u"C:\\Users\\O'Brien\\Setup.exe"_s
                                << u"Start-Process -FilePath 'C:\\Users\\O''Brien\\Setup.exe' "
                                   u"-Verb RunAs"_s;
    // PowerShell also takes U+2018 to U+201B as single quotes. Each is doubled with itself and not
    // swapped for a plain apostrophe, since the path must still name the same file.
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
    // Five different quotes side by side become ten characters: each is doubled on its own, and
    // two neighbours are not taken for a pair that is already escaped.
    QTest::newRow("all five together")
        << u"C:\\a'\u2018\u2019\u201A\u201Bb\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\a''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201Bb"
           u"\\Setup.exe' -Verb RunAs"_s;
    // The two apostrophes belong to the path and become four. Leaving them as an escaped pair
    // would make PowerShell look for a path with only one.
    QTest::newRow("quote doubled twice in a row")
        << u"C:\\''\\Setup.exe"_s << u"Start-Process -FilePath 'C:\\''''\\Setup.exe' -Verb RunAs"_s;
    // Inside single quotes PowerShell expands nothing: these stay as they are.
    QTest::newRow("subexpression and variable")
        << u"C:\\$(Stop-Computer)\\$env:TEMP\\`n\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\$(Stop-Computer)\\$env:TEMP\\`n\\Setup.exe' "
           u"-Verb RunAs"_s;
    // A double quote has no special meaning inside single quotes, and neither do `;`, `&` or `|`,
    // so the path passes through unchanged.
    QTest::newRow("double quotes and semicolons")
        << u"C:\\a \"b\"; c & d | e\\Setup.exe"_s
        << u"Start-Process -FilePath 'C:\\a \"b\"; c & d | e\\Setup.exe' -Verb RunAs"_s;
}

void TestStartup::relaunchCommandText() {
    QFETCH(QString, path);
    QFETCH(QString, command);
    // The namespace is needed: inside this class the plain name finds the test slot, which hides
    // the free function.
    QCOMPARE(orvak::relaunchCommandText(path), waitingForTheCopy(command));
}

// Two layers in a fixed order. The arguments are first joined into one Windows command line, with
// double quotes where needed, and that line then becomes a single-quoted PowerShell literal. For
// --log and C:\My Logs\x.log the first step gives --log "C:\My Logs\x.log", and the second puts
// single quotes round the whole.
void TestStartup::relaunchArgumentsAreQuotedForWindowsThenForPowerShell_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("argumentList");

    // An argument without spaces or quotes gets no double quotes, only the outer literal.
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
    // A double quote inside an argument gets a backslash before it, and the argument is quoted
    // although it holds no space.
    QTest::newRow("double quote") << QStringList{u"--log"_s, u"C:\\a\"b.log"_s}
                                  << u"'--log \"C:\\a\\\"b.log\"'"_s;
    // No space, so no double quotes are added. The `$` and the backtick need no escape, as the
    // outer single quotes already keep PowerShell from expanding them.
    QTest::newRow("dollar and backtick stay literal")
        << QStringList{u"--log"_s, u"C:\\$(Stop-Computer)`n.log"_s}
        << u"'--log C:\\$(Stop-Computer)`n.log'"_s;
}

void TestStartup::relaunchArgumentsAreQuotedForWindowsThenForPowerShell() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, argumentList);
    // `-ArgumentList` stands between the path and the verb, and the same waiting script follows as
    // without arguments.
    QCOMPARE(orvak::relaunchCommandText(u"C:\\Setup\\Setup.exe"_s, arguments),
             waitingForTheCopy(u"Start-Process -FilePath 'C:\\Setup\\Setup.exe' -ArgumentList "_s +
                               argumentList + u" -Verb RunAs"_s));
}

void TestStartup::relaunchStartsInTheSystemFolder_data() {
    QTest::addColumn<ProgramSearchContext>("context");
    QTest::addColumn<QString>("folder");
    // The folder is built from the system root given, here D:\WINNT, so a Windows installed
    // elsewhere than C:\Windows works too. The PATH value plays no part.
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

void TestStartup::relaunchStartsInTheSystemFolder() {
    QFETCH(ProgramSearchContext, context);
    QFETCH(QString, folder);
    QCOMPARE(relaunchWorkingDirectory(context), folder);
}

// `relaunched` is the option the process starts with, and `relaunchAttempted` tells whether
// PowerShell should be run. `handedOverWith` is the code this process ends with, or empty when it
// goes on to show the window itself.
void TestStartup::startSequence_data() {
    QTest::addColumn<Command>("net");
    QTest::addColumn<Command>("powershell");
    QTest::addColumn<bool>("relaunched");
    QTest::addColumn<bool>("relaunchAttempted");
    QTest::addColumn<std::optional<int>>("handedOverWith");

    const std::optional<int> notHandedOver;
    // PowerShell is scripted to succeed although it must not be run. An unwanted relaunch would
    // then hand over and fail the row.
    QTest::newRow("elevated") << Command::exits0 << Command::exits0 << false << false
                              << notHandedOver;
    QTest::newRow("relaunch accepted, installed")
        << Command::exits2 << Command::exits0 << false << true << std::optional<int>(0);
    // A failure of the elevated copy must not read as success to whoever started this one.
    QTest::newRow("relaunch accepted, cancelled or failed")
        << Command::exits2 << Command::exits1 << false << true << std::optional<int>(1);
    // A refused prompt does not end the program: this process goes on without elevated rights and
    // shows its own window.
    QTest::newRow("relaunch declined")
        << Command::exits2 << Command::declined << false << true << notHandedOver;
    QTest::newRow("net missing, relaunch declined")
        << Command::missing << Command::declined << false << true << notHandedOver;
    // A check that could not run is treated like a refusal of access, so the relaunch is still
    // tried.
    QTest::newRow("net missing, relaunch accepted")
        << Command::missing << Command::exits0 << false << true << std::optional<int>(0);
    QTest::newRow("powershell missing")
        << Command::exits2 << Command::missing << false << true << notHandedOver;
    // The relaunched copy never starts another, whatever the check says.
    QTest::newRow("relaunched copy still without rights")
        << Command::exits2 << Command::exits0 << true << false << notHandedOver;
    QTest::newRow("relaunched copy, net missing")
        << Command::missing << Command::exits0 << true << false << notHandedOver;
    // Even with rights the check is made, so `net` is still expected in the list of programs run.
    QTest::newRow("relaunched copy with rights")
        << Command::exits0 << Command::exits0 << true << false << notHandedOver;
}

void TestStartup::startSequence() {
    QFETCH(Command, net);
    QFETCH(Command, powershell);
    QFETCH(bool, relaunched);
    QFETCH(bool, relaunchAttempted);
    QFETCH(std::optional<int>, handedOverWith);
    const bool handedOver = handedOverWith.has_value();
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, net);
    script(*host, u"powershell.exe"_s, powershell);

    StartupOptions options;
    options.relaunched = relaunched;
    // The empty second argument leaves the root widget to Startup, so the rows that are not handed
    // over check the window the program really shows.
    Startup startup(host, {}, options);
    // True means that this process carries on; false means that an elevated copy has done the
    // work.
    QCOMPARE(QCoro::waitFor(startup.run()), !handedOver);

    QStringList programs;
    for (const auto &[program, arguments] : host->runs)
        programs.append(program);
    const QStringList expected =
        relaunchAttempted ? QStringList{u"net"_s, u"powershell.exe"_s} : QStringList{u"net"_s};
    // Comparing the whole list checks the order, `net` before `powershell.exe`, and that no other
    // program was run or run twice.
    QCOMPARE(programs, expected);

    if (handedOver) {
        // Exactly one exit code, equal to the copy's. Neither a window nor a container may exist
        // by then, as the two checks below show.
        QCOMPARE(host->exitCodes, QList<int>{*handedOverWith});
        QVERIFY(!startup.window());
        QVERIFY(!startup.container());
        return;
    }
    QVERIFY(host->exitCodes.isEmpty());
    QVERIFY(startup.window());
    // The whole program shares the host that start-up used.
    QCOMPARE(startup.container()->read(hostOperationsProvider).get(), host.get());
    // The window becomes visible some turns of the event loop after `run()` has returned, so this
    // polls where a single look could come too early.
    QTRY_VERIFY(startup.window()->isVisible());
    // Exactly one visible window, so a second or stray top-level widget fails the row.
    QCOMPARE(visibleTopLevels(), QList<QWidget *>{startup.window()});
    verifyPreparedWindow(*startup.window());
}

void TestStartup::handedOverProcessNeverCreatesAWindow() {
    auto host = std::make_shared<RecordingHost>();
    script(*host, u"net"_s, Command::exits2);
    script(*host, u"powershell.exe"_s, Command::exits0);
    // Declared before `startup`, whose builder refers to it, so the counter is destroyed after the
    // object that may use it.
    int rootsBuilt = 0;
    Startup startup(host, [&rootsBuilt](ProviderContainer &) {
        ++rootsBuilt;
        return std::make_unique<QWidget>();
    });

    QVERIFY(!QCoro::waitFor(startup.run()));
    // Turns the event loop for a while, so a window whose showing was only queued would have
    // appeared by the checks below.
    QTest::qWait(50);
    QCOMPARE(rootsBuilt, 0);
    QVERIFY(visibleTopLevels().isEmpty());
}

// `shownBefore` separates a window already on the screen in a state from a hidden one that would
// enter that state when shown. Both must end as a normal window.
void TestStartup::preparedWindowIsFixedCentredAndTitled_data() {
    QTest::addColumn<Qt::WindowState>("stateBefore");
    QTest::addColumn<bool>("shownBefore");
    QTest::newRow("new hidden window") << Qt::WindowNoState << false;
    QTest::newRow("shown normal") << Qt::WindowNoState << true;
    QTest::newRow("maximized") << Qt::WindowMaximized << true;
    QTest::newRow("minimized") << Qt::WindowMinimized << true;
    QTest::newRow("full screen") << Qt::WindowFullScreen << true;
    QTest::newRow("hidden, to be maximized") << Qt::WindowMaximized << false;
    QTest::newRow("hidden, to be full screen") << Qt::WindowFullScreen << false;
}

void TestStartup::preparedWindowIsFixedCentredAndTitled() {
    QFETCH(Qt::WindowState, stateBefore);
    QFETCH(bool, shownBefore);
    QWidget window;
    // A host may hand over a frameless, resizable window of another size and title.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Size and title differ from the final ones, so checks that pass prove they were set by the
    // preparation.
    window.resize(300, 200);
    window.setWindowTitle(u"untitled"_s);
    window.setWindowState(stateBefore);
    if (shownBefore) {
        window.show();
        // A minimized window may not be exposed at all. For that state a wait that runs out is
        // accepted; for the others it is a failure.
        QVERIFY(QTest::qWaitForWindowExposed(&window) || stateBefore == Qt::WindowMinimized);
    }

    QCoro::waitFor(prepareWindow(window));

    verifyPreparedWindow(window);
    // The window system may still change a window while it comes up, so state and size are checked
    // again once it is exposed.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(760, 540));
}

void TestStartup::windowIsShownOnlyOnceItsSizePositionAndTitleAreFinal() {
    QWidget window;
    ShowRecorder recorder;
    // Installed before the preparation starts, or the first Show could be missed.
    window.installEventFilter(&recorder);

    QCoro::waitFor(prepareWindow(window));

    // Comes first, because without a Show the recorded size, frame and title are just empty
    // defaults.
    QVERIFY(recorder.shown);
    QCOMPARE(recorder.size, QSize(760, 540));
    QVERIFY(isCentred(recorder.frame, *window.screen()));
    QCOMPARE(recorder.title, u"Setup - Orvak Proxy");
}

void TestStartup::windowDeletedBeforeItIsReadyIsLeftAlone() {
    // On the heap, because the test deletes the window while its preparation is still suspended.
    auto *window = new QWidget;
    QCoro::Task<> preparation = prepareWindow(*window);
    delete window;
    // The coroutine must finish after the window is gone. It was given a reference, so on waking
    // it has to find out that the window no longer exists before using it.
    QCoro::waitFor(preparation);
    QVERIFY(visibleTopLevels().isEmpty());
}

void TestStartup::windowIsNotShownBeforeTheEventLoopRuns() {
    // The preparation waits for the window to be ready: the UI builds its first frame meanwhile.
    QWidget window;
    // A QCoro task starts running at the call and returns at its first suspension. The window
    // being hidden on the next line shows that the suspension comes before the showing.
    QCoro::Task<> preparation = prepareWindow(window);
    QVERIFY(!window.isVisible());
    QCoro::waitFor(preparation);
    QVERIFY(window.isVisible());
}

// Real widgets need a QApplication, which this macro creates. The `.moc` line below is required
// because a class with Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
