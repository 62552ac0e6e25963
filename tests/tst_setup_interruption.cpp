// The built program ended from outside while the stand-in install script runs with a child of its
// own: killed (nothing of the script may be left), interrupted by a signal (exit code 1602, which
// a Linux parent sees as 66, the interruption and the state it leaves in the log and on standard
// error), and run with a standard error that cannot be written.
#include "support/marked_processes.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using orvak::testing::killMarkedProcesses;
using orvak::testing::markedProcesses;
using orvak::testing::newProcessMarker;
using orvak::testing::readFile;
using orvak::testing::readText;

namespace {

const QString program = QStringLiteral(ORVAK_SETUP_EXECUTABLE);
const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
const QByteArray keyLine = "k3y-0123456789\n";
const QStringList silent{
    u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
    u"-"_s,        u"--log"_s,        u"setup.log"_s};
// Linux keeps the low eight bits of an exit code.
constexpr int interruptedCode = 1602 % 256;
// How long ending the tree may take.
constexpr int treeGoneMs = 2000;

const QRegularExpression stepPrefix(u"^[0-9-]+ [0-9:.]+ [+-][0-9:]+ \\[\\d+\\] (.*)$"_s);

// The texts of the log's steps; a line that is no step is kept whole, marked.
QStringList stepsOf(const QString &log) {
    QStringList steps;
    for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = stepPrefix.match(line);
        steps.append(match.hasMatch() ? match.captured(1) : u"not a step: "_s + line);
    }
    return steps;
}

// Whether `expected` are steps of the log, in this order, each the beginning of its step.
bool hasStepsInOrder(const QStringList &steps, const QStringList &expected) {
    qsizetype next = 0;
    for (const QString &step : steps) {
        if (next < expected.size() && step.startsWith(expected[next]))
            ++next;
    }
    if (next == expected.size())
        return true;
    qWarning().noquote() << "no step" << expected[next] << "(in this order) in\n"
                         << steps.join(u'\n');
    return false;
}

// How standard error of the program is spoilt.
enum class BrokenStandardError { closed, readerGone };

} // namespace

Q_DECLARE_METATYPE(BrokenStandardError)

class TestSetupInterruption : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void killedSetupLeavesNothingOfTheScript();
    void interruptEndsTheScriptTreeWith1602_data();
    void interruptEndsTheScriptTreeWith1602();
    void interruptedUpgradeIsPutBack_data();
    void interruptedUpgradeIsPutBack();
    void interruptedWizardEndsWith1602();
    void interruptWhileWaitingForTheKeyEndsWith1602();
    void interruptDuringEveryRunEndsWith1602_data();
    void interruptDuringEveryRunEndsWith1602();
    void unwritableStandardErrorStillInstalls_data();
    void unwritableStandardErrorStillInstalls();

private:
    QProcess *start(const QStringList &arguments, const QString &scenario,
                    const std::function<void()> &childModifier = {},
                    const QStringList &moreEnvironment = {});
    // Starts the unattended install and waits until the stand-in script and its child run.
    QProcess *startTreeScript();
    QStringList logSteps() const { return stepsOf(readText(m_temp->filePath(u"setup.log"_s))); }

    // The install folder, the service and the Apps & features entry, with the copy of Setup an
    // install leaves in the install folder; gives the copy's path.
    QString makeInstalled() const;
    // The uninstall's temporary copy, once it runs: a process started from the temporary folder.
    qint64 temporaryCopy() const;

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_marker;
    QString m_program; // the program to start when not the built one
};

QString TestSetupInterruption::makeInstalled() const {
    const QString setupFolder = m_temp->filePath(u"C:/OrvakProxy/setup"_s);
    const QString entry = m_temp->filePath(
        u"HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/OrvakProxy.ini"_s);
    if (!QDir().mkpath(setupFolder) || !QDir().mkpath(QFileInfo(entry).absolutePath()))
        return QString();
    QFile(m_temp->filePath(u"OrvakProxy.service"_s)).open(QIODevice::WriteOnly);
    QFile entryFile(entry);
    if (!entryFile.open(QIODevice::WriteOnly) || entryFile.write("[OrvakProxy]\n") < 0)
        return QString();
    const QString copy = setupFolder + u"/OrvakProxySetup"_s;
    return QFile::copy(program, copy) ? copy : QString();
}

