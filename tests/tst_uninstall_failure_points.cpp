// The built program's unattended uninstall, started as Apps & features and deployment tools start
// it (the entry's QuietUninstallString), failing at each point where it can: the run ends with its
// documented code, the entry stays, the program it names is there and runs, and once the cause is
// gone the same command removes everything and ends with 0. Stand-in sc.exe, net, taskkill and
// powershell.exe on PATH; a temporary folder as the working folder holds C:\OrvakProxy, the entry
// and the service's registration.
#include "support/marked_processes.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using orvak::testing::killMarkedProcesses;
using orvak::testing::markedProcesses;
using orvak::testing::newProcessMarker;
using orvak::testing::readFile;
using orvak::testing::readText;
using orvak::testing::writeFile;

namespace {

const QString program = QStringLiteral(ORVAK_SETUP_EXECUTABLE);
const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");
const QString key = u"k3y-0123456789"_s;
const QString entryPath =
    u"HKLM/SOFTWARE/Microsoft/Windows/CurrentVersion/Uninstall/OrvakProxy.ini"_s;
// Linux keeps the low eight bits of an exit code.
constexpr int interruptedCode = 1602 % 256;

// Where the uninstall fails, and what the test does to bring that about.
enum class Cause {
    serviceDeleteDenied,  // sc.exe delete ends with 5
    serviceStaysMarked,   // sc.exe delete ends with 1072 and the service stays past the wait
    fileInReadOnlyFolder, // a folder in which nothing may be deleted
    folderNotListable,    // a folder whose entries may not be read
    installFolderIsALink, // C:\OrvakProxy a symbolic link to the real folder
    entryCannotBeDeleted, // the entry's folder may not be changed
    interruptedStopping,  // SIGTERM while the service does not stop
    interruptedWaiting,   // SIGTERM while waiting for the removed service to go
};

// Root passes by every permission; without these capabilities it is held to them as any account.
void dropPermissionOverrides() {
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
}

// The program and arguments of an entry's command line ("\"C:\OrvakProxy\setup\X\" --uninstall"),
// the program's path as this host keeps C:\ (below `root`).
QStringList commandOf(const QString &commandLine, const QString &root) {
    if (!commandLine.startsWith(u'"') || commandLine.indexOf(u'"', 1) < 0)
        return {};
    const qsizetype close = commandLine.indexOf(u'"', 1);
    QString path = commandLine.mid(1, close - 1);
    path.replace(u'\\', u'/');
    return QStringList{root + u'/' + path} +
           commandLine.mid(close + 1).split(u' ', Qt::SkipEmptyParts);
}

// Every item below `folder` (links as themselves) with a file's bytes.
QMap<QString, QByteArray> treeOf(const QString &folder) {
    QMap<QString, QByteArray> tree;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo item(it.next());
        tree.insert(QDir(folder).relativeFilePath(item.filePath()),
                    item.isFile() && !item.isSymLink() ? readFile(item.filePath()) : "folder");
    }
    return tree;
}

} // namespace

Q_DECLARE_METATYPE(Cause)

class TestUninstallFailurePoints : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void failedUninstallCanBeRunAgain_data();
    void failedUninstallCanBeRunAgain();

private:
    struct Finished {
        int exitCode = -1;
        QString errors;
    };
    QProcess *start(const QStringList &command, const QStringList &settings = {});
    Finished finish(QProcess *process, const QByteArray &input = {});
    Finished run(const QStringList &command, const QStringList &settings = {},
                 const QByteArray &input = {}) {
        return finish(start(command, settings), input);
    }
    QString here(const QString &relativePath) const { return m_temp->filePath(relativePath); }
    // Every run log of the log folder, one after the other.
    QString logs() const;

    std::unique_ptr<QTemporaryDir> m_temp;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_marker;
    bool m_heldToPermissions = false;
};

void TestUninstallFailurePoints::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    m_marker = newProcessMarker("ORVAK_TEST_MARKER");
    m_heldToPermissions = ::geteuid() != 0;
    if (!m_heldToPermissions) {
        // Whether this root may give up its overrides (a container may not let it).
        QProcess probe;
        probe.setChildProcessModifier([] {
            if (::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0) != 0)
                ::_exit(99);
        });
        probe.start(u"/bin/sh"_s, {u"-c"_s, u"exit 0"_s});
        m_heldToPermissions = probe.waitForFinished() && probe.exitCode() == 0;
    }
}

