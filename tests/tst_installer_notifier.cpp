// The installer controller against a scripted install service: the states of one installation,
// failure messages, progress and status, the start guard, reset, and the providers.
#include "core/async/completion.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "support/fake_host.h"

#include <QTest>

#include <stdexcept>

using namespace orvak;
using namespace orvak::testing;

Q_DECLARE_METATYPE(orvak::InstallEvent)
Q_DECLARE_METATYPE(std::exception_ptr)
Q_DECLARE_METATYPE(orvak::FailureKind)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

using Events = QList<InstallEvent>;

// Staging succeeds, throws, or waits for the test; each run replays the queued events and ends
// the stream when they include a terminal event.
class ScriptedService : public InstallService {
public:
    // The call is counted before the gate and the failure, so held and failed stagings count too.
    // This is a coroutine, so the exception surfaces where the caller awaits the task, not at the
    // call itself.
    QCoro::Task<> stagePayload() override {
        ++stageCalls;
        // With the gate closed the coroutine stays suspended here, which keeps the controller in
        // its staging phase for as long as a test needs.
        if (holdStaging)
            co_await stagingGate->wait();
        if (stagingFailure)
            std::rethrow_exception(stagingFailure);
    }

    std::optional<QString> recordInstallation() override { return recordProblem; }

    // An ordinary function, so runFailure is thrown straight at the caller, before there is any
    // stream. The call and its config are recorded first.
    InstallEventStream run(const InstallConfig &config) override {
        ++runCalls;
        configs.append(config);
        if (runFailure)
            std::rethrow_exception(runFailure);
        // Each run gets a new channel, and the service keeps a reference so that a test can push
        // more events after run has returned.
        lastStream = std::make_shared<Channel<InstallEvent>>();
        // Takes the events of one run off the queue. With nothing queued the stream opens empty
        // and stays open until the test pushes an end.
        const Events events = runs.isEmpty() ? Events() : runs.takeFirst();
        // The events are in the channel before the controller sees it, so the channel has to hold
        // them until they are read.
        for (const InstallEvent &event : events)
            push(event);
        return lastStream;
    }

    // Needs an earlier call of run, since lastStream is null until then. Anything but an output
    // line is an end, and the channel is closed right after it.
    void push(const InstallEvent &event) {
        lastStream->push(event);
        if (!std::holds_alternative<InstallOutputLine>(event))
            lastStream->close();
    }

    QList<Events> runs;
    std::optional<QString> recordProblem;
    // A null pointer means that staging succeeds; runFailure follows the same rule.
    std::exception_ptr stagingFailure;
    std::exception_ptr runFailure;
    // Must be set before start, because it is read when staging begins; setting stagingGate then
    // lets staging go on.
    bool holdStaging = false;
    std::shared_ptr<Completion<bool>> stagingGate = std::make_shared<Completion<bool>>();

    int stageCalls = 0;
    int runCalls = 0;
    QList<InstallConfig> configs;
    InstallEventStream lastStream;
};

QString phaseName(InstallPhase phase) {
    // There is no default case, so a compiler can warn when an enumerator is added and not handled
    // here.
    switch (phase) {
    case InstallPhase::idle:
        return QStringLiteral("idle");
    case InstallPhase::staging:
        return QStringLiteral("staging");
    case InstallPhase::running:
        return QStringLiteral("running");
    case InstallPhase::success:
        return QStringLiteral("success");
    case InstallPhase::failure:
        return QStringLiteral("failure");
    }
    // Reached only with a value outside the enumerators above; the empty name then makes the
    // comparison fail.
    return QString();
}