qint64 TestSetupInterruption::temporaryCopy() const {
    const QString folder = QDir(m_temp->filePath(u"tmp"_s)).canonicalPath() + u'/';
    for (const qint64 pid : markedProcesses(m_marker)) {
        if (QFileInfo(u"/proc/%1/exe"_s.arg(pid)).symLinkTarget().startsWith(folder))
            return pid;
    }
    return 0;
}

void TestSetupInterruption::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_marker = newProcessMarker("ORVAK_TEST_MARKER");
}

void TestSetupInterruption::cleanup() {
    m_program.clear();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    // A failed check must not leave the script's processes behind.
    killMarkedProcesses(m_marker);
    m_temp.reset();
}

QProcess *TestSetupInterruption::start(const QStringList &arguments, const QString &scenario,
                                       const std::function<void()> &childModifier,
                                       const QStringList &moreEnvironment) {
    const QString bin = m_temp->filePath(u"bin"_s);
    QDir().mkpath(bin);
    for (const QString &name : {u"net"_s, u"taskkill"_s, u"powershell.exe"_s, u"sc.exe"_s})
        QFile::link(standIns + u'/' + name, bin + u'/' + name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    environment.insert(u"ORVAK_TEST_ARGV"_s, m_temp->filePath(u"argv.txt"_s));
    environment.insert(u"ORVAK_TEST_RELAUNCHES"_s, m_temp->filePath(u"relaunches.txt"_s));
    environment.insert(u"ORVAK_TEST_RIGHTS"_s, u"always"_s);
    environment.insert(u"ORVAK_TEST_SCENARIO"_s, scenario);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // The setup lock of this test's runs only.
    environment.insert(u"ORVAK_LOCK_DIR"_s, m_temp->path());
    // The uninstall's temporary copy stays inside the test's folder.
    QDir().mkpath(m_temp->filePath(u"tmp"_s));
    environment.insert(u"TMPDIR"_s, m_temp->filePath(u"tmp"_s));
    const qsizetype equals = m_marker.indexOf('=');
    environment.insert(QString::fromLatin1(m_marker.first(equals)),
                       QString::fromLatin1(m_marker.sliced(equals + 1)));
    for (const QString &setting : moreEnvironment)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(m_program.isEmpty() ? program : m_program);
    m_process->setArguments(arguments);
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(m_temp->path());
    if (childModifier)
        m_process->setChildProcessModifier(childModifier);
    m_process->start();
    return m_process.get();
}

QProcess *TestSetupInterruption::startTreeScript() {
    QProcess *setup = start(silent, u"tree"_s);
    if (!setup->waitForStarted())
        return nullptr;
    setup->write(keyLine);
    setup->closeWriteChannel();
    // Setup, the script and its sleep (and whatever guards them).
    const auto running = [this] {
        return logSteps().contains(u"Script: [INFO] Waiting for the service"_s) &&
               markedProcesses(m_marker).size() >= 3;
    };
    for (int waited = 0; waited < 30000 && !running(); waited += 50)
        QTest::qWait(50);
    return running() ? setup : nullptr;
}

void TestSetupInterruption::killedSetupLeavesNothingOfTheScript() {
    QProcess *setup = startTreeScript();
    QVERIFY2(setup, qPrintable(logSteps().join(u'\n')));
    const QList<qint64> tree = markedProcesses(m_marker, setup->processId());

    QCOMPARE(::kill(pid_t(setup->processId()), SIGKILL), 0);
    QVERIFY(setup->waitForFinished(10000));
    QCOMPARE(setup->exitStatus(), QProcess::CrashExit);
    QTRY_VERIFY2_WITH_TIMEOUT(markedProcesses(m_marker).isEmpty(),
                              qPrintable(u"left of %1 processes"_s.arg(tree.size())), treeGoneMs);
}

void TestSetupInterruption::interruptEndsTheScriptTreeWith1602_data() {
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("name");
    QTest::newRow("SIGINT") << SIGINT << u"SIGINT"_s;
    QTest::newRow("SIGTERM") << SIGTERM << u"SIGTERM"_s;
    QTest::newRow("SIGHUP") << SIGHUP << u"SIGHUP"_s;
}

void TestSetupInterruption::interruptEndsTheScriptTreeWith1602() {
    QFETCH(int, signal);
    QFETCH(QString, name);
    QProcess *setup = startTreeScript();
    QVERIFY2(setup, qPrintable(logSteps().join(u'\n')));

    QCOMPARE(::kill(pid_t(setup->processId()), signal), 0);
    QVERIFY(setup->waitForFinished(10000));
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), interruptedCode);
    QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(m_marker).isEmpty(), treeGoneMs);

    const QStringList told{
        u"Setup was interrupted ("_s + name + u')',
        u"The install script was stopped, with every process it started"_s,
        u"The install script was stopped before it finished: the service OrvakProxy may be "
        u"installed only in part and may not be running. Run Setup again to install it."_s};
    QVERIFY(hasStepsInOrder(logSteps(), QStringList(told) << u"Exit code 1602"_s));
    // Nothing of the run's own end follows: the interruption is the outcome.
    QCOMPARE(logSteps().last(), u"Exit code 1602"_s);
    const QStringList errors =
        QString::fromUtf8(setup->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(hasStepsInOrder(errors, told));
}

