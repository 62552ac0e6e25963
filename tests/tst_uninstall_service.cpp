// The uninstall on real files and real stand-in programs (sc.exe, powershell.exe, taskkill on
// PATH, the working folder a temporary one): links inside the install folder are removed as
// themselves, a file that cannot be deleted is reported and keeps the entry, nothing installed
// changes nothing; the waits on the service on a fake host with virtual time.
#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/lifecycle/setup_copy.h"
#include "features/installer/data/lifecycle/uninstall_service.h"
#include "support/fake_host.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <QCoroTask>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

namespace {

const QString standIns = QStringLiteral(ORVAK_TEST_SOURCE_DIR "/fixtures/setup");

// Keeps the step texts in the order they are reported, which is what the comparisons of positions
// rely on.
class StepList : public SetupReport {
public:
    void step(const QString &text) override { steps.append(text); }
    QStringList steps;
};

// The index of the first step containing `part`, or -1.
qsizetype stepIndex(const QStringList &steps, const QString &part) {
    for (qsizetype i = 0; i < steps.size(); ++i) {
        if (steps[i].contains(part))
            return i;
    }
    return -1;
}

// The real host, except that removing the given paths fails as for a file another program holds
// open: Linux lets any file be deleted that Windows would keep locked.
class LockingHost : public QtHostOperations {
public:
    void removePath(const QString &path) override {
        // Compared as plain text, so a path must be spelled exactly as the service builds it, here
        // the install folder, a slash and the name.
        if (locked.contains(path)) {
            // Counts refused attempts only. The test compares it with the number of tries in the
            // settings.
            ++attempts;
            // Path and reason both have to reach the outcome's message, where the test looks for
            // them.
            throw FileSystemError(u"Cannot delete"_s, path,
                                  u"The process cannot access the file because it is being used "
                                  u"by another process."_s);
        }
        QtHostOperations::removePath(path);
    }
    QSet<QString> locked;
    int attempts = 0;
};

// Fixed version, size and date, so two calls with the same folder give equal entries. A test can
// thus compare the stored entry with a newly made one.
ProductEntry someEntry(const QString &installDir) {
    return productEntryFor(installDir, installDir + u"/setup/OrvakProxySetup"_s, u"1.0.0"_s, 4096,
                           QDate(2026, 3, 9));
}

// Blocks until the coroutine has finished, turning the event loop meanwhile, so the real programs
// and pauses can complete.
UninstallOutcome runNow(UninstallService &service) {
    return QCoro::waitFor(service.run());
}

} // namespace

class TestUninstallService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void removesTheInstallationButNeverWhatALinkPointsTo();
    void nothingInstalledChangesNothingAndSucceedsTwice();
    void fileThatCannotBeDeletedIsReportedAndTheEntryStays();
    void reportsEveryStepAndItsEndToItsSink();
    void serviceThatStaysRegisteredFailsAfterTheLimit();
    void serviceGoneAfterSomePollsIsRemoved();
    void fileHeldByTheOriginalSetupIsMovedAside();

    void entryValues();
    void entryFileRoundTripAndRemoval();
    void setupCopyItems_data();
    void setupCopyItems();
    void setupCopyTakesOnlyTheProgramsFiles();
    void setupCopyTakesExactlyTheListedFiles();
    void setupCopyRefusesAListThatLeavesTheFolder_data();
    void setupCopyRefusesAListThatLeavesTheFolder();
    void installedCopyIsFoundInsideTheFolder_data();
    void installedCopyIsFoundInsideTheFolder();

private:
    UninstallSettings settings() const;
    void stage();

    std::unique_ptr<QTemporaryDir> m_temp;
    // The working folder belongs to the whole process, so it is remembered here and put back in
    // `cleanup()`.
    QString m_previousFolder;
    std::unique_ptr<ScopedEnv> m_path;
    std::unique_ptr<ScopedEnv> m_argv;
    QString m_installDir;
    // A sibling of the install folder that holds the targets of the links. Nothing in it may
    // change.
    QString m_outside;
    std::shared_ptr<FileProductRegistration> m_registration;
};

