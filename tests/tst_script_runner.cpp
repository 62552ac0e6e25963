// The install script runner: against a stand-in powershell.exe run as a real child process, and,
// for the exact watchdog decisions, against the fake host's virtual time.
#include "features/installer/data/install_service.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/script_runner.h"
#include "support/fake_host.h"
#include "support/marked_processes.h"
#include "support/real_host.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The error texts carry the "error:" prefix that describe() puts before a message, so they can
// stand directly in a list of expected events.
const QString startFailure =
    u"error:Could not start PowerShell. Ensure Windows PowerShell is installed."_s;
const QString stoppedResponding = u"error:The installer stopped responding and was terminated."_s;
// The path the service uses when its settings name no other; no test here sets one.
const QString scriptPath = u"C:\\OrvakProxy\\install-offline.ps1"_s;
const QString domain = u"acme.orvak.cloud"_s;
const QString authKey = u"x7Kq9mZ2-secret"_s;

// The flag separates a stream that really ended from one that was still open when the time ran
// out. The events alone would look the same.
struct Drained {
    QList<InstallEvent> events;
    bool ended = false; // the stream ended (within the time given)
};

// Takes every event of the stream until it ends.
Drained drain(const InstallEventStream &stream, std::chrono::milliseconds limit = 30s) {
    auto drained = std::make_shared<Drained>();
    QEventLoop loop;
    // Everything is passed as a parameter, because parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda. The shared result and the QPointer let
    // the coroutine outlive this function after a timeout without touching a destroyed loop.
    [](InstallEventStream stream, std::shared_ptr<Drained> drained,
       QPointer<QEventLoop> loop) -> QCoro::Task<> {
        // An empty optional marks the end of the stream.
        while (auto event = co_await stream->next())
            drained->events.append(*event);
        drained->ended = true;
        if (loop)
            loop->quit();
    }(stream, drained, &loop);
    // The coroutine runs at once up to its first real wait. If the events were already buffered,
    // it has finished by now, its quit() came before exec() and had no effect, and entering the
    // loop would only wait out the limit.
    if (!drained->ended) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return *drained;
}

// Turns an event into prefixed text, so that whole sequences can be compared as string lists and a
// failed comparison is readable. The last branch relies on the two earlier ones having ruled out
// the other kinds.
QString describe(const InstallEvent &event) {
    if (const auto *line = std::get_if<InstallOutputLine>(&event))
        return u"line:"_s + line->line;
    if (const auto *finished = std::get_if<InstallFinished>(&event))
        return u"finished:"_s + QString::number(finished->exitCode);
    return u"error:"_s + std::get<InstallError>(event).message;
}

// The events as text, after checking the stream contract: it ended, and its one terminal event
// came last. "finished:killed" in `expected` stands for any non-zero exit code.
QStringList describeChecked(const Drained &drained, const QStringList &expected = {}) {
    // A stream that did not end gives this one entry, which matches no expected list, so a timeout
    // fails the comparison instead of passing with partial output.
    if (!drained.ended)
        return {u"stream did not end"_s};
    QStringList described;
    qsizetype terminals = 0;
    for (const InstallEvent &event : drained.events) {
        // Anything other than an output line counts as terminal, that is, a finish or an error.
        if (!std::holds_alternative<InstallOutputLine>(event))
            ++terminals;
        described.append(describe(event));
    }
    // With no events the count is 0, so the first half already holds and last() is not called on
    // an empty list. The added entry makes the comparison fail even when the events themselves
    // would match.
    if (terminals != 1 || std::holds_alternative<InstallOutputLine>(drained.events.last()))
        described.append(u"contract broken: terminal events %1, not last"_s.arg(terminals));
    for (qsizetype i = 0; i < expected.size() && i < described.size(); ++i) {
        if (expected[i] == u"finished:killed"_s && described[i].startsWith(u"finished:"_s) &&
            described[i] != u"finished:0"_s)
            described[i] = expected[i];
    }
    return described;
}

// The steps reported for the setup log.
class RecordedSteps : public SetupReport {
public:
    void step(const QString &text) override { steps.append(text); }
    QStringList steps;
};