void TestUninstallFailurePoints::cleanup() {
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(10000);
    }
    m_process.reset();
    killMarkedProcesses(m_marker);
    // What a row left unchangeable must not keep its folder from going.
    for (const QString &folder : {here(u"C:/OrvakProxy/logs"_s), here(QFileInfo(entryPath).path())})
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner);
    m_temp.reset();
}

QProcess *TestUninstallFailurePoints::start(const QStringList &command,
                                            const QStringList &settings) {
    const QString bin = here(u"bin"_s);
    QDir().mkpath(bin);
    for (const QString &name : {u"net"_s, u"taskkill"_s, u"powershell.exe"_s, u"sc.exe"_s})
        QFile::link(standIns + u'/' + name, bin + u'/' + name);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PATH"_s, bin + u":/usr/bin:/bin"_s);
    environment.insert(u"ORVAK_TEST_ARGV"_s, here(u"argv.txt"_s));
    environment.insert(u"ORVAK_TEST_RELAUNCHES"_s, here(u"relaunches.txt"_s));
    environment.insert(u"ORVAK_TEST_RIGHTS"_s, u"always"_s);
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"ORVAK_LOCK_DIR"_s, m_temp->path());
    // The uninstall's temporary copy stays inside the test's folder.
    QDir().mkpath(here(u"tmp"_s));
    environment.insert(u"TMPDIR"_s, here(u"tmp"_s));
    const qsizetype equals = m_marker.indexOf('=');
    environment.insert(QString::fromLatin1(m_marker.first(equals)),
                       QString::fromLatin1(m_marker.sliced(equals + 1)));
    for (const QString &setting : settings)
        environment.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));

    m_process = std::make_unique<QProcess>();
    m_process->setProgram(command.value(0));
    m_process->setArguments(command.mid(1));
    m_process->setProcessEnvironment(environment);
    m_process->setWorkingDirectory(m_temp->path());
    if (::geteuid() == 0 && m_heldToPermissions)
        m_process->setChildProcessModifier(dropPermissionOverrides);
    m_process->start();
    return m_process.get();
}

TestUninstallFailurePoints::Finished TestUninstallFailurePoints::finish(QProcess *process,
                                                                        const QByteArray &input) {
    if (!process->waitForStarted())
        return {};
    process->write(input);
    process->closeWriteChannel();
    if (!process->waitForFinished(60000))
        return {};
    return Finished{.exitCode =
                        process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -2,
                    .errors = QString::fromUtf8(process->readAllStandardError())};
}

QString TestUninstallFailurePoints::logs() const {
    const QDir folder(here(u"C:/Windows/Logs/OrvakProxySetup"_s));
    QString text;
    for (const QString &name : folder.entryList({u"*.log"_s}, QDir::Files, QDir::Name))
        text += readText(folder.filePath(name));
    return text;
}

void TestUninstallFailurePoints::failedUninstallCanBeRunAgain_data() {
    QTest::addColumn<Cause>("cause");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");        // on standard error
    QTest::addColumn<bool>("nothingDeleted"); // else all but what failed and the copy of Setup
    QTest::addColumn<bool>("serviceRemoved");

    QTest::newRow("sc.exe delete denied")
        << Cause::serviceDeleteDenied << 1
        << u"Could not remove the service OrvakProxy: sc.exe delete ended with exit code 5 "
           u"(access denied). Nothing was deleted"_s
        << true << false;
    QTest::newRow("the service still registered after the wait")
        << Cause::serviceStaysMarked << 1
        << u"The service OrvakProxy is still registered 0.3 s after its removal, so nothing was "
           u"deleted."_s
        << true << false;
    QTest::newRow("a file in a folder that may not be changed")
        << Cause::fileInReadOnlyFolder << 1
        << u"Could not delete C:\\OrvakProxy\\logs\\service.log (Permission denied)"_s << false
        << true;
    QTest::newRow("a folder that may not be listed")
        << Cause::folderNotListable << 1
        << u"Could not delete C:\\OrvakProxy\\logs: the folder's contents cannot be listed "
           u"(Access denied)."_s
        << false << true;
    QTest::newRow("the install folder a link")
        << Cause::installFolderIsALink << 1
        << u"Did not remove anything: C:\\OrvakProxy is a link"_s << true << false;
    QTest::newRow("the entry may not be deleted")
        << Cause::entryCannotBeDeleted << 1
        << u"Could not remove the Apps & features entry %1 (Permission denied)"_s << false << true;
    const QString interrupted = u"The uninstall was stopped before it finished: Orvak Proxy may "
                                u"be removed only in part. Run the uninstall again"_s;
    QTest::newRow("interrupted while the service does not stop")
        << Cause::interruptedStopping << interruptedCode << interrupted << true << false;
    QTest::newRow("interrupted while waiting for the service to go")
        << Cause::interruptedWaiting << interruptedCode << interrupted << true << false;
}