// One line per state: phase, progress, status, log size, then error message and exit code.
QString describe(const InstallState &state) {
    // QString::number keeps six significant digits, so 0.1 + 0.06 + 0.06 prints as 0.22 whatever
    // its last bits are, and 1.0 prints as 1.
    QString text = phaseName(state.phase()) + u' ' + QString::number(state.progress()) +
                   QStringLiteral(" \"") + state.statusText() + QStringLiteral("\" log=") +
                   QString::number(state.log().size());
    // Added only when present, so an empty message reads error="" while an absent one leaves no
    // trace. The exit code is treated the same way.
    if (state.errorMessage())
        text += QStringLiteral(" error=\"") + *state.errorMessage() + u'"';
    if (state.exitCode())
        text += QStringLiteral(" exit=") + QString::number(*state.exitCode());
    return text;
}

// The only one of these three helpers whose event leaves the stream open.
InstallEvent line(const QString &text) {
    return InstallOutputLine{text};
}
InstallEvent finished(int code) {
    return InstallFinished{code};
}
InstallEvent error(const QString &message) {
    return InstallError{message};
}

const InstallConfig config(QStringLiteral("acme.orvak.cloud"), QStringLiteral("key-12345678"));
// The state published once staging is done and before the first line arrives; untagged lines leave
// its status and progress as they are.
const QString running =
    QStringLiteral("running 0.1 \"Configuring Orvak Proxy and starting the service\u2026\" log=0");
const QString staging = QStringLiteral("staging 0.05 \"Copying files\u2026\" log=0");

// A container whose install service is scripted, and every state the controller publishes.
struct Fixture {
    ProviderContainer container;
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<InstallerNotifier> notifier;
    QObject context;
    QStringList states;

    Fixture() {
        // Has to come before the read below, so that the controller is given the scripted service.
        container.overrideWith<InstallService>(installServiceProvider, service);
        notifier = container.read(installerProvider);
        // The tests expect staging as the first entry, so the idle state that already exists at
        // this point is not reported.
        notifier->watch(&context,
                        [this](const InstallState &state) { states.append(describe(state)); });
    }

    // Runs one installation to its end.
    void install() {
        auto task = notifier->start(config);
        // Runs the event loop until the installation ends. A timeout returns from install only, so
        // the checks in the calling test still run and report their own failures.
        QTRY_VERIFY(task.isReady());
    }
};

} // namespace

class TestInstallerNotifier : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStateIsIdle();
    void successfulInstallationPublishesEveryStep();
    void startReturnsAtItsFirstWait();
    void outcomeOfTheRun_data();
    void outcomeOfTheRun();
    void withoutAWindowNoLineIsKept();
    void keptLogHoldsTheNewestLinesUpToItsCap_data();
    void keptLogHoldsTheNewestLinesUpToItsCap();
    void stagingFailureBecomesTheFailureState_data();
    void stagingFailureBecomesTheFailureState();
    void failureKindIsSetWhereTheFailureHappens_data();
    void failureKindIsSetWhereTheFailureHappens();
    void unexpectedExceptionEndsInFailure_data();
    void unexpectedExceptionEndsInFailure();
    void outputLineSetsStatusAndProgress_data();
    void outputLineSetsStatusAndProgress();
    void progressStopsAtTheCeiling();
    void secondStartDuringAnInstallationDoesNothing();
    void resetAllowsASecondRun();
    void serviceProviderUsesTheHostProvider();
};

void TestInstallerNotifier::firstStateIsIdle() {
    Fixture f;
    QCOMPARE(describe(f.notifier->state()), QStringLiteral("idle 0 \"Preparing\u2026\" log=0"));
    // The starting state can also be had without an instance, and it equals what a new controller
    // shows.
    QCOMPARE(InstallerNotifier::build(), InstallState::initial());
}

