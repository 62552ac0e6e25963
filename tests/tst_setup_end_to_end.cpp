// The built program from the outside: its command line, the unattended install's exit codes, the
// setup log, and the hand-over from an unelevated wizard to its elevated copy, with stand-in net,
// taskkill and powershell.exe on PATH and a temporary folder as the working folder (where the
// install folder C:\OrvakProxy lands on this host).
#include "startup/setup_lock.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using orvak::testing::readFile;
using orvak::testing::readText;
using orvak::testing::ScopedFileSizeLimit;
using orvak::testing::writeFile;

namespace {

// Set by the build as a quoted string literal; QStringLiteral puts a u prefix in front of it, so a
// macro without its quotes would not compile. start() uses it unless a test names another
// executable, such as the installed copy of Setup.
const QString program = QStringLiteral(ORVAK_SETUP_EXECUTABLE);
// The two adjacent literals are joined at compile time. environment() links single programs from
// this folder into the test's own bin folder, so a test can leave one of them out.
const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
// The tests search for exactly this text in output, logs and calls, so it must stay distinct from
// everything Setup prints legitimately. It also serves as a file name and as a stray argument,
// which show that a misplaced key is not echoed either.
const QString key = u"k3y-0123456789"_s;

// What stands at a path given for the key file or the log before Setup starts.
enum class Prepared { nothing, keyFile, symbolicLink, danglingLink, fifo, folder, hardLink };

// Gives a byte order mark and then the string's 16-bit units as they lie in memory, so the result
// is little-endian only on a little-endian host. The size is passed because ASCII text has a zero
// byte in each unit, which would end a C string: the 14 characters of the key become 2 + 28 = 30
// bytes.
QByteArray utf16LittleEndian(const QString &text) {
    return QByteArray("\xFF\xFE") +
           QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
}

// The texts of the log's lines written by the process `pid`.
QStringList stepsOf(const QString &log, qint64 pid) {
    // Several processes may append to one log, so the steps are told apart by process id and keep
    // their order in the file.
    QStringList steps;
    // Capture 1 is the process id and capture 2 the text: a line ending in "[4242] Exit code 0"
    // gives "4242" and "Exit code 0". A line without the full date, time, offset and id is
    // skipped, so a half-written line does no harm while a test polls the log.
    const QRegularExpression prefix(u"^[0-9-]+ [0-9:.]+ [+-][0-9:]+ \\[(\\d+)\\] (.*)$"_s);
    for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = prefix.match(line);
        if (match.hasMatch() && match.captured(1).toLongLong() == pid)
            steps.append(match.captured(2));
    }
    return steps;
}

// Matches a part of a step, whereas QStringList::contains, also used by the tests, wants the whole
// step. On a miss it prints all steps, so a failed QVERIFY shows what was logged; inside a QTRY_
// macro that happens at each unsuccessful poll.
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
    void refusesUnsafeKeyAndLogSources_data();
    void refusesUnsafeKeyAndLogSources();
    void readsStandardInputOnlyUpToTheKeysLineEnd_data();
    void readsStandardInputOnlyUpToTheKeysLineEnd();
    void logThatCannotBeWritten_data();
    void logThatCannotBeWritten();
    void everyRunHasTheSameLogPolicy_data();
    void everyRunHasTheSameLogPolicy();
    void unelevatedWizardEndsWithTheElevatedCopysCode();
    void relaunchedCopyWithoutRightsNeverRelaunchesAgain();
    void declinedPromptOpensTheWizardIgnoringQtOptions();
    void unattendedCommandLineIsStrict_data();
    void unattendedCommandLineIsStrict();
    void pastedKeyIsNeverEchoed_data();
    void pastedKeyIsNeverEchoed();
    void wizardWithoutADisplayEndsAtOnce_data();
    void wizardWithoutADisplayEndsAtOnce();
    void secondSilentRunEndsWith1618_data();
    void secondSilentRunEndsWith1618();
    void secondWizardTellsTheUserAndTouchesNothing();
    void lockOfAKilledSetupDoesNotBlock();
    void squattedLockPathIsReportedAndTheRunGoesOn_data();
    void squattedLockPathIsReportedAndTheRunGoesOn();
    void upgradeKeepsTheInstalledSettings_data();
    void upgradeKeepsTheInstalledSettings();
    void failedUpgradePutsThePreviousVersionBack_data();
    void failedUpgradePutsThePreviousVersionBack();
    void installIsRecordedLastAndUninstalledWithTheEntryLast();
    void failedInstallWritesNoEntryAndKeepsAnOlderOne();
    void uninstallFromTheInstalledCopyRunsFromATemporaryCopy();
    void uninstallThatMayNotRunChangesNothing_data();
    void uninstallThatMayNotRunChangesNothing();
    void runsWithoutALogLogToTheLogFolderAndStatusTellsTheirEnd();
    void msiOwnedEntryLeavesOnlyTheMsisRecord();

private:
    // Runs the program to its end with `input` on standard input; gives its exit code.
    int run(const QStringList &arguments, const QByteArray &input = {},
            const QString &scenario = u"success"_s, const QString &executable = QString());
    // The absolute path of the ini file in which the Apps & features entry lands on this host; its
    // folders follow the registry key. It needs the folder that init made.
    QString entryFile() const;

    // The returned pointer is owned by m_process and is valid until the next start() or cleanup().
    // It does not wait: the caller checks waitForStarted itself.
    QProcess *start(const QStringList &arguments, const QProcessEnvironment &environment,
                    const QString &executable = program);
    // Although const, it creates the bin and tmp folders on disk. The tests use three rights:
    // "always" has them from the start, "never" lacks them even in the relaunched copy, and
    // "elevated" lacks them in the first process and has them in the copy.
    QProcessEnvironment environment(const QString &rights, const QString &scenario = u"success"_s,
                                    bool powerShellThere = true) const;
    // The one elevated copy that the stand-in PowerShell started.
    qint64 elevatedCopy() const;
    // Its checks return from this function only; the calling test goes on and notices a failure
    // through its own later checks.
    void endElevatedCopy(qint64 pid);
    // Runs the program to its end with `standardInput`; its exit code, standard error and log.
    struct Finished {
        // Stays -1 when the program did not start, ran too long or crashed. A real exit code here
        // lies between 0 and 255, so -1 matches no expected one and the test fails.
        int exitCode = -1;
        QString output;
        QString errors;
        QString log;
    };
    // Reads the log from setup.log, so the arguments must name that file if the test wants to look
    // at `log`.
    Finished runToEnd(const QStringList &arguments, const QProcessEnvironment &environment,
                      const QByteArray &standardInput = {});
    // Every call of a stand-in program, one per line.
    QStringList standInCalls() const;
    // Starts m_holder: a wizard with rights that holds the setup lock, its window open.
    void startLockHoldingWizard();

    bool writeFileHere(const QString &relativePath, const QByteArray &bytes) const;
    // The install folder, the service and the Apps & features entry, as an install leaves them.
    bool makeInstalled() const;

    // Must outlive the processes: it is their working folder, and elevatedCopy() reads the id of
    // the copy to be ended from it.
    std::unique_ptr<QTemporaryDir> m_temp;
    // The process started last by start(), which replaces the one before. A test that needs two
    // processes at a time keeps the other in m_holder.
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QProcess> m_holder;
    // Set by run() alone, and only when the program ended in time; after -1 or -2 it still holds
    // the text of the run before.
    QString m_lastErrors; // standard error of the last run
};

bool TestSetupEndToEnd::writeFileHere(const QString &relativePath, const QByteArray &bytes) const {
    QFile file(m_temp->filePath(relativePath));
    // Comparing the count also catches a short write. Empty content passes as 0 == 0, which is how
    // a test creates an empty marker file.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool TestSetupEndToEnd::makeInstalled() const {
    return QDir().mkpath(m_temp->filePath(u"C:/OrvakProxy"_s)) &&
           writeFileHere(u"C:/OrvakProxy/orvak-proxy.conf"_s, "auth_key=x\n") &&
           writeFileHere(u"OrvakProxy.service"_s, "") &&
           QDir().mkpath(QFileInfo(entryFile()).absolutePath()) &&
           writeFileHere(entryFile().mid(m_temp->path().size() + 1), "[OrvakProxy]\n");
}

void TestSetupEndToEnd::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
}

// elevatedCopy() gives 0 when no copy was started, and kill() with 0 would signal the test's own
// process group; hence the check for a positive id. The copy is not a child of this test, so
// QProcess cannot end it.
void TestSetupEndToEnd::cleanup() {
    // A failed check must not leave a wizard behind: its elevated copy first, then itself.
    if (qint64 pid = elevatedCopy(); pid > 0)
        ::kill(pid_t(pid), SIGKILL);
    // Waiting after kill() lets the child be collected before its QProcess is destroyed and before
    // the folder it works in is removed.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    if (m_holder && m_holder->state() != QProcess::NotRunning) {
        m_holder->kill();
        m_holder->waitForFinished(10000);
    }
    m_holder.reset();
    // Last, since the steps above still need the folder: for the relaunch record and as the
    // working folder of the processes.
    m_temp.reset();
}

