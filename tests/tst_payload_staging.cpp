// Payload staging: stopping the service, replacing locked files, sources and assets, the checks
// after each file; against the fake host and against real files with the real host.
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/install_service.h"
#include "support/fake_host.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <unistd.h>

using namespace orvak;
using namespace orvak::testing;
using namespace std::chrono_literals;

namespace {

const QString sourceDir = QStringLiteral("C:\\Setup\\data\\orvak_setup\\assets\\payload");
// This and the next string have the form in which the fake host records a started command. They
// are compared whole, so a changed argument in the service fails the tests.
const QString stopServiceCall =
    QStringLiteral("run powershell.exe -NoProfile -Command "
                   "Stop-Service -Name 'OrvakProxy' -Force -ErrorAction SilentlyContinue");
const QString stopProxyCall = QStringLiteral("run taskkill /F /IM sipproxy.exe");

QString destination(const QString &name) {
    return QStringLiteral("C:\\OrvakProxy\\") + name;
}
// The fake host's records name the copy exactly like this. The leftover tests use names with one
// more part, such as sipproxy.exe.new.7hGk2p, so the two cannot be mistaken for each other.
QString staged(const QString &name) {
    return destination(name) + QStringLiteral(".new");
}
QString source(const QString &name) {
    return sourceDir + u'\\' + name;
}
// Asset keys use forward slashes and no drive, unlike the Windows paths of the source folder.
QString assetKey(const QString &name) {
    return QStringLiteral("assets/payload/") + name;
}

// The whole text is compared, so a test also pins the advice given to the user. fromUtf8 is there
// for the dash, which is not ASCII.
QString lockedMessage(const QString &name) {
    return QStringLiteral("Cannot replace ") + name +
           QString::fromUtf8(" — it is locked by a running process. Run Setup as administrator, or "
                             "stop the OrvakProxy service (or reboot) and try again");
}

// The bytes differ for each name and from the asset's, so a test can tell where an installed file
// came from: "new nssm.exe" is the source folder's, "asset nssm.exe" the packaged one.
QByteArray newBytes(const QString &name) {
    return "new " + name.toUtf8();
}

// A machine with the two stop commands, the payload folder beside the wizard and the assets.
void prepareMachine(FakeHost &host) {
    host.commands.insert(QStringLiteral("powershell.exe"), {FakeCommand::Kind::exits, 0});
    // taskkill answers 128 when no sipproxy.exe runs; that changes nothing.
    host.commands.insert(QStringLiteral("taskkill"), {FakeCommand::Kind::exits, 128});
    // Both origins are filled. As long as the source folder has the files, staging takes them from
    // there, so a test of the assets must call removeSourceFolder afterwards.
    for (const QString &name : payloadFiles) {
        host.files.insert(source(name), newBytes(name));
        host.assets.insert(assetKey(name), "asset " + name.toUtf8());
    }
}

// Without these files staging turns to the assets. It has to run after prepareMachine, which would
// put them back.
void removeSourceFolder(FakeHost &host) {
    for (const QString &name : payloadFiles)
        host.files.remove(source(name));
}

// Matches the text anywhere in a call and keeps the recorded order. A file name therefore finds
// its copies, replaces and deletes alike, and an empty result means that no call mentioned it.
QStringList callsNaming(const FakeHost &host, const QString &text) {
    QStringList found;
    for (const QString &call : host.calls) {
        if (call.contains(text))
            found.append(call);
    }
    return found;
}

// How one staging ended.
struct Outcome {
    // Set last by capture, after success and failure alike. While it is false staging is still
    // suspended and the other two fields say nothing yet. Success is true here with no error and
    // no other failure.
    bool finished = false;
    std::optional<FileSystemError> error;
    bool otherFailure = false;
};

// Awaits the staging and keeps its exception as data, because an exception left inside the task
// would not reach the test function. The task is taken by value, so it lives in this coroutine's
// frame; outcome is a reference and must outlive the coroutine.
QCoro::Task<> capture(QCoro::Task<> staging, Outcome &outcome) {
    try {
        co_await staging;
    } catch (const FileSystemError &error) {
        // FileSystemError has to be caught before the catch-all. The tests depend on the
        // difference: staging retries a replace that fails this way, and lets other exceptions out
        // at once.
        outcome.error = error;
    } catch (...) {
        outcome.otherFailure = true;
    }
    outcome.finished = true;
}

// Staging on the fake host never waits for the event loop.
Outcome stageNow(InstallService &service) {
    Outcome outcome;
    // A QCoro task starts running when it is created, so by the time capture returns here staging
    // has already ended, provided nothing in it really waited. If something did, finished is still
    // false, which is why tests check it.
    auto task = capture(service.stagePayload(), outcome);
    Q_UNUSED(task);
    return outcome;
}

// Staging on the real host, run from `program` with only `programFolder` on PATH, into
// `installDir`; waits for staging to end.
struct RealStaging {
    RealStaging(const QString &program, const QString &installDir, const QString &programFolder,
                std::chrono::milliseconds retryPause = InstallServiceSettings{}.deleteRetryPause)
        : path("PATH", programFolder.toLocal8Bit()), host(std::make_shared<HostInFolder>(program)),
          service(host, InstallServiceSettings{.installDir = installDir,
                                               .deleteRetryPause = retryPause}) {}

    Outcome stage() {
        Outcome outcome;
        auto task = capture(service.stagePayload(), outcome);
        // The caller checks `finished`, where a failure names its test.
        static_cast<void>(QTest::qWaitFor([&outcome] { return outcome.finished; }, 5000));
        return outcome;
    }

