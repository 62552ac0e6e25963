// The undo of a failed upgrade on real files and the real stand-in programs (sc.exe,
// powershell.exe, taskkill on PATH, the working folder a temporary one): the previous files come
// back byte for byte, the service is started again only when it ran before, what was kept goes
// after success, and a put-back that fails says what is where.
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/rollback.h"
#include "features/installer/data/lifecycle/service_stop.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

namespace {

const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
const QString settingsName = u"orvak-proxy.conf"_s;

// The files an upgrade replaces: the payload, then the settings file the script writes.
QStringList replacedFiles() {
    return payloadFiles + QStringList{settingsName};
}

class StepList : public SetupReport {
public:
    void step(const QString &text) override { steps.append(text); }
    QStringList steps;
};

enum class ServiceBefore { running, stopped, absent };

ino_t inodeOf(const QString &path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

Q_DECLARE_METATYPE(ServiceBefore)

class TestRollback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void eachFailurePointPutsThePreviousVersionBack_data();
    void eachFailurePointPutsThePreviousVersionBack();
    void successRemovesWhatWasKept();
    void whatAnUnfinishedRunKeptIsWhatIsPutBack_data();
    void whatAnUnfinishedRunKeptIsWhatIsPutBack();
    void fileThatCannotBeKeptIsNamedByItsInstalledPath();
    void firstInstallIsLeftAsItIs();
    void putBackThatFailsSaysWhatIsWhere_data();
    void putBackThatFailsSaysWhatIsWhere();
    void serviceThatDoesNotStartIsReportedWithTheReason_data();
    void serviceThatDoesNotStartIsReportedWithTheReason();
    void serviceStateBeforeTheStop_data();
    void serviceStateBeforeTheStop();

private:
    RollbackSettings settings() const;
    QString installed(const QString &name) const { return m_installDir + u'/' + name; }
    QString marker(const QString &suffix) const {
        return m_temp->filePath(u"OrvakProxy."_s + suffix);
    }
    // An installed previous version: its files, and its service as given.
    void installPrevious(ServiceBefore service, const QStringList &files = replacedFiles());
    // Records the service and stops it, as an upgrade does before it changes anything.
    void recordAndStop(UpgradeRollback &rollback);
    QStringList calls() const;

    std::unique_ptr<QTemporaryDir> m_temp;
    QString m_previousFolder;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_argv;
    std::unique_ptr<ScopedEnv> m_start;
    QString m_installDir;
    std::shared_ptr<QtHostOperations> m_host;
    std::shared_ptr<StepList> m_report;
};

void TestRollback::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // The stand-ins keep the service's state in the working folder.
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_temp->path()));
    m_path = std::make_unique<ScopedEnv>(
        "PATH", (m_temp->filePath(u"bin"_s) + u':' + standIns + u":/usr/bin:/bin"_s).toLocal8Bit());
    m_argv = std::make_unique<ScopedEnv>("ORVAK_TEST_ARGV",
                                         m_temp->filePath(u"argv.txt"_s).toLocal8Bit());
    m_start = std::make_unique<ScopedEnv>("ORVAK_TEST_SERVICE_START", QByteArray());
    m_installDir = m_temp->filePath(u"OrvakProxy"_s);
    m_host = std::make_shared<QtHostOperations>();
    m_report = std::make_shared<StepList>();
}

void TestRollback::cleanup() {
    m_start.reset();
    m_argv.reset();
    m_path.reset();
    QDir::setCurrent(m_previousFolder);
    m_host.reset();
    m_temp.reset();
}

RollbackSettings TestRollback::settings() const {
    RollbackSettings settings;
    settings.installDir = m_installDir;
    settings.servicePollPause = std::chrono::milliseconds(10);
    settings.putBackRetryPause = std::chrono::milliseconds(1);
    return settings;
}

void TestRollback::installPrevious(ServiceBefore service, const QStringList &files) {
    QVERIFY(QDir().mkpath(m_installDir));
    for (const QString &name : files)
        QVERIFY(writeFile(installed(name), "previous " + name.toUtf8() + '\0' + "\xff\r\n"));
    if (service != ServiceBefore::absent)
        QVERIFY(writeFile(marker(u"service"_s), ""));
    if (service == ServiceBefore::running)
        QVERIFY(writeFile(marker(u"running"_s), ""));
}