QProcessEnvironment TestSetupEndToEnd::environment(const QString &rights, const QString &scenario,
                                                   bool powerShellThere) const {
    // A second call within one test finds the folder and the links already there; link() then
    // fails, its result is not looked at, and the first links stay. Leaving PowerShell out
    // therefore works only if no earlier call in the same test linked it.
    const QString bin = m_temp->filePath(u"bin"_s);
    QDir().mkpath(bin);
    // Without its link, powershell.exe is found nowhere on the PATH set below, which is how a test
    // makes its start fail.
    for (const QString &name : {u"net"_s, u"taskkill"_s, u"powershell.exe"_s, u"sc.exe"_s}) {
        if (name != u"powershell.exe" || powerShellThere)
            QFile::link(standIns + u'/' + name, bin + u'/' + name);
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces the inherited PATH. The bin folder comes first, so its net is found before a real
    // program of that name in /usr/bin, while ordinary system tools can still be found.
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    // One line for each call of a linked program; standInCalls() and the checks for the key read
    // it. No such file means that no such program ran.
    environment.insert(u"ORVAK_TEST_ARGV"_s, m_temp->filePath(u"argv.txt"_s));
    // One process id for each elevated start. elevatedCopy() takes the last one, and the tests
    // count the lines to prove that there was a single relaunch.
    environment.insert(u"ORVAK_TEST_RELAUNCHES"_s, m_temp->filePath(u"relaunches.txt"_s));
    environment.insert(u"ORVAK_TEST_RIGHTS"_s, rights);
    environment.insert(u"ORVAK_TEST_SCENARIO"_s, scenario);
    // Windows open without a display, so the wizard can run on a build machine. The test for a
    // missing display removes this again.
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // The lock lies in the test's own folder, so runs side by side do not block each other. The
    // lock tests create their SetupLock on the same path, which is what makes it the same lock.
    environment.insert(u"ORVAK_LOCK_DIR"_s, m_temp->path());
    // The uninstall's temporary copy stays inside the test's folder.
    QDir().mkpath(m_temp->filePath(u"tmp"_s));
    environment.insert(u"TMPDIR"_s, m_temp->filePath(u"tmp"_s));
    // Values left over in the shell that runs the tests must not steer Setup. A test that wants
    // ORVAK_TEST_RELAUNCH sets it after this call.
    environment.remove(u"ORVAK_TEST_ELEVATED"_s);
    environment.remove(u"ORVAK_TEST_RELAUNCH"_s);
    return environment;
}

// Assigning m_process destroys the earlier QProcess, and with it the pointer returned before.
// Output not yet read from that process is lost.
QProcess *TestSetupEndToEnd::start(const QStringList &arguments,
                                   const QProcessEnvironment &environment,
                                   const QString &executable) {
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(executable);
    m_process->setArguments(arguments);
    m_process->setProcessEnvironment(environment);
    // Relative names given to Setup, such as setup.log, and the "C:" folder are resolved here, so
    // the tests find them again through m_temp->filePath().
    m_process->setWorkingDirectory(m_temp->path());
    m_process->start();
    return m_process.get();
}

// Meant for polling: it gives 0 until a process id has been recorded, and also when the last line
// is not a number.
qint64 TestSetupEndToEnd::elevatedCopy() const {
    if (!m_temp)
        return 0;
    const QStringList pids =
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
    return pids.isEmpty() ? 0 : pids.last().toLongLong();
}

// SIGTERM rather than SIGKILL, because Setup handles it: the copy logs the interruption and ends
// with a code that the waiting first process can pass on. The check for a positive id keeps kill()
// from signalling a whole process group.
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
    for (const QString &step : logged) {
        QVERIFY(containsStep(log.split(u'\n'), step));
        // Each step, the failure's included, is written once.
        QVERIFY2(log.split(u'\n').filter(step).size() == 1, qPrintable(step + u":\n"_s + log));
    }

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

// Each row pairs a key source with a log path and says what stands at each beforehand. Most rows
// spoil one of the two and leave the other in order, so the message can be traced to a single
// cause.
void TestSetupEndToEnd::refusesUnsafeKeyAndLogSources_data() {
    QTest::addColumn<QString>("keyPath");
    QTest::addColumn<Prepared>("keyPrepared");
    QTest::addColumn<QString>("logPath");
    QTest::addColumn<Prepared>("logPrepared");
    QTest::addColumn<QByteArray>("standardInput"); // null: left open and never written
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // on standard error, and in the log when it is written

    const QString notAFile = u"it is not a regular file"_s;
    const QString link = u"it is a symbolic link, which Setup does not follow"_s;
    const QString hardLink = u"the file has another name (a hard link)"_s;
    // Empty but not null, and the test tells these apart: this closes standard input at once,
    // while a default QByteArray() leaves it open.
    const QByteArray none = "";
    QTest::newRow("log is a symbolic link")
        << u"office.key"_s << Prepared::keyFile << u"setup.log"_s << Prepared::symbolicLink << none
        << 2 << link;
    QTest::newRow("log is a link to nothing yet")
        << u"office.key"_s << Prepared::keyFile << u"setup.log"_s << Prepared::danglingLink << none
        << 2 << link;
    QTest::newRow("log is a FIFO") << u"office.key"_s << Prepared::keyFile << u"setup.log"_s
                                   << Prepared::fifo << none << 2 << notAFile;
    // Writes to this device fail as on a full disk, but the message expected is the one about the
    // file type: the path is refused for what it is, not after a failed write.
    QTest::newRow("log is a full device") << u"office.key"_s << Prepared::keyFile << u"/dev/full"_s
                                          << Prepared::nothing << none << 2 << notAFile;
    QTest::newRow("log is the null device")
        << u"office.key"_s << Prepared::keyFile << u"/dev/null"_s << Prepared::nothing << none << 2
        << notAFile;
    QTest::newRow("log is a folder") << u"office.key"_s << Prepared::keyFile << u"setup.log"_s
                                     << Prepared::folder << none << 2 << notAFile;
    QTest::newRow("log has a second name") << u"office.key"_s << Prepared::keyFile << u"setup.log"_s
                                           << Prepared::hardLink << none << 2 << hardLink;
    QTest::newRow("key file is a symbolic link")
        << u"office.key"_s << Prepared::symbolicLink << u"setup.log"_s << Prepared::nothing << none
        << 2 << link;
    // Opening a FIFO for reading normally blocks until somebody opens it for writing. The row
    // would run into the time limit if Setup opened it that way before looking at its type.
    QTest::newRow("key file is a FIFO nobody writes")
        << u"office.key"_s << Prepared::fifo << u"setup.log"_s << Prepared::nothing << none << 2
        << notAFile;
    QTest::newRow("key file is a device") << u"/dev/zero"_s << Prepared::nothing << u"setup.log"_s
                                          << Prepared::nothing << none << 2 << notAFile;
    QTest::newRow("key file is a folder") << u"office.key"_s << Prepared::folder << u"setup.log"_s
                                          << Prepared::nothing << none << 2 << notAFile;
    QTest::newRow("key file has a second name")
        << u"office.key"_s << Prepared::hardLink << u"setup.log"_s << Prepared::nothing << none << 2
        << hardLink;
    // The key pasted where its file's name belongs is not echoed (checked for every row).
    QTest::newRow("key file missing, its name never shown")
        << key << Prepared::nothing << u"setup.log"_s << Prepared::nothing << none << 2
        << u"The file given with --auth-key-file does not exist."_s;
    // The key file is written first and the same path is given as the log. Setup must notice this
    // and refuse; the message is expected on standard error and in that very file.
    QTest::newRow("key file is the log")
        << u"setup.log"_s << Prepared::keyFile << u"setup.log"_s << Prepared::nothing << none << 2
        << u"is the setup log: give --auth-key-file and --log "
           u"two different files."_s;
    // The null input keeps the channel open without a byte. The 400 ms in the message are the
    // limit that the test sets through ORVAK_KEY_INPUT_LIMIT_MS, so the two must be changed
    // together.
    QTest::newRow("standard input left open")
        << u"-"_s << Prepared::nothing << u"setup.log"_s << Prepared::nothing << QByteArray() << 2
        << u"No auth key arrived on standard input within "
           u"400 ms."_s;
    // The end of input completes the key when no line end arrives.
    QTest::newRow("UTF-16 key on standard input, no line end")
        << u"-"_s << Prepared::nothing << u"setup.log"_s << Prepared::nothing
        << utf16LittleEndian(key) << 0 << u"Installation complete"_s;
    // The key ends before the carriage return: neither that nor the text after the line end may
    // reach the script, which the comparison of the call's end proves.
    QTest::newRow("UTF-16 key on standard input, more lines after it")
        << u"-"_s << Prepared::nothing << u"setup.log"_s << Prepared::nothing
        << utf16LittleEndian(key + u"\r\nrest"_s) << 0 << u"Installation complete"_s;
}

void TestSetupEndToEnd::refusesUnsafeKeyAndLogSources() {
    QFETCH(QString, keyPath);
    QFETCH(Prepared, keyPrepared);
    QFETCH(QString, logPath);
    QFETCH(Prepared, logPrepared);
    QFETCH(QByteArray, standardInput);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    const QByteArray keyLine = key.toUtf8() + "\n";
    // Setup resolves a relative name against its working folder, which is the temporary folder, so
    // both sides mean the same file. Device paths are absolute and stay as they are.
    const auto pathOf = [this](const QString &name) {
        return QDir::isAbsolutePath(name) ? name : m_temp->filePath(name);
    };
    // Puts the wanted kind of object at the path and reports whether that worked. Links of all
    // kinds point at the one file "elsewhere", so a row may use a link for the key or for the log,
    // but not for both.
    const auto prepare = [&](const QString &name, Prepared what) {
        const QString path = pathOf(name);
        const QString target = m_temp->filePath(u"elsewhere"_s);
        switch (what) {
        case Prepared::nothing:
            return true;
        case Prepared::keyFile:
            return writeFile(path, keyLine);
        case Prepared::symbolicLink:
            return writeFile(target, keyLine) && QFile::link(target, path);
        case Prepared::danglingLink:
            // The target is not created. If Setup followed the link, its log lines would appear in
            // "elsewhere", which the comparison after the run would show.
            return QFile::link(target, path);
        case Prepared::fifo:
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        case Prepared::folder:
            return QDir().mkpath(path);
        case Prepared::hardLink:
            // The system's link() is needed here because QFile::link makes symbolic links on Unix.
            // Both names then belong to one file with a link count of 2.
            return writeFile(target, keyLine) && ::link(QFile::encodeName(target).constData(),
                                                        QFile::encodeName(path).constData()) == 0;
        }
        return false;
    };
    // The key comes before the log. Where both are the same path, the log is prepared as
    // `nothing`, so the key line written here stays in place.
    QVERIFY(prepare(keyPath, keyPrepared));
    QVERIFY(prepare(logPath, logPrepared));
    // Taken after the preparation and before the start, so a later difference can only come from
    // the run.
    const QByteArray targetBefore = readFile(m_temp->filePath(u"elsewhere"_s));

    QProcessEnvironment environment = this->environment(u"always"_s);
    environment.insert(u"ORVAK_KEY_INPUT_LIMIT_MS"_s, u"400"_s);
    QProcess *process = start({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                               u"--auth-key-file"_s, keyPath, u"--log"_s, logPath},
                              environment);
    QVERIFY(process->waitForStarted());
    // Null input skips the closing as well as the writing; Setup then faces an open channel on
    // which nothing arrives.
    if (!standardInput.isNull()) {
        process->write(standardInput);
        process->closeWriteChannel();
    }
    // Nothing waits without a limit: Setup ends by itself while standard input stays open.
    QVERIFY(process->waitForFinished(60000));
    const QString errors = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QVERIFY2(process->exitCode() == exitCode, qPrintable(errors));
    QVERIFY2(errors.contains(message), qPrintable(errors));

    // What Setup wrote to its log, after what the file held before; a refused log is not read
    // here either (a FIFO would block), its link target and other name are compared below.
    const bool logAccepted = logPrepared == Prepared::nothing && !QDir::isAbsolutePath(logPath);
    // Where the log is also the key file, the file begins with the line that the test wrote: 14
    // characters and a line end. Skipping these 15 bytes leaves what Setup added; otherwise the
    // search for the key below would find the test's own text.
    const QString log =
        logAccepted ? QString::fromUtf8(
                          readFile(pathOf(logPath)).mid(keyPath == logPath ? keyLine.size() : 0))
                    : QString();
    if (logAccepted && exitCode != 0)
        QVERIFY2(log.contains(message), qPrintable(log));
    QVERIFY(!errors.contains(key));
    QVERIFY(!log.contains(key));
    // A link's target and another name of the file are left as they were.
    QCOMPARE(readFile(m_temp->filePath(u"elsewhere"_s)), targetBefore);
    if (exitCode != 0) {
        // Refused before anything was changed: no command ran, no folder was made.
        QVERIFY(!QFile::exists(m_temp->filePath(u"argv.txt"_s)));
        QVERIFY(!QFile::exists(m_temp->filePath(u"C:/OrvakProxy"_s)));
    } else {
        const QStringList calls = readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n');
        // Only the end of the call is compared, so the key must have arrived complete and with
        // nothing after it, whatever encoding it came in.
        QVERIFY(std::any_of(calls.cbegin(), calls.cend(), [](const QString &call) {
            return call.endsWith(u" -AuthKey "_s + key);
        }));
    }
}

// The first part ends with the key's line end and the rest must stay unread, byte for byte.
void TestSetupEndToEnd::readsStandardInputOnlyUpToTheKeysLineEnd_data() {
    QTest::addColumn<QByteArray>("keyPart");
    QTest::addColumn<QByteArray>("rest");
    QTest::newRow("UTF-8") << key.toUtf8() + "\r\n" << QByteArray("next line\n");
    // The line end is two bytes here, 0A 00. Stopping after 0A would leave a zero byte at the
    // front of the rest; reading one unit more would swallow the second line end. The length 4 is
    // given because the zero bytes would otherwise cut the array short.
    QTest::newRow("UTF-16 little-endian")
        << utf16LittleEndian(key + u"\n"_s)
        << QByteArray("\x0A\x00n\x00", 4); // a line end's bytes again, then "n"
}

void TestSetupEndToEnd::readsStandardInputOnlyUpToTheKeysLineEnd() {
    QFETCH(QByteArray, keyPart);
    QFETCH(QByteArray, rest);
    // Standard input is a file shared with a cat that runs after Setup: what Setup left unread
    // is what cat gets.
    const QString input = m_temp->filePath(u"input"_s);
    // The shell writes this name relative to its working folder, which is the temporary folder.
    const QString left = m_temp->filePath(u"left"_s);
    QVERIFY(writeFile(input, keyPart + rest));
    m_process = std::make_unique<QProcess>();
    m_process->setProgram(u"/bin/sh"_s);
    // The first argument after the script becomes $0 and the others "$@", so Setup is called
    // without any quoting of its path. The exit code is saved at once because cat would replace
    // $?, and the shell then ends with Setup's code.
    m_process->setArguments({u"-c"_s, u"\"$0\" \"$@\"; code=$?; cat > left; exit $code"_s, program,
                             u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                             u"--auth-key-file"_s, u"-"_s});
    m_process->setProcessEnvironment(environment(u"always"_s));
    m_process->setWorkingDirectory(m_temp->path());
    // Must be set before start(). Setup and cat inherit the same open file with one shared
    // position, so each byte that Setup reads, even one read ahead and not used, is missing from
    // what cat copies.
    m_process->setStandardInputFile(input);
    m_process->start();
    QVERIFY(m_process->waitForFinished(60000));
    QVERIFY2(m_process->exitCode() == 0, m_process->readAllStandardError().constData());
    QCOMPARE(readFile(left), rest);
}

// The first line decides: a log that cannot take it is refused before the install, while one that
// fills up later costs a warning only. The 400 bytes must hold that first line but not the whole
// log, so much longer or shorter log lines would call for another number.
void TestSetupEndToEnd::logThatCannotBeWritten_data() {
    QTest::addColumn<qint64>("roomLeft"); // bytes the log may still grow by, as on a full disk
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("no room for the first line")
        << qint64(0) << 2 << u"Cannot write the setup log "_s;
    QTest::newRow("no room after the first line")
        << qint64(400) << 0 << u"Warning: the setup log "_s;
}

void TestSetupEndToEnd::logThatCannotBeWritten() {
    QFETCH(qint64, roomLeft);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // More than any file the install writes: the payload, and the copy of Setup it leaves in the
    // install folder for the uninstall.
    const qint64 limit = std::max<qint64>(1024 * 1024, QFileInfo(program).size() + 1024 * 1024);
    const QString log = m_temp->filePath(u"setup.log"_s);
    // The limit applies to the size of a file and not to the space in the folder, so filling the
    // log to just below it lets the log fail while other, smaller files can still be written.
    QVERIFY(writeFile(log, QByteArray(limit - roomLeft, '.')));

    QProcess *process = nullptr;
    {
        // Setup inherits the limit, and the ignored SIGXFSZ: writes past it fail with EFBIG.
        ScopedFileSizeLimit full(limit);
        // Without the limit the log would never run full, and the test would fail for a reason
        // that has nothing to do with Setup.
        QVERIFY(full.isSet());
        process = start({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                         u"--auth-key-file"_s, u"-"_s, u"--log"_s, u"setup.log"_s},
                        environment(u"always"_s));
        // Inside the block, so that the limit is still in force until the program is known to have
        // started. Limits and ignored signals are kept across fork and exec.
        QVERIFY(process->waitForStarted());
    }
    process->write(key.toUtf8() + "\n");
    process->closeWriteChannel();
    QVERIFY(process->waitForFinished(60000));
    const QString errors = QString::fromUtf8(process->readAllStandardError());
    // The exit code is that of the install in the second row: 0 although the log is incomplete.
    QVERIFY2(process->exitCode() == exitCode, qPrintable(errors));
    // One word about it, and the install's own outcome.
    QCOMPARE(errors.count(error), 1);
    if (exitCode == 0) {
        QVERIFY2(errors.contains(u"Installation complete"_s), qPrintable(errors));
    } else {
        // Refused before anything was changed.
        QVERIFY(!QFile::exists(m_temp->filePath(u"argv.txt"_s)));
        QVERIFY(!QFile::exists(m_temp->filePath(u"C:/OrvakProxy"_s)));
    }
    // The log may fill up to the limit but not pass it.
    QVERIFY(QFileInfo(log).size() <= limit);
}

// How the setup log is spoilt before the run starts.
enum class SpoiltLog { folder, noRoom };

void TestSetupEndToEnd::everyRunHasTheSameLogPolicy_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("unattended");
    QTest::addColumn<bool>("uninstall");
    QTest::addColumn<int>("log"); // SpoiltLog
    const QStringList install{u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                              u"--auth-key-file"_s, u"-"_s};
    const QStringList uninstall{u"--uninstall"_s, u"--silent"_s};
    const int folder = int(SpoiltLog::folder);
    const int noRoom = int(SpoiltLog::noRoom);
    QTest::newRow("install, unattended, a folder") << install << true << false << folder;
    QTest::newRow("install, unattended, no room") << install << true << false << noRoom;
    QTest::newRow("uninstall, unattended, a folder") << uninstall << true << true << folder;
    QTest::newRow("uninstall, unattended, no room") << uninstall << true << true << noRoom;
    QTest::newRow("install, window, a folder") << QStringList() << false << false << folder;
    QTest::newRow("uninstall, window, a folder")
        << QStringList{u"--uninstall"_s} << false << true << folder;
}