void TestInstallerNotifier::successfulInstallationPublishesEveryStep() {
    Fixture f;
    // A tagged line sets the status and adds 0.06; the nssm line has no tag and only lengthens the
    // log. Progress therefore goes 0.1, 0.16, 0.16, 0.22, and success sets it to 1.
    f.service->runs = {{line(QStringLiteral("[INFO] Registering the service")),
                        line(QStringLiteral("  nssm: done")),
                        line(QStringLiteral("[OK] Service running")), finished(0)}};
    f.install();

    QCOMPARE(f.states, (QStringList{
                           staging,
                           running,
                           QStringLiteral("running 0.16 \"Registering the service\" log=1"),
                           QStringLiteral("running 0.16 \"Registering the service\" log=2"),
                           QStringLiteral("running 0.22 \"Service running\" log=3"),
                           QStringLiteral("success 1 \"Installation complete\" log=3 exit=0"),
                       }));
    // One run, with the config passed on unchanged.
    QCOMPARE(f.service->configs, QList<InstallConfig>{config});
    const InstallLog &log = f.notifier->state().log();
    // The log keeps leading spaces and tags; only the status text is stripped of its tag.
    QCOMPARE(log[1], InstallLogLine(QStringLiteral("  nssm: done"), LogLevel::plain));
    QCOMPARE(log[2], InstallLogLine(QStringLiteral("[OK] Service running"), LogLevel::ok));
}

void TestInstallerNotifier::startReturnsAtItsFirstWait() {
    Fixture f;
    // Even a service that stages and runs without waiting hands control back at once.
    f.service->runs = {{line(QStringLiteral("[OK] x")), finished(0)}};
    auto task = f.notifier->start(config);
    // No event loop has run since start, so this shows how far it gets by itself: staging is
    // published and requested, but the script run is not.
    QVERIFY(!task.isReady());
    QCOMPARE(f.states, QStringList{staging});
    QCOMPARE(f.service->stageCalls, 1);
    QCOMPARE(f.service->runCalls, 0);
    QTRY_VERIFY(task.isReady());
    QCOMPARE(f.notifier->state().phase(), InstallPhase::success);
}

void TestInstallerNotifier::outcomeOfTheRun_data() {
    QTest::addColumn<Events>("events");
    QTest::addColumn<QString>("last");
    // Filled with progress, log size and message in a single call of arg.
    const QString failed = QStringLiteral("failure %1 \"Installation failed\" log=%2 error=\"%3\"");
    // The exit code decides: with 0 the run is a success even though a [FAIL] line was written.
    QTest::newRow("exit 0 after [FAIL] lines")
        << Events{line(QStringLiteral("[FAIL] Port check failed")),
                  line(QStringLiteral("[OK] Retried")), finished(0)}
        << QStringLiteral("success 1 \"Installation complete\" log=2 exit=0");
    // The later [FAIL] line wins, and the untagged line after it does not displace it. Two tagged
    // lines give 0.22, and all three lines are in the log.
    QTest::newRow("last [FAIL] line is the message")
        << Events{line(QStringLiteral("[FAIL] Service did not start")),
                  line(QStringLiteral("[FAIL]   Port in use")),
                  line(QStringLiteral("see the service log")), finished(3)}
        << failed.arg(u"0.22", u"3", u"Port in use") + QStringLiteral(" exit=3");
    // The lower-case tag does not count, so only one step is added (0.16) and the general message
    // is used.
    QTest::newRow("no [FAIL] line")
        << Events{line(QStringLiteral("[INFO] Working")), line(QStringLiteral("[fail] lower")),
                  finished(1)}
        << failed.arg(u"0.16", u"2", u"Setup failed. Check the log for details.") +
               QStringLiteral(" exit=1");
    // A bare tag is still the last failure line, so its empty text is kept and the general message
    // does not replace it.
    QTest::newRow("[FAIL] alone gives an empty message")
        << Events{line(QStringLiteral("[FAIL]")), finished(1)}
        << failed.arg(u"0.16", u"1", u"") + QStringLiteral(" exit=1");
    // An error event carries no exit code, so the state must not report one, not even 0.
    QTest::newRow("watchdog leaves the exit code absent")
        << Events{line(QStringLiteral("[INFO] Waiting for the service")),
                  error(QStringLiteral("The installer stopped responding and was terminated."))}
        << failed.arg(u"0.16", u"1", u"The installer stopped responding and was terminated.");
    // The run ends before its first line, so progress stays at the 0.1 with which running begins.
    QTest::newRow("PowerShell missing")
        << Events{error(QStringLiteral(
               "Could not start PowerShell. Ensure Windows PowerShell is installed."))}
        << failed.arg(u"0.1", u"0",
                      u"Could not start PowerShell. Ensure Windows PowerShell is installed.");
    // Error events have their tag removed like output lines, and the no-break space after it goes
    // too.
    QTest::newRow("tag removed from an error event")
        << Events{error(QStringLiteral("[FAIL]\u00a0 gone"))} << failed.arg(u"0.1", u"0", u"gone");
}