// Where an interrupted upgrade is when the signal comes.
enum class UpgradePhase { serviceStop, slowCopy, script };

void TestSetupInterruption::interruptedUpgradeIsPutBack_data() {
    QTest::addColumn<int>("phase"); // UpgradePhase
    QTest::newRow("while the service stops") << int(UpgradePhase::serviceStop);
    QTest::newRow("while a file is copied from a slow disk") << int(UpgradePhase::slowCopy);
    QTest::newRow("while the script runs") << int(UpgradePhase::script);
}

void TestSetupInterruption::interruptedUpgradeIsPutBack() {
    QFETCH(int, phase);
    const QString installDir = m_temp->filePath(u"C:/OrvakProxy"_s);
    const QStringList names{u"sipproxy.exe"_s, u"nssm.exe"_s, u"install-offline.ps1"_s,
                            u"run-elevated.ps1"_s, u"orvak-proxy.conf"_s};
    for (const QString &name : names)
        QVERIFY(orvak::testing::writeFile(installDir + u'/' + name, "previous " + name.toUtf8()));
    for (const QString &marker : {u"OrvakProxy.service"_s, u"OrvakProxy.running"_s})
        QVERIFY(orvak::testing::writeFile(m_temp->filePath(marker), ""));
    QStringList environment;
    if (UpgradePhase(phase) == UpgradePhase::serviceStop)
        environment.append(u"ORVAK_TEST_STOP_SECONDS=30"_s);
    // The second payload file lies beside a copy of the program, on a disk that gives each of
    // its mebibytes in a quarter of a second: after the first file is replaced.
    const QString slowFile =
        m_temp->filePath(u"slow disk/data/orvak_setup/assets/payload/nssm.exe"_s);
    if (UpgradePhase(phase) == UpgradePhase::slowCopy) {
        QVERIFY(orvak::testing::writeFile(slowFile, QByteArray(16 << 20, 'n')));
        m_program = m_temp->filePath(u"slow disk/OrvakProxySetup"_s);
        QVERIFY(QFile::copy(program, m_program));
        environment << u"LD_PRELOAD=" ORVAK_SLOW_READS ""_s
                    << u"ORVAK_TEST_SLOW_FILE="_s + QFileInfo(slowFile).canonicalFilePath()
                    << u"ORVAK_TEST_SLOW_READ_MS=250"_s
                    << u"ORVAK_TEST_SLOW_READS_LOG="_s + m_temp->filePath(u"reads.txt"_s)
                    // The preloaded library comes before the sanitizer's runtime.
                    << u"ASAN_OPTIONS="_s + qEnvironmentVariable("ASAN_OPTIONS") +
                           u":verify_asan_link_order=0"_s;
    }
    QProcess *setup = start(silent, u"stall"_s, {}, environment);
    QVERIFY(setup->waitForStarted());
    setup->write(keyLine);
    setup->closeWriteChannel();
    switch (UpgradePhase(phase)) {
    case UpgradePhase::serviceStop:
        QTRY_VERIFY_WITH_TIMEOUT(hasStepsInOrder(logSteps(), {u"Stopping the service: "_s}), 30000);
        break;
    case UpgradePhase::slowCopy:
        // The copy has begun once its unfinished file is there.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(installDir).entryList({u"nssm.exe.new*"_s}, QDir::Files).isEmpty(), 30000);
        break;
    case UpgradePhase::script:
        QTRY_VERIFY_WITH_TIMEOUT(
            hasStepsInOrder(logSteps(), {u"Script: [INFO] Installing Orvak Proxy"_s}), 30000);
        break;
    }
    QTest::qWait(200);

    const auto slowReads = [this] {
        return readText(m_temp->filePath(u"reads.txt"_s)).count(u"read\n"_s);
    };
    const qsizetype readsBefore = slowReads();
    QElapsedTimer answered;
    answered.start();
    QCOMPARE(::kill(pid_t(setup->processId()), SIGTERM), 0);
    QVERIFY(setup->waitForFinished(20000));
    qInfo("ended %lld ms after the signal", answered.elapsed());
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), interruptedCode);
    QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(m_marker).isEmpty(), treeGoneMs);

    for (const QString &name : names)
        QCOMPARE(readFile(installDir + u'/' + name), "previous " + name.toUtf8());
    QVERIFY(!QFileInfo::exists(installDir + u"/previous"_s));
    QVERIFY(readText(m_temp->filePath(u"argv.txt"_s)).contains(u"sc.exe start OrvakProxy\n"_s));
    QVERIFY(QFileInfo::exists(m_temp->filePath(u"OrvakProxy.running"_s)));
    const QString line = u"The previous version of Orvak Proxy was put back, and its service "
                         u"OrvakProxy runs again."_s;
    QVERIFY(hasStepsInOrder(logSteps(),
                            {u"Setup was interrupted (SIGTERM)"_s, line, u"Exit code 1602"_s}));
    QCOMPARE(logSteps().filter(line).size(), 1);
    QCOMPARE(logSteps().last(), u"Exit code 1602"_s);
    const QStringList errors =
        QString::fromUtf8(setup->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(hasStepsInOrder(errors, {u"Setup was interrupted (SIGTERM)"_s, line}));
    // Nothing of the run's own failure follows the interruption.
    QVERIFY2(!errors.contains(u"Installation failed"_s), qPrintable(errors.join(u'\n')));
    if (UpgradePhase(phase) == UpgradePhase::slowCopy) {
        // Answered mid-copy: at most one more read began after the signal, the file was never
        // staged, the script never started, and nothing of the copy is left.
        QVERIFY2(readsBefore > 0, "the slow disk is not in use");
        QVERIFY2(slowReads() <= readsBefore + 1,
                 qPrintable(
                     u"%1 reads before the signal, %2 in all"_s.arg(readsBefore).arg(slowReads())));
        for (const QString &step : logSteps())
            QVERIFY2(!step.startsWith(u"Staged "_s) || !step.contains(u"nssm.exe"_s),
                     qPrintable(step));
        QVERIFY(!readText(m_temp->filePath(u"argv.txt"_s)).contains(u"install-offline.ps1"_s));
        QStringList installed = names;
        installed.sort();
        QCOMPARE(QDir(installDir).entryList(QDir::Files), installed);
    }
}