// A fake host whose start fails with something other than ProcessStartError.
class BrokenStartHost : public FakeHost {
public:
    // The co_return after the throw is never reached, but it makes the function a coroutine. The
    // exception is therefore kept in the task and comes out at co_await, as from a real
    // asynchronous start, and not at the call itself.
    QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString, QStringList) override {
        throw std::runtime_error("unexpected");
        co_return std::shared_ptr<ProcessHandle>();
    }
};

// A process whose exit cannot be awaited.
class BrokenExitProcess : public FakeProcess {
public:
    using FakeProcess::FakeProcess;
    // Fails when awaited, like the start above, but at a point where the process already exists
    // and still has to be stopped.
    QCoro::Task<int> waitForExit() override {
        throw std::runtime_error("unexpected");
        co_return 0;
    }
};

class BrokenExitHost : public FakeHost {
public:
    // Starts normally apart from the type of process it hands out. Storing it in lastProcess lets
    // the test see afterwards whether it was killed.
    QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString program,
                                                             QStringList arguments) override {
        calls.append(u"start "_s + program);
        auto process = std::make_shared<BrokenExitProcess>(*this);
        process->program = program;
        process->arguments = arguments;
        lastProcess = process;
        co_return process;
    }
};

} // namespace

class TestScriptRunner : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void sanitizesLines_data();
    void sanitizesLines();
    void buildsTheArguments_data();
    void buildsTheArguments();

    void runsTheScript_data();
    void runsTheScript();
    void decodesTheOutputInItsCodePage_data();
    void decodesTheOutputInItsCodePage();
    void lineWithoutEndComesInPiecesOfTheCap();
    void deliversABurstInOrderBeforeTheEnd();
    void dashValueReachesPowerShellJoinedToItsParameter_data();
    void dashValueReachesPowerShellJoinedToItsParameter();
    void missingPowerShellGivesOnlyTheStartError();

    void scriptStartsAfterRunReturns();
    void watchdogEndsTheScriptsWholeTree();
    void watchdogKillsAfterTheLastNonBlankLine_data();
    void watchdogKillsAfterTheLastNonBlankLine();
    void timedOutIsDecidedOnceWhenTheExitCodeIsKnown_data();
    void timedOutIsDecidedOnceWhenTheExitCodeIsKnown();
    void failedStartArmsNoWatchdog();
    void unexpectedFailuresStillEndTheStream();

private:
    QTemporaryDir m_bin;
    QByteArray m_path;
};