void TestInstallerNotifier::outcomeOfTheRun() {
    QFETCH(Events, events);
    QFETCH(QString, last);
    Fixture f;
    f.service->runs = {events};
    f.install();

    // Staging, running, one state per line, one terminal state.
    QCOMPARE(f.states.size(), 2 + events.size());
    QCOMPARE(f.states.mid(0, 2), (QStringList{staging, running}));
    QCOMPARE(f.states.last(), last);
}

void TestInstallerNotifier::withoutAWindowNoLineIsKept() {
    Fixture f;
    // Set before the installation starts, so that no line is stored at all.
    f.notifier->setKeepsLog(false);
    Events events;
    for (int i = 0; i < 1000; ++i)
        events.append(line(QStringLiteral("noise %1").arg(i)));
    // The plain line comes last on purpose: the failure text has to be remembered apart from the
    // log, and noise after it must not clear it.
    events << line(QStringLiteral("[FAIL] Service did not start"))
           << line(QStringLiteral("[FAIL]   Port in use")) << line(QStringLiteral("more noise"))
           << finished(3);
    f.service->runs = {events};
    f.install();

    // The state's log stays empty; a plain line changes nothing and publishes nothing; the
    // outcome still names the last failure line.
    QCOMPARE(f.states, (QStringList{
                           staging,
                           running,
                           QStringLiteral("running 0.16 \"Service did not start\" log=0"),
                           QStringLiteral("running 0.22 \"Port in use\" log=0"),
                           QStringLiteral("failure 0.22 \"Installation failed\" log=0 "
                                          "error=\"Port in use\" exit=3"),
                       }));
}

void TestInstallerNotifier::keptLogHoldsTheNewestLinesUpToItsCap_data() {
    QTest::addColumn<qsizetype>("lineCap");
    QTest::addColumn<qint64>("characterCap");
    QTest::addColumn<int>("written");
    // Compared with the number of lines written: a value at least as large means that nothing may
    // be dropped.
    QTest::addColumn<qsizetype>("atMost"); // script lines in the log at the end

    // With the closing [FAIL] line there are 51 lines, well below both limits, so no notice is
    // expected either.
    QTest::newRow("under the cap: every line")
        << qsizetype(100) << qint64(100000) << 50 << qsizetype(50);
    // The log may run slightly over the cap, so the check is an upper bound and not an exact size.
    QTest::newRow("lines over the cap") << qsizetype(10) << qint64(100000) << 95 << qsizetype(11);
    // "line 10" and on take 7 characters: 70 characters are 10 of them.
    QTest::newRow("characters over the cap")
        << qsizetype(1000) << qint64(70) << 95 << qsizetype(11);
}