    const ScopedEnv path;
    std::shared_ptr<HostInFolder> host;
    InstallService service;
};

// The steps staging reports for the setup log.
class RecordingReport : public SetupReport {
public:
    void step(const QString &text) override { steps.append(text); }
    QStringList steps;
};

// Keeps the order of the steps, so a caller can compare the reported sequence as well as its
// contents.
QStringList stepsStartingWith(const QStringList &steps, const QString &start) {
    QStringList found;
    for (const QString &step : steps) {
        if (step.startsWith(start))
            found.append(step);
    }
    return found;
}

// Replaces fail with a failure that is not a file-system one; copies lose their last byte or
// fail as on a full disk.
class UnreliableHost : public FakeHost {
public:
    bool replaceThrowsOther = false;
    bool copyTruncates = false;
    bool diskFull = false;

    void replaceFile(const QString &from, const QString &to) override {
        // The call is recorded here because the base class, which normally does so, is not
        // reached. Without the record a test could not count the attempts.
        if (replaceThrowsOther) {
            calls.append(QStringLiteral("replace ") + from + QStringLiteral(" -> ") + to);
            throw std::runtime_error("device gone");
        }
        FakeHost::replaceFile(from, to);
    }
    void copyFile(const QString &from, const QString &to) override {
        // Fails before the base class copies anything, so no partial file appears in the fake's
        // files.
        if (diskFull) {
            calls.append(QStringLiteral("copy ") + from + QStringLiteral(" -> ") + to);
            throw FileSystemError(QStringLiteral("Cannot copy file"), to,
                                  QStringLiteral("No space left on device"));
        }
        FakeHost::copyFile(from, to);
        // Shortened only after the copy has succeeded, so no exception gives it away and staging
        // must notice by comparing sizes.
        if (copyTruncates)
            files[to].chop(1);
    }
};

// A folder on PATH with stand-ins for the two stop commands, each appending its name and
// arguments to a record file.
void writeStopCommands(const QString &binDir, const QString &record) {
    for (const QString &program : {QStringLiteral("powershell.exe"), QStringLiteral("taskkill")}) {
        const QString script = binDir + u'/' + program;
        // The script joins its arguments with spaces through $* and appends one line per run. Both
        // programs write to the same record, which therefore shows the order in which they ran as
        // well.
        QVERIFY(writeFile(script, "#!/bin/sh\necho \"" + program.toUtf8() + " $*\" >> '" +
                                      record.toUtf8() + "'\nexit 0\n"));
        // A newly written file is not executable, and a program search on PATH would pass over it.
        // The existing permissions are kept and only the owner's execute bit is added.
        QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
    }
}

} // namespace

class TestPayloadStaging : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void freshMachineGetsEveryFileFromTheSourceFolder();
    void lockedIdenticalFileIsKept();
    void lockedFileThatDiffersFails_data();
    void lockedFileThatDiffersFails();
    void runningProgramIsMovedAsideAndReplaced();
    void onlyFileSystemReplaceFailuresAreRetried();
    void withoutSourceFolderEveryFileComesFromTheAssets();
    void emptyStagedFileFails_data();
    void emptyStagedFileFails();
    void copyOfAnotherSizeFails();
    void failedCopyLeavesTheOldFileInPlace();
    void stopCommandOverItsLimitCostsExactlyTheLimit_data();
    void stopCommandOverItsLimitCostsExactlyTheLimit();
    void folderThatCannotBeCreatedTouchesNothingElse();
    void folderSomeoneElseMadeIsRefusedUntouched();
    void lockedIdenticalFileIsKeptOnlyWhenTheServiceMayHoldIt_data();
    void lockedIdenticalFileIsKeptOnlyWhenTheServiceMayHoldIt();
    void untrustedItemsGoBeforeAnythingIsCopied();
    void leftoverCopiesOfAStoppedRunAreRemoved();

    // From here on the tests use the real host on real files. Its work does not finish inside the
    // call, so they wait with QTRY_VERIFY instead of using stageNow.
    void realFilesAreReplacedFromTheSourceFolder();
    void realFilesComeFromThePackagedAssets();
    void linkInPlaceOfTheInstallFolderIsRefused_data();
    void linkInPlaceOfTheInstallFolderIsRefused();
    void readOnlyPayloadGivesWritableCopies();
    void realCopyThatFailsKeepsTheOldFile();
    void realInstallFolderIsClearedOfWhatOthersCouldChange();
    void realFolderOfAnotherAccountIsRefusedUntouched();
};

void TestPayloadStaging::freshMachineGetsEveryFileFromTheSourceFolder() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.error);

    // The service's state is asked before it is stopped, for a rollback.
    QStringList expected = {QStringLiteral("mkdir (protected) C:\\OrvakProxy"),
                            QStringLiteral("run sc.exe query OrvakProxy"),
                            stopServiceCall,
                            stopProxyCall,
                            QStringLiteral("secure C:\\OrvakProxy"),
                            QStringLiteral("list C:\\OrvakProxy")};
    // Each file is copied beside its destination, then moved over it in one step.
    for (const QString &name : payloadFiles)
        expected << QStringLiteral("copy ") + source(name) + QStringLiteral(" -> ") + staged(name)
                 << QStringLiteral("replace ") + staged(name) + QStringLiteral(" -> ") +
                        destination(name);
    QCOMPARE(host->calls, expected);
    for (const QString &name : payloadFiles)
        QCOMPARE(host->files.value(destination(name)), newBytes(name));
    QCOMPARE(host->now, 0ms);
}