void TestRollback::recordAndStop(UpgradeRollback &rollback) {
    QCoro::waitFor(rollback.recordService());
    QCoro::waitFor(stopServiceAndProxy(
        *m_host, m_report,
        {.service = std::chrono::seconds(10), .process = std::chrono::seconds(10)}));
}

QStringList TestRollback::calls() const {
    return readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
}

void TestRollback::eachFailurePointPutsThePreviousVersionBack_data() {
    QTest::addColumn<ServiceBefore>("service");
    // How far the upgrade got: files replaced before it failed; one more kept but not replaced
    // when `keptOneMore`; the script run (a new settings file, the new service running).
    QTest::addColumn<int>("replaced");
    QTest::addColumn<bool>("keptOneMore");
    QTest::addColumn<bool>("scriptRan");
    // The previous version had no run-elevated.ps1: the failed run's copy goes.
    QTest::addColumn<bool>("previousLacksAFile");

    QTest::newRow("staging, first file") << ServiceBefore::running << 0 << true << false << false;
    QTest::newRow("staging, third file") << ServiceBefore::running << 2 << true << false << false;
    QTest::newRow("PowerShell does not start")
        << ServiceBefore::running << 4 << false << false << false;
    QTest::newRow("script fails") << ServiceBefore::running << 4 << false << true << false;
    QTest::newRow("script fails, a new file")
        << ServiceBefore::running << 4 << false << true << true;
    QTest::newRow("watchdog, service was stopped")
        << ServiceBefore::stopped << 4 << false << true << false;
    QTest::newRow("staging, no service before")
        << ServiceBefore::absent << 1 << true << false << false;
}

void TestRollback::eachFailurePointPutsThePreviousVersionBack() {
    QFETCH(ServiceBefore, service);
    QFETCH(int, replaced);
    QFETCH(bool, keptOneMore);
    QFETCH(bool, scriptRan);
    QFETCH(bool, previousLacksAFile);

    QStringList previousFiles = replacedFiles();
    if (previousLacksAFile)
        previousFiles.removeAll(u"run-elevated.ps1"_s);
    installPrevious(service, previousFiles);
    QMap<QString, QByteArray> before;
    for (const QString &name : previousFiles)
        before[name] = readFile(installed(name));

    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    recordAndStop(rollback);
    for (int i = 0; i < replaced; ++i) {
        rollback.keep(payloadFiles[i]);
        QVERIFY(writeFile(installed(payloadFiles[i]), "new " + payloadFiles[i].toUtf8()));
    }
    if (keptOneMore)
        rollback.keep(payloadFiles[replaced]);
    const bool stagingDone = !keptOneMore;
    if (stagingDone)
        rollback.noteScriptStarts();
    if (scriptRan) {
        rollback.keep(settingsName);
        QVERIFY(writeFile(installed(settingsName), "auth_key=new"));
        QVERIFY(writeFile(marker(u"service"_s), ""));
        QVERIFY(writeFile(marker(u"running"_s), ""));
    }
    const qsizetype callsBefore = calls().size();

    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());

    for (const QString &name : replacedFiles()) {
        if (before.contains(name))
            QCOMPARE(readFile(installed(name), "missing"), before[name]);
        else
            QVERIFY2(!QFileInfo::exists(installed(name)), qPrintable(name));
    }
    QVERIFY(!QFileInfo::exists(keptFilesFolder(m_installDir)));
    const QStringList after = calls().mid(callsBefore);
    // What the script may have started is stopped before any file is put back; before the
    // script nothing can have started it again.
    QCOMPARE(after.contains(u"taskkill /F /IM sipproxy.exe"_s), stagingDone);
    QCOMPARE(after.contains(u"sc.exe start OrvakProxy"_s), service == ServiceBefore::running);
    if (service == ServiceBefore::running) {
        QCOMPARE(outcome.state, RollbackOutcome::State::previousRuns);
        QCOMPARE(outcome.line, u"The previous version of Orvak Proxy was put back, and its service "
                               u"OrvakProxy runs again."_s);
        QVERIFY(QFileInfo::exists(marker(u"running"_s)));
    } else {
        QCOMPARE(outcome.state, RollbackOutcome::State::previousNotRunning);
        QVERIFY(!QFileInfo::exists(marker(u"running"_s)));
        QCOMPARE(outcome.line,
                 u"The previous version of Orvak Proxy was put back, but its service OrvakProxy is "
                 u"not running: "_s +
                     (service == ServiceBefore::stopped
                          ? u"it was not running before Setup began, so Setup did not start it."_s
                          : u"there was no such service before Setup began."_s));
    }
    QCOMPARE(m_report->steps.last(), outcome.line);
}