void TestUninstallService::init() {
    m_temp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_temp->isValid());
    // The stand-ins keep the service's registration in the working folder.
    m_previousFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_temp->path()));
    // The fixture folder must come first, or a program of the same name elsewhere would win. The
    // system folders stay behind it so that ordinary tools are still found.
    m_path = std::make_unique<ScopedEnv>("PATH", (standIns + u":/usr/bin:/bin"_s).toLocal8Bit());
    m_argv = std::make_unique<ScopedEnv>("ORVAK_TEST_ARGV",
                                         m_temp->filePath(u"argv.txt"_s).toLocal8Bit());
    // Only the paths are set. The folders do not exist until `stage()` writes into them, so a test
    // that skips it starts with nothing installed.
    m_installDir = m_temp->filePath(u"OrvakProxy"_s);
    m_outside = m_temp->filePath(u"elsewhere"_s);
    m_registration =
        std::make_shared<FileProductRegistration>(m_temp->filePath(u"entry/OrvakProxy.ini"_s));
}

void TestUninstallService::cleanup() {
    m_argv.reset();
    m_path.reset();
    // Left before the temporary folder is deleted, so that the process does not stay in a folder
    // that no longer exists.
    QDir::setCurrent(m_previousFolder);
    m_temp.reset();
}

// Only the pauses are shortened, since real files mean real waiting. The number of attempts and
// the time limit keep the product's defaults.
UninstallSettings TestUninstallService::settings() const {
    UninstallSettings settings;
    settings.installDir = m_installDir;
    settings.deleteRetryPause = std::chrono::milliseconds(1);
    settings.servicePollPause = std::chrono::milliseconds(1);
    return settings;
}

// An installation as the install leaves it, plus links an administrator or an attacker put in.
void TestUninstallService::stage() {
    for (const QString &name :
         {u"sipproxy.exe"_s, u"nssm.exe"_s, u"install-offline.ps1"_s, u"orvak-proxy.conf"_s,
          u"logs/service.log"_s, u"setup/OrvakProxySetup"_s, u"setup/platforms/qoffscreen.so"_s})
        QVERIFY(writeFile(m_installDir + u'/' + name, "bytes of " + name.toUtf8()));
    QVERIFY(writeFile(m_outside + u"/precious/data.txt"_s, "must survive"));
    QVERIFY(writeFile(m_outside + u"/single.txt"_s, "must survive too"));
    // A link to a folder, placed one level down. A recursive delete that followed it would empty
    // `precious`.
    QVERIFY(QFile::link(m_outside + u"/precious"_s, m_installDir + u"/logs/archive"_s));
    QVERIFY(QFile::link(m_outside + u"/single.txt"_s, m_installDir + u"/single-link.txt"_s));
    // The target is never created. `QFileInfo::exists` follows links and answers false for this
    // one, so a delete that asked it first would skip the link and then find the folder not empty.
    QVERIFY(QFile::link(m_outside + u"/gone"_s, m_installDir + u"/dangling"_s));
    QVERIFY(writeFile(m_temp->filePath(u"OrvakProxy.service"_s), ""));
    m_registration->write(someEntry(m_installDir));
}

void TestUninstallService::removesTheInstallationButNeverWhatALinkPointsTo() {
#ifdef Q_OS_WIN
    if (runningUnderWine())
        QSKIP("Wine reports its user, not Administrators, as the owner of the folder made here");
#endif
    stage();
    auto host = std::make_shared<QtHostOperations>();
    auto report = std::make_shared<StepList>();
    UninstallService service(host, m_registration, settings());
    service.setReport(report);
    QStringList progress;
    service.setProgress([&progress](const QString &line) { progress.append(line); });

    const UninstallOutcome outcome = runNow(service);

    QCOMPARE(outcome.result, UninstallOutcome::Result::removed);
    QCOMPARE(outcome.failure, FailureKind::none);
    QVERIFY(outcome.message.isEmpty());
    QVERIFY(!QFileInfo::exists(m_installDir));
    QCOMPARE(readFile(m_outside + u"/precious/data.txt"_s), QByteArray("must survive"));
    QCOMPARE(readFile(m_outside + u"/single.txt"_s), QByteArray("must survive too"));
    QVERIFY(!m_registration->read());
    QVERIFY(!QFileInfo::exists(m_temp->filePath(u"OrvakProxy.service"_s)));

    // Stopped first, then removed, then deleted; the entry goes last.
    const QStringList calls = readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n');
    QVERIFY(calls.indexOf(u"sc.exe delete OrvakProxy"_s) >
            calls.indexOf(u"taskkill /F /IM sipproxy.exe"_s));
    QVERIFY(calls.indexOf(u"taskkill /F /IM sipproxy.exe"_s) > 0);
    const QStringList &steps = report->steps;
    QVERIFY(stepIndex(steps, u"The service OrvakProxy is gone"_s) >
            stepIndex(steps, u"Stopping the proxy"_s));
    QVERIFY(stepIndex(steps, u"Removed the Apps & features entry"_s) >
            stepIndex(steps, u"Deleting "_s));
    QVERIFY(stepIndex(steps, u"Deleting "_s) >
            stepIndex(steps, u"The service OrvakProxy is gone"_s));
    QCOMPARE(progress.last(), u"Orvak Proxy was removed"_s);
}