void TestPayloadStaging::lockedIdenticalFileIsKept() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    const QString proxy = destination(QStringLiteral("sipproxy.exe"));
    host->files.insert(proxy, newBytes(QStringLiteral("sipproxy.exe")));
    host->lockedFiles.insert(proxy);
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.error);

    const QString stagedProxy = staged(QStringLiteral("sipproxy.exe"));
    // Before it is replaced it is to be kept aside, which a held file refuses too.
    QStringList attempts;
    for (int i = 0; i < 5; ++i)
        attempts << QStringLiteral("mkdir (protected) C:\\OrvakProxy\\previous")
                 << QStringLiteral("replace ") + proxy +
                        QStringLiteral(" -> C:\\OrvakProxy\\previous\\sipproxy.exe")
                 << QStringLiteral("pause 600");
    QCOMPARE(host->calls.mid(7, 15), attempts);
    QCOMPARE(host->now, 3000ms);
    // Compared with the source, then left alone; the copy made beside it is gone.
    QCOMPARE(host->calls.value(22), QStringLiteral("delete ") + stagedProxy);
    QCOMPARE(host->files.value(proxy), newBytes(QStringLiteral("sipproxy.exe")));
    QVERIFY(!host->files.contains(stagedProxy));
    QCOMPARE(host->files.value(destination(QStringLiteral("nssm.exe"))),
             newBytes(QStringLiteral("nssm.exe")));
    QCOMPARE(host->files.value(destination(QStringLiteral("run-elevated.ps1"))),
             newBytes(QStringLiteral("run-elevated.ps1")));
}

// The first row can be told apart by length alone. In the second both files have 16 characters,
// "old sipproxy.exe" and "new sipproxy.exe", so only their bytes differ. In the third the locked
// file equals the asset, but that is no reason to keep it: the comparison needs a file in the
// source folder.
void TestPayloadStaging::lockedFileThatDiffersFails_data() {
    QTest::addColumn<QByteArray>("locked");
    QTest::addColumn<bool>("withSource");
    const QByteArray asset = "asset sipproxy.exe";
    QTest::newRow("other length") << QByteArray("old") << true;
    QTest::newRow("same length, other bytes") << QByteArray("old sipproxy.exe") << true;
    QTest::newRow("no source, matches the asset") << asset << false;
}

// When the locked file may not be kept, staging reports it by its destination path, leaves its
// bytes as they were and removes the copy made beside it.
void TestPayloadStaging::lockedFileThatDiffersFails() {
    QFETCH(QByteArray, locked);
    QFETCH(bool, withSource);
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    if (!withSource)
        removeSourceFolder(*host);
    const QString proxy = destination(QStringLiteral("sipproxy.exe"));
    host->files.insert(proxy, locked);
    host->lockedFiles.insert(proxy);
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(), lockedMessage(QStringLiteral("sipproxy.exe")));
    QCOMPARE(outcome.error->path(), proxy);
    QCOMPARE(host->files.value(proxy), locked);
    QVERIFY(!host->files.contains(staged(QStringLiteral("sipproxy.exe"))));
    // The same five attempts and pauses are spent here before staging gives up.
    QCOMPARE(host->now, 3000ms);
    // sipproxy.exe comes first in the list, so mid(1) gives the files after it. No call names
    // them, because staging ends at the first file that fails.
    for (const QString &later : payloadFiles.mid(1))
        QCOMPARE(callsNaming(*host, later), QStringList());
}

void TestPayloadStaging::runningProgramIsMovedAsideAndReplaced() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    const QString proxy = destination(QStringLiteral("sipproxy.exe"));
    host->files.insert(proxy, "old proxy");
    host->runningPrograms.insert(proxy);
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.error);
    // Windows lets a running program be renamed: the old one runs on from the kept files, and
    // the new one takes its name without a wait.
    const QString kept = QStringLiteral("C:\\OrvakProxy\\previous\\sipproxy.exe");
    QCOMPARE(host->files.value(proxy), newBytes(QStringLiteral("sipproxy.exe")));
    QCOMPARE(host->files.value(kept), QByteArray("old proxy"));
    QVERIFY(host->runningPrograms.contains(kept));
    QCOMPARE(host->now, 0ms);
}

void TestPayloadStaging::onlyFileSystemReplaceFailuresAreRetried() {
    auto host = std::make_shared<UnreliableHost>();
    prepareMachine(*host);
    const QString proxy = destination(QStringLiteral("sipproxy.exe"));
    host->files.insert(proxy, "old");
    host->replaceThrowsOther = true;
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(outcome.otherFailure);
    // The first replace keeps the installed file aside.
    QCOMPARE(callsNaming(*host, QStringLiteral("replace")),
             QStringList{QStringLiteral("replace ") + proxy +
                         QStringLiteral(" -> C:\\OrvakProxy\\previous\\sipproxy.exe")});
    QCOMPARE(host->now, 0ms);
}

// Each file that the source folder lacks is written from the packaged assets, which the fake
// records as "asset" calls instead of "copy".
void TestPayloadStaging::withoutSourceFolderEveryFileComesFromTheAssets() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    removeSourceFolder(*host);
    // An old copy is replaced like any other.
    host->files.insert(destination(QStringLiteral("nssm.exe")), "older nssm");
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.error);
    QCOMPARE(callsNaming(*host, QStringLiteral("copy")), QStringList());
    for (const QString &name : payloadFiles) {
        // The asset's bytes are also expected for nssm.exe, so the old "older nssm" has been
        // replaced.
        QCOMPARE(host->files.value(destination(name)), host->assets.value(assetKey(name)));
        QVERIFY(host->calls.contains(QStringLiteral("asset ") + assetKey(name)));
    }
}

