// The install job against a scripted install service: the steps and lines it reports to its sink
// in their order, how each way of ending is reported (the failure kind, the message, the script's
// exit code) and the outcome's line in the setup report, whichever front listens.
#include "features/installer/data/install_job.h"
#include "features/installer/data/lifecycle/script_runner.h"

#include <QTest>

#include <QCoroTask>

#include <optional>

using namespace orvak;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FailureKind)
Q_DECLARE_METATYPE(orvak::InstallEvent)

namespace {

using Events = QList<InstallEvent>;

// Stages at once or throws `stagingError`; its one run replays `events` and ends the stream.
class ScriptedService : public InstallService {
public:
    QCoro::Task<> stagePayload() override {
        if (stagingError)
            throw FileSystemError(*stagingError, u"C:\\OrvakProxy\\sipproxy.exe"_s);
        co_return;
    }
    InstallEventStream run(const InstallConfig &) override {
        auto stream = std::make_shared<Channel<InstallEvent>>();
        for (const InstallEvent &event : events)
            stream->push(event);
        stream->close();
        return stream;
    }
    std::optional<QString> recordInstallation() override { return recordProblem; }

    Events events;
    std::optional<QString> stagingError;
    std::optional<QString> recordProblem;
};

class Reports : public SetupReport {
public:
    void step(const QString &text) override { lines.append(text); }
    QStringList lines;
};

// Every report as one line, in order.
class RecordingSink : public JobSink {
public:
    void step(const JobStep &step) override {
        reports.append(u"step %1 %2"_s.arg(
            step.phase == InstallPhase::staging ? u"staging"_s : u"running"_s, step.status));
    }
    void output(InstallLogLine line) override { reports.append(u"output "_s + line.text()); }
    void finished(const JobEnd &end) override {
        reports.append(u"finished"_s);
        ends.append(end);
    }
    QStringList reports;
    QList<JobEnd> ends;
};

struct Fixture {
    std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
    std::shared_ptr<Reports> report = std::make_shared<Reports>();
    InstallJob job{service, report};
    RecordingSink sink;

    std::optional<JobEnd> run() {
        return QCoro::waitFor(job.run(InstallConfig(u"acme.orvak.cloud"_s, u"k"_s), sink));
    }
};

} // namespace

class TestInstallJob : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsEveryStepInOrder();
    void everyEndIsReportedWithItsKind_data();
    void everyEndIsReportedWithItsKind();
    void streamWithoutItsEndReportsNoEnd();
};

void TestInstallJob::reportsEveryStepInOrder() {
    Fixture f;
    f.service->events = {InstallOutputLine{u"[INFO] Registering the service"_s},
                         InstallOutputLine{u"  nssm: done"_s}, InstallFinished{0}};
    const std::optional<JobEnd> end = f.run();
    QCOMPARE(f.sink.reports,
             (QStringList{u"step staging Copying files\u2026"_s,
                          u"step running Configuring Orvak Proxy and starting the service\u2026"_s,
                          u"output [INFO] Registering the service"_s, u"output   nssm: done"_s,
                          u"finished"_s}));
    QVERIFY(end && end->outcome.succeeded());
    QCOMPARE(f.report->lines, QStringList{u"Outcome: installed (install script exit code 0)"_s});
    QCOMPARE(statusOfOutputLine(u"[INFO] Registering the service"_s),
             std::optional<QString>(u"Registering the service"_s));
    QCOMPARE(statusOfOutputLine(u"  nssm: done"_s), std::optional<QString>());
}

void TestInstallJob::everyEndIsReportedWithItsKind_data() {
    QTest::addColumn<Events>("events");
    QTest::addColumn<std::optional<QString>>("stagingError");
    QTest::addColumn<std::optional<QString>>("recordProblem");
    QTest::addColumn<FailureKind>("failure");
    QTest::addColumn<QString>("message");
    QTest::addColumn<std::optional<int>>("scriptExitCode");
    QTest::addColumn<QString>("outcomeLine");
    const std::optional<QString> none;
    using F = FailureKind;
    QTest::newRow("script failed")
        << Events{InstallOutputLine{u"[FAIL] Port 5060 is in use"_s}, InstallFinished{3}} << none
        << none << F::scriptFailed << u"Port 5060 is in use"_s << std::optional(3)
        << u"Outcome: failed \u2014 Port 5060 is in use (install script exit code 3)"_s;
    QTest::newRow("staging failed")
        << Events{} << std::optional(u"Access is denied"_s) << none << F::staging
        << u"Could not copy installation files: FileSystemError: Access is denied, path = "
           u"'C:\\OrvakProxy\\sipproxy.exe'"_s
        << std::optional<int>()
        << u"Outcome: failed \u2014 Could not copy installation files: FileSystemError: Access is "
           u"denied, path = 'C:\\OrvakProxy\\sipproxy.exe' (no exit code from the install "
           u"script)"_s;
    QTest::newRow("PowerShell not started")
        << Events{InstallError{powerShellStartFailure, FailureKind::powerShellNotStarted}} << none
        << none << F::powerShellNotStarted << powerShellStartFailure << std::optional<int>()
        << u"Outcome: failed \u2014 "_s + powerShellStartFailure +
               u" (no exit code from the install script)"_s;
    QTest::newRow("stopped responding")
        << Events{InstallError{stoppedRespondingMessage, FailureKind::stoppedResponding}} << none
        << none << F::stoppedResponding << stoppedRespondingMessage << std::optional<int>()
        << u"Outcome: failed \u2014 "_s + stoppedRespondingMessage +
               u" (the install script was stopped)"_s;
    QTest::newRow("not recorded")
        << Events{InstallFinished{0}} << none << std::optional(u"Could not write the entry"_s)
        << F::notRecorded << u"Could not write the entry"_s << std::optional(0)
        << u"Outcome: failed \u2014 Could not write the entry (install script exit code 0)"_s;
}

void TestInstallJob::everyEndIsReportedWithItsKind() {
    QFETCH(Events, events);
    QFETCH(std::optional<QString>, stagingError);
    QFETCH(std::optional<QString>, recordProblem);
    QFETCH(FailureKind, failure);
    QFETCH(QString, message);
    QFETCH(std::optional<int>, scriptExitCode);
    QFETCH(QString, outcomeLine);
    Fixture f;
    f.service->events = events;
    f.service->stagingError = stagingError;
    f.service->recordProblem = recordProblem;
    const std::optional<JobEnd> end = f.run();
    QVERIFY(end);
    QCOMPARE(end->outcome.failure, failure);
    QVERIFY2(end->outcome.message.startsWith(message), qPrintable(end->outcome.message));
    QCOMPARE(end->scriptExitCode, scriptExitCode);
    // The sink hears of the end once, as the front's caller does.
    QCOMPARE(f.sink.ends.size(), 1);
    QCOMPARE(f.sink.ends.first().outcome.failure, failure);
    QCOMPARE(f.report->lines, QStringList{outcomeLine});
}

void TestInstallJob::streamWithoutItsEndReportsNoEnd() {
    Fixture f;
    f.service->events = {InstallOutputLine{u"[INFO] Working"_s}};
    QVERIFY(!f.run());
    QVERIFY(f.sink.ends.isEmpty());
    QVERIFY(f.report->lines.isEmpty());
}

QTEST_GUILESS_MAIN(TestInstallJob)
#include "tst_install_job.moc"