void TestSetupInterruption::interruptedWizardEndsWith1602() {
    // The wizard cannot be driven to the script from outside; on its first page nothing has
    // been changed yet.
    QProcess *wizard = start({u"--log"_s, u"setup.log"_s}, u"tree"_s);
    QVERIFY(wizard->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(logSteps().contains(u"Opening the wizard"_s), 30000);

    QCOMPARE(::kill(pid_t(wizard->processId()), SIGTERM), 0);
    QVERIFY(wizard->waitForFinished(10000));
    QCOMPARE(wizard->exitStatus(), QProcess::NormalExit);
    QCOMPARE(wizard->exitCode(), interruptedCode);
    QVERIFY(hasStepsInOrder(logSteps(), {u"Setup was interrupted (SIGTERM)"_s,
                                         u"No installation had started: nothing was changed."_s,
                                         u"Exit code 1602"_s}));
    QVERIFY(QString::fromUtf8(wizard->readAllStandardError())
                .contains(u"Setup was interrupted (SIGTERM)\n"_s));
}

void TestSetupInterruption::interruptWhileWaitingForTheKeyEndsWith1602() {
    // Standard input stays open and empty: Setup waits for the key's line.
    QProcess *setup = start(silent, u"tree"_s);
    QVERIFY(setup->waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!logSteps().isEmpty(), 30000);
    QTest::qWait(200);

    QCOMPARE(::kill(pid_t(setup->processId()), SIGTERM), 0);
    // At once, not after the key's time limit.
    QVERIFY(setup->waitForFinished(10000));
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), interruptedCode);
    QVERIFY(hasStepsInOrder(logSteps(), {u"Setup was interrupted (SIGTERM)"_s,
                                         u"No installation had started: nothing was changed."_s,
                                         u"Exit code 1602"_s}));
    QVERIFY(readText(m_temp->filePath(u"argv.txt"_s)).isEmpty());
}