void TestPayloadStaging::emptyStagedFileFails_data() {
    QTest::addColumn<bool>("withSource");
    QTest::newRow("copied from an empty source") << true;
    QTest::newRow("written from an empty asset") << false;
}

// The empty file is the second one staged, which shows both what stays from before the failure and
// what is no longer done after it.
void TestPayloadStaging::emptyStagedFileFails() {
    QFETCH(bool, withSource);
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    if (!withSource)
        removeSourceFolder(*host);
    const QString nssm = QStringLiteral("nssm.exe");
    // The asset for this name still has bytes. The expected failure shows that an empty source
    // file counts as present and is not made good from the assets.
    if (withSource)
        host->files.insert(source(nssm), QByteArray());
    else
        host->assets.insert(assetKey(nssm), QByteArray());
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.error);
    // An empty source and its empty copy agree in size, 0 and 0, so comparing sizes would not find
    // this; emptiness needs its own check.
    QCOMPARE(outcome.error->message(), QStringLiteral("Staged file is empty"));
    QCOMPARE(outcome.error->path(), destination(nssm));
    // The file before it stays in place; nothing is rolled back and nothing after it is touched.
    QVERIFY(host->files.contains(destination(QStringLiteral("sipproxy.exe"))));
    QCOMPARE(callsNaming(*host, QStringLiteral("install-offline.ps1")), QStringList());
}

// The copy loses its last byte, so 16 bytes in the source become 15 in the staged file. Staging
// must stop at that file even though the host reported no error.
void TestPayloadStaging::copyOfAnotherSizeFails() {
    auto host = std::make_shared<UnreliableHost>();
    prepareMachine(*host);
    host->copyTruncates = true;
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(), QStringLiteral("Staged file size mismatch"));
    QCOMPARE(outcome.error->path(), destination(QStringLiteral("sipproxy.exe")));
}

// Because new bytes go to a separate file first, a copy that fails midway costs nothing: the
// program installed before is still complete.
void TestPayloadStaging::failedCopyLeavesTheOldFileInPlace() {
    auto host = std::make_shared<UnreliableHost>();
    prepareMachine(*host);
    const QString proxy = destination(QStringLiteral("sipproxy.exe"));
    host->files.insert(proxy, "old sipproxy.exe");
    host->diskFull = true;
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.error);
    // The host throws with the path of the ".new" copy, but the error that leaves staging names
    // the destination, the file the user knows. The message and the system's own reason are passed
    // on unchanged.
    QCOMPARE(outcome.error->description(),
             QStringLiteral("FileSystemError: Cannot copy file, path = '") + proxy +
                 QStringLiteral("' (No space left on device)"));
    QCOMPARE(host->files.value(proxy), QByteArray("old sipproxy.exe"));
    QVERIFY(!host->files.contains(staged(QStringLiteral("sipproxy.exe"))));
    // With no finished copy there is nothing to move into place, and the next file, nssm.exe, is
    // not started.
    QCOMPARE(callsNaming(*host, QStringLiteral("replace")), QStringList());
    QCOMPARE(callsNaming(*host, QStringLiteral("nssm.exe")), QStringList());
}

// The limits are 45 seconds for Stop-Service and 15 for taskkill. The commands run one after the
// other, so two hanging ones cost 45 + 15 = 60 seconds. One that cannot start costs no time.
void TestPayloadStaging::stopCommandOverItsLimitCostsExactlyTheLimit_data() {
    QTest::addColumn<FakeCommand::Kind>("stopService");
    QTest::addColumn<FakeCommand::Kind>("stopProxy");
    QTest::addColumn<int>("seconds");
    using Kind = FakeCommand::Kind;
    QTest::newRow("Stop-Service hangs") << Kind::hangs << Kind::exits << 45;
    QTest::newRow("taskkill hangs") << Kind::exits << Kind::hangs << 15;
    QTest::newRow("both hang") << Kind::hangs << Kind::hangs << 60;
    QTest::newRow("neither can start") << Kind::missing << Kind::missing << 0;
}

void TestPayloadStaging::stopCommandOverItsLimitCostsExactlyTheLimit() {
    QFETCH(FakeCommand::Kind, stopService);
    QFETCH(FakeCommand::Kind, stopProxy);
    QFETCH(int, seconds);
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    host->commands.insert(QStringLiteral("powershell.exe"), {stopService, 0});
    host->commands.insert(QStringLiteral("taskkill"), {stopProxy, 0});
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    QVERIFY(!outcome.error);
    QCOMPARE(host->now, std::chrono::milliseconds(std::chrono::seconds(seconds)));
    QCOMPARE(host->calls.mid(2, 2), (QStringList{stopServiceCall, stopProxyCall}));
    for (const QString &name : payloadFiles)
        QCOMPARE(host->files.value(destination(name)), newBytes(name));
}

// Creating the folder is the first step, so when it fails the service is still running and no file
// has been touched.
void TestPayloadStaging::folderThatCannotBeCreatedTouchesNothingElse() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    host->uncreatableDirectories.insert(QStringLiteral("C:\\OrvakProxy"));
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->path(), QStringLiteral("C:\\OrvakProxy"));
    QCOMPARE(host->calls, QStringList{QStringLiteral("mkdir (protected) C:\\OrvakProxy")});
}