void TestRollback::successRemovesWhatWasKept() {
    installPrevious(ServiceBefore::running);
    // A run that was killed left a kept file behind.
    QVERIFY(writeFile(keptFilesFolder(m_installDir) + u"/nssm.exe"_s, "left by a killed run"));
    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    recordAndStop(rollback);
    const ino_t installedProxy = inodeOf(installed(u"sipproxy.exe"_s));
    for (const QString &name : replacedFiles()) {
        rollback.keep(name);
        QVERIFY(writeFile(installed(name), "new " + name.toUtf8()));
    }
    // Kept by a rename, not a copy: the same file, now in the kept files' folder.
    QVERIFY(installedProxy != 0);
    QCOMPARE(inodeOf(keptFilesFolder(m_installDir) + u"/sipproxy.exe"_s), installedProxy);
    QCOMPARE(readFile(keptFilesFolder(m_installDir) + u"/nssm.exe"_s),
             QByteArray("left by a killed run"));

    rollback.discardKept();

    QVERIFY(!QFileInfo::exists(keptFilesFolder(m_installDir)));
    for (const QString &name : replacedFiles())
        QCOMPARE(readFile(installed(name)), "new " + name.toUtf8());
    QVERIFY(!calls().contains(u"sc.exe start OrvakProxy"_s));
}

void TestRollback::whatAnUnfinishedRunKeptIsWhatIsPutBack_data() {
    QTest::addColumn<bool>("installedFileThere");
    QTest::newRow("its new file installed") << true;
    QTest::newRow("killed between the keep and the replace") << false;
}

void TestRollback::whatAnUnfinishedRunKeptIsWhatIsPutBack() {
    QFETCH(bool, installedFileThere);
    // An earlier upgrade replaced nssm.exe and then could not put it back (or was killed): the
    // version that last worked is the one in the kept files' folder.
    installPrevious(ServiceBefore::running);
    const QByteArray lastWorking = "the nssm.exe that last worked"_ba + '\0' + "\xff";
    QVERIFY(writeFile(keptFilesFolder(m_installDir) + u"/nssm.exe"_s, lastWorking));
    if (installedFileThere)
        QVERIFY(writeFile(installed(u"nssm.exe"_s), "the unfinished run's nssm.exe"));
    else
        QVERIFY(QFile::remove(installed(u"nssm.exe"_s)));
    QMap<QString, QByteArray> before;
    for (const QString &name : replacedFiles())
        before[name] = name == u"nssm.exe"_s ? lastWorking : readFile(installed(name));

    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    recordAndStop(rollback);
    for (const QString &name : replacedFiles()) {
        rollback.keep(name);
        QVERIFY(writeFile(installed(name), "new " + name.toUtf8()));
    }
    QVERIFY(rollback.foundInstallation());
    rollback.noteScriptStarts();

    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());

    QCOMPARE(outcome.state, RollbackOutcome::State::previousRuns);
    for (const QString &name : replacedFiles())
        QCOMPARE(readFile(installed(name), "missing"), before[name]);
    QVERIFY(!QFileInfo::exists(keptFilesFolder(m_installDir)));
}