void TestSetupEndToEnd::everyRunHasTheSameLogPolicy() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, unattended);
    QFETCH(bool, uninstall);
    QFETCH(int, log);
    QVERIFY(makeInstalled());
    const QString logPath = m_temp->filePath(u"setup.log"_s);
    // More than the install writes; the log is full up to it.
    const qint64 limit = std::max<qint64>(1024 * 1024, QFileInfo(program).size() + 1024 * 1024);
    if (SpoiltLog(log) == SpoiltLog::folder)
        QVERIFY(QDir().mkpath(logPath));
    else
        QVERIFY(writeFile(logPath, QByteArray(limit, '.')));

    QProcess *process = nullptr;
    {
        std::optional<ScopedFileSizeLimit> full;
        if (SpoiltLog(log) == SpoiltLog::noRoom) {
            full.emplace(limit);
            QVERIFY(full->isSet());
        }
        process =
            start(arguments + QStringList{u"--log"_s, u"setup.log"_s}, environment(u"always"_s));
        QVERIFY(process->waitForStarted());
    }
    process->write(key.toUtf8() + "\n");
    process->closeWriteChannel();

    if (unattended) {
        // Ends with 2 before it reads or changes anything.
        QVERIFY(process->waitForFinished(60000));
        const QString errors = QString::fromUtf8(process->readAllStandardError());
        QVERIFY2(process->exitCode() == 2, qPrintable(errors));
        QCOMPARE(errors.count(u"Cannot write the setup log "_s), 1);
        QVERIFY2(standInCalls().isEmpty(), qPrintable(standInCalls().join(u'\n')));
        QVERIFY(QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/orvak-proxy.conf"_s)));
        QVERIFY(QFileInfo::exists(entryFile()));
        return;
    }
    // A window shows what happens itself: the run goes on without its log (the uninstall's to
    // its confirmation page, which waits for Remove).
    QTRY_VERIFY_WITH_TIMEOUT(standInCalls().contains(u"net session"_s), 30000);
    if (uninstall) {
        QTest::qWait(300);
        QVERIFY(QFileInfo::exists(entryFile()));
    }
    QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
    QVERIFY(process->waitForFinished(10000));
    const QString errors = QString::fromUtf8(process->readAllStandardError());
    QCOMPARE(errors.count(u"Cannot write the setup log "_s), 1);
    QVERIFY2(errors.contains(u"Setup was interrupted (SIGTERM)"_s), qPrintable(errors));
    QCOMPARE(process->exitCode(), 1602 % 256);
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

    // Interrupted by the signal, the copy ends with 1602 (66 on Linux); the first passes that on,
    // and its log names the code the run ends with.
    QCOMPARE(first->exitCode(), 66);
    const QString text = readText(log);
    const QStringList firstSteps = stepsOf(text, firstPid);
    QVERIFY(containsStep(firstSteps, u"started (wizard); options: --log "_s));
    QVERIFY(containsStep(firstSteps, u"Administrator rights: missing"_s));
    QVERIFY(containsStep(firstSteps, u"Relaunching elevated through the elevation prompt: "_s));
    QVERIFY(containsStep(firstSteps, u"--elevated-relaunch --log \""_s + log + u'"'));
    QVERIFY(containsStep(firstSteps, u"The elevated copy ended with exit code 1602 (seen here "
                                     u"as 66: only its low eight bits reach this process)"_s));
    QCOMPARE(firstSteps.last(), u"Exit code 1602"_s);
    QCOMPARE(stepsOf(text, copy).last(), u"Exit code 1602"_s);
    // The copy, which ran, wrote the record of the run's end; the first one, which only waited,
    // left it as it was.
    const QJsonObject record =
        QJsonDocument::fromJson(
            readFile(m_temp->filePath(u"C:/Windows/Logs/OrvakProxySetup/last-run.json"_s)))
            .object();
    QCOMPARE(record.value(u"exitCode"_s).toInt(), 1602);
    QCOMPARE(record.value(u"outcome"_s).toString(), u"interrupted"_s);
    QCOMPARE(record.value(u"message"_s).toString(), u"Setup was interrupted (SIGTERM)"_s);
    QVERIFY(!firstSteps.contains(u"Opening the wizard"_s));
    const QStringList copySteps = stepsOf(text, copy);
    QVERIFY(containsStep(copySteps, u"started (wizard, elevated relaunch)"_s));
    QVERIFY(containsStep(copySteps, u"Administrator rights: present"_s));
    // Only the copy that opens the wizard holds the lock; the first one merely waits for it.
    QVERIFY(containsStep(copySteps, u"Setup lock taken: "_s));
    for (const QString &step : firstSteps)
        QVERIFY2(!step.startsWith(u"Setup lock"_s), qPrintable(step));
    QVERIFY(containsStep(copySteps, u"Setup was interrupted (SIGTERM)"_s));
    QCOMPARE(
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts).size(), 1);
}