void TestScriptRunner::initTestCase() {
    QVERIFY(m_bin.isValid());
    // A copy, so the stand-in is executable whatever the checkout did to file modes.
    const QString standIn = m_bin.filePath(u"powershell.exe"_s);
    QVERIFY(QFile::copy(QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/runner/powershell.exe"),
                        standIn));
    QVERIFY(QFile::setPermissions(standIn, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path);
    qputenv("ORVAK_EXPECT_SCRIPT", scriptPath.toUtf8());
    qputenv("ORVAK_EXPECT_DOMAIN", domain.toUtf8());
    qputenv("ORVAK_EXPECT_KEY", authKey.toUtf8());
}

void TestScriptRunner::cleanupTestCase() {
    qputenv("PATH", m_path);
}

// The rows fix the order of the steps: the mark pair goes first, then escape sequences and control
// characters, and blanks at the end of the line are cut. Blanks at the start are kept, since they
// indent the output.
void TestScriptRunner::sanitizesLines_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sanitized");

    // These two characters are the bytes FF FE, a UTF-16LE byte-order mark, when read in a
    // single-byte code page.
    QTest::newRow("byte-order mark as two characters")
        << u"\u00ff\u00fe[OK] done"_s << u"[OK] done"_s;
    // The _s suffix takes the length from the literal, so the text after the NUL is really part of
    // the input.
    QTest::newRow("NUL inside") << u"a\0b"_s << u"ab"_s;
    QTest::newRow("trailing tab, space and bell") << u"  step\t \a"_s << u"  step"_s;
    QTest::newRow("inner tab kept") << u"a\tb"_s << u"a\tb"_s;
    QTest::newRow("CR and LF kept inside") << u"a\rb\nc"_s << u"a\rb\nc"_s;
    QTest::newRow("escape sequence, vertical tab, form feed, unit separator")
        << u"\x1b[1mx\v\f\x1f"_s << u"x"_s;
    // Escape sequences go whole, so that text they split joins up again.
    QTest::newRow("colour inside a word")
        << u"k3y-01\x1b[31;1m2345\x1b[0m6789"_s << u"k3y-0123456789"_s;
    // The first sequence has the private "?" parameter. The second has a space before its final
    // "q", so the "c" after it is already text and must survive.
    QTest::newRow("private CSI with intermediate byte") << u"a\x1b[?25lb\x1b[1 qc"_s << u"abc"_s;
    QTest::newRow("window title ended by BEL") << u"\x1b]0;title\ax"_s << u"x"_s;
    // Both link strings go with their terminators, and the text between them stays.
    QTest::newRow("hyperlink ended by ST")
        << u"\x1b]8;;https://x\x1b\\link\x1b]8;;\x1b\\"_s << u"link"_s;
    // The first sequence is three characters long and the second two, so a rule that drops a fixed
    // number would eat a letter or leave one behind.
    QTest::newRow("character set and keypad modes") << u"\x1b(Ba\x1b=b"_s << u"ab"_s;
    QTest::newRow("sequence cut off by the line end") << u"done\x1b[31"_s << u"done"_s;
    QTest::newRow("string cut off by the line end") << u"done\x1b]0;tit"_s << u"done"_s;
    QTest::newRow("lone escape at the end") << u"done\x1b"_s << u"done"_s;
    // The first escape starts nothing and goes alone; the second still has to be read as the start
    // of its own sequence.
    QTest::newRow("escape before an escape") << u"a\x1b\x1b[1mb"_s << u"ab"_s;
    // QString::trimmed() keeps U+FEFF, which Qt does not count as a space, so it would not be
    // enough for this row.
    QTest::newRow("trailing U+FEFF and U+3000") << u"x\u3000\ufeff"_s << u"x"_s;
    // The pair in the middle is removed once. The outer two characters then meet and form a new
    // pair, which must stay.
    QTest::newRow("marks removed left to right without overlap")
        << u"\u00ff\u00ff\u00fe\u00fe"_s << u"\u00ff\u00fe"_s;
    // Each pass runs once: the NUL goes only after the mark pass, so the pair it hid stays.
    QTest::newRow("mark hidden by a control character")
        << u"\u00ff\0\u00fe!"_s << u"\u00ff\u00fe!"_s;
    // A null and an empty QString compare equal, so this row does not tell the two apart.
    QTest::newRow("only a mark") << u"\u00ff\u00fe"_s << QString();
}

void TestScriptRunner::sanitizesLines() {
    QFETCH(QString, line);
    QFETCH(QString, sanitized);
    QCOMPARE(sanitizeProcessLine(line), sanitized);
}

void TestScriptRunner::buildsTheArguments_data() {
    QTest::addColumn<QString>("pbxDomain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("tail"); // after -NoProfile -ExecutionPolicy Bypass -File script

    // Five fixed arguments and two name-value pairs make nine. When a value is joined to its name,
    // the count falls by one.
    QTest::newRow("nine arguments")
        << domain << authKey << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey"_s, authKey};
    // Trimming covers the ideographic space and U+FEFF as well as plain blanks, which pasted
    // values may bring along.
    QTest::newRow("values trimmed") << u" \u3000acme.orvak.cloud\t"_s << u"\ufeffx7Kq9mZ2-secret "_s
                                    << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey"_s, authKey};
    // PowerShell would take a separate value that starts with a dash for a parameter name. Joined
    // by a colon, it can only be the value of -AuthKey.
    QTest::newRow("key starting with a hyphen")
        << domain << u"-x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:-x7Kq9mZ2"_s};
    // PowerShell accepts this dash, and the two in the following rows, in place of a hyphen, so
    // they need the same joined form.
    QTest::newRow("key starting with an en dash")
        << domain << u"\u2013x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:\u2013x7Kq9mZ2"_s};
    QTest::newRow("key starting with an em dash")
        << domain << u"\u2014x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:\u2014x7Kq9mZ2"_s};
    QTest::newRow("key starting with a horizontal bar")
        << domain << u"\u2015x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:\u2015x7Kq9mZ2"_s};
    // The first character has to be judged after trimming; before it, this value starts with a
    // blank and would be passed apart.
    QTest::newRow("hyphen after trimming")
        << domain << u"  -x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:-x7Kq9mZ2"_s};
    QTest::newRow("hyphen inside")
        << domain << u"x7-Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey"_s, u"x7-Kq9mZ2"_s};
    // The rule applies to each value on its own: here the domain is joined while the key stays
    // separate.
    QTest::newRow("domain starting with a hyphen")
        << u"-acme.example"_s << authKey
        << QStringList{u"-PbxDomain:-acme.example"_s, u"-AuthKey"_s, authKey};
    // U+2212 is the minus sign, which PowerShell does not treat as a dash.
    QTest::newRow("other dashes stay apart")
        << domain << u"\u2212x7Kq9mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey"_s, u"\u2212x7Kq9mZ2"_s};
}