// Whoever made the folder may have put files in it that would later be run with Setup's rights.
// Staging therefore refuses it as a whole instead of cleaning it.
void TestPayloadStaging::folderSomeoneElseMadeIsRefusedUntouched() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    host->foreignFolders.insert(QStringLiteral("C:\\OrvakProxy"), QStringLiteral("DESKTOP\\alice"));
    const QString planted = destination(QStringLiteral("install-offline.ps1"));
    host->files.insert(planted, "planted");
    // A copy of the whole file table, compared at the end, so a change to a file that the test
    // does not name is noticed too.
    const auto filesBefore = host->files;
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->path(), QStringLiteral("C:\\OrvakProxy"));
    // The message must name the owner and say what to do, since the user has to act before Setup
    // can go on.
    QVERIFY2(outcome.error->message().contains(QStringLiteral("DESKTOP\\alice")),
             outcome.error->what());
    QVERIFY2(outcome.error->message().contains(QStringLiteral("remove or rename it")),
             outcome.error->what());
    // Neither a stop command nor a file operation: nothing in it is run, kept or deleted.
    QCOMPARE(host->calls, QStringList{QStringLiteral("mkdir (protected) C:\\OrvakProxy")});
    QCOMPARE(host->files, filesBefore);
}

// The service may still be running the two programs, so a lock on them is expected. The scripts
// are not held by it; a lock there means that somebody else has the file open, even if its bytes
// are right at this moment.
void TestPayloadStaging::lockedIdenticalFileIsKeptOnlyWhenTheServiceMayHoldIt_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("kept");
    QTest::newRow("sipproxy.exe") << QStringLiteral("sipproxy.exe") << true;
    QTest::newRow("nssm.exe") << QStringLiteral("nssm.exe") << true;
    QTest::newRow("install-offline.ps1") << QStringLiteral("install-offline.ps1") << false;
    QTest::newRow("run-elevated.ps1") << QStringLiteral("run-elevated.ps1") << false;
}

void TestPayloadStaging::lockedIdenticalFileIsKeptOnlyWhenTheServiceMayHoldIt() {
    QFETCH(QString, name);
    QFETCH(bool, kept);
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    // Someone holds a write handle on a file that has the new bytes now, and could change it later.
    host->files.insert(destination(name), newBytes(name));
    host->lockedFiles.insert(destination(name));
    InstallService service(host);

    const Outcome outcome = stageNow(service);
    QVERIFY(outcome.finished);
    // For the programs the run ends well and each payload file has the new bytes, the locked one
    // because it had them already.
    if (kept) {
        QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
        for (const QString &file : payloadFiles)
            QCOMPARE(host->files.value(destination(file)), newBytes(file));
        return;
    }
    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->message(), lockedMessage(name));
    QCOMPARE(outcome.error->path(), destination(name));
    // After the refusal the copy made beside the script is gone as well.
    QVERIFY(!host->files.contains(staged(name)));
    QCOMPARE(callsNaming(*host, QStringLiteral("start")), QStringList());
}

// Securing the folder removes what another account could control. This test fixes when that
// happens, how each removal is explained in the log, and that other files stay.
void TestPayloadStaging::untrustedItemsGoBeforeAnythingIsCopied() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    const QString dll = destination(QStringLiteral("version.dll"));
    const QString link = destination(QStringLiteral("logs"));
    const QString hardLink = destination(QStringLiteral("sipproxy.exe"));
    const QString ours = destination(QStringLiteral("notes.txt"));
    for (const QString &path : {dll, link, hardLink, ours})
        host->files.insert(path, "planted");
    // These entries are what the fake host finds when it secures the folder. Only a foreign owner
    // carries a name; the two kinds of link are explained by their reason alone.
    host->untrustedFiles.insert(dll, {.path = dll,
                                      .reason = RemovedItem::Reason::foreignOwner,
                                      .owner = QStringLiteral("PC\\alice")});
    host->untrustedFiles.insert(link, {.path = link, .reason = RemovedItem::Reason::link});
    host->untrustedFiles.insert(hardLink,
                                {.path = hardLink, .reason = RemovedItem::Reason::hardLinked});
    auto report = std::make_shared<RecordingReport>();
    InstallService service(host);
    service.setReport(report);

    const Outcome outcome = stageNow(service);
    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    // After the stop, so that the service no longer holds the files to be removed, and before the
    // first copy, so that no new file lands beside or on top of a planted one.
    const qsizetype secured = host->calls.indexOf(QStringLiteral("secure C:\\OrvakProxy"));
    QVERIFY(secured > host->calls.indexOf(stopProxyCall));
    QVERIFY(secured <
            host->calls.indexOf(QStringLiteral("copy ") + source(QStringLiteral("sipproxy.exe")) +
                                QStringLiteral(" -> ") + staged(QStringLiteral("sipproxy.exe"))));
    // One list is compared, so the order counts: logs, sipproxy.exe, version.dll, which is by path
    // and not the order in which the test added them.
    QCOMPARE(
        stepsStartingWith(report->steps, QStringLiteral("Removed ")),
        (QStringList{QStringLiteral("Removed ") + link +
                         QStringLiteral(": a link or junction (what it leads to is left "
                                        "alone)"),
                     QStringLiteral("Removed ") + hardLink +
                         QStringLiteral(": a file with another name elsewhere (that name is "
                                        "left alone)"),
                     QStringLiteral("Removed ") + dll + QStringLiteral(": owned by PC\\alice")}));
    QVERIFY(!host->files.contains(dll));
    QVERIFY(!host->files.contains(link));
    // The hard-linked sipproxy.exe was removed and then staged anew, so its path is in use again
    // with the new bytes.
    QCOMPARE(host->files.value(hardLink), newBytes(QStringLiteral("sipproxy.exe")));
    // The fake host does not list notes.txt as untrusted, so it is neither removed nor changed.
    QCOMPARE(host->files.value(ours), QByteArray("planted"));
}