void TestInstallerNotifier::keptLogHoldsTheNewestLinesUpToItsCap() {
    QFETCH(qsizetype, lineCap);
    QFETCH(qint64, characterCap);
    QFETCH(int, written);
    QFETCH(qsizetype, atMost);
    Fixture f;
    f.notifier->setLogCap(lineCap, characterCap);
    Events events;
    for (int i = 0; i < written; ++i)
        events.append(line(QStringLiteral("line %1").arg(i)));
    // Comes after the numbered lines, so it must survive the trimming and also supply the error
    // message.
    events.append(line(QStringLiteral("[FAIL] the first line is long gone")));
    events.append(finished(1));
    f.service->runs = {events};
    f.install();

    const InstallLog &log = f.notifier->state().log();
    // Complete logs have the extra [FAIL] line and no notice, so the first script line is still at
    // index 0.
    if (atMost >= written) {
        QCOMPARE(log.size(), written + 1);
        QCOMPARE(log[0].text(), QStringLiteral("line 0"));
    } else {
        // The first line says how many went, and the rest are the newest, in order.
        QVERIFY(log.size() - 1 <= atMost + 1);
        // Dropped lines are all the lines minus those kept. If the log ends with 12 entries for 95
        // numbered lines, 96 - 11 = 85 are missing.
        QCOMPARE(log[0].text(), QStringLiteral("\u2026 %1 earlier lines left out: the log keeps "
                                               "the newest lines, up to %2.")
                                    .arg(written + 1 - (log.size() - 1))
                                    .arg(lineCap));
        for (qsizetype i = 1; i + 1 < log.size(); ++i)
            QCOMPARE(log[i].text(), QStringLiteral("line %1").arg(written - (log.size() - 1) + i));
    }
    QCOMPARE(log.last().text(), QStringLiteral("[FAIL] the first line is long gone"));
    QCOMPARE(f.notifier->state().errorMessage(), QStringLiteral("the first line is long gone"));
}

void TestInstallerNotifier::stagingFailureBecomesTheFailureState_data() {
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("message");
    const QString prefix = QStringLiteral("Could not copy installation files: ");
    // Without a system error text the description ends at the path; the next row has one and
    // expects it in brackets.
    QTest::newRow("empty staged file")
        << std::make_exception_ptr(FileSystemError(QStringLiteral("Staged file is empty"),
                                                   QStringLiteral("C:\\OrvakProxy\\nssm.exe")))
        << prefix + QStringLiteral(
                        "FileSystemError: Staged file is empty, path = 'C:\\OrvakProxy\\nssm.exe'");
    QTest::newRow("with system error text")
        << std::make_exception_ptr(FileSystemError(QStringLiteral("Cannot create directory"),
                                                   QStringLiteral("C:\\OrvakProxy"),
                                                   QStringLiteral("Access is denied")))
        << prefix + QStringLiteral("FileSystemError: Cannot create directory, path = "
                                   "'C:\\OrvakProxy' (Access is denied)");
    // The expected text is built from description itself, so this row checks the prefix and not
    // the wording of the process error.
    QTest::newRow("process start")
        << std::make_exception_ptr(
               ProcessStartError(QStringLiteral("taskkill"), QStringLiteral("not found")))
        << prefix + ProcessStartError(QStringLiteral("taskkill"), QStringLiteral("not found"))
                        .description();
    // For other runtime errors the text of what() follows the prefix.
    QTest::newRow("other runtime failure")
        << std::make_exception_ptr(std::runtime_error("disk went away"))
        << prefix + QStringLiteral("disk went away");
}

void TestInstallerNotifier::stagingFailureBecomesTheFailureState() {
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, message);
    Fixture f;
    f.service->stagingFailure = failure;
    f.install();

    // Progress stays at the staging value of 0.05, and no running state comes between.
    QCOMPARE(f.states, (QStringList{staging, QStringLiteral("failure 0.05 \"Installation failed\" "
                                                            "log=0 error=\"") +
                                                 message + u'"'}));
    // A script run on a half-copied payload must not happen.
    QCOMPARE(f.service->runCalls, 0);
}