void TestUninstallService::nothingInstalledChangesNothingAndSucceedsTwice() {
    auto host = std::make_shared<QtHostOperations>();
    // The second round uses a new service on the same host and registration, and must find things
    // just as the first did.
    for (int run = 0; run < 2; ++run) {
        UninstallService service(host, m_registration, settings());
        QStringList progress;
        service.setProgress([&progress](const QString &line) { progress.append(line); });
        const UninstallOutcome outcome = runNow(service);
        QCOMPARE(outcome.result, UninstallOutcome::Result::notInstalled);
        QCOMPARE(progress.last(), u"Orvak Proxy is not installed; there is nothing to remove."_s);
    }
    // Only asked: nothing was stopped or removed.
    const QStringList calls =
        readText(m_temp->filePath(u"argv.txt"_s)).split(u'\n', Qt::SkipEmptyParts);
    // `QStringList(2, text)` is a list of two equal lines, one query from each round. Another
    // call, such as a stop or a delete, would make the list longer. The empty piece after the last
    // line break was dropped by the split.
    QCOMPARE(calls, QStringList(2, u"sc.exe query OrvakProxy"_s));
}

void TestUninstallService::fileThatCannotBeDeletedIsReportedAndTheEntryStays() {
#ifdef Q_OS_WIN
    QSKIP("on Windows the uninstall deletes through a walk of handles, not the host's operations");
#endif
    stage();
    auto host = std::make_shared<LockingHost>();
    const QString locked = m_installDir + u"/sipproxy.exe"_s;
    host->locked.insert(locked);
    UninstallService service(host, m_registration, settings());

    const UninstallOutcome outcome = runNow(service);

    QCOMPARE(outcome.result, UninstallOutcome::Result::failed);
    QCOMPARE(outcome.failure, FailureKind::removalIncomplete);
    QVERIFY2(outcome.message.contains(locked), qPrintable(outcome.message));
    QVERIFY2(outcome.message.contains(u"being used by another process"_s),
             qPrintable(outcome.message));
    // Retried, then given up; everything else went, the settings with the key included.
    QCOMPARE(host->attempts, settings().deleteAttempts);
    QVERIFY(QFileInfo::exists(locked));
    QVERIFY(!QFileInfo::exists(m_installDir + u"/orvak-proxy.conf"_s));
    QVERIFY(!QFileInfo::exists(m_installDir + u"/setup"_s));
    QCOMPARE(readFile(m_outside + u"/precious/data.txt"_s), QByteArray("must survive"));
    // The entry stays, unchanged, so that the uninstall can be run again.
    QCOMPARE(m_registration->read(), std::optional<ProductEntry>(someEntry(m_installDir)));

    host->locked.clear();
    UninstallService again(host, m_registration, settings());
    QCOMPARE(runNow(again).result, UninstallOutcome::Result::removed);
    QVERIFY(!QFileInfo::exists(m_installDir));
    QVERIFY(!m_registration->read());
}