// A run that is killed cannot delete its half-written copies, so the next one clears them by name
// and reports each.
void TestPayloadStaging::leftoverCopiesOfAStoppedRunAreRemoved() {
    auto host = std::make_shared<FakeHost>();
    prepareMachine(*host);
    const QStringList leftovers = {destination(QStringLiteral("install-offline.ps1.new.Xa81Qz")),
                                   destination(QStringLiteral("sipproxy.exe.new.7hGk2p"))};
    // Near misses that must survive: another ending, ".new." in a name that is not a payload
    // file's, and ".newer" instead of ".new" with a further part.
    const QStringList others = {destination(QStringLiteral("sipproxy.exe.bak")),
                                destination(QStringLiteral("notes.new.txt")),
                                destination(QStringLiteral("sipproxy.exe.newer"))};
    for (const QString &path : leftovers + others)
        host->files.insert(path, "partial");
    // One cannot be deleted: staging goes on and the next run tries again.
    const QString held = destination(QStringLiteral("nssm.exe.new.a1b2c3"));
    host->files.insert(held, "partial");
    host->lockedFiles.insert(held);
    auto report = std::make_shared<RecordingReport>();
    InstallService service(host);
    service.setReport(report);

    const Outcome outcome = stageNow(service);
    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    for (const QString &path : leftovers) {
        QVERIFY2(!host->files.contains(path), qPrintable(path));
        QVERIFY(report->steps.contains(QStringLiteral("Removed ") + path +
                                       QStringLiteral(": a copy left by an earlier run that was "
                                                      "stopped")));
    }
    for (const QString &path : others)
        QCOMPARE(host->files.value(path), QByteArray("partial"));
    QVERIFY(host->files.contains(held));
    // The copy that could not be deleted is reported once, instead of being passed over in
    // silence.
    QCOMPARE(stepsStartingWith(report->steps, QStringLiteral("Left in place: ")).size(), 1);
    for (const QString &name : payloadFiles)
        QCOMPARE(host->files.value(destination(name)), newBytes(name));
    // Before the first copy, so a copy of this run is never taken for a leftover.
    QVERIFY(host->calls.indexOf(QStringLiteral("delete ") + leftovers.at(1)) <
            host->calls.indexOf(QStringLiteral("copy ") + source(QStringLiteral("sipproxy.exe")) +
                                QStringLiteral(" -> ") + staged(QStringLiteral("sipproxy.exe"))));
}

void TestPayloadStaging::realFilesAreReplacedFromTheSourceFolder() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString appDir = temp.filePath(QStringLiteral("app"));
    const QString payloadDir = appDir + QStringLiteral("/data/orvak_setup/assets/payload");
    const QString installDir = temp.filePath(QStringLiteral("Program Data/OrvakProxy"));
    const QString binDir = temp.filePath(QStringLiteral("bin"));
    const QString record = temp.filePath(QStringLiteral("commands.txt"));
    for (const QString &name : payloadFiles)
        QVERIFY(writeFile(payloadDir + u'/' + name, newBytes(name)));
    // An earlier installation left an older, longer copy behind.
    QVERIFY(writeFile(installDir + QStringLiteral("/nssm.exe"), "an older and longer nssm.exe"));
    writeStopCommands(binDir, record);

    RealStaging staging(appDir + QStringLiteral("/OrvakProxySetup"), installDir, binDir);

    const Outcome outcome = staging.stage();
    QVERIFY(outcome.finished);

    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    for (const QString &name : payloadFiles)
        QCOMPARE(readFile(installDir + u'/' + name), newBytes(name));
    QCOMPARE(readFile(record),
             QByteArray("powershell.exe -NoProfile -Command Stop-Service -Name 'OrvakProxy' -Force "
                        "-ErrorAction SilentlyContinue\ntaskkill /F /IM sipproxy.exe\n"));
}

void TestPayloadStaging::realFilesComeFromThePackagedAssets() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    // Neither stop command exists here; staging goes on without them.
    RealStaging staging(temp.filePath(QStringLiteral("OrvakProxySetup")), installDir,
                        temp.filePath(QStringLiteral("no-programs")));

    const Outcome outcome = staging.stage();
    QVERIFY(outcome.finished);

    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
    const QString scripts = QStringLiteral(ORVAK_PROJECT_SOURCE_DIR "/payload/");
    QCOMPARE(readFile(installDir + QStringLiteral("/install-offline.ps1")),
             readFile(scripts + QStringLiteral("install-offline.ps1")));
    QCOMPARE(readFile(installDir + QStringLiteral("/run-elevated.ps1")),
             readFile(scripts + QStringLiteral("run-elevated.ps1")));
    for (const QString &binary : {QStringLiteral("sipproxy.exe"), QStringLiteral("nssm.exe")})
        QVERIFY(!readFile(installDir + u'/' + binary).isEmpty());
}

// The second row is the harder one: an existence check follows the link and answers no, so the
// name would look free although something is there.
void TestPayloadStaging::linkInPlaceOfTheInstallFolderIsRefused_data() {
    QTest::addColumn<bool>("linkedFolderExists");
    QTest::newRow("link to a folder") << true;
    QTest::newRow("link to nothing yet") << false;
}