void TestScriptRunner::buildsTheArguments() {
    QFETCH(QString, pbxDomain);
    QFETCH(QString, key);
    QFETCH(QStringList, tail);
    // -File has to come last among PowerShell's own options, since what follows the script path
    // goes to the script.
    const QStringList head{u"-NoProfile"_s, u"-ExecutionPolicy"_s, u"Bypass"_s, u"-File"_s,
                           scriptPath};
    QCOMPARE(InstallService::scriptArguments(InstallConfig(pbxDomain, key), scriptPath),
             head + tail);
}

void TestScriptRunner::runsTheScript_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("watchdogMs"); // 0: the product's 180 seconds
    QTest::addColumn<QStringList>("events");

    QTest::newRow("lines then exit 0")
        << QByteArray("lines") << 0
        << QStringList{u"line:[INFO] a"_s, u"line:plain text"_s, u"line:[OK] Service started"_s,
                       u"finished:0"_s};
    QTest::newRow("non-zero exit")
        << QByteArray("exit-code") << 0
        << QStringList{u"line:[INFO] Registering service"_s, u"line:[FAIL] Service did not start"_s,
                       u"finished:3"_s};
    // The line is delivered and only then does the silence count, so the error comes after it.
    QTest::newRow("silent until the watchdog")
        << QByteArray("silent") << 300
        << QStringList{u"line:[INFO] Waiting for the service"_s, stoppedResponding};
    // The script keeps writing, but nothing visible: no line event appears and the watchdog still
    // fires.
    QTest::newRow("blank lines are no sign of life")
        << QByteArray("blank") << 300 << QStringList{stoppedResponding};
    // "Working" has no line end, so it can be delivered only when the output ends, and it must
    // still come before the finish.
    QTest::newRow("unfinished last line")
        << QByteArray("unfinished") << 0
        << QStringList{u"line:first"_s, u"line:Working"_s, u"finished:0"_s};
    // The last line arrives with the end of the killed process, before its exit code is known:
    // the watchdog stopped the script all the same.
    QTest::newRow("unfinished last line, then silent")
        << QByteArray("unfinished-stall") << 300
        << QStringList{u"line:Working"_s, stoppedResponding};
    QTest::newRow("blank and control-character lines")
        << QByteArray("control") << 0
        << QStringList{u"line:ab"_s, u"line:  step"_s, u"line:\t[OK] indented"_s, u"finished:0"_s};
    QTest::newRow("ANSI code page")
        << QByteArray("ansi") << 0
        << QStringList{u"line:[OK] caf\u00e9 \u20ac ready"_s, u"finished:0"_s};
    QTest::newRow("UTF-16LE with a byte-order mark")
        << QByteArray("utf16") << 0 << QStringList{u"line:[OK] x"_s, u"finished:0"_s};
}

void TestScriptRunner::runsTheScript() {
    QFETCH(QByteArray, scenario);
#ifdef Q_OS_WIN
    // There the script's output is decoded in its console's code page by Windows itself (the
    // Win32 layer's tests); a code page given by name needs ICU, which that build has not.
    if (scenario == "utf16")
        QSKIP("decoded by a code page given by name");
#endif
    QFETCH(int, watchdogMs);
    QFETCH(QStringList, events);
    qputenv("ORVAK_SCENARIO", scenario);
#ifdef Q_OS_WIN
    // A Windows program started under Wine on a busy machine can take longer than 300 ms to write
    // its first line; the stand-ins stay silent far longer than this.
    watchdogMs *= 10;
#endif

    InstallServiceSettings settings;
    if (watchdogMs > 0)
        settings.watchdogTimeout = std::chrono::milliseconds(watchdogMs);
    InstallService service(
        std::make_shared<QtHostOperations>(QtHostOptions{.codePage = "windows-1252"}), settings);
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(domain, authKey))), events), events);
}

