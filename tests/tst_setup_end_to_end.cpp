// The built program from the outside: its command line, the unattended install's exit codes, the
// setup log, and the hand-over from an unelevated wizard to its elevated copy, with stand-in net,
// taskkill and powershell.exe on PATH and a temporary folder as the working folder (where the
// install folder C:\OrvakProxy lands on this host).
#include "support/test_files.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;
using orvak::testing::readText;

namespace {

const QString program = QStringLiteral(ORVAK_SETUP_EXECUTABLE);
const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
const QString key = u"k3y-0123456789"_s;

// The texts of the log's lines written by the process `pid`.
QStringList stepsOf(const QString &log, qint64 pid) {
    QStringList steps;
    const QRegularExpression prefix(u"^[0-9-]+ [0-9:.]+ [+-][0-9:]+ \\[(\\d+)\\] (.*)$"_s);
    for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = prefix.match(line);
        if (match.hasMatch() && match.captured(1).toLongLong() == pid)
            steps.append(match.captured(2));
    }
    return steps;
}

bool containsStep(const QStringList &steps, const QString &part) {
    for (const QString &step : steps) {
        if (step.contains(part))
            return true;
    }
    qWarning().noquote() << "no step with" << part << "in\n" << steps.join(u'\n');
    return false;
}

} // namespace

class TestSetupEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void programOutcomes_data();
    void programOutcomes();
    void unelevatedWizardEndsWithTheElevatedCopysCode();
    void relaunchedCopyWithoutRightsNeverRelaunchesAgain();
    void declinedPromptOpensTheWizardIgnoringQtOptions();

private:
    QProcess *start(const QStringList &arguments, const QProcessEnvironment &environment);
    QProcessEnvironment environment(const QString &rights, const QString &scenario = u"success"_s,
                                    bool powerShellThere = true) const;
    // The one elevated copy that the stand-in PowerShell started.
    qint64 elevatedCopy() const;
    void endElevatedCopy(qint64 pid);

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QProcess> m_process;
};

void TestSetupEndToEnd::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
}