// Who gets the signal.
enum class Interrupted { setup, temporaryCopy };

void TestSetupInterruption::interruptDuringEveryRunEndsWith1602_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("fromInstallFolder"); // the uninstall hands over to a temporary copy
    QTest::addColumn<int>("interrupted");        // Interrupted
    QTest::addColumn<QString>("runningStep");    // the log's step once the run is under way
    QTest::addColumn<QStringList>("told");       // after "Setup was interrupted (SIGTERM)"

    const QString scriptStopped =
        u"The install script was stopped before it finished: the service OrvakProxy may be "
        u"installed only in part and may not be running. Run Setup again to install it."_s;
    const QString removalStopped =
        u"The uninstall was stopped before it finished: Orvak Proxy may be removed only in part. "
        u"Run the uninstall again to remove the rest."_s;
    const QString stopping = u"Stopping the service: "_s;
    const QStringList unattended{u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"setup.log"_s};
    const QStringList window{u"--uninstall"_s, u"--log"_s, u"setup.log"_s};
    const int setup = int(Interrupted::setup);
    const int copy = int(Interrupted::temporaryCopy);

    QTest::newRow("install, unattended, script")
        << silent << u"tree"_s << false << setup << u"Script: [INFO] Waiting for the service"_s
        << QStringList{u"The install script was stopped, with every process it started"_s,
                       scriptStopped};
    QTest::newRow("install, window, first page")
        << QStringList{u"--log"_s, u"setup.log"_s} << u"tree"_s << false << setup
        << u"Opening the wizard"_s
        << QStringList{u"No installation had started: nothing was changed."_s};
    QTest::newRow("uninstall, unattended, stop phase")
        << unattended << u"stop-hangs"_s << false << setup << stopping
        << QStringList{removalStopped};
    // The window asks first: nothing has changed while it does.
    const QString notStarted = u"No removal had started: nothing was changed."_s;
    QTest::newRow("uninstall, window, asking first")
        << window << u"tree"_s << false << setup << u"Opening the wizard"_s
        << QStringList{notStarted};
    QTest::newRow("uninstall, unattended, the original of the temporary copy")
        << unattended << u"stop-hangs"_s << true << setup << stopping
        << QStringList{removalStopped};
    QTest::newRow("uninstall, unattended, the temporary copy")
        << unattended << u"stop-hangs"_s << true << copy << stopping
        << QStringList{removalStopped, u"The temporary copy ended with exit code 1602"_s};
    QTest::newRow("uninstall, window, the temporary copy asking first")
        << window << u"tree"_s << true << copy << u"Opening the wizard"_s
        << QStringList{notStarted, u"The temporary copy ended with exit code 1602"_s};
}