void TestRollback::fileThatCannotBeKeptIsNamedByItsInstalledPath() {
    installPrevious(ServiceBefore::running);
    // A folder where the kept file goes: the move fails.
    QVERIFY(QDir().mkpath(keptFilesFolder(m_installDir) + u"/nssm.exe"_s));
    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    const QByteArray installedBytes = readFile(installed(u"nssm.exe"_s));

    try {
        rollback.keep(u"nssm.exe"_s);
        QFAIL("keep() went on");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.path(), installed(u"nssm.exe"_s));
        QCOMPARE(error.message(), u"Cannot keep the installed file aside"_s);
        QVERIFY(!error.reason().isEmpty());
    }
    QCOMPARE(readFile(installed(u"nssm.exe"_s)), installedBytes);
}

void TestRollback::firstInstallIsLeftAsItIs() {
    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    recordAndStop(rollback);
    QVERIFY(QDir().mkpath(m_installDir));
    for (const QString &name : payloadFiles.mid(0, 2)) {
        rollback.keep(name);
        QVERIFY(writeFile(installed(name), "new " + name.toUtf8()));
    }
    QVERIFY(!rollback.foundInstallation());
    const qsizetype callsBefore = calls().size();

    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());

    QCOMPARE(outcome.state, RollbackOutcome::State::firstInstall);
    QVERIFY(outcome.line.isEmpty());
    // As a failed first install always was: the files staged stay, nothing more runs.
    for (const QString &name : payloadFiles.mid(0, 2))
        QCOMPARE(readFile(installed(name)), "new " + name.toUtf8());
    QCOMPARE(calls().size(), callsBefore);
}

void TestRollback::putBackThatFailsSaysWhatIsWhere_data() {
    QTest::addColumn<bool>("keptFileGone");
    QTest::newRow("a folder where the file goes") << false;
    QTest::newRow("the kept file deleted meanwhile") << true;
}

void TestRollback::putBackThatFailsSaysWhatIsWhere() {
    QFETCH(bool, keptFileGone);
    installPrevious(ServiceBefore::running);
    UpgradeRollback rollback(m_host, settings());
    rollback.setReport(m_report);
    recordAndStop(rollback);
    for (const QString &name : payloadFiles) {
        rollback.keep(name);
        QVERIFY(writeFile(installed(name), "new " + name.toUtf8()));
    }
    const QString stuck = installed(u"sipproxy.exe"_s);
    const QString keptCopy = keptFilesFolder(m_installDir) + u"/sipproxy.exe"_s;
    if (keptFileGone) {
        QVERIFY(QFile::remove(keptCopy));
    } else {
        // Something another program made in its place while the upgrade ran.
        QVERIFY(QFile::remove(stuck));
        QVERIFY(writeFile(stuck + u"/inside"_s, "not ours"));
    }
    const QByteArray previousNssm = "previous nssm.exe"_ba + '\0' + "\xff\r\n";

    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());

    QCOMPARE(outcome.state, RollbackOutcome::State::notPutBack);
    const QString where =
        keptFileGone
            ? u"the previous %1 is no longer in %2"_s.arg(stuck, keptFilesFolder(m_installDir))
            : u"%1 is a folder and the previous one is %2 (Not a regular file)"_s.arg(stuck,
                                                                                      keptCopy);
    QVERIFY2(outcome.line.startsWith(u"The previous version of Orvak Proxy could not be put back "
                                     u"whole: "_s +
                                     where),
             qPrintable(outcome.line));
    QVERIFY2(outcome.line.endsWith(u"; the other files are back in place, and the service "
                                   u"OrvakProxy was left stopped."_s),
             qPrintable(outcome.line));
    QVERIFY(!outcome.line.contains(u'\n'));
    // The others are back; the kept copy that could not go back is still where the line says.
    QCOMPARE(readFile(installed(u"nssm.exe"_s)), previousNssm);
    QCOMPARE(QFileInfo::exists(keptCopy), !keptFileGone);
    QVERIFY(!calls().contains(u"sc.exe start OrvakProxy"_s));
    QVERIFY(!QFileInfo::exists(marker(u"running"_s)));
}

void TestRollback::serviceThatDoesNotStartIsReportedWithTheReason_data() {
    QTest::addColumn<QByteArray>("startBehaviour");
    QTest::addColumn<QString>("why");
    QTest::newRow("start refused") << "fail"_ba << u"sc.exe start ended with exit code 29"_s;
    QTest::newRow("never runs") << "pending"_ba
                                << u"it did not report running within 0.3 s (it reports "
                                   u"START_PENDING)"_s;
}