// The relaunched copy also finds its rights missing. Without a mark that it is already a relaunch
// it would ask for elevation again, and so on; it must open the wizard instead.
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
    // Looks at the copy's steps only, since the first process does log a relaunch.
    for (const QString &step : copySteps)
        QVERIFY2(!step.startsWith(u"Relaunching"_s), qPrintable(step));
    // Counts the starts themselves, in case one happened without being logged.
    QCOMPARE(
        readText(m_temp->filePath(u"relaunches.txt"_s)).split(u'\n', Qt::SkipEmptyParts).size(), 1);
    endElevatedCopy(copy);
    QVERIFY(first->waitForFinished(30000));
    QCOMPARE(first->exitCode(), 66);
}

// After a declined prompt the first process goes on and opens the wizard itself. It also gets
// options meant for Qt and an /S, neither of which may keep an interactive start from opening its
// window.
void TestSetupEndToEnd::declinedPromptOpensTheWizardIgnoringQtOptions() {
    QProcessEnvironment declining = environment(u"never"_s);
    // Set after environment(), which removes this variable.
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
    // Still running because its window is open, and no copy was recorded: the wizard belongs to
    // this process.
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(elevatedCopy(), 0);
    first->terminate();
    QVERIFY(first->waitForFinished(30000));
}

// On an early return the process stays in m_process, where cleanup() ends it if it still runs.
// With the default empty input the program sees the end of standard input at once.
TestSetupEndToEnd::Finished TestSetupEndToEnd::runToEnd(const QStringList &arguments,
                                                        const QProcessEnvironment &environment,
                                                        const QByteArray &standardInput) {
    QProcess *process = start(arguments, environment);
    Finished finished;
    if (!process->waitForStarted())
        return finished;
    process->write(standardInput);
    process->closeWriteChannel();
    // Waiting also collects the output, so a program that prints much does not block on a full
    // pipe. The streams can be read in full afterwards.
    if (!process->waitForFinished(60000) || process->exitStatus() != QProcess::NormalExit)
        return finished;
    finished.exitCode = process->exitCode();
    finished.output = QString::fromUtf8(process->readAllStandardOutput());
    finished.errors = QString::fromUtf8(process->readAllStandardError());
    finished.log = readText(m_temp->filePath(u"setup.log"_s));
    return finished;
}

// Covers all processes started so far in the running test, not just the last one. A test that
// starts a second one compares with a list taken beforehand.
QStringList TestSetupEndToEnd::standInCalls() const {
    return readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
}

void TestSetupEndToEnd::startLockHoldingWizard() {
    m_holder = std::make_unique<QProcess>();
    m_holder->setProgram(program);
    // A log of its own, so the setup.log of the run under test holds only the lines of that run.
    m_holder->setArguments({u"--log"_s, u"wizard.log"_s});
    m_holder->setProcessEnvironment(environment(u"always"_s));
    m_holder->setWorkingDirectory(m_temp->path());
    m_holder->start();
    QVERIFY(m_holder->waitForStarted());
    const qint64 pid = m_holder->processId();
    // The lock is held once the wizard opens, so a second Setup started after this wait is certain
    // to meet it. A failed check leaves only this function; callers therefore ask
    // QTest::currentTestFailed() before they go on.
    QTRY_VERIFY_WITH_TIMEOUT(
        stepsOf(readText(m_temp->filePath(u"wizard.log"_s)), pid).contains(u"Opening the wizard"_s),
        30000);
}

void TestSetupEndToEnd::unattendedCommandLineIsStrict_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error"); // on standard error and in the log

    const QStringList install{
        u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
        u"-"_s,        u"--log"_s,        u"setup.log"_s};
    QTest::newRow("/S") << QStringList{u"/S"_s} + install
                        << u"Unknown option '/S'. For an unattended install write --silent"_s;
    QTest::newRow("/qn") << install + QStringList{u"/qn"_s} << u"Unknown option '/qn'"_s;
    QTest::newRow("misspelt option") << install + QStringList{u"--pbx-domian"_s, u"x"_s}
                                     << u"Unknown option at argument number 8"_s;
    QTest::newRow("stray argument")
        << install + QStringList{key} << u"Unexpected argument number 8"_s;
    QTest::newRow("option twice") << install + QStringList{u"--silent"_s}
                                  << u"--silent is given twice"_s;
    QTest::newRow("value missing before an option")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"--auth-key-file"_s,
                       u"-"_s,        u"--log"_s,        u"setup.log"_s}
        << u"--pbx-domain needs DOMAIN"_s;
    QTest::newRow("help among the options")
        << install + QStringList{u"--help"_s} << u"--help cannot be combined"_s;
    QTest::newRow("-v among the options")
        << QStringList{u"-v"_s} + install << u"-v cannot be combined"_s;
    QTest::newRow("domain without key file")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--log"_s,
                       u"setup.log"_s}
        << u"--auth-key-file"_s;
    // Setup's own markers belong to the copies it starts, not to an unattended install.
    QTest::newRow("relaunch marker") << install + QStringList{u"--elevated-relaunch"_s}
                                     << u"--elevated-relaunch is given only by Setup itself"_s;
    QTest::newRow("temporary copy's marker")
        << install + QStringList{u"--uninstall-copy-of"_s, key}
        << u"--uninstall-copy-of is given only by Setup itself"_s;
}

void TestSetupEndToEnd::unattendedCommandLineIsStrict() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    // A valid key waits on standard input, so a missing key cannot be the cause of the refusal.
    const Finished run = runToEnd(arguments, environment(u"always"_s), key.toUtf8() + "\n");
    QVERIFY2(run.exitCode == 2, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
    // Errors belong on standard error; a script that reads standard output must get nothing.
    QVERIFY2(run.output.isEmpty(), qPrintable(run.output));
    const QStringList steps = run.log.split(u'\n');
    QVERIFY(containsStep(steps, error));
    QVERIFY(containsStep(steps, u"Exit code 2"_s));
    // Refused before anything ran: not even the rights check.
    QCOMPARE(standInCalls(), QStringList{});
    QVERIFY(!run.errors.contains(key));
    QVERIFY(!run.log.contains(key));
}