void TestUninstallFailurePoints::failedUninstallCanBeRunAgain() {
    QFETCH(Cause, cause);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QFETCH(bool, nothingDeleted);
    QFETCH(bool, serviceRemoved);
    const bool permissions = cause == Cause::fileInReadOnlyFolder ||
                             cause == Cause::folderNotListable ||
                             cause == Cause::entryCannotBeDeleted;
    if (permissions && !m_heldToPermissions)
        QSKIP("This root cannot give up its permission overrides");

    // Installed as the install leaves a PC, with the settings file the real script writes and a
    // log of the service's.
    const Finished install = run({program, u"--silent"_s, u"--pbx-domain"_s, u"acme.orvak.cloud"_s,
                                  u"--auth-key-file"_s, u"-"_s},
                                 {}, key.toUtf8() + "\n");
    QVERIFY2(install.exitCode == 0, qPrintable(install.errors));
    const QString folder = here(u"C:/OrvakProxy"_s);
    QVERIFY(writeFile(folder + u"/orvak-proxy.conf"_s,
                      "pbx_domain=acme.orvak.cloud\nauth_key=" + key.toUtf8() + "\n"));
    QVERIFY(writeFile(folder + u"/logs/service.log"_s, "started\n"));
    const QByteArray entry = readFile(here(entryPath));
    const QString entryText = QString::fromUtf8(entry);
    const auto valueOf = [&entryText](const QString &name) {
        for (const QString &line : entryText.split(u'\n')) {
            if (line.startsWith(name + u'='))
                return line.mid(name.size() + 1);
        }
        return QString();
    };
    const QStringList quiet = commandOf(valueOf(u"QuietUninstallString"_s), m_temp->path());
    const QStringList windowed = commandOf(valueOf(u"UninstallString"_s), m_temp->path());
    QCOMPARE(quiet.mid(1), (QStringList{u"--uninstall"_s, u"--silent"_s}));
    QCOMPARE(windowed.mid(1), QStringList{u"--uninstall"_s});

    // The cause.
    QString real = folder;
    QStringList settings;
    const QFileDevice::Permissions unchangeable = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                                  QFileDevice::ReadOther | QFileDevice::ExeOther;
    switch (cause) {
    case Cause::serviceDeleteDenied:
        settings << u"ORVAK_TEST_SERVICE_DELETE=denied"_s;
        break;
    case Cause::serviceStaysMarked:
        settings << u"ORVAK_TEST_SERVICE_DELETE=marked"_s
                 << u"ORVAK_SERVICE_REMOVAL_LIMIT_MS=300"_s;
        break;
    case Cause::fileInReadOnlyFolder:
        QVERIFY(QFile::setPermissions(folder + u"/logs"_s, unchangeable));
        break;
    case Cause::folderNotListable:
        QVERIFY(QFile::setPermissions(folder + u"/logs"_s,
                                      QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        break;
    case Cause::installFolderIsALink:
        real = here(u"C:/OrvakProxy-real"_s);
        QVERIFY(QDir().rename(folder, real));
        QVERIFY(QFile::link(real, folder));
        break;
    case Cause::entryCannotBeDeleted:
        QVERIFY(QFile::setPermissions(QFileInfo(here(entryPath)).path(), unchangeable));
        break;
    case Cause::interruptedStopping:
        settings << u"ORVAK_TEST_SCENARIO=stop-hangs"_s;
        break;
    case Cause::interruptedWaiting:
        settings << u"ORVAK_TEST_SERVICE_DELETE=marked"_s;
        break;
    }
    const QMap<QString, QByteArray> before = treeOf(real);

    // Only the uninstall's calls from here on.
    QFile::remove(here(u"argv.txt"_s));
    Finished failed;
    if (cause == Cause::interruptedStopping || cause == Cause::interruptedWaiting) {
        QProcess *setup = start(quiet, settings);
        QVERIFY(setup->waitForStarted());
        const QString underWay = cause == Cause::interruptedStopping
                                     ? u"powershell.exe -NoProfile -Command Stop-Service"_s
                                     : u"sc.exe delete OrvakProxy"_s;
        QTRY_VERIFY_WITH_TIMEOUT(readText(here(u"argv.txt"_s)).contains(underWay), 30000);
        QCOMPARE(::kill(pid_t(setup->processId()), SIGTERM), 0);
        failed = finish(setup);
        QTRY_VERIFY_WITH_TIMEOUT(markedProcesses(m_marker).isEmpty(), 5000);
    } else {
        failed = run(quiet, settings);
    }

    // Ended as documented, told why in words, the detail in the log.
    QCOMPARE(failed.exitCode, exitCode);
    const QString expected = told.contains(u"%1"_s) ? told.arg(entryPath) : told;
    QVERIFY2(failed.errors.contains(expected), qPrintable(failed.errors));
    QVERIFY2(!failed.errors.contains(u"FileSystemError"_s), qPrintable(failed.errors));
    if (cause == Cause::folderNotListable)
        QVERIFY(logs().contains(u"The error in detail: FileSystemError: Cannot list folder"_s));
    // The entry stays as it was, and so does the program it names.
    QCOMPARE(readFile(here(entryPath)), entry);
    for (const QStringList &command : {quiet, windowed}) {
        const Finished version = run({command.first(), u"--version"_s});
        QCOMPARE(version.exitCode, 0);
    }
    QCOMPARE(readFile(quiet.first()), readFile(program));
    QCOMPARE(QFileInfo::exists(here(u"OrvakProxy.service"_s)), !serviceRemoved);
    // The temporary copy that removed, interrupted or not, left no copy of Setup behind.
    QCOMPARE(QDir(here(u"tmp"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
    const QMap<QString, QByteArray> after = treeOf(real);
    if (nothingDeleted) {
        QCOMPARE(after, before);
    } else {
        QVERIFY(!after.contains(u"orvak-proxy.conf"_s)); // the key went
        for (auto item = before.cbegin(); item != before.cend(); ++item) {
            if (item.key().startsWith(u"setup"_s))
                QCOMPARE(after.value(item.key()), item.value());
        }
        // An upgrade now says which file is missing, not that nothing is installed.
        const Finished upgrade = run({program, u"--silent"_s});
        QCOMPARE(upgrade.exitCode, 2);
        QVERIFY2(upgrade.errors.contains(u"but its settings file C:\\OrvakProxy\\orvak-proxy.conf "
                                         u"is missing."_s),
                 qPrintable(upgrade.errors));
    }

    // The cause removed, the same command removes the rest.
    settings.clear();
    switch (cause) {
    case Cause::fileInReadOnlyFolder:
    case Cause::folderNotListable:
        QVERIFY(QFile::setPermissions(folder + u"/logs"_s, QFileDevice::ReadOwner |
                                                               QFileDevice::WriteOwner |
                                                               QFileDevice::ExeOwner));
        break;
    case Cause::installFolderIsALink:
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(real, folder));
        break;
    case Cause::entryCannotBeDeleted:
        QVERIFY(QFile::setPermissions(QFileInfo(here(entryPath)).path(),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner));
        break;
    case Cause::serviceStaysMarked:
        // The Services window that held it closed: the service went.
        QVERIFY(QFile::remove(here(u"OrvakProxy.service"_s)));
        break;
    default:
        break;
    }
    const Finished again = run(quiet, settings);
    QVERIFY2(again.exitCode == 0, qPrintable(again.errors));
    QVERIFY2(again.errors.contains(u"Orvak Proxy was removed"_s), qPrintable(again.errors));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(!QFileInfo(folder).isSymLink());
    QVERIFY(!QFileInfo::exists(here(entryPath)));
    QVERIFY(!QFileInfo::exists(here(u"OrvakProxy.service"_s)));
    QCOMPARE(QDir(here(u"tmp"_s)).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

QTEST_GUILESS_MAIN(TestUninstallFailurePoints)
#include "tst_uninstall_failure_points.moc"