void TestInstallerNotifier::failureKindIsSetWhereTheFailureHappens_data() {
    QTest::addColumn<std::exception_ptr>("stagingFailure");
    QTest::addColumn<std::exception_ptr>("runFailure");
    QTest::addColumn<Events>("events");
    QTest::addColumn<std::optional<QString>>("recordProblem");
    QTest::addColumn<FailureKind>("kind");
    const std::exception_ptr none;
    const std::optional<QString> recorded;
    const auto fileError = std::make_exception_ptr(
        FileSystemError(QStringLiteral("Cannot create directory"), QStringLiteral("C:\\x")));
    QTest::newRow("installed") << none << none << Events{finished(0)} << recorded
                               << FailureKind::none;
    QTest::newRow("staging") << fileError << none << Events{} << recorded << FailureKind::staging;
    QTest::newRow("unexpected while staging")
        << std::make_exception_ptr(std::logic_error("bug")) << none << Events{} << recorded
        << FailureKind::staging;
    QTest::newRow("PowerShell not started")
        << none << none
        << Events{InstallError{QStringLiteral("no PowerShell"), FailureKind::powerShellNotStarted}}
        << recorded << FailureKind::powerShellNotStarted;
    QTest::newRow("stopped responding")
        << none << none
        << Events{InstallError{QStringLiteral("silent"), FailureKind::stoppedResponding}}
        << recorded << FailureKind::stoppedResponding;
    // A script line that reads like a start failure is still the script's failure.
    QTest::newRow("script failed")
        << none << none
        << Events{line(QStringLiteral("[FAIL] Could not start PowerShell. Ensure Windows "
                                      "PowerShell is installed.")),
                  finished(1)}
        << recorded << FailureKind::scriptFailed;
    QTest::newRow("unexpected while running")
        << none << std::make_exception_ptr(std::runtime_error("taken")) << Events{} << recorded
        << FailureKind::scriptFailed;
    QTest::newRow("not recorded") << none << none << Events{finished(0)}
                                  << std::optional<QString>(QStringLiteral("no entry"))
                                  << FailureKind::notRecorded;
}

void TestInstallerNotifier::failureKindIsSetWhereTheFailureHappens() {
    QFETCH(std::exception_ptr, stagingFailure);
    QFETCH(std::exception_ptr, runFailure);
    QFETCH(Events, events);
    QFETCH(std::optional<QString>, recordProblem);
    QFETCH(FailureKind, kind);
    Fixture f;
    f.service->stagingFailure = stagingFailure;
    f.service->runFailure = runFailure;
    f.service->runs.append(events);
    f.service->recordProblem = recordProblem;
    f.install();

    QCOMPARE(f.notifier->state().failure(), kind);
    QCOMPARE(f.notifier->state().phase(),
             kind == FailureKind::none ? InstallPhase::success : InstallPhase::failure);
}

void TestInstallerNotifier::unexpectedExceptionEndsInFailure_data() {
    QTest::addColumn<bool>("whileStaging");
    QTest::addColumn<std::exception_ptr>("failure");
    QTest::addColumn<QString>("message");
    // A logic_error is no copying problem, so it gets the general wording even while staging,
    // where a runtime_error would get the copy message.
    QTest::newRow("programming error while staging")
        << true << std::make_exception_ptr(std::logic_error("index out of range"))
        << QStringLiteral("Setup stopped after an unexpected error: index out of range");
    // The same exception type as a copy failure, but thrown after staging, so it counts as
    // unexpected.
    QTest::newRow("runtime error starting the run")
        << false << std::make_exception_ptr(std::runtime_error("event stream already taken"))
        << QStringLiteral("Setup stopped after an unexpected error: event stream already taken");
    // An int has no what() to quote, so the sentence ends without a reason.
    QTest::newRow("not a standard exception")
        << false << std::make_exception_ptr(42)
        << QStringLiteral("Setup stopped after an unexpected error.");
}