void TestUninstallService::reportsEveryStepAndItsEndToItsSink() {
    stage();
    auto host = std::make_shared<LockingHost>();
    const QString locked = m_installDir + u"/sipproxy.exe"_s;
    host->locked.insert(locked);
    for (const bool fails : {true, false}) {
        if (!fails)
            host->locked.clear();
#ifdef Q_OS_WIN
        // The deletion walks handles there: a file held open without delete sharing stays.
        QFile held(locked);
        if (fails)
            QVERIFY(held.open(QIODevice::ReadOnly));
#endif
        UninstallService service(host, m_registration, settings());
        QStringList steps;
        QList<JobEnd> ends;
        FunctionSink sink;
        sink.onStep = [&](const JobStep &step) { steps.append(step.status); };
        sink.onFinished = [&](const JobEnd &end) { ends.append(end); };

        const UninstallOutcome outcome = QCoro::waitFor(service.run(sink));

        QCOMPARE(steps.first(), u"Checking what is installed\u2026"_s);
        QVERIFY(steps.contains(u"Stopping Orvak Proxy\u2026"_s));
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().outcome.failure,
                 fails ? FailureKind::removalIncomplete : FailureKind::none);
        QCOMPARE(ends.first().outcome.message, outcome.message);
        QVERIFY(!ends.first().scriptExitCode);
        if (!fails)
            QCOMPARE(steps.last(), u"Orvak Proxy was removed"_s);
    }
}

void TestUninstallService::serviceThatStaysRegisteredFailsAfterTheLimit() {
    auto host = std::make_shared<FakeHost>();
    host->commands.insert(u"sc.exe"_s, {FakeCommand::Kind::exits, 0}); // always still there
    host->commands.insert(u"powershell.exe"_s, {FakeCommand::Kind::exits, 0});
    host->commands.insert(u"taskkill"_s, {FakeCommand::Kind::exits, 0});
    auto registration =
        std::make_shared<FileProductRegistration>(m_temp->filePath(u"entry/OrvakProxy.ini"_s));
    registration->write(someEntry(u"C:\\OrvakProxy"_s));
    // The defaults also supply the install folder, which has to match the folder in the entry
    // above.
    UninstallSettings limits; // the product's values, on virtual time
    UninstallService service(host, registration, limits);

    const UninstallOutcome outcome = runNow(service);

    QCOMPARE(outcome.result, UninstallOutcome::Result::failed);
    QVERIFY2(outcome.message.contains(u"still registered 30 s after its removal"_s),
             qPrintable(outcome.message));
    // Virtual time moves with the pauses, so the wait costs no real time. It must last at least
    // the full limit and end less than two polls after it: giving up early fails the first check,
    // and polling on fails the second.
    QVERIFY(host->now >= limits.serviceRemovalLimit);
    QVERIFY(host->now < limits.serviceRemovalLimit + limits.servicePollPause * 2);
    QVERIFY(registration->read());
}

void TestUninstallService::serviceGoneAfterSomePollsIsRemoved() {
    // The service goes once the last handle to it closes: a few polls later.
    class SlowServiceHost : public FakeHost {
    public:
        // Answers the service query itself and leaves other commands to the fake host's table.
        QCoro::Task<std::optional<int>>
        runProcess(QString program, QStringList arguments,
                   std::optional<std::chrono::milliseconds> timeLimit) override {
            // The program is compared first, so `first()` is reached only for `sc.exe`, which must
            // come with at least one argument.
            if (program == u"sc.exe"_s && arguments.first() == u"query"_s) {
                // Logged by hand, because this branch does not reach the base class.
                calls.append(u"run sc.exe query"_s);
                // The counter goes up before the comparison: queries 1, 2 and 3 answer 0, which
                // means still registered, and the fourth reports the service as gone. Hence the 4
                // expected below.
                co_return ++queries > 3 ? serviceDoesNotExist : 0;
            }
            // The function is a coroutine because of the `co_return` above, so the base class's
            // task has to be awaited; a plain `return` would not compile.
            co_return co_await FakeHost::runProcess(program, arguments, timeLimit);
        }
        int queries = 0;
    };
    auto host = std::make_shared<SlowServiceHost>();
    // The answer to `sc.exe` calls other than the query. It is not 0, and the outcome is still
    // `removed`: what counts is that the query finally reports the service as gone.
    host->commands.insert(u"sc.exe"_s, {FakeCommand::Kind::exits, 1072});
    host->commands.insert(u"powershell.exe"_s, {FakeCommand::Kind::exits, 0});
    host->commands.insert(u"taskkill"_s, {FakeCommand::Kind::exits, 128});
    UninstallService service(host, m_registration, UninstallSettings{});
    m_registration->write(someEntry(u"C:\\OrvakProxy"_s));

    const UninstallOutcome outcome = runNow(service);

    QCOMPARE(outcome.result, UninstallOutcome::Result::removed);
    QCOMPARE(host->queries, 4);
    QVERIFY(!m_registration->read());
}