void TestScriptRunner::decodesTheOutputInItsCodePage_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QStringList>("events");

    // The bad byte becomes one replacement character and must not swallow the line end or the
    // start of the next line.
    QTest::newRow("UTF-8, a bad byte ends a read")
        << QByteArray("utf8-cut") << QByteArray("UTF-8")
        << QStringList{u"line:caf\uFFFD"_s, u"line:[FAIL] Port 5060 is in use"_s, u"finished:1"_s};
    // In these code pages the bytes FF FE do not decode to the two characters that
    // sanitizeProcessLine removes. The row can pass only if the mark is recognised before the text
    // is decoded in the code page.
    for (const char *codePage : {"IBM437", "IBM850", "windows-1250", "windows-1251"}) {
        QTest::addRow("UTF-16LE with a mark under %s", codePage)
            << QByteArray("utf16") << QByteArray(codePage)
            << QStringList{u"line:[OK] x"_s, u"finished:0"_s};
    }
    // The bytes still held by the decoder are not dropped at the end of the output. They come out
    // as replacement characters on the last line, two here and one in the GB18030 row.
    QTest::newRow("UTF-8, a character cut off by the end")
        << QByteArray("cut-at-end") << QByteArray("UTF-8")
        << QStringList{u"line:[INFO] ok"_s, u"line:last \uFFFD\uFFFD"_s, u"finished:0"_s};
    QTest::newRow("GB18030, a character cut off by the end")
        << QByteArray("gb18030-cut-at-end") << QByteArray("GB18030")
        << QStringList{u"line:[INFO] \u4F60"_s, u"line:\uFFFD"_s, u"finished:0"_s};
}

void TestScriptRunner::decodesTheOutputInItsCodePage() {
    QFETCH(QByteArray, scenario);
    QFETCH(QByteArray, codePage);
#ifdef Q_OS_WIN
    if (codePage != "UTF-8")
        QSKIP("a code page given by name needs ICU; Windows decodes the console's");
#endif
    QFETCH(QStringList, events);
    qputenv("ORVAK_SCENARIO", scenario);
    InstallService service(std::make_shared<QtHostOperations>(QtHostOptions{.codePage = codePage}));
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(domain, authKey)))), events);
}

void TestScriptRunner::lineWithoutEndComesInPiecesOfTheCap() {
    // The pieces go out while the script still writes, so the pending text stays bounded; they
    // are output like any line, so the watchdog fires only after the script has fallen silent.
    qputenv("ORVAK_SCENARIO", "long-line");
    InstallServiceSettings settings;
    // Long enough for a busy machine to write the 2.5 MiB before it fires.
    settings.watchdogTimeout = 3s;
    InstallService service(std::make_shared<QtHostOperations>(), settings);
    const Drained drained = drain(service.run(InstallConfig(domain, authKey)));
    QVERIFY(drained.ended);
    QList<qsizetype> lengths;
    // Only output lines are measured; the terminal event is compared separately below.
    for (const InstallEvent &event : drained.events) {
        if (const auto *output = std::get_if<InstallOutputLine>(&event)) {
            QVERIFY(!output->line.contains(u'\n'));
            lengths.append(output->line.size());
        }
    }
    // Two full pieces of 1,048,576 characters and a rest of 524,288 add up to 2.5 MiB. The rest is
    // below the cap and has no line end, so it comes out when the output ends.
    QCOMPARE(lengths, (QList<qsizetype>{1 << 20, 1 << 20, 1 << 19}));
    QCOMPARE(describe(drained.events.last()), stoppedResponding);
}

// Compares the complete list of 10000 numbered lines, so a lost, doubled or swapped line fails,
// and so does a finish that overtakes output still being read.
void TestScriptRunner::deliversABurstInOrderBeforeTheEnd() {
    qputenv("ORVAK_SCENARIO", "burst");
    InstallService service(
        std::make_shared<QtHostOperations>(QtHostOptions{.codePage = "windows-1252"}));
    QStringList expected;
    for (int i = 1; i <= 10000; ++i)
        expected.append(u"line:line %1"_s.arg(i));
    expected.append(u"finished:0"_s);
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(domain, authKey)))), expected);
}