void TestSetupEndToEnd::pastedKeyIsNeverEchoed_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("said"); // on standard error, where the run refuses

    // Keys that begin with a dash are issued too.
    const QString pasted = u"Zq9SecretKey42"_s;
    const QStringList start{u"--silent"_s, u"--log"_s, u"setup.log"_s, u"--pbx-domain"_s,
                            u"acme.orvak.cloud"_s};
    const QStringList withKeyFile = start + QStringList{u"--auth-key-file"_s, u"office.key"_s};
    QTest::newRow("one dash") << withKeyFile + QStringList{u"-"_s + pasted} << 2
                              << u"Unknown option at argument number 8"_s;
    QTest::newRow("two dashes") << withKeyFile + QStringList{u"--"_s + pasted} << 2
                                << u"Unknown option at argument number 8"_s;
    QTest::newRow("a value that looks like an option")
        << start + QStringList{u"--auth-key-file"_s, u"-"_s + pasted} << 2
        << u"What follows it, argument number 7, starts with a dash"_s;
    QTest::newRow("joined with a colon, one dash") << start + QStringList{u"-AuthKey:"_s + pasted}
                                                   << 2 << u"Unknown option at argument number 6"_s;
    QTest::newRow("joined with a colon, two dashes")
        << start + QStringList{u"--authkey:-"_s + pasted} << 2
        << u"Unknown option at argument number 6"_s;
    QTest::newRow("joined with an equals sign") << start + QStringList{u"--auth-key=-"_s + pasted}
                                                << 2 << u"Unknown option at argument number 6"_s;
    QTest::newRow("a slash") << withKeyFile + QStringList{u"/AuthKey:"_s + pasted} << 2
                             << u"Unexpected argument number 8"_s;
    QTest::newRow("another installer's switch with it")
        << withKeyFile + QStringList{u"/log:"_s + pasted} << 2 << u"Unknown option '/log'"_s;
    QTest::newRow("alone") << withKeyFile + QStringList{pasted} << 2
                           << u"Unexpected argument number 8"_s;
    // The wizard passes over what it does not know, and says only how much.
    QTest::newRow("wizard") << QStringList{u"--log"_s, u"setup.log"_s, u"-AuthKey:"_s + pasted}
                            << -1 << QString();
}

void TestSetupEndToEnd::pastedKeyIsNeverEchoed() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, said);
    QVERIFY(writeFileHere(u"office.key"_s, key.toUtf8() + "\n"));
    QString errors;
    QString log;
    if (exitCode < 0) {
        QProcess *wizard = start(arguments, environment(u"always"_s));
        QVERIFY(wizard->waitForStarted());
        const QString logFile = m_temp->filePath(u"setup.log"_s);
        QTRY_VERIFY_WITH_TIMEOUT(readText(logFile).contains(u"Opening the wizard"_s), 30000);
        wizard->terminate();
        QVERIFY(wizard->waitForFinished(30000));
        errors = QString::fromUtf8(wizard->readAllStandardError());
        log = readText(logFile);
        QVERIFY2(log.contains(u"1 other argument(s) ignored"_s), qPrintable(log));
    } else {
        const Finished run = runToEnd(arguments, environment(u"always"_s));
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
        QVERIFY2(run.errors.contains(said), qPrintable(run.errors));
        errors = run.errors + run.output;
        log = run.log;
        QVERIFY2(log.contains(said), qPrintable(log));
    }
    // Not whole, not in part, in no case.
    for (const QString &part : {u"Zq9SecretKey42"_s, u"Zq9Secret"_s, u"SecretKey42"_s}) {
        QVERIFY2(!errors.contains(part, Qt::CaseInsensitive), qPrintable(errors));
        QVERIFY2(!log.contains(part, Qt::CaseInsensitive), qPrintable(log));
    }
    // Refused before anything was run.
    if (exitCode >= 0)
        QCOMPARE(standInCalls(), QStringList{});
}

void TestSetupEndToEnd::wizardWithoutADisplayEndsAtOnce_data() {
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM; null: unset

    QTest::newRow("no platform named") << QString();
    QTest::newRow("xcb") << u"xcb"_s;
    QTest::newRow("wayland, then xcb") << u"wayland;xcb"_s;
}

// Started with /S alone, as other installers take it. A wizard could not be shown without a
// display, so Setup must explain the unattended options and end instead of waiting.
void TestSetupEndToEnd::wizardWithoutADisplayEndsAtOnce() {
    QFETCH(QString, platform);
    QProcessEnvironment unseen = environment(u"always"_s);
    unseen.remove(u"DISPLAY"_s);
    unseen.remove(u"WAYLAND_DISPLAY"_s);
    // environment() has set the offscreen platform, which would let the wizard open; it must go
    // for the display to be missing.
    unseen.remove(u"QT_QPA_PLATFORM"_s);
    // Null leaves the variable unset, which is not the same as setting it to an empty text.
    if (!platform.isNull())
        unseen.insert(u"QT_QPA_PLATFORM"_s, platform);
    const Finished run = runToEnd({u"/S"_s, u"--log"_s, u"setup.log"_s}, unseen);

    QVERIFY2(run.exitCode == 2, qPrintable(run.errors));
    for (const QString &part :
         {u"Unattended mode needs --silent with the options"_s,
          u"'/S' is not an option here. For an unattended install write --silent"_s}) {
        QVERIFY2(run.errors.contains(part), qPrintable(run.errors));
        QVERIFY(containsStep(run.log.split(u'\n'), part));
    }
    QVERIFY(containsStep(run.log.split(u'\n'), u"Exit code 2"_s));
    // Neither the rights check nor a relaunch: nothing waits for a window.
    QCOMPARE(standInCalls(), QStringList{});
}

void TestSetupEndToEnd::secondSilentRunEndsWith1618_data() {
    QTest::addColumn<bool>("heldByAWizard"); // else by this test

    QTest::newRow("lock held by another process") << false;
    QTest::newRow("a wizard is open") << true;
}

void TestSetupEndToEnd::secondSilentRunEndsWith1618() {
    QFETCH(bool, heldByAWizard);
    // Declared outside the branch so that the lock is held until the function ends, past the run
    // below.
    std::unique_ptr<orvak::SetupLock> lock;
    if (heldByAWizard) {
        startLockHoldingWizard();
        // The checks in startLockHoldingWizard() cannot end this function, so a failure there is
        // asked for here.
        if (QTest::currentTestFailed())
            return;
    } else {
        lock = std::make_unique<orvak::SetupLock>(m_temp->path());
        QCOMPARE(lock->status(), orvak::SetupLock::Status::acquired);
    }
    // A wizard that holds the lock has already made calls of its own, so the final check compares
    // with this list and not with an empty one.
    const QStringList callsBefore = standInCalls();

    const Finished run = runToEnd({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                                   u"--auth-key-file"_s, u"-"_s, u"--log"_s, u"setup.log"_s},
                                  environment(u"always"_s), key.toUtf8() + "\n");
    // Set only in the row with the wizard. It is ended as soon as the run under test is over,
    // before the checks that may leave the function.
    if (m_holder) {
        m_holder->terminate();
        QVERIFY(m_holder->waitForFinished(30000));
    }

    // 1618 on Windows; a Linux parent gets its low eight bits.
    QVERIFY2(run.exitCode == 1618 % 256, qPrintable(run.errors));
    QVERIFY2(run.errors.contains(u"Another Orvak Proxy Setup is running on this PC"_s),
             qPrintable(run.errors));
    const QStringList steps = run.log.split(u'\n');
    QVERIFY(containsStep(steps, u"Setup lock held by another setup: "_s));
    QVERIFY(containsStep(steps, u"Another Orvak Proxy Setup is running on this PC"_s));
    // The lines with "] " are the ones that carry a process id; the last of them must be the exit
    // code. value(0) gives an empty text when there is no such line, so the comparison fails
    // instead of reading past the end of the list.
    QCOMPARE(steps.filter(u"] "_s).last(), steps.filter(u"Exit code 1618"_s).value(0));
    // It ended before its rights check, staging or script.
    QCOMPARE(standInCalls(), callsBefore);
}

// The wizard, unlike a silent run, stays open with its message until the user has read it. The
// test process itself holds the lock during the whole test.
void TestSetupEndToEnd::secondWizardTellsTheUserAndTouchesNothing() {
    orvak::SetupLock lock(m_temp->path());
    QCOMPARE(lock.status(), orvak::SetupLock::Status::acquired);
    QProcess *wizard = start({u"--log"_s, u"setup.log"_s}, environment(u"always"_s));
    QVERIFY(wizard->waitForStarted());
    const QString log = m_temp->filePath(u"setup.log"_s);
    QTRY_VERIFY_WITH_TIMEOUT(containsStep(stepsOf(readText(log), wizard->processId()),
                                          u"Another Orvak Proxy Setup is running on this PC"_s),
                             30000);
    // Its message waits to be read; no wizard page opened and only the rights check ran.
    QTest::qWait(300);
    QCOMPARE(wizard->state(), QProcess::Running);
    QVERIFY(!stepsOf(readText(log), wizard->processId()).contains(u"Opening the wizard"_s));
    // The exact list: one rights check and nothing that would stop the service or start the
    // script.
    QCOMPARE(standInCalls(), QStringList{u"net session"_s});
    // Not even the parent of the install folder may have been made.
    QVERIFY(!QDir(m_temp->filePath(u"C:"_s)).exists());
    wizard->terminate();
    QVERIFY(wizard->waitForFinished(30000));
}

// The lock must depend on a living owner and not on the mere presence of its file.
void TestSetupEndToEnd::lockOfAKilledSetupDoesNotBlock() {
    startLockHoldingWizard();
    if (QTest::currentTestFailed())
        return;
    // A crash gives no chance to clean up: the lock file stays behind.
    QCOMPARE(::kill(pid_t(m_holder->processId()), SIGKILL), 0);
    // Waits until the killed process is really gone; until then the lock could rightly count as
    // held.
    QVERIFY(m_holder->waitForFinished(30000));
    QVERIFY(QFile::exists(m_temp->filePath(u"OrvakProxySetup.lock"_s)));

    const Finished run = runToEnd({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                                   u"--auth-key-file"_s, u"-"_s, u"--log"_s, u"setup.log"_s},
                                  environment(u"always"_s), key.toUtf8() + "\n");
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(containsStep(run.log.split(u'\n'), u"Setup lock taken: "_s));
}

void TestSetupEndToEnd::squattedLockPathIsReportedAndTheRunGoesOn_data() {
    QTest::addColumn<bool>("fifo"); // else a folder
    QTest::newRow("FIFO") << true;
    QTest::newRow("folder") << false;
}