void TestUninstallService::fileHeldByTheOriginalSetupIsMovedAside() {
#ifdef Q_OS_WIN
    QSKIP("on Windows the uninstall deletes through a walk of handles, not the host's operations");
#endif
    auto host = std::make_shared<FakeHost>();
    host->commands.insert(u"sc.exe"_s, {FakeCommand::Kind::exits, serviceDoesNotExist});
    host->commands.insert(u"powershell.exe"_s, {FakeCommand::Kind::exits, 0});
    host->commands.insert(u"taskkill"_s, {FakeCommand::Kind::exits, 128});
    host->directories = {u"C:\\OrvakProxy"_s, u"C:\\OrvakProxy\\setup"_s};
    host->files.insert(u"C:\\OrvakProxy\\sipproxy.exe"_s, "proxy");
    host->files.insert(u"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe"_s, "setup");
    host->lockedFiles.insert(u"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe"_s);
    UninstallSettings moving;
    moving.movableFolder = u"C:\\OrvakProxy\\setup"_s;
    moving.moveAsideFolder = u"C:\\Temp\\copy"_s;
    UninstallService service(host, nullptr, moving);

    const UninstallOutcome outcome = runNow(service);

    QCOMPARE(outcome.result, UninstallOutcome::Result::removed);
    QVERIFY(host->calls.contains(
        u"replace C:\\OrvakProxy\\setup\\OrvakProxySetup.exe -> C:\\Temp\\copy\\moved-1-OrvakProxySetup.exe"_s));
    QVERIFY(!host->directories.contains(u"C:\\OrvakProxy"_s));
}

void TestUninstallService::entryValues() {
    const ProductEntry entry =
        productEntryFor(u"C:\\OrvakProxy"_s, u"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe"_s,
                        u"1.2.3"_s, 1025, QDate(2026, 1, 5));
    QCOMPARE(entry.displayName, u"Orvak Proxy"_s);
    QCOMPARE(entry.displayVersion, u"1.2.3"_s);
    QCOMPARE(entry.installLocation, u"C:\\OrvakProxy"_s);
    // The path is in double quotes because an install folder may hold spaces. The option stays
    // outside them, or it would be read as part of the file name.
    QCOMPARE(entry.uninstallString,
             u"\"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe\" --uninstall"_s);
    QCOMPARE(entry.quietUninstallString,
             u"\"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe\" --uninstall --silent"_s);
    QCOMPARE(entry.displayIcon, u"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe,0"_s);
    // Year, month and day without separators, padded with zeros: 5 January 2026 becomes 20260105.
    QCOMPARE(entry.installDate, u"20260105"_s);
    QCOMPARE(entry.estimatedSizeKiB, 2u); // 1025 bytes take two KiB on the disk
    QVERIFY(entry.noModify);
    QVERIFY(entry.noRepair);
}

void TestUninstallService::entryFileRoundTripAndRemoval() {
    // The folders a and b do not exist yet, so `write` has to create them.
    FileProductRegistration registration(m_temp->filePath(u"a/b/OrvakProxy.ini"_s));
    QVERIFY(!registration.read());
    registration.remove(); // nothing there is fine
    ProductEntry entry = someEntry(u"C:\\Orvak Proxy"_s);
    // `productEntryFor` sets this flag to true. Storing false shows that the value is really
    // written and read back and not filled in on reading.
    entry.noRepair = false;
    registration.write(entry);
    QCOMPARE(registration.read(), std::optional<ProductEntry>(entry));
    entry.displayVersion = u"2.0.0"_s; // an upgrade replaces the whole entry
    registration.write(entry);
    QCOMPARE(registration.read()->displayVersion, u"2.0.0"_s);
    registration.remove();
    QVERIFY(!registration.read());
}