void TestSetupEndToEnd::cleanup() {
    // A failed check must not leave a wizard behind: its elevated copy first, then itself.
    if (qint64 pid = elevatedCopy(); pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    m_temp.reset();
}

QProcessEnvironment TestSetupEndToEnd::environment(const QString &rights, const QString &scenario,
                                                   bool powerShellThere) const {
    const QString bin = m_temp->filePath(u"bin"_s);
    QDir().mkpath(bin);
    for (const QString &name : {u"net"_s, u"taskkill"_s, u"powershell.exe"_s}) {
        if (name != u"powershell.exe" || powerShellThere)
            QFile::link(standIns + u'/' + name, bin + u'/' + name);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    environment.insert(u"ORVAK_TEST_ARGV"_s, m_temp->filePath(u"argv.txt"_s));
    environment.insert(u"ORVAK_TEST_RELAUNCHES"_s, m_temp->filePath(u"relaunches.txt"_s));
    environment.insert(u"ORVAK_TEST_RIGHTS"_s, rights);
    environment.insert(u"ORVAK_TEST_SCENARIO"_s, scenario);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.remove(u"ORVAK_TEST_ELEVATED"_s);
    environment.remove(u"ORVAK_TEST_RELAUNCH"_s);
    return environment;
}

QProcess *TestSetupEndToEnd::start(const QStringList &arguments,
                                   const QProcessEnvironment &environment) {
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(program);
    m_process->setArguments(arguments);
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(m_temp->path());
    m_process->start();
    return m_process.get();
}

qint64 TestSetupEndToEnd::elevatedCopy() const {
    if (!m_temp)
        return 0;
    const QStringList pids =
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
    return pids.isEmpty() ? 0 : pids.last().toLongLong();
}

void TestSetupEndToEnd::endElevatedCopy(qint64 pid) {
    QVERIFY(pid > 0);
    // Its window cannot be clicked from here; ending it by a signal gives a code of its own.
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
}

void TestSetupEndToEnd::programOutcomes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("standardInput");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<bool>("powerShellThere");
    QTest::addColumn<bool>("folderBlocked");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");     // on standard output
    QTest::addColumn<QStringList>("errors"); // on standard error
    QTest::addColumn<QStringList>("logged");

    const QStringList silent{
        u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
        u"-"_s,        u"--log"_s,        u"setup.log"_s};
    const QByteArray keyLine = key.toUtf8() + "\n";
    QTest::newRow("help") << QStringList{u"--help"_s} << QByteArray() << u"always"_s << u"success"_s
                          << true << false << 0 << u"--auth-key-file PATH"_s << QStringList{}
                          << QStringList{};
    QTest::newRow("version") << QStringList{u"--version"_s} << QByteArray() << u"always"_s
                             << u"success"_s << true << false << 0
                             << u"Orvak Proxy Setup " ORVAK_VERSION "\n"_s << QStringList{}
                             << QStringList{};
    QTest::newRow("installed, key from standard input")
        << silent << keyLine << u"always"_s << u"echo-key"_s << true << false << 0 << QString()
        << QStringList{u"Copying files\u2026"_s, u"The key is ********"_s,
                       u"Installation complete"_s}
        << QStringList{
               u"started (silent install); options: --silent --pbx-domain acme.orvak.cloud --auth-key-file - --log "_s,
               u"Auth key read from standard input"_s,
               u"Administrator rights: present"_s,
               u"Stop-Service ended with exit code 0"_s,
               u"taskkill ended with exit code 128"_s,
               u"Staged C:\\OrvakProxy\\sipproxy.exe"_s,
               u"Staged C:\\OrvakProxy\\install-offline.ps1"_s,
               u"-AuthKey ********"_s,
               u"Script: [INFO] The key is ********"_s,
               u"Outcome: installed (install script exit code 0)"_s,
               u"Exit code 0"_s};
    QTest::newRow("script fails") << silent << keyLine << u"always"_s << u"fail"_s << true << false
                                  << 1 << QString() << QStringList{u"Port 5060 is in use"_s}
                                  << QStringList{u"Script: [FAIL] Port 5060 is in use"_s,
                                                 u"Exit code 1"_s};
    QTest::newRow("key only on the command line")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key"_s,
                       key,           u"--log"_s,        u"setup.log"_s}
        << QByteArray() << u"always"_s << u"success"_s << true << false << 2 << QString()
        << QStringList{u"--auth-key-file"_s} << QStringList{u"--auth-key-file"_s, u"Exit code 2"_s};
    QTest::newRow("invalid domain")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"a..example"_s, u"--auth-key-file"_s,
                       u"-"_s,        u"--log"_s,        u"setup.log"_s}
        << keyLine << u"always"_s << u"success"_s << true << false << 2 << QString()
        << QStringList{u"Enter a valid domain, e.g. "_s}
        << QStringList{u"Enter a valid domain, e.g. "_s, u"Exit code 2"_s};
    QTest::newRow("not elevated") << silent << keyLine << u"never"_s << u"success"_s << true
                                  << false << 3 << QString()
                                  << QStringList{u"administrator rights"_s}
                                  << QStringList{u"Administrator rights: missing"_s,
                                                 u"Exit code 3"_s};
    QTest::newRow("files cannot be staged")
        << silent << keyLine << u"always"_s << u"success"_s << true << true << 4 << QString()
        << QStringList{u"Could not copy installation files: "_s}
        << QStringList{u"Outcome: failed \u2014 Could not copy installation files: "_s,
                       u"Exit code 4"_s};
    QTest::newRow("PowerShell cannot be started")
        << silent << keyLine << u"always"_s << u"success"_s << false << false << 5 << QString()
        << QStringList{u"Could not start PowerShell."_s}
        << QStringList{u"PowerShell could not be started: "_s, u"Exit code 5"_s};
}

void TestSetupEndToEnd::programOutcomes() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, standardInput);
    QFETCH(QString, rights);
    QFETCH(QString, scenario);
    QFETCH(bool, powerShellThere);
    QFETCH(bool, folderBlocked);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, errors);
    QFETCH(QStringList, logged);
    if (folderBlocked) {
        QDir().mkpath(m_temp->filePath(u"C:"_s));
        QFile blocker(m_temp->filePath(u"C:/OrvakProxy"_s));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }

    QProcess *process = start(arguments, environment(rights, scenario, powerShellThere));
    QVERIFY(process->waitForStarted());
    process->write(standardInput);
    process->closeWriteChannel();
    QVERIFY(process->waitForFinished(60000));
    const QString stdoutText = QString::fromUtf8(process->readAllStandardOutput());
    const QString stderrText = QString::fromUtf8(process->readAllStandardError());

    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY2(process->exitCode() == exitCode, qPrintable(stderrText));
    if (!output.isNull())
        QVERIFY2(stdoutText.contains(output), qPrintable(stdoutText));
    for (const QString &error : errors)
        QVERIFY2(stderrText.contains(error),
                 qPrintable(u"missing "_s + error + u": "_s + stderrText));
    const QString log = readText(m_temp->filePath(u"setup.log"_s));
    for (const QString &step : logged)
        QVERIFY(containsStep(log.split(u'\n'), step));

    // The key is on no command line but the script's -AuthKey, and in no output and no log.
    QVERIFY(!stdoutText.contains(key));
    QVERIFY(!stderrText.contains(key));
    QVERIFY(!log.contains(key));
    for (const QString &call : readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n')) {
        if (call.contains(key))
            QVERIFY2(
                call.startsWith(u"powershell.exe -NoProfile -ExecutionPolicy Bypass -File "_s) &&
                    call.endsWith(u" -AuthKey "_s + key),
                qPrintable(call));
    }
}