void TestSetupEndToEnd::squattedLockPathIsReportedAndTheRunGoesOn() {
    QFETCH(bool, fifo);
    const QString path = m_temp->filePath(u"OrvakProxySetup.lock"_s);
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    else
        QVERIFY(QDir().mkdir(path));

    const Finished run = runToEnd({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                                   u"--auth-key-file"_s, u"-"_s, u"--log"_s, u"setup.log"_s},
                                  environment(u"always"_s), key.toUtf8() + "\n");
    // A lock that cannot be taken never stops every setup for good; it is said, and the run goes
    // on.
    QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
    QVERIFY(containsStep(run.log.split(u'\n'),
                         u"The setup lock %1 could not be taken (it is a %2, not a plain file); "
                         u"going on without it"_s.arg(path, fifo ? u"FIFO"_s : u"folder"_s)));
}

void TestSetupEndToEnd::failedUpgradePutsThePreviousVersionBack_data() {
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("serviceRan");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("staging") << u"staging"_s << true << 4;
    QTest::newRow("PowerShell does not start") << u"powershell"_s << true << 5;
    QTest::newRow("script fails") << u"script"_s << true << 1;
    QTest::newRow("script fails, service was stopped") << u"script"_s << false << 1;
}

void TestSetupEndToEnd::failedUpgradePutsThePreviousVersionBack() {
    QFETCH(QString, failure);
    QFETCH(bool, serviceRan);
    QFETCH(int, exitCode);
    const QString installDir = m_temp->filePath(u"C:/OrvakProxy"_s);
    QMap<QString, QByteArray> previous;
    for (const QString &name : {u"sipproxy.exe"_s, u"nssm.exe"_s, u"install-offline.ps1"_s,
                                u"run-elevated.ps1"_s, u"orvak-proxy.conf"_s}) {
        previous[name] = "previous " + name.toUtf8() + "\r\n\xff";
        if (failure != u"staging" || name != u"install-offline.ps1")
            QVERIFY(writeFile(installDir + u'/' + name, previous[name]));
    }
    // Something that cannot be replaced, after two files that were.
    if (failure == u"staging")
        QVERIFY(QDir().mkpath(installDir + u"/install-offline.ps1/inside"_s));
    QVERIFY(writeFileHere(u"OrvakProxy.service"_s, ""));
    if (serviceRan)
        QVERIFY(writeFileHere(u"OrvakProxy.running"_s, ""));

    const Finished run =
        runToEnd({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
                  u"-"_s, u"--log"_s, u"setup.log"_s},
                 environment(u"always"_s, failure == u"script" ? u"fail"_s : u"success"_s,
                             failure != u"powershell"),
                 key.toUtf8() + "\n");

    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    for (auto file = previous.cbegin(); file != previous.cend(); ++file) {
        if (!QFileInfo(installDir + u'/' + file.key()).isDir())
            QCOMPARE(readFile(installDir + u'/' + file.key()), file.value());
    }
    QVERIFY(!QFileInfo::exists(installDir + u"/previous"_s));
    QCOMPARE(standInCalls().contains(u"sc.exe start OrvakProxy"_s), serviceRan);
    QCOMPARE(QFileInfo::exists(m_temp->filePath(u"OrvakProxy.running"_s)), serviceRan);
    const QString line =
        serviceRan ? u"The previous version of Orvak Proxy was put back, and its service "
                     u"OrvakProxy runs again."_s
                   : u"The previous version of Orvak Proxy was put back, but its service "
                     u"OrvakProxy is not running: it was not running before Setup began, so "
                     u"Setup did not start it."_s;
    QVERIFY2(run.errors.contains(line), qPrintable(run.errors));
    // Once in the log, before its last line.
    const QStringList steps = run.log.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(steps.filter(line).size(), 1);
    QVERIFY(steps.last().endsWith(u"Exit code "_s + QString::number(exitCode)));
}

void TestSetupEndToEnd::upgradeKeepsTheInstalledSettings_data() {
    QTest::addColumn<QStringList>("arguments");
    // Null and empty differ here as well: only null means that no install folder and no settings
    // file are made.
    QTest::addColumn<QByteArray>("settings"); // of the installed proxy; null: none installed
    QTest::addColumn<QString>("rights");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("logged");

    const QStringList upgrade{u"--silent"_s, u"--log"_s, u"setup.log"_s};
    // As the install script writes it.
    const QByteArray installed = "# Orvak Proxy settings, written by install-offline.ps1. Run "
                                 "Setup again to change them.\npbx_domain=acme.orvak.cloud\n"
                                 "auth_key=" +
                                 key.toUtf8() + "\n";
    // The call names neither domain nor key; both come from the settings file and the log says so,
    // with the key masked.
    QTest::newRow("installed") << upgrade << installed << u"always"_s << 0
                               << QStringList{
                                      u"PBX domain and auth key kept from the installed proxy: "
                                      u"C:\\OrvakProxy\\orvak-proxy.conf"_s,
                                      u"PBX domain: acme.orvak.cloud"_s, u"-AuthKey ********"_s,
                                      u"Outcome: installed"_s, u"Exit code 0"_s};
    QTest::newRow("nothing installed")
        << upgrade << QByteArray() << u"always"_s << 2
        << QStringList{u"No installed Orvak Proxy was found"_s, u"Exit code 2"_s};
    QTest::newRow("installed, without rights")
        << upgrade << installed << u"never"_s << 3
        << QStringList{u"Administrator rights: missing"_s, u"Exit code 3"_s};
    // Half of the settings is refused rather than mixed with the installed ones: a new domain with
    // the old key would hardly belong together. The row after this one gives the other half alone.
    QTest::newRow("installed, domain given alone")
        << QStringList{u"--silent"_s, u"--pbx-domain"_s, u"b.orvak.cloud"_s, u"--log"_s,
                       u"setup.log"_s}
        << installed << u"always"_s << 2 << QStringList{u"--auth-key-file"_s, u"Exit code 2"_s};
    QTest::newRow("installed, key file given alone")
        << QStringList{u"--silent"_s, u"--auth-key-file"_s, u"-"_s, u"--log"_s, u"setup.log"_s}
        << installed << u"always"_s << 2 << QStringList{u"--pbx-domain"_s, u"Exit code 2"_s};
    // An incomplete settings file must end in an error that names the missing entry, not in an
    // install with an empty key.
    QTest::newRow("settings without a key")
        << upgrade << QByteArray("pbx_domain=acme.orvak.cloud\n") << u"always"_s << 2
        << QStringList{u"has no auth_key"_s, u"Exit code 2"_s};
}

void TestSetupEndToEnd::upgradeKeepsTheInstalledSettings() {
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(QString, rights);
    QFETCH(int, exitCode);
    QFETCH(QStringList, logged);
    if (!settings.isNull()) {
        QVERIFY(QDir().mkpath(m_temp->filePath(u"C:/OrvakProxy"_s)));
        QFile file(m_temp->filePath(u"C:/OrvakProxy/orvak-proxy.conf"_s));
        // The file is closed, and so written out, at the end of this block, before Setup starts
        // and reads it.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(settings);
    }

    // No input is passed, so the key can come only from the settings. The echo-key scenario also
    // makes the script print it, which puts the masking to the test.
    const Finished run = runToEnd(arguments, environment(rights, u"echo-key"_s));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.errors));
    for (const QString &step : logged)
        QVERIFY(containsStep(run.log.split(u'\n'), step));

    // The kept key reaches the install script's -AuthKey and nothing else.
    const QStringList scriptCalls = standInCalls().filter(u" -AuthKey "_s);
    // A refused upgrade must not reach the script at all, and an accepted one must run it once.
    QCOMPARE(scriptCalls.size(), exitCode == 0 ? 1 : 0);
    if (exitCode == 0)
        QVERIFY2(scriptCalls.first().endsWith(u"-PbxDomain acme.orvak.cloud -AuthKey "_s + key),
                 qPrintable(scriptCalls.first()));
    for (const QString &call : standInCalls()) {
        if (!call.contains(u" -AuthKey "_s))
            QVERIFY2(!call.contains(key), qPrintable(call));
    }
    QVERIFY(!run.output.contains(key));
    QVERIFY(!run.errors.contains(key));
    QVERIFY(!run.log.contains(key));
}

// The negative results tell a failed start (-1), a run past 60 seconds (-2) and a crash (-3) apart
// from the program's own codes, which are not negative.
int TestSetupEndToEnd::run(const QStringList &arguments, const QByteArray &input,
                           const QString &scenario, const QString &executable) {
    QProcess *process = start(arguments, environment(u"always"_s, scenario),
                              executable.isEmpty() ? program : executable);
    if (!process->waitForStarted())
        return -1;
    process->write(input);
    process->closeWriteChannel();
    if (!process->waitForFinished(60000))
        return -2;
    // Kept in a member because run() returns only the code; tests look at it for the message of
    // the run just ended.
    m_lastErrors = QString::fromUtf8(process->readAllStandardError());
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -3;
}

QString TestSetupEndToEnd::entryFile() const {
    return m_temp->filePath(u"HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/"
                            u"OrvakProxy.ini"_s);
}