void TestInstallerNotifier::unexpectedExceptionEndsInFailure() {
    // The task of start is never awaited: whatever escapes it must still end the installation,
    // or the wizard could never be closed.
    QFETCH(bool, whileStaging);
    QFETCH(std::exception_ptr, failure);
    QFETCH(QString, message);
    Fixture f;
    (whileStaging ? f.service->stagingFailure : f.service->runFailure) = failure;
    f.install();

    QCOMPARE(f.notifier->state().phase(), InstallPhase::failure);
    QCOMPARE(f.notifier->state().errorMessage(), std::optional<QString>(message));
    QCOMPARE(f.notifier->state().statusText(), QStringLiteral("Installation failed"));
    // A failure in staging leaves staging and failure. One in run leaves three states, because
    // running is published before run is called.
    QCOMPARE(f.states.size(), whileStaging ? 2 : 3);
}

void TestInstallerNotifier::outputLineSetsStatusAndProgress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("progress");
    // Untagged lines are expected to leave the status at this text.
    const QString unchanged =
        QStringLiteral("Configuring Orvak Proxy and starting the service\u2026");
    QTest::newRow("[INFO]") << "[INFO] Copying"
                            << "Copying" << 0.16;
    QTest::newRow("[OK] without space") << "[OK]done"
                                        << "done" << 0.16;
    // The status becomes empty and the step still counts.
    QTest::newRow("[OK] alone") << "[OK]"
                                << "" << 0.16;
    // The tab, the ideographic space and U+FEFF after the tag are all trimmed from the status.
    QTest::newRow("[FAIL] with wide space")
        << QStringLiteral("[FAIL]\t\u3000\ufeffPort in use") << "Port in use" << 0.16;
    // Only the first tag is removed; a second one is part of the text.
    QTest::newRow("inner tag kept") << "[INFO] [OK] both"
                                    << "[OK] both" << 0.16;
    QTest::newRow("leading space is plain") << " [OK] x" << unchanged << 0.1;
    QTest::newRow("lower case is plain") << "[ok] x" << unchanged << 0.1;
    QTest::newRow("plain") << "Registering" << unchanged << 0.1;
}

void TestInstallerNotifier::outputLineSetsStatusAndProgress() {
    QFETCH(QString, text);
    QFETCH(QString, status);
    QFETCH(double, progress);
    Fixture f;
    // No end event is queued, so the installation stays in its running phase while the state is
    // examined.
    f.service->runs = {{line(text)}};
    auto task = f.notifier->start(config);
    QTRY_COMPARE(f.notifier->state().log().size(), 1);

    const InstallState &state = f.notifier->state();
    QCOMPARE(state.phase(), InstallPhase::running);
    QCOMPARE(state.statusText(), status);
    QCOMPARE(state.progress(), progress);
    QCOMPARE(state.log().last().text(), text);

    // Ends the run, so that the coroutine has finished before the fixture goes away.
    f.service->push(finished(0));
    QTRY_VERIFY(task.isReady());
}

void TestInstallerNotifier::progressStopsAtTheCeiling() {
    Fixture f;
    Events events;
    for (int i = 1; i <= 16; ++i) {
        events.append(line(QStringLiteral("[INFO] Step %1").arg(i)));
        events.append(line(QStringLiteral("detail %1").arg(i)));
    }
    f.service->runs = {events};
    auto task = f.notifier->start(config);
    QTRY_COMPARE(f.notifier->state().log().size(), 32);

    QCOMPARE(f.notifier->state().progress(), 0.95);
    QCOMPARE(f.notifier->state().statusText(), QStringLiteral("Step 16"));
    // 0.1 plus fourteen steps is 0.94; the fifteenth reaches the ceiling.
    QVERIFY(f.states.contains(QStringLiteral("running 0.94 \"Step 14\" log=28")));
    // Uncapped, the fifteenth step would reach 0.1 + 15 × 0.06 = 1.0, which is kept for success.
    QVERIFY(f.states.contains(QStringLiteral("running 0.95 \"Step 15\" log=29")));

    f.service->push(finished(0));
    QTRY_VERIFY(task.isReady());
    // Success sets 1.0 directly, so the ceiling applies only while the script is running.
    QCOMPARE(f.notifier->state().progress(), 1.0);
}