void TestRollback::serviceThatDoesNotStartIsReportedWithTheReason() {
    QFETCH(QByteArray, startBehaviour);
    QFETCH(QString, why);
    installPrevious(ServiceBefore::running);
    RollbackSettings limits = settings();
    limits.serviceStartLimit = std::chrono::milliseconds(300);
    UpgradeRollback rollback(m_host, limits);
    rollback.setReport(m_report);
    recordAndStop(rollback);
    rollback.keep(u"sipproxy.exe"_s);
    QVERIFY(writeFile(installed(u"sipproxy.exe"_s), "new"));
    qputenv("ORVAK_TEST_SERVICE_START", startBehaviour);

    const auto started = std::chrono::steady_clock::now();
    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());
    const auto took = std::chrono::steady_clock::now() - started;

    QCOMPARE(outcome.state, RollbackOutcome::State::previousNotRunning);
    QCOMPARE(outcome.line, u"The previous version of Orvak Proxy was put back, but its service "
                           u"OrvakProxy is not running: "_s +
                               why + u'.');
    QCOMPARE(readFile(installed(u"sipproxy.exe"_s)).left(16), QByteArray("previous sipprox"));
    // Waiting for a service that never runs ends at the limit.
    if (startBehaviour == "pending")
        QVERIFY(took >= std::chrono::milliseconds(300));
}

void TestRollback::serviceStateBeforeTheStop_data() {
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("startedAgain");
    QTest::newRow("running") << u"running"_s << u"installed, running"_s << true;
    QTest::newRow("starting") << u"pending"_s << u"installed, START_PENDING"_s << true;
    QTest::newRow("stopped") << u"stopped"_s << u"installed, stopped"_s << false;
    QTest::newRow("not installed") << u"absent"_s << u"not installed"_s << false;
    QTest::newRow("sc.exe hangs") << u"hangs"_s
                                  << u"unknown (sc.exe query did not answer within 1 s)"_s << false;
    QTest::newRow("sc.exe refuses")
        << u"refuses"_s << u"unknown (sc.exe query ended with exit code 5)"_s << false;
}

void TestRollback::serviceStateBeforeTheStop() {
    QFETCH(QString, state);
    QFETCH(QString, logged);
    QFETCH(bool, startedAgain);
    installPrevious(state == u"absent" ? ServiceBefore::absent : ServiceBefore::stopped);
    if (state == u"running")
        QVERIFY(writeFile(marker(u"running"_s), ""));
    if (state == u"pending")
        QVERIFY(writeFile(marker(u"pending"_s), ""));
    // A stand-in sc.exe of its own, found first on PATH, for this query only.
    const QString own = m_temp->filePath(u"bin/sc.exe"_s);
    if (state == u"hangs")
        QVERIFY(writeFile(own, "#!/bin/sh\nexec sleep 30\n", true));
    if (state == u"refuses")
        QVERIFY(writeFile(own, "#!/bin/sh\necho Access is denied.\nexit 5\n", true));
    RollbackSettings limits = settings();
    limits.serviceCommandLimit = std::chrono::seconds(1);
    UpgradeRollback rollback(m_host, limits);
    rollback.setReport(m_report);

    QCoro::waitFor(rollback.recordService());
    QFile::remove(own);
    QCOMPARE(m_report->steps.last(), u"Before the upgrade the service OrvakProxy is "_s + logged);

    rollback.keep(u"nssm.exe"_s);
    QVERIFY(writeFile(installed(u"nssm.exe"_s), "new"));
    const RollbackOutcome outcome = QCoro::waitFor(rollback.putBack());
    QCOMPARE(calls().contains(u"sc.exe start OrvakProxy"_s), startedAgain);
    QCOMPARE(outcome.state, startedAgain ? RollbackOutcome::State::previousRuns
                                         : RollbackOutcome::State::previousNotRunning);
    if (state == u"hangs" || state == u"refuses")
        QVERIFY2(outcome.line.contains(u"Setup could not tell whether it was running before ("_s),
                 qPrintable(outcome.line));
}

QTEST_GUILESS_MAIN(TestRollback)
#include "tst_rollback.moc"