void TestSetupEndToEnd::unelevatedWizardEndsWithTheElevatedCopysCode() {
    const QString log = m_temp->filePath(u"my logs/setup.log"_s);
    QVERIFY(QDir().mkpath(m_temp->filePath(u"my logs"_s)));
    QProcess *first = start({u"--log"_s, u"my logs/setup.log"_s}, environment(u"elevated"_s));
    QVERIFY(first->waitForStarted());
    const qint64 firstPid = first->processId();

    // The elevated copy appends to the same log, given on with the path quoted.
    QTRY_VERIFY_WITH_TIMEOUT(elevatedCopy() > 0, 30000);
    const qint64 copy = elevatedCopy();
    QTRY_VERIFY_WITH_TIMEOUT(stepsOf(readText(log), copy).contains(u"Opening the wizard"_s), 30000);
    QCOMPARE(first->state(), QProcess::Running); // it waits for its copy
    endElevatedCopy(copy);
    QVERIFY(first->waitForFinished(30000));

    // Ended by a signal, the copy ends with 128 + 15; the first passes that on, not 0.
    QCOMPARE(first->exitCode(), 143);
    const QString text = readText(log);
    const QStringList firstSteps = stepsOf(text, firstPid);
    QVERIFY(containsStep(firstSteps, u"started (wizard); options: --log "_s));
    QVERIFY(containsStep(firstSteps, u"Administrator rights: missing"_s));
    QVERIFY(containsStep(firstSteps, u"Relaunching elevated through the elevation prompt: "_s));
    QVERIFY(containsStep(firstSteps, u"--elevated-relaunch --log \""_s + log + u'"'));
    QVERIFY(containsStep(firstSteps, u"The elevated copy ended with exit code 143"_s));
    QCOMPARE(firstSteps.last(), u"Exit code 143"_s);
    QVERIFY(!firstSteps.contains(u"Opening the wizard"_s));
    const QStringList copySteps = stepsOf(text, copy);
    QVERIFY(containsStep(copySteps, u"started (wizard, elevated relaunch)"_s));
    QVERIFY(containsStep(copySteps, u"Administrator rights: present"_s));
    QCOMPARE(
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts).size(), 1);
}

void TestSetupEndToEnd::relaunchedCopyWithoutRightsNeverRelaunchesAgain() {
    // net always fails, as it does when the Server service is stopped.
    QProcess *first = start({u"--log"_s, u"setup.log"_s}, environment(u"never"_s));
    QVERIFY(first->waitForStarted());
    const QString log = m_temp->filePath(u"setup.log"_s);
    QTRY_VERIFY_WITH_TIMEOUT(elevatedCopy() > 0, 30000);
    const qint64 copy = elevatedCopy();
    QTRY_VERIFY_WITH_TIMEOUT(stepsOf(readText(log), copy).contains(u"Opening the wizard"_s), 30000);
    // Time enough for a further relaunch, were there one.
    QTest::qWait(500);
    const QStringList copySteps = stepsOf(readText(log), copy);
    QVERIFY(containsStep(copySteps, u"Administrator rights: missing"_s));
    QVERIFY(containsStep(copySteps, u"Already relaunched once"_s));
    for (const QString &step : copySteps)
        QVERIFY2(!step.startsWith(u"Relaunching"_s), qPrintable(step));
    QCOMPARE(
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts).size(), 1);
    endElevatedCopy(copy);
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitCode(), 143);
}

void TestSetupEndToEnd::declinedPromptOpensTheWizardIgnoringQtOptions() {
    QProcessEnvironment declining = environment(u"never"_s);
    declining.insert(u"ORVAK_TEST_RELAUNCH"_s, u"decline"_s);
    // Were Qt given these, it would fail to find the platform and end before any window.
    QProcess *first = start(
        {u"-platform"_s, u"no-such-platform"_s, u"-reverse"_s, u"/S"_s, u"--log"_s, u"setup.log"_s},
        declining);
    QVERIFY(first->waitForStarted());
    const QString log = m_temp->filePath(u"setup.log"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
        stepsOf(readText(log), first->processId()).contains(u"Opening the wizard"_s), 30000);
    const QStringList steps = stepsOf(readText(log), first->processId());
    QVERIFY(containsStep(steps, u"The elevated start was declined or failed"_s));
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(elevatedCopy(), 0);
    first->terminate();
    QVERIFY(first->waitForFinished(30000));
}

QTEST_GUILESS_MAIN(TestSetupEndToEnd)
#include "tst_setup_end_to_end.moc"