void TestInstallerNotifier::secondStartDuringAnInstallationDoesNothing() {
    Fixture f;
    // Holds the first installation in staging, so the second start is certain to meet it there.
    f.service->holdStaging = true;
    auto first = f.notifier->start(config);

    // While staging.
    auto duringStaging = f.notifier->start(config);
    // The refused start returns a task that is already finished, and it publishes nothing.
    QVERIFY(duringStaging.isReady());
    QCOMPARE(f.service->stageCalls, 1);
    QCOMPARE(f.states, QStringList{staging});

    // While running.
    f.service->runs = {{line(QStringLiteral("[INFO] Working"))}};
    // Releases the first installation. Its events could be queued this late because run is not
    // called before staging ends.
    f.service->stagingGate->set(true);
    QTRY_COMPARE(f.notifier->state().log().size(), 1);
    // A copy taken before the second attempt, so that one extra state would show as a difference.
    const QStringList before = f.states;
    auto duringRun = f.notifier->start(config);
    QVERIFY(duringRun.isReady());
    QCOMPARE(f.states, before);
    QCOMPARE(f.service->stageCalls, 1);
    QCOMPARE(f.service->runCalls, 1);

    f.service->push(finished(0));
    QTRY_VERIFY(first.isReady());
    QCOMPARE(f.notifier->state().phase(), InstallPhase::success);
}

void TestInstallerNotifier::resetAllowsASecondRun() {
    Fixture f;
    // The first installation takes the failing list and the second takes the successful one.
    f.service->runs = {{line(QStringLiteral("[FAIL] No network")), finished(1)},
                       {line(QStringLiteral("[OK] Installed")), finished(0)}};
    f.install();
    // A copy, not a reference, so it can be compared after the controller has moved on.
    const InstallState failed = f.notifier->state();
    QCOMPARE(failed.phase(), InstallPhase::failure);

    f.notifier->reset();
    QCOMPARE(f.notifier->state(), InstallState::initial());

    // Forgets the states of the first run and of the reset, leaving only the second run to
    // compare.
    f.states.clear();
    f.install();
    // Log, progress and message all start afresh: one line, 0.16, and no error left over from the
    // first run.
    QCOMPARE(f.states, (QStringList{
                           staging,
                           running,
                           QStringLiteral("running 0.16 \"Installed\" log=1"),
                           QStringLiteral("success 1 \"Installation complete\" log=1 exit=0"),
                       }));
    // The first run's states still read as they were published.
    QCOMPARE(failed.log().size(), 1);
    QCOMPARE(failed.log()[0].text(), QStringLiteral("[FAIL] No network"));
    QCOMPARE(failed.errorMessage(), QStringLiteral("No network"));
    QCOMPARE(f.service->stageCalls, 2);
}

void TestInstallerNotifier::serviceProviderUsesTheHostProvider() {
    ProviderContainer container;
    auto host = std::make_shared<FakeHost>();
    host->uncreatableDirectories.insert(QStringLiteral("C:\\OrvakProxy"));
    // Only the host is replaced, so the service comes from its own provider and has to pick this
    // host up.
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    const auto notifier = container.read(installerProvider);
    // Repeated reads give the same object; otherwise two readers would watch different
    // installations.
    QCOMPARE(container.read(installerProvider), notifier);
    QCOMPARE(container.read(installServiceProvider), container.read(installServiceProvider));

    auto task = notifier->start(config);
    QTRY_VERIFY(task.isReady());
    // The refused folder is the first and only request to the host: nothing is stopped or copied
    // once it cannot be created.
    QCOMPARE(host->calls, QStringList{QStringLiteral("mkdir (protected) C:\\OrvakProxy")});
    QCOMPARE(notifier->state().phase(), InstallPhase::failure);
    QVERIFY(notifier->state().errorMessage()->startsWith(
        QStringLiteral("Could not copy installation files: FileSystemError: Cannot create")));
}

QTEST_GUILESS_MAIN(TestInstallerNotifier)
#include "tst_installer_notifier.moc"