// Name and kind decide together: `platforms` is copied as a folder but not as a file, and a name
// ending in .dll is copied as a file but not as a folder. Among programs only the setup itself is
// taken, whatever the case of its name.
void TestUninstallService::setupCopyItems_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isDirectory");
    QTest::addColumn<bool>("copied");
    QTest::newRow("the program") << u"OrvakProxySetup.exe"_s << false << true;
    QTest::newRow("the program, other case") << u"orvakproxysetup.EXE"_s << false << true;
    QTest::newRow("a library") << u"Qt6Core.dll"_s << false << true;
    QTest::newRow("Qt's configuration") << u"qt.conf"_s << false << true;
    QTest::newRow("a plugin folder") << u"platforms"_s << true << true;
    QTest::newRow("the payload") << u"data"_s << true << false;
    QTest::newRow("a file named like a plugin folder") << u"platforms"_s << false << false;
    QTest::newRow("a folder named like a library") << u"evil.dll"_s << true << false;
    QTest::newRow("a download beside it") << u"holiday.jpg"_s << false << false;
    QTest::newRow("another program") << u"other.exe"_s << false << false;
}

void TestUninstallService::setupCopyItems() {
    QFETCH(QString, name);
    QFETCH(bool, isDirectory);
    QFETCH(bool, copied);
    QCOMPARE(isSetupCopyItem(name, isDirectory, u"OrvakProxySetup.exe"_s), copied);
}

void TestUninstallService::setupCopyTakesOnlyTheProgramsFiles() {
    const QString from = m_temp->filePath(u"Downloads"_s);
    for (const QString &name :
         {u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s, u"platforms/qwindows.dll"_s,
          u"data/orvak_setup/assets/payload/x"_s, u"holiday.jpg"_s})
        QVERIFY(writeFile(from + u'/' + name, name.toUtf8()));
    // The folder linked below holds this file, so a copy that followed the link would carry it
    // along.
    QVERIFY(writeFile(m_outside + u"/secret.txt"_s, "not to be copied"));
    QVERIFY(QFile::link(m_outside, from + u"/styles"_s)); // a link is never followed
    QtHostOperations host;
    const QString to = m_temp->filePath(u"OrvakProxy/setup"_s);

    copySetupProgram(host, from, to, u"OrvakProxySetup.exe"_s);

    QStringList copied;
    for (const QString &name :
         {u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s, u"platforms/qwindows.dll"_s, u"data"_s,
          u"holiday.jpg"_s, u"styles"_s}) {
        if (QFileInfo::exists(to + u'/' + name))
            copied.append(name);
    }
    // The order is that of the loop above, not of the disk. The payload, the picture and the link
    // are left out.
    QCOMPARE(copied, (QStringList{u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s,
                                  u"platforms/qwindows.dll"_s}));
    // Each file holds its own relative name as content, so the size is the sum of the name
    // lengths: 19 + 11 + 22 = 52 bytes. The third file lies in a subfolder, which shows that
    // subfolders are counted.
    QCOMPARE(folderBytes(host, to),
             qint64(QByteArray("OrvakProxySetup.exe").size() + QByteArray("Qt6Core.dll").size() +
                    QByteArray("platforms/qwindows.dll").size()));
}