void TestPayloadStaging::linkInPlaceOfTheInstallFolderIsRefused() {
    QFETCH(bool, linkedFolderExists);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString elsewhere = temp.filePath(QStringLiteral("elsewhere"));
    if (linkedFolderExists)
        QVERIFY(QDir().mkpath(elsewhere));
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    QVERIFY(QFile::link(elsewhere, installDir));
    const QString binDir = temp.filePath(QStringLiteral("bin"));
    const QString record = temp.filePath(QStringLiteral("commands.txt"));
    writeStopCommands(binDir, record);

    RealStaging staging(temp.filePath(QStringLiteral("OrvakProxySetup")), installDir, binDir);

    const Outcome outcome = staging.stage();
    QVERIFY(outcome.finished);

    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->path(), installDir);
    QVERIFY2(outcome.error->message().contains(QStringLiteral("symbolic link or junction")),
             outcome.error->what());
    // Refused before anything ran or was written, through the link or beside it.
    QVERIFY(!QFileInfo::exists(record));
    if (linkedFolderExists)
        QCOMPARE(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    else
        QVERIFY(!QFileInfo::exists(elsewhere));
    QVERIFY(QFileInfo(installDir).isSymLink());
}

void TestPayloadStaging::readOnlyPayloadGivesWritableCopies() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString appDir = temp.filePath(QStringLiteral("app"));
    const QString payloadDir = appDir + QStringLiteral("/data/orvak_setup/assets/payload");
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    constexpr auto readOnly = QFileDevice::ReadOwner | QFileDevice::ReadGroup;
    constexpr auto runnable = readOnly | QFileDevice::ExeOwner | QFileDevice::ExeGroup;
    // As unzipped from a read-only share: the programs runnable, nothing writable.
    for (const QString &name : payloadFiles) {
        const QString file = payloadDir + u'/' + name;
        QVERIFY(writeFile(file, newBytes(name)));
        QVERIFY(QFile::setPermissions(file,
                                      name.endsWith(QStringLiteral(".exe")) ? runnable : readOnly));
    }
    // A read-only copy from an earlier installation is in the way.
    const QString oldProxy = installDir + QStringLiteral("/sipproxy.exe");
    QVERIFY(writeFile(oldProxy, "old sipproxy.exe"));
    QVERIFY(QFile::setPermissions(oldProxy, readOnly));

    RealStaging staging(appDir + QStringLiteral("/OrvakProxySetup"), installDir,
                        temp.filePath(QStringLiteral("no-programs")), 1ms);

    // The second staging is the next upgrade, which must replace what the first one left.
    for (int round = 0; round < 2; ++round) {
        const Outcome outcome = staging.stage();
        QVERIFY(outcome.finished);
        QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");
        for (const QString &name : payloadFiles) {
            const QFile::Permissions permissions = QFile::permissions(installDir + u'/' + name);
            QVERIFY2(permissions.testFlag(QFileDevice::WriteOwner), qPrintable(name));
            QCOMPARE(permissions.testFlag(QFileDevice::ExeOwner),
                     name.endsWith(QStringLiteral(".exe")));
            QCOMPARE(readFile(installDir + u'/' + name), newBytes(name));
        }
    }
    // The first round's files wait in "previous" until the upgrade has succeeded.
    QStringList names = payloadFiles;
    names.sort();
    QCOMPARE(QDir(installDir + QStringLiteral("/previous"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             names);
    staging.service.dropPreviousVersion();
    QCOMPARE(QDir(installDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name),
             names);
}

void TestPayloadStaging::realCopyThatFailsKeepsTheOldFile() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString appDir = temp.filePath(QStringLiteral("app"));
    const QString payloadDir = appDir + QStringLiteral("/data/orvak_setup/assets/payload");
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    for (const QString &name : payloadFiles)
        QVERIFY(writeFile(payloadDir + u'/' + name, newBytes(name)));
    const QByteArray bigProxy(256 * 1024, 'p');
    QVERIFY(writeFile(payloadDir + QStringLiteral("/sipproxy.exe"), bigProxy));
    const QString proxy = installDir + QStringLiteral("/sipproxy.exe");
    QVERIFY(writeFile(proxy, "the working old sipproxy.exe"));

    RealStaging staging(appDir + QStringLiteral("/OrvakProxySetup"), installDir,
                        temp.filePath(QStringLiteral("no-programs")));

    Outcome outcome;
    {
        const ScopedFileSizeLimit full(64 * 1024);
        QVERIFY(full.isSet());
        outcome = staging.stage();
        QVERIFY(outcome.finished);
    }

    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->path(), proxy);
    QCOMPARE(outcome.error->osError(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readFile(proxy), QByteArray("the working old sipproxy.exe"));
    QCOMPARE(QDir(installDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("sipproxy.exe")});
}