// Unlike buildsTheArguments, these rows go through a real child process, so they also cover how
// the list is handed over.
void TestScriptRunner::dashValueReachesPowerShellJoinedToItsParameter_data() {
    QTest::addColumn<QString>("pbxDomain");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("tail");

    QTest::newRow("key") << domain << u"-x7Kq9mZ2"_s
                         << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:-x7Kq9mZ2"_s};
    // The space must not split the value: the child has to receive it as one argument, still
    // joined to the parameter name.
    QTest::newRow("key with a space inside")
        << domain << u"-x7Kq9 mZ2"_s
        << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey:-x7Kq9 mZ2"_s};
    QTest::newRow("plain key") << domain << u"x7Kq9mZ2"_s
                               << QStringList{u"-PbxDomain"_s, domain, u"-AuthKey"_s,
                                              u"x7Kq9mZ2"_s};
}

void TestScriptRunner::dashValueReachesPowerShellJoinedToItsParameter() {
    QFETCH(QString, pbxDomain);
    QFETCH(QString, key);
    QFETCH(QStringList, tail);
    qputenv("ORVAK_SCENARIO", "print-arguments");
    InstallService service(std::make_shared<QtHostOperations>());

    QStringList expected;
    for (const QString &argument :
         QStringList{u"-NoProfile"_s, u"-ExecutionPolicy"_s, u"Bypass"_s, u"-File"_s, scriptPath} +
             tail)
        expected.append(u"line:"_s + argument);
    expected.append(u"finished:0"_s);
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(pbxDomain, key)))), expected);
}

void TestScriptRunner::missingPowerShellGivesOnlyTheStartError() {
#ifdef Q_OS_WIN
    QSKIP("PowerShell is taken from the system folder on Windows, not from PATH");
#endif
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    qputenv("PATH", QFile::encodeName(empty.path()));
    const auto restore =
        qScopeGuard([this] { qputenv("PATH", QFile::encodeName(m_bin.path()) + ':' + m_path); });
    InstallService service(std::make_shared<QtHostOperations>());
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(domain, authKey)))),
             QStringList{startFailure});
}

void TestScriptRunner::scriptStartsAfterRunReturns() {
    auto host = std::make_shared<FakeHost>();
    InstallService service(host);
    const InstallEventStream stream = service.run(InstallConfig(u" acme.orvak.cloud "_s, authKey));
    // run() only hands back the stream. The host is first called when the event loop turns, which
    // the next line makes happen, so a caller can attach to the stream before anything starts.
    QVERIFY(host->calls.isEmpty());
    QTRY_VERIFY(host->lastProcess);
    // One recorded call, with the blanks around the domain already gone.
    QCOMPARE(host->calls, QStringList{u"start powershell.exe -NoProfile -ExecutionPolicy Bypass "
                                      "-File C:\\OrvakProxy\\install-offline.ps1 -PbxDomain "
                                      "acme.orvak.cloud -AuthKey x7Kq9mZ2-secret"_s});
    // Nobody is reading the stream yet. The events have to wait in it until drain() takes them,
    // and they keep their order.
    host->lastProcess->writeStdout(u"[OK] done"_s);
    host->lastProcess->endOutput();
    host->lastProcess->exit(0);
    QCOMPARE(describeChecked(drain(stream)), (QStringList{u"line:[OK] done"_s, u"finished:0"_s}));
}

void TestScriptRunner::watchdogEndsTheScriptsWholeTree() {
    // The marker reaches the stand-in and its sleep through this process's environment.
    const QByteArray marker = newProcessMarker("ORVAK_TEST_MARKER");
    // The marker has the form NAME=value, and the part after the equals sign is what the variable
    // is set to. The variable is restored when the test ends.
    const ScopedEnv markerEnv("ORVAK_TEST_MARKER", marker.sliced(marker.indexOf('=') + 1));
    const qint64 self = QCoreApplication::applicationPid();
    // This process is passed as well, because it carries the marker itself and must not be killed.
    // The guard runs before the variable is restored and clears up leftovers even when a check
    // below fails.
    const auto cleanup = qScopeGuard([&] { killMarkedProcesses(marker, self); });
    qputenv("ORVAK_SCENARIO", "silent-tree");
    InstallServiceSettings settings;
    settings.watchdogTimeout = 300ms;
    InstallService service(std::make_shared<QtHostOperations>(), settings);
    auto report = std::make_shared<RecordedSteps>();
    service.setReport(report);

    const QStringList expected{u"line:[INFO] Waiting for the service"_s, stoppedResponding};
    QCOMPARE(describeChecked(drain(service.run(InstallConfig(domain, authKey)))), expected);
    // Killed processes take a moment to disappear, so the list is polled for up to two seconds. A
    // child that outlived the script would keep it from becoming empty.
    QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(marker, self).isEmpty(), 2000);
    QVERIFY2(report->steps.contains(u"The install script wrote nothing for 300 ms and was "
                                    u"stopped, with every process it started"_s),
             qPrintable(report->steps.join(u'\n')));
}