void TestUninstallService::setupCopyTakesExactlyTheListedFiles() {
    // A release lists its files: a DLL someone dropped beside the program stays behind, and a
    // plugin folder's other plugins too.
    const QString from = m_temp->filePath(u"Downloads/OrvakProxySetup-1.0.0-win64"_s);
    for (const QString &name :
         {u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s, u"platforms/qwindows.dll"_s,
          u"platforms/qdirect2d.dll"_s, u"version.dll"_s, u"data/orvak_setup/assets/payload/x"_s})
        QVERIFY(writeFile(from + u'/' + name, name.toUtf8()));
    QVERIFY(writeFile(from + u'/' + setupFileListName,
                      "OrvakProxySetup.exe\r\nplatforms/qwindows.dll\nQt6Core.dll\n\n"));
    QtHostOperations host;
    const QString to = m_temp->filePath(u"OrvakProxy/setup"_s);

    copySetupProgram(host, from, to, u"OrvakProxySetup.exe"_s);

    QStringList copied;
    QDirIterator it(to, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        copied.append(QDir(to).relativeFilePath(it.next()));
    copied.sort();
    QCOMPARE(copied, (QStringList{u"OrvakProxySetup.exe"_s, u"Qt6Core.dll"_s,
                                  u"platforms/qwindows.dll"_s, setupFileListName}));
    QCOMPARE(readFile(to + u"/platforms/qwindows.dll"_s), QByteArray("platforms/qwindows.dll"));
}

void TestUninstallService::setupCopyRefusesAListThatLeavesTheFolder_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("the parent folder") << QByteArray("../secret.txt");
    QTest::newRow("the parent folder, Windows separator")
        << QByteArray("platforms\\..\\..\\secret.txt");
    QTest::newRow("an absolute path") << QByteArray("/etc/passwd");
    QTest::newRow("a drive") << QByteArray("C:/Windows/win.ini");
    QTest::newRow("a missing file") << QByteArray("Qt6Gui.dll");
    QTest::newRow("a link to a file outside") << QByteArray("linked.dll");
}

void TestUninstallService::setupCopyRefusesAListThatLeavesTheFolder() {
    QFETCH(QByteArray, line);
#ifdef Q_OS_WIN
    if (line == "linked.dll")
        QSKIP("QFile::link makes a shell shortcut on Windows, which is a plain file");
#endif
    const QString from = m_temp->filePath(u"Downloads/release"_s);
    QVERIFY(writeFile(from + u"/OrvakProxySetup.exe"_s, "program"));
    QVERIFY(writeFile(m_temp->filePath(u"Downloads/secret.txt"_s), "not to be copied"));
    QVERIFY(QFile::link(m_temp->filePath(u"Downloads/secret.txt"_s), from + u"/linked.dll"_s));
    QVERIFY(writeFile(from + u'/' + setupFileListName, "OrvakProxySetup.exe\n" + line + '\n'));
    QtHostOperations host;
    const QString to = m_temp->filePath(u"OrvakProxy/setup"_s);

    QVERIFY_THROWS_EXCEPTION(FileSystemError,
                             copySetupProgram(host, from, to, u"OrvakProxySetup.exe"_s));
    QDirIterator it(m_temp->filePath(u"OrvakProxy"_s), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY2(!readFile(it.next()).contains("not to be copied"), qPrintable(it.filePath()));
}

void TestUninstallService::installedCopyIsFoundInsideTheFolder_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("inside");
    QTest::newRow("inside") << u"C:\\OrvakProxy\\setup\\a.exe"_s << u"C:\\OrvakProxy"_s << true;
    // Case, the direction of the slashes and a trailing separator make no difference, as for paths
    // on Windows.
    QTest::newRow("other case, other separator")
        << u"c:/orvakproxy/SETUP/a.exe"_s << u"C:\\OrvakProxy\\"_s << true;
    QTest::newRow("the folder itself") << u"C:\\OrvakProxy"_s << u"C:\\OrvakProxy"_s << true;
    // A plain comparison of beginnings would accept this path. The match has to end at a
    // separator, and here a 2 follows the folder's name.
    QTest::newRow("a sibling sharing the name's start")
        << u"C:\\OrvakProxy2\\a.exe"_s << u"C:\\OrvakProxy"_s << false;
    QTest::newRow("elsewhere") << u"D:\\Downloads\\a.exe"_s << u"C:\\OrvakProxy"_s << false;
    // An empty folder name contains nothing. As a mere beginning of the text it would match every
    // path.
    QTest::newRow("no folder") << u"C:\\OrvakProxy\\a.exe"_s << QString() << false;
}

void TestUninstallService::installedCopyIsFoundInsideTheFolder() {
    QFETCH(QString, path);
    QFETCH(QString, folder);
    QFETCH(bool, inside);
    QCOMPARE(isInsideFolder(path, folder), inside);
}

// No widgets are used, so an application object without a GUI is enough and the test needs no
// display.
QTEST_GUILESS_MAIN(TestUninstallService)
#include "tst_uninstall_service.moc"