void TestPayloadStaging::realInstallFolderIsClearedOfWhatOthersCouldChange() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    const QString outside = temp.filePath(QStringLiteral("outside"));
    QVERIFY(writeFile(outside + QStringLiteral("/secret.txt"), "not to be touched"));
    QVERIFY(writeFile(outside + QStringLiteral("/logs/old.log"), "not to be touched"));
    // A link to a file, a link to a folder, a dangling link, a file with a second name outside,
    // and a copy that an earlier, killed run left half-written.
    QVERIFY(writeFile(installDir + QStringLiteral("/keep/readme.txt"), "ours"));
    QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
                        installDir + QStringLiteral("/version.dll")));
    QVERIFY(QFile::link(outside + QStringLiteral("/logs"), installDir + QStringLiteral("/logs")));
    QVERIFY(QFile::link(outside + QStringLiteral("/nowhere"),
                        installDir + QStringLiteral("/keep/dangling")));
    QCOMPARE(::link(QFile::encodeName(outside + QStringLiteral("/secret.txt")).constData(),
                    QFile::encodeName(installDir + QStringLiteral("/hard.dll")).constData()),
             0);
    QVERIFY(writeFile(installDir + QStringLiteral("/nssm.exe.new.Qx81Ab"), "half"));
    // Planted by an account Setup trusts (here the one running it): it stays, writable by it only.
    const QString planted = installDir + QStringLiteral("/notes.txt");
    QVERIFY(writeFile(planted, "planted"));
    QVERIFY(QFile::setPermissions(planted, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadOther | QFileDevice::WriteOther));
    QStringList foreign;
    const bool root = ::geteuid() == 0;
    if (root) {
        // Only root can give a file to another account.
        QVERIFY(writeFile(installDir + QStringLiteral("/foreign.dll"), "foreign"));
        QVERIFY(writeFile(installDir + QStringLiteral("/cache/inner.txt"), "foreign"));
        QVERIFY(QFile::link(outside + QStringLiteral("/secret.txt"),
                            installDir + QStringLiteral("/cache/inner-link")));
        for (const QString &name : {QStringLiteral("foreign.dll"), QStringLiteral("cache")})
            QCOMPARE(
                ::lchown(QFile::encodeName(installDir + u'/' + name).constData(), 65534, 65534), 0);
        foreign = {QStringLiteral("cache"), QStringLiteral("foreign.dll")};
    }

    RealStaging staging(temp.filePath(QStringLiteral("OrvakProxySetup")), installDir,
                        temp.filePath(QStringLiteral("no-programs")));
    auto report = std::make_shared<RecordingReport>();
    staging.service.setReport(report);

    const Outcome outcome = staging.stage();
    QVERIFY(outcome.finished);
    QVERIFY2(!outcome.error, outcome.error ? outcome.error->what() : "");

    QStringList expected =
        payloadFiles + QStringList{QStringLiteral("keep"), QStringLiteral("notes.txt")};
    expected.sort();
    QCOMPARE(QDir(installDir)
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
             expected);
    QCOMPARE(QDir(installDir + QStringLiteral("/keep"))
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             QStringList{QStringLiteral("readme.txt")});
    QCOMPARE(readFile(outside + QStringLiteral("/secret.txt")), QByteArray("not to be touched"));
    QCOMPARE(readFile(outside + QStringLiteral("/logs/old.log")), QByteArray("not to be touched"));
    QCOMPARE(readFile(planted), QByteArray("planted"));
    QCOMPARE(QFile::permissions(planted) & (QFileDevice::WriteGroup | QFileDevice::WriteOther),
             QFileDevice::Permissions());
    QVERIFY(QFile::permissions(planted).testFlag(QFileDevice::ReadOther));
    for (const QString &name : payloadFiles)
        QVERIFY(!readFile(installDir + u'/' + name).isEmpty());

    const QStringList removed = stepsStartingWith(report->steps, QStringLiteral("Removed "));
    QCOMPARE(removed.size(), 5 + foreign.size());
    for (const QString &name :
         {QStringLiteral("version.dll"), QStringLiteral("logs"), QStringLiteral("keep/dangling")})
        QVERIFY(removed.contains(QStringLiteral("Removed ") + installDir + u'/' + name +
                                 QStringLiteral(": a link or junction (what it leads to is left "
                                                "alone)")));
    QVERIFY(removed.contains(QStringLiteral("Removed ") + installDir +
                             QStringLiteral("/hard.dll: a file with another name elsewhere (that "
                                            "name is left alone)")));
    QVERIFY(removed.contains(QStringLiteral("Removed ") + installDir +
                             QStringLiteral("/nssm.exe.new.Qx81Ab: a copy left by an earlier run "
                                            "that was stopped")));
    for (const QString &name : foreign) {
        const QString line =
            QStringLiteral("Removed ") + installDir + u'/' + name + QStringLiteral(": owned by ");
        QVERIFY2(std::any_of(removed.cbegin(), removed.cend(),
                             [&](const QString &step) {
                                 return step.startsWith(line) &&
                                        step.endsWith(QStringLiteral("uid 65534)"));
                             }),
                 qPrintable(removed.join(u'\n')));
    }
}

void TestPayloadStaging::realFolderOfAnotherAccountIsRefusedUntouched() {
    if (::geteuid() != 0)
        QSKIP("Only root can give a folder to another account");
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString installDir = temp.filePath(QStringLiteral("OrvakProxy"));
    const QString script = installDir + QStringLiteral("/install-offline.ps1");
    QVERIFY(writeFile(script, "planted"));
    QVERIFY(QFile::link(temp.filePath(QStringLiteral("elsewhere")),
                        installDir + QStringLiteral("/logs")));
    QCOMPARE(::chown(QFile::encodeName(installDir).constData(), 65534, 65534), 0);
    const QString binDir = temp.filePath(QStringLiteral("bin"));
    const QString record = temp.filePath(QStringLiteral("commands.txt"));
    writeStopCommands(binDir, record);

    RealStaging staging(temp.filePath(QStringLiteral("OrvakProxySetup")), installDir, binDir);

    const Outcome outcome = staging.stage();
    QVERIFY(outcome.finished);

    QVERIFY(outcome.error);
    QCOMPARE(outcome.error->path(), installDir);
    QVERIFY2(outcome.error->message().contains(QStringLiteral("uid 65534")), outcome.error->what());
    QVERIFY2(outcome.error->message().contains(QStringLiteral("remove or rename it")),
             outcome.error->what());
    QVERIFY(!QFileInfo::exists(record));
    QCOMPARE(readFile(script), QByteArray("planted"));
    QVERIFY(QFileInfo(installDir + QStringLiteral("/logs")).isSymLink());
    QCOMPARE(QFileInfo(installDir).ownerId(), 65534u);
}

// Gives the tests an event loop without a GUI, which is enough for QTRY_VERIFY and the real host's
// processes.
QTEST_GUILESS_MAIN(TestPayloadStaging)
#include "tst_payload_staging.moc"