void TestSetupInterruption::interruptDuringEveryRunEndsWith1602() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, scenario);
    QFETCH(bool, fromInstallFolder);
    QFETCH(int, interrupted);
    QFETCH(QString, runningStep);
    QFETCH(QStringList, told);
    // The uninstall has something to remove.
    const QString installed =
        arguments.contains(u"--uninstall"_s) ? makeInstalled() : u"not installed"_s;
    QVERIFY(!installed.isEmpty());
    if (fromInstallFolder)
        m_program = installed;
    QProcess *setup = start(arguments, scenario);
    QVERIFY(setup->waitForStarted());
    setup->write(keyLine);
    setup->closeWriteChannel();
    // Under way: the step is logged and, for a command that hangs, the command runs.
    const auto underWay = [&] {
        const QStringList steps = logSteps();
        const bool logged = std::any_of(steps.begin(), steps.end(), [&](const QString &step) {
            return step.startsWith(runningStep);
        });
        return logged && (scenario != u"stop-hangs" ||
                          readText(m_temp->filePath(u"argv.txt"_s)).contains(u"Stop-Service"_s));
    };
    QTRY_VERIFY2_WITH_TIMEOUT(underWay(), qPrintable(logSteps().join(u'\n')), 30000);
    if (scenario == u"tree")
        QTRY_VERIFY_WITH_TIMEOUT(
            runningStep == u"Opening the wizard" || markedProcesses(m_marker).size() >= 3, 30000);

    const qint64 target = Interrupted(interrupted) == Interrupted::temporaryCopy
                              ? temporaryCopy()
                              : setup->processId();
    QVERIFY(target > 0);
    QCOMPARE(::kill(pid_t(target), SIGTERM), 0);
    QVERIFY(setup->waitForFinished(10000));
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), interruptedCode);
    QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(m_marker).isEmpty(), treeGoneMs);

    const QStringList steps = logSteps();
    QVERIFY(hasStepsInOrder(steps, QStringList{u"Setup was interrupted (SIGTERM)"_s} + told +
                                       QStringList{u"Exit code 1602"_s}));
    QCOMPARE(steps.last(), u"Exit code 1602"_s);
    const QStringList errors =
        QString::fromUtf8(setup->readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(hasStepsInOrder(errors, QStringList{u"Setup was interrupted (SIGTERM)"_s, told[0]}));
}

void TestSetupInterruption::unwritableStandardErrorStillInstalls_data() {
    QTest::addColumn<BrokenStandardError>("broken");
    QTest::newRow("closed") << BrokenStandardError::closed;
    QTest::newRow("a pipe nobody reads") << BrokenStandardError::readerGone;
}

void TestSetupInterruption::unwritableStandardErrorStillInstalls() {
    QFETCH(BrokenStandardError, broken);
    // Runs in the child before exec: only async-signal-safe calls.
    const auto spoil = [broken] {
        if (broken == BrokenStandardError::closed) {
            ::close(STDERR_FILENO);
            return;
        }
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            ::dup2(ends[1], STDERR_FILENO);
            ::close(ends[1]);
        }
    };
    QProcess *setup = start(silent, u"success"_s, spoil);
    QVERIFY(setup->waitForStarted());
    setup->write(keyLine);
    setup->closeWriteChannel();
    QVERIFY(setup->waitForFinished(60000));
    QCOMPARE(setup->exitStatus(), QProcess::NormalExit);
    QCOMPARE(setup->exitCode(), 0);
    const QStringList steps = logSteps();
    QVERIFY(hasStepsInOrder(
        steps, {u"Outcome: installed (install script exit code 0)"_s, u"Exit code 0"_s}));
    // The progress meant for standard error went nowhere, not into the log.
    for (const QString &step : steps)
        QVERIFY2(!step.startsWith(u"not a step: "_s), qPrintable(step));
}

QTEST_GUILESS_MAIN(TestSetupInterruption)
#include "tst_setup_interruption.moc"