// The seconds count from the start, when the first line is written. Silence from then on ends at
// 180; a visible line at 100 s moves that to 100 + 180 = 280.
void TestScriptRunner::watchdogKillsAfterTheLastNonBlankLine_data() {
    QTest::addColumn<QStringList>("linesAt100s");
    QTest::addColumn<int>("killedAtSeconds");

    QTest::newRow("silence") << QStringList{} << 180;
    QTest::newRow("a line restarts it") << QStringList{u"[INFO] still here"_s} << 280;
    QTest::newRow("a line on standard error restarts it")
        << QStringList{u"stderr:warning"_s} << 280;
    // Each of these is empty once it has been sanitized and trimmed: no characters, spaces,
    // control characters, a lone mark, and a tab with an ideographic space.
    QTest::newRow("blank lines do not")
        << QStringList{QString(), u"   "_s, u"\x01\x02"_s, u"\u00ff\u00fe"_s, u"\t\u3000"_s} << 180;
}

void TestScriptRunner::watchdogKillsAfterTheLastNonBlankLine() {
    QFETCH(QStringList, linesAt100s);
    QFETCH(int, killedAtSeconds);

    auto host = std::make_shared<FakeHost>();
    InstallService service(host);
    const InstallEventStream stream = service.run(InstallConfig(domain, authKey));
    QTRY_VERIFY(host->lastProcess);
    const auto process = host->lastProcess;

    QStringList expected{u"line:[INFO] a"_s};
    process->writeStdout(u"[INFO] a"_s);
    // Virtual time: the fake clock jumps 100 seconds without waiting, which makes the exact limits
    // below testable.
    host->advance(100s);
    for (const QString &line : linesAt100s) {
        // The prefix is a marker of the test data and seven characters long, so "stderr:warning"
        // writes "warning" to standard error. It is expected as an ordinary line event.
        if (line.startsWith(u"stderr:"_s)) {
            process->writeStderr(line.mid(7));
            expected.append(u"line:"_s + line.mid(7));
        } else {
            process->writeStdout(line);
            // trimmed() handles the blank rows, but leaves control characters and the mark in
            // place, so those two are named one by one.
            if (!line.trimmed().isEmpty() && line != u"\x01\x02"_s && line != u"\u00ff\u00fe"_s)
                expected.append(u"line:"_s + line);
        }
    }
    // For 280 the clock moves 179.999 s on from 100 s and the process must still be alive. The
    // last millisecond then kills it, which pins the limit from both sides.
    host->advance(std::chrono::seconds(killedAtSeconds - 100) - 1ms);
    QVERIFY(!process->killed);
    host->advance(1ms);
    QVERIFY(process->killed);
    expected.append(stoppedResponding);
    QCOMPARE(describeChecked(drain(stream)), expected);
}