// Goes through one install and three uninstalls in the same folder with the same log. The order of
// steps is read from the positions of their lines in that log.
void TestSetupEndToEnd::installIsRecordedLastAndUninstalledWithTheEntryLast() {
    const QStringList install{
        u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
        u"-"_s,        u"--log"_s,        u"setup.log"_s};
    QCOMPARE(run(install, key.toUtf8() + "\n"), 0);
    // Kept as text because the uninstall deletes the file, while the last checks still search it
    // for the key.
    const QString entry = readText(entryFile());
    QVERIFY2(entry.contains(u"DisplayVersion=" ORVAK_VERSION "\n"_s), qPrintable(entry));
    QVERIFY(entry.contains(
        u"QuietUninstallString=\"C:\\OrvakProxy\\setup\\OrvakProxySetup\" --uninstall --silent\n"_s));
    QVERIFY(QFileInfo(m_temp->filePath(u"C:/OrvakProxy/setup/OrvakProxySetup"_s)).isExecutable());
    QStringList steps = readText(m_temp->filePath(u"setup.log"_s)).split(u'\n');
    // Finds the first line with the part, or -1. It refers to `steps` itself, so it works on the
    // new log once `steps` is read again after the uninstall. Both returns must have the type
    // qsizetype for the lambda to compile.
    const auto index = [&steps](const QString &part) {
        for (qsizetype i = 0; i < steps.size(); ++i) {
            if (steps[i].contains(part))
                return i;
        }
        return qsizetype(-1);
    };
    // Written once the script has reported success, and nothing after it but the outcome.
    QVERIFY(index(u"Wrote the Apps & features entry"_s) >
            index(u"The install script ended with exit code 0"_s));
    // The entry names the copied Setup as its uninstaller, so the copy must exist before the entry
    // does.
    QVERIFY(index(u"Wrote the Apps & features entry"_s) > index(u"Copied Setup to"_s));
    // The two lines must be neighbours: a step slipped in between would be one that can still fail
    // after the entry was written.
    QCOMPARE(index(u"Outcome: installed"_s), index(u"Wrote the Apps & features entry"_s) + 1);

    // Links an administrator put into the folder: their targets must survive.
    QVERIFY(QDir().mkpath(m_temp->filePath(u"keep/inner"_s)));
    QVERIFY(writeFileHere(u"keep/inner/data.txt"_s, "stays"));
    // One link to a folder and one to a file: deletion must remove the links themselves and must
    // not descend into the folder behind the first.
    QVERIFY(QFile::link(m_temp->filePath(u"keep"_s),
                        m_temp->filePath(u"C:/OrvakProxy/logs-archive"_s)));
    QVERIFY(QFile::link(m_temp->filePath(u"keep/inner/data.txt"_s),
                        m_temp->filePath(u"C:/OrvakProxy/data-link.txt"_s)));

    const QStringList uninstall{u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"setup.log"_s};
    QCOMPARE(run(uninstall), 0);
    QVERIFY2(m_lastErrors.contains(u"Orvak Proxy was removed"_s), qPrintable(m_lastErrors));
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy"_s)));
    QVERIFY(!QFileInfo::exists(entryFile()));
    // The service is represented by this file in the working folder, so its absence means that the
    // service was removed.
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"OrvakProxy.service"_s)));
    QCOMPARE(readText(m_temp->filePath(u"keep/inner/data.txt"_s)), u"stays"_s);
    steps = readText(m_temp->filePath(u"setup.log"_s)).split(u'\n');
    // The entry goes last: if deleting the folder failed, the user would still find the uninstall
    // in Apps & features and could run it again.
    QVERIFY(index(u"Removed the Apps & features entry"_s) > index(u"Deleting C:\\OrvakProxy"_s));
    QVERIFY(index(u"Deleting C:\\OrvakProxy"_s) > index(u"The service OrvakProxy is gone"_s));

    // Nothing left: it says so, twice, and succeeds.
    for (int again = 0; again < 2; ++again) {
        // Uninstalling what is not there counts as success, so a repeated or scripted uninstall
        // does not report an error.
        QCOMPARE(run(uninstall), 0);
        QVERIFY2(m_lastErrors.contains(u"Orvak Proxy is not installed"_s),
                 qPrintable(m_lastErrors));
    }

    // The key reached the install script's argument list only: no log, no entry, no other call.
    const QString log = readText(m_temp->filePath(u"setup.log"_s));
    QVERIFY(!log.contains(key));
    QVERIFY(!entry.contains(key));
    for (const QString &call : readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n')) {
        if (call.contains(key))
            QVERIFY2(call.startsWith(u"powershell.exe -NoProfile -ExecutionPolicy Bypass -File "_s),
                     qPrintable(call));
    }
}

// Covers both states before a failed install: an older entry must keep its exact bytes, and
// without one none may appear.
void TestSetupEndToEnd::failedInstallWritesNoEntryAndKeepsAnOlderOne() {
    const QByteArray older = "[OrvakProxy]\nDisplayName=Orvak Proxy\nDisplayVersion=0.9.0\n";
    QVERIFY(QDir().mkpath(QFileInfo(entryFile()).absolutePath()));
    // writeFileHere() wants a relative path, so the temporary folder's path and the slash after it
    // are cut off the absolute one.
    QVERIFY(writeFileHere(entryFile().mid(m_temp->path().size() + 1), older));
    const QStringList install{u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                              u"--auth-key-file"_s, u"-"_s};
    QCOMPARE(run(install, key.toUtf8() + "\n", u"fail"_s), 1);
    QCOMPARE(readFile(entryFile()), older);

    // The second part starts without an entry but in the folder that the first failed run left
    // behind.
    QVERIFY(QFile::remove(entryFile()));
    QCOMPARE(run(install, key.toUtf8() + "\n", u"fail"_s), 1);
    QVERIFY(!QFileInfo::exists(entryFile()));
}

void TestSetupEndToEnd::uninstallFromTheInstalledCopyRunsFromATemporaryCopy() {
    QCOMPARE(
        run({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s, u"-"_s},
            key.toUtf8() + "\n"),
        0);
    const QString installed = m_temp->filePath(u"C:/OrvakProxy/setup/OrvakProxySetup"_s);
    QVERIFY(QFileInfo::exists(installed));

    {
        // While another setup runs, the copy ends with 1618 and the original with the same code,
        // which its log names whole (a Linux parent sees 82).
        const orvak::SetupLock other(m_temp->path());
        QCOMPARE(other.status(), orvak::SetupLock::Status::acquired);
        QCOMPARE(run({u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"locked.log"_s}, {},
                     u"success"_s, installed),
                 1618 % 256);
        const QString log = readText(m_temp->filePath(u"locked.log"_s));
        QVERIFY2(log.contains(u"The temporary copy ended with exit code 1618\n"_s),
                 qPrintable(log));
        const QStringList lines = log.split(u'\n', Qt::SkipEmptyParts);
        QVERIFY2(lines.last().endsWith(u"] Exit code 1618"_s), qPrintable(log));
        QCOMPARE(lines.filter(u"] Exit code "_s).size(), 2); // the copy's, then the original's
        QCOMPARE(lines.filter(u"] Exit code 1618"_s).size(), 2);
        QVERIFY(QFileInfo::exists(installed));
        QVERIFY(QFileInfo::exists(entryFile()));
    }
    QCOMPARE(run({u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"setup.log"_s}, {}, u"success"_s,
                 installed),
             0);
    QVERIFY2(m_lastErrors.contains(u"Orvak Proxy was removed"_s), qPrintable(m_lastErrors));
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy"_s)));
    QVERIFY(!QFileInfo::exists(entryFile()));
    const QString log = readText(m_temp->filePath(u"setup.log"_s));
    QVERIFY(log.contains(u"the uninstall runs from a temporary copy in "_s));
    QVERIFY(log.contains(u"(silent uninstall, temporary copy)"_s));
    QVERIFY(log.contains(u"The temporary copy ended with exit code 0"_s));
    // The copy is cleaned away afterwards.
    QCOMPARE(QDir(m_temp->filePath(u"tmp"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());

    // Without --log both copies write the one new log of the log folder, and the copy, which
    // removed, writes the last-run record.
    QCOMPARE(
        run({u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s, u"-"_s},
            key.toUtf8() + "\n"),
        0);
    const QDir logs(m_temp->filePath(u"C:/Windows/Logs/OrvakProxySetup"_s));
    const QStringList before = logs.entryList({u"*_uninstall*.log"_s}, QDir::Files);
    QCOMPARE(run({u"--uninstall"_s, u"--silent"_s}, {}, u"success"_s, installed), 0);
    QStringList made = logs.entryList({u"*_uninstall*.log"_s}, QDir::Files);
    for (const QString &name : before)
        made.removeAll(name);
    QCOMPARE(made.size(), 1);
    const QString both = readText(logs.filePath(made.first()));
    QVERIFY2(both.contains(u"(silent uninstall); options"_s), qPrintable(both));
    QVERIFY(both.contains(u"(silent uninstall, temporary copy); options"_s));
    QVERIFY(both.contains(u"The temporary copy ended with exit code 0"_s));
    const QJsonObject record =
        QJsonDocument::fromJson(readFile(logs.filePath(u"last-run.json"_s))).object();
    QCOMPARE(record.value(u"run"_s).toString(), u"uninstall"_s);
    QCOMPARE(record.value(u"outcome"_s).toString(), u"succeeded"_s);
    QVERIFY(record.value(u"logPath"_s).toString().endsWith(made.first()));
}

void TestSetupEndToEnd::uninstallThatMayNotRunChangesNothing_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rights");
    QTest::addColumn<bool>("locked");
    QTest::addColumn<bool>("deleteRefused"); // sc.exe delete ends with 5, access denied
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error"); // on standard error, and on one line of the log
    const QStringList uninstall{u"--uninstall"_s, u"--silent"_s, u"--log"_s, u"setup.log"_s};
    QTest::newRow("install options")
        << uninstall + QStringList{u"--pbx-domain"_s, u"a.example"_s} << u"always"_s << false
        << false << 2 << u"--uninstall takes neither"_s;
    QTest::newRow("no administrator rights")
        << uninstall << u"never"_s << false << false << 3 << u"needs administrator rights"_s;
    QTest::newRow("another setup runs") << uninstall << u"always"_s << true << false << 1618 % 256
                                        << u"Another Orvak Proxy Setup is running"_s;
    QTest::newRow("strict when unattended")
        << uninstall + QStringList{u"/S"_s} << u"always"_s << false << false << 2 << u"'/S'"_s;
    QTest::newRow("relaunch marker when unattended")
        << uninstall + QStringList{u"--elevated-relaunch"_s} << u"always"_s << false << false << 2
        << u"--elevated-relaunch is given only by Setup itself"_s;
    // It stops there: with the service still registered nothing of its folder goes.
    QTest::newRow("the service cannot be removed")
        << uninstall << u"always"_s << false << true << 1
        << u"Could not remove the service OrvakProxy: sc.exe delete ended with exit code 5"_s;
}

void TestSetupEndToEnd::uninstallThatMayNotRunChangesNothing() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, rights);
    QFETCH(bool, locked);
    QFETCH(bool, deleteRefused);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // Installed: the folder, the service and the entry.
    QVERIFY(QDir().mkpath(m_temp->filePath(u"C:/OrvakProxy"_s)));
    QVERIFY(writeFileHere(u"C:/OrvakProxy/orvak-proxy.conf"_s, "auth_key=x\n"));
    QVERIFY(writeFileHere(u"OrvakProxy.service"_s, ""));
    QVERIFY(QDir().mkpath(QFileInfo(entryFile()).absolutePath()));
    QVERIFY(writeFileHere(entryFile().mid(m_temp->path().size() + 1), "[OrvakProxy]\n"));
    std::unique_ptr<orvak::SetupLock> lock;
    if (locked)
        lock = std::make_unique<orvak::SetupLock>(m_temp->path());
    const QProcessEnvironment environment = this->environment(rights);
    if (deleteRefused) {
        // Before the stand-in: every other call goes on to it.
        const QString sc = m_temp->filePath(u"bin/sc.exe"_s);
        QVERIFY(QFile::remove(sc));
        QVERIFY(writeFileHere(
            u"bin/sc.exe"_s,
            "#!/bin/sh\nif [ \"$1\" = delete ]; then\n  printf 'sc.exe %s\\n' \"$*\" >> "
            "\"$ORVAK_TEST_ARGV\"\n  echo '[SC] OpenService FAILED 5:'\n  exit 5\nfi\nexec " +
                QFile::encodeName(standIns) + "/sc.exe \"$@\"\n"));
        QVERIFY(QFile::setPermissions(sc, QFile::permissions(sc) | QFile::ExeOwner));
    }

    const Finished run = runToEnd(arguments, environment);

    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.errors.contains(error), qPrintable(run.errors));
    // Said once on standard error and written once in the log.
    QCOMPARE(run.errors.count(error), 1);
    QCOMPARE(run.log.split(u'\n').filter(error).size(), 1);
    QVERIFY(QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/orvak-proxy.conf"_s)));
    QVERIFY(QFileInfo::exists(m_temp->filePath(u"OrvakProxy.service"_s)));
    QVERIFY(QFileInfo::exists(entryFile()));
    if (deleteRefused) {
        QVERIFY(standInCalls().contains(u"sc.exe delete OrvakProxy"_s));
        return;
    }
    for (const QString &call : standInCalls())
        QVERIFY2(call.startsWith(u"net "_s), qPrintable(call));
}