void TestScriptRunner::timedOutIsDecidedOnceWhenTheExitCodeIsKnown_data() {
    QTest::addColumn<bool>("fire");              // the watchdog fires (the process survives it)
    QTest::addColumn<QString>("lineBeforeExit"); // written after the firing, before the exit
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lineWhileDraining"); // after the exit code, before the output ends
    QTest::addColumn<QStringList>("events");

    // 137 without a firing is reported as it is; the code alone does not make a run count as timed
    // out.
    QTest::newRow("not timed out")
        << false << QString() << 137 << QString() << QStringList{u"finished:137"_s};
    QTest::newRow("timed out") << true << QString() << 137 << QString()
                               << QStringList{stoppedResponding};
    // Exit code 0 wins over the watchdog: the script completed its work although the kill had been
    // requested.
    QTest::newRow("timed out, but exit code 0")
        << true << QString() << 0 << QString() << QStringList{u"finished:0"_s};
    QTest::newRow("a line after the firing does not undo it")
        << true << u"Working"_s << 137 << QString()
        << QStringList{u"line:Working"_s, stoppedResponding};
    // The blank line neither appears as an event nor changes the outcome.
    QTest::newRow("a blank line after the firing does not")
        << true << u"  "_s << 137 << QString() << QStringList{stoppedResponding};
    // The late line is still delivered ahead of the terminal event, but the outcome was settled
    // when the exit code became known.
    QTest::newRow("a line while draining changes nothing")
        << true << QString() << 137 << u"late"_s << QStringList{u"line:late"_s, stoppedResponding};
    QTest::newRow("a line while draining, not timed out")
        << false << QString() << 2 << u"late"_s << QStringList{u"line:late"_s, u"finished:2"_s};
}

void TestScriptRunner::timedOutIsDecidedOnceWhenTheExitCodeIsKnown() {
    QFETCH(bool, fire);
    QFETCH(QString, lineBeforeExit);
    QFETCH(int, exitCode);
    QFETCH(QString, lineWhileDraining);
    QFETCH(QStringList, events);

    auto host = std::make_shared<FakeHost>();
    InstallService service(host);
    const InstallEventStream stream = service.run(InstallConfig(domain, authKey));
    QTRY_VERIFY(host->lastProcess);
    const auto process = host->lastProcess;
    // By default the fake process exits when killed. Here it survives, so the test can choose the
    // exit code and write lines between the kill and the exit.
    process->exitOnKill = false;

    if (fire) {
        host->advance(180s);
        QVERIFY(process->killed);
    }
    // A null string means that nothing is written. isEmpty() would do for these rows too, but null
    // keeps "no line" apart from an empty one.
    if (!lineBeforeExit.isNull())
        process->writeStdout(lineBeforeExit);
    // The exit code is known from here on while the output is still open; this is the gap in which
    // the outcome must stay fixed.
    process->exit(exitCode);
    if (!lineWhileDraining.isNull())
        process->writeStdout(lineWhileDraining);
    // A timer started while draining must not turn the outcome around either.
    host->advance(1h);
    // The stream can end only after the output does, so the terminal event follows any late line.
    process->endOutput();
    QCOMPARE(describeChecked(drain(stream)), events);
}

void TestScriptRunner::failedStartArmsNoWatchdog() {
    auto host = std::make_shared<FakeHost>();
    host->processStartFails = true;
    InstallService service(host);
    const InstallEventStream stream = service.run(InstallConfig(domain, authKey));
    QCOMPARE(describeChecked(drain(stream)), QStringList{startFailure});
    // An hour is far beyond the 180 seconds, so a watchdog left armed would have fired by now. The
    // start attempt must remain the one recorded call.
    host->advance(1h);
    QCOMPARE(host->calls.size(), 1);
    QVERIFY(host->calls.first().startsWith(u"start powershell.exe"_s));
}

void TestScriptRunner::unexpectedFailuresStillEndTheStream() {
    // The exception is not a ProcessStartError, yet the stream must end with the same single error
    // and not stay open or let the exception through.
    auto brokenStart = std::make_shared<BrokenStartHost>();
    InstallService startService(brokenStart);
    QCOMPARE(describeChecked(drain(startService.run(InstallConfig(domain, authKey)))),
             QStringList{startFailure});

    // Once the script runs, it is stopped rather than left running unobserved.
    auto brokenExit = std::make_shared<BrokenExitHost>();
    InstallService exitService(brokenExit);
    // The watchdog has not fired here. A wait that fails is reported with the same message,
    // because the script's real result can no longer be learned.
    QCOMPARE(describeChecked(drain(exitService.run(InstallConfig(domain, authKey)))),
             QStringList{stoppedResponding});
    QVERIFY(brokenExit->lastProcess->killed);
}

// Creates a QCoreApplication, which is enough for the event loops, timers and child processes used
// here, so the tests run without a display.
QTEST_GUILESS_MAIN(TestScriptRunner)
#include "tst_script_runner.moc"