// A run that can change the PC and names no log writes one in the log folder and names it first
// on standard error; each run's end is in the last-run record, which --status reads.
void TestSetupEndToEnd::runsWithoutALogLogToTheLogFolderAndStatusTellsTheirEnd() {
    const QString folder = m_temp->filePath(u"C:/Windows/Logs/OrvakProxySetup"_s);
    const auto status = [this](bool json) {
        return runToEnd(json ? QStringList{u"--status"_s, u"--json"_s} : QStringList{u"--status"_s},
                        environment(u"always"_s));
    };
    const auto lastRun = [&folder] {
        return QJsonDocument::fromJson(readFile(folder + u"/last-run.json"_s)).object();
    };
    const QRegularExpression firstLine(
        u"^Setup log: (.*[/\\\\]\\d{4}-\\d\\d-\\d\\d_\\d{6}_(install|uninstall)(_\\d+)?\\.log)\n"_s);

    Finished before = status(false);
    QCOMPARE(before.exitCode, 11);
    QVERIFY2(before.output.startsWith(u"Orvak Proxy: not installed\n"_s),
             qPrintable(before.output));
    QVERIFY(!QFileInfo::exists(folder)); // --status changes nothing

    const QStringList install{u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                              u"--auth-key-file"_s, u"-"_s};
    QCOMPARE(run(install, key.toUtf8() + "\n"), 0);
    QRegularExpressionMatch named = firstLine.match(m_lastErrors);
    QVERIFY2(named.hasMatch(), qPrintable(m_lastErrors));
    const QString installLog = named.captured(1);
    QCOMPARE(QFileInfo(installLog).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(readText(installLog).contains(u"started (silent install)"_s));
    QVERIFY(readText(installLog).contains(u"Exit code 0"_s));
    QJsonObject record = lastRun();
    QCOMPARE(record.value(u"run"_s).toString(), u"install"_s);
    QCOMPARE(record.value(u"outcome"_s).toString(), u"succeeded"_s);
    QCOMPARE(record.value(u"pbxDomain"_s).toString(), u"acme.orvak.cloud"_s);
    QCOMPARE(record.value(u"logPath"_s).toString(), installLog);
    // The settings file the real install script writes (the stand-in writes none).
    QVERIFY(writeFileHere(u"C:/OrvakProxy/orvak-proxy.conf"_s,
                          "pbx_domain=acme.orvak.cloud\nauth_key=" + key.toUtf8() + "\n"));

    // The stand-in's service is registered but stopped (the install started it); then it runs.
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"OrvakProxy.running"_s)) ||
            QFile::remove(m_temp->filePath(u"OrvakProxy.running"_s)));
    Finished stopped = status(true);
    QCOMPARE(stopped.exitCode, 10);
    QCOMPARE(stopped.output.count(u'\n'), 1);
    const QJsonObject json = QJsonDocument::fromJson(stopped.output.toUtf8()).object();
    QCOMPARE(json.value(u"installed"_s).toBool(), true);
    QCOMPARE(json.value(u"version"_s).toString(), QStringLiteral(ORVAK_VERSION));
    QCOMPARE(json.value(u"pbxDomain"_s).toString(), u"acme.orvak.cloud"_s);
    QCOMPARE(json.value(u"service"_s).toString(), u"not-running"_s);
    QCOMPARE(json.value(u"lastRun"_s).toObject().value(u"logPath"_s).toString(), installLog);
    QVERIFY(writeFileHere(u"OrvakProxy.service"_s, "RUNNING"));
    Finished running = status(false);
    QCOMPARE(running.exitCode, 0);
    QVERIFY2(running.output.contains(u"Service OrvakProxy: running\n"_s),
             qPrintable(running.output));
    QVERIFY(running.output.contains(u"Last run's log: "_s + installLog + u'\n'));

    // An upgrade with the installed settings is recorded as one.
    QCOMPARE(run({u"--silent"_s}), 0);
    QVERIFY2(firstLine.match(m_lastErrors).hasMatch(), qPrintable(m_lastErrors));
    QCOMPARE(lastRun().value(u"run"_s).toString(), u"upgrade"_s);
    // The real script writes the settings anew; the upgrade kept the old file aside until then.
    QVERIFY(writeFileHere(u"C:/OrvakProxy/orvak-proxy.conf"_s,
                          "pbx_domain=acme.orvak.cloud\nauth_key=" + key.toUtf8() + "\n"));

    QCOMPARE(run({u"--uninstall"_s, u"--silent"_s}), 0);
    named = firstLine.match(m_lastErrors);
    QVERIFY2(named.hasMatch(), qPrintable(m_lastErrors));
    QCOMPARE(named.captured(2), u"uninstall"_s);
    record = lastRun();
    QCOMPARE(record.value(u"run"_s).toString(), u"uninstall"_s);
    QCOMPARE(record.value(u"outcome"_s).toString(), u"succeeded"_s);
    QCOMPARE(record.value(u"pbxDomain"_s).toString(), u"acme.orvak.cloud"_s);
    Finished after = status(false);
    QCOMPARE(after.exitCode, 11);
    QVERIFY(after.output.contains(u"Last run: uninstall succeeded, exit code 0"_s));

    // A failed install: its kind and code, and the record of the log it wrote.
    QCOMPARE(run(install, key.toUtf8() + "\n", u"fail"_s), 1);
    record = lastRun();
    QCOMPARE(record.value(u"outcome"_s).toString(), u"script-failed"_s);
    QCOMPARE(record.value(u"exitCode"_s).toInt(), 1);

    // Four runs, four logs, and the key in none of them nor in the record.
    const QStringList logs = QDir(folder).entryList({u"*.log"_s}, QDir::Files);
    QCOMPARE(logs.size(), 4);
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        QVERIFY2(!readText(folder + u'/' + name).contains(key), qPrintable(name));
    QVERIFY(!after.output.contains(key));
}

// Run by the MSI, Setup writes no entry of its own, removes one an earlier install left, and keeps
// no copy of itself in the install folder; its removal goes as any other.
void TestSetupEndToEnd::msiOwnedEntryLeavesOnlyTheMsisRecord() {
    const QStringList install{
        u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s, u"--auth-key-file"_s,
        u"-"_s,        u"--log"_s,        u"setup.log"_s};
    QCOMPARE(run(install, key.toUtf8() + "\n"), 0);
    QVERIFY(QFileInfo::exists(entryFile()));
    QVERIFY(QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/setup"_s)));

    QCOMPARE(run(install + QStringList{u"--msi-owned-entry"_s}, key.toUtf8() + "\n"), 0);
    QVERIFY(!QFileInfo::exists(entryFile()));
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/setup"_s)));
    QVERIFY(QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/sipproxy.exe"_s)));
    const QString log = readText(m_temp->filePath(u"setup.log"_s));
    QVERIFY(log.contains(u"--msi-owned-entry"_s));
    QVERIFY(log.contains(u"Removed Setup's own Apps & features entry"_s));
    QVERIFY(log.contains(u"Removed the copy of Setup in "_s));

    // The MSI's upgrade with the installed settings, then its removal.
    QVERIFY(writeFileHere(u"C:/OrvakProxy/orvak-proxy.conf"_s,
                          "pbx_domain=acme.orvak.cloud\nauth_key=" + key.toUtf8() + "\n"));
    QCOMPARE(run({u"--silent"_s, u"--msi-owned-entry"_s, u"--log"_s, u"setup.log"_s}), 0);
    QVERIFY(!QFileInfo::exists(entryFile()));
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy/setup"_s)));
    QCOMPARE(run({u"--uninstall"_s, u"--silent"_s, u"--msi-owned-entry"_s}), 0);
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"C:/OrvakProxy"_s)));
    // Only for the unattended runs the MSI starts.
    QCOMPARE(run({u"--msi-owned-entry"_s}), 2);
}

// Gives the test a QCoreApplication, which is enough for QProcess and the polling macros, so the
// test itself needs no display. The moc file is included below because a class with Q_OBJECT is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSetupEndToEnd)
#include "tst_setup_end_to_end.moc"
