// The host operations on Qt against the real thing: files in a temporary folder, child processes
// through sh, packaged assets, timers and the end of the event loop.
#include "features/installer/data/host/qt_host_operations.h"
#include "support/marked_processes.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

using namespace orvak;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Runs a task to its end in a local event loop and gives its result or rethrows its failure.
// QCoro::waitFor would never return from a task that throws.
template <typename T> T runToEnd(QCoro::Task<T> task, std::chrono::milliseconds limit = 20s) {
    // The result lives in shared memory because the coroutine may outlive this call. If the time
    // limit passes, the caller leaves with an exception while the task can still finish later and
    // write here.
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };
    auto outcome = std::make_shared<Outcome>();
    QEventLoop loop;
    // The lambda captures nothing on purpose. Parameters are moved or copied into the coroutine
    // frame, whereas captures would die with the temporary lambda at the end of this statement.
    // The QPointer turns null once the loop is destroyed, so a task that ends late doesn't call
    // quit on a dead object.
    [](QCoro::Task<T> task, std::shared_ptr<Outcome> outcome,
       QPointer<QEventLoop> loop) -> QCoro::Task<> {
        try {
            outcome->value.emplace(co_await task);
        } catch (...) {
            outcome->error = std::current_exception();
        }
        // Set after a value as well as after a failure, and before quit, so the caller finds the
        // outcome complete when exec returns.
        outcome->done = true;
        if (loop)
            loop->quit();
    }(std::move(task), outcome, &loop);
    // A QCoro task runs at once up to its first suspension, so it may have ended already. Its quit
    // then came before exec and had no effect, and entering the loop now would wait out the whole
    // limit.
    if (!outcome->done) {
        QTimer::singleShot(limit, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A failure also sets done, so it is rethrown first. Past both checks the optional must hold a
    // value, which makes the dereference below valid.
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if (!outcome->done)
        throw std::runtime_error("the task did not end in time");
    return std::move(*outcome->value);
}

void runToEnd(QCoro::Task<> task, std::chrono::milliseconds limit = 20s) {
    runToEnd(
        [](QCoro::Task<> task) -> QCoro::Task<bool> {
            co_await task;
            co_return true;
        }(std::move(task)),
        limit);
}

#ifndef Q_OS_WIN
using orvak::testing::ScopedFileSizeLimit;
#endif
using orvak::testing::writeFile;

QByteArray readFile(const QString &path) {
    return orvak::testing::readFile(path, "<unreadable>");
}

// The command interpreter the process tests run their small scripts with.
#ifdef Q_OS_WIN
const QString shellProgram = u"cmd.exe"_s;
QStringList shell(const QString &script) {
    return {u"/c"_s, script};
}
#else
const QString shellProgram = u"sh"_s;
QStringList shell(const QString &script) {
    return {u"-c"_s, script};
}
#endif

// The process tests below are POSIX shell scripts; on Windows the processes of Setup are run by
// the end-to-end cases under Wine and the process tree by the Win32 layer's tests.
#ifdef Q_OS_WIN
#define ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS() QSKIP("a POSIX shell script")
#else
#define ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS()
#endif

enum class FileOperation {
    deleteFile,
    copyFile,
    copyFileInSteps,
    fileLength,
    readFileBytes,
    writeFileBytes,
    createDirectory,
    replaceFile,
};

} // namespace

// Test data columns hold their values through the meta-type system, which needs this declaration
// for a custom type. It specializes a Qt template and so stands at global scope, outside the
// unnamed namespace.
Q_DECLARE_METATYPE(FileOperation)

class TestQtHostOperations : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void filesRoundTrip();
    void fileErrorsNameThePathAndTheCause_data();
    void fileErrorsNameThePathAndTheCause();
    void windowsPathsLiveUnderTheWorkingDirectory();
    void copiesAreWritableByTheirOwner_data();
    void copiesAreWritableByTheirOwner();
    void copyInStepsCanBeStopped_data();
    void copyInStepsCanBeStopped();
    void failedWritesKeepTheOldFileAndGiveTheReason_data();
    void failedWritesKeepTheOldFileAndGiveTheReason();
    void targetsThatAreNotRegularFilesAreRefused_data();
    void targetsThatAreNotRegularFilesAreRefused();
    void replaceMovesAFileOverAnother();
    void protectedDirectoryRefusesALink_data();
    void protectedDirectoryRefusesALink();
    void protectedDirectoryIsCreatedWithItsParents();
    void loadsPackagedAssets();
    void executablePathIsThisProgram();
    void runProcessGivesTheExitCode_data();
    void runProcessGivesTheExitCode();
    void programThatCannotStartFails_data();
    void programThatCannotStartFails();
    void programRunsOnAfterTheTimeLimit();
    void endingTheTreesEndsEveryChildStillRunningWithAllItStarted();
    void startedProcessDeliversDecodedLines();
    void linesBeforeListeningAreHeldInOrder();
    void startedProcessKeepsStandardInputOpen();
    void killedProcessGivesNonZero();
    void outputEndsWithTheProcessEvenWhenAChildKeepsThePipe();
    void timerFiresOnceUnlessCancelled();
    void pauseWaitsAtLeastItsDuration();
    void exitApplicationEndsTheRunningLoop();
    void exitApplicationEndsALoopThatBeginsLater();

private:
    // Replaced before every test function and every data row, which also deletes the previous
    // folder with its content.
    std::unique_ptr<QTemporaryDir> m_dir;
    // One host serves all tests, so children and timers it still tracks carry over from one test
    // to the next. The code page decides how output bytes become text: 0xE9 is "é" in
    // windows-1252.
    QtHostOperations m_host{{.codePage = "windows-1252"}};
};

// QtTest calls this before each data row too, so rows can reuse the same file names. The old
// folder goes away here, so a child that still watches a file in it must have ended by then.
void TestQtHostOperations::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestQtHostOperations::filesRoundTrip() {
    const QString folder = m_dir->filePath(u"a/b/c"_s);
    m_host.createDirectory(folder);
    m_host.createDirectory(folder); // an existing folder is fine
    QVERIFY(QFileInfo(folder).isDir());

    const QString file = folder + u"/payload.bin"_s;
    QVERIFY(!m_host.fileExists(file));
    m_host.writeFileBytes(file, QByteArray("first content, rather long"));
    // The new content has 6 bytes and the old one 26, so a write that did not truncate would show
    // in both the length and the bytes read back.
    m_host.writeFileBytes(file, QByteArray("second")); // truncates
    QVERIFY(m_host.fileExists(file));
    QVERIFY(!m_host.fileExists(folder)); // a folder is not a file
    QCOMPARE(m_host.fileLength(file), 6);
    QCOMPARE(m_host.readFileBytes(file), QByteArray("second"));

    const QString copy = folder + u"/copy.bin"_s;
    // Longer than the 6 bytes copied over it, so a leftover tail would be noticed.
    m_host.writeFileBytes(copy, QByteArray("an older and longer file"));
    m_host.copyFile(file, copy); // replaces
    QCOMPARE(m_host.readFileBytes(copy), QByteArray("second"));
    const QString fresh = m_dir->filePath(u"fresh.bin"_s);
    m_host.copyFile(file, fresh); // creates
    QCOMPARE(m_host.readFileBytes(fresh), QByteArray("second"));

    m_host.deleteFile(copy);
    QVERIFY(!m_host.fileExists(copy));
    // Writing no bytes must still create the file, which was deleted just above.
    m_host.writeFileBytes(copy, QByteArray());
    QCOMPARE(m_host.fileLength(copy), 0);
}

void TestQtHostOperations::fileErrorsNameThePathAndTheCause_data() {
    QTest::addColumn<FileOperation>("operation");
    QTest::addColumn<QString>("path"); // relative to the temporary folder
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasOsError");

    QTest::newRow("delete a missing file")
        << FileOperation::deleteFile << u"missing.txt"_s << u"Cannot delete file"_s << true;
    QTest::newRow("copy from a missing file")
        << FileOperation::copyFile << u"missing.txt"_s << u"Cannot open file to copy"_s << true;
    QTest::newRow("copy from a missing file in steps")
        << FileOperation::copyFileInSteps << u"missing.txt"_s << u"Cannot open file to copy"_s
        << true;
    QTest::newRow("length of a missing file")
        << FileOperation::fileLength << u"missing.txt"_s << u"Cannot read file length"_s << true;
    QTest::newRow("read a missing file")
        << FileOperation::readFileBytes << u"missing.txt"_s << u"Cannot read file"_s << true;
    QTest::newRow("write into a missing folder")
        << FileOperation::writeFileBytes << u"no/such/folder/x.txt"_s << u"Cannot write file"_s
        << true;
    QTest::newRow("replace into a missing folder")
        << FileOperation::replaceFile << u"no/such/folder/x.txt"_s << u"Cannot replace file"_s
        << true;
    QTest::newRow("folder where a file is") << FileOperation::createDirectory << u"plain.txt/sub"_s
                                            << u"Cannot create directory"_s << false;
}

void TestQtHostOperations::fileErrorsNameThePathAndTheCause() {
    QFETCH(FileOperation, operation);
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(bool, hasOsError);
    QVERIFY(QFile(m_dir->filePath(u"plain.txt"_s)).open(QIODevice::WriteOnly));
    const QString fullPath = m_dir->filePath(path);

    try {
        switch (operation) {
        case FileOperation::deleteFile:
            m_host.deleteFile(fullPath);
            break;
        case FileOperation::copyFile:
            m_host.copyFile(fullPath, m_dir->filePath(u"target.txt"_s));
            break;
        case FileOperation::copyFileInSteps:
            runToEnd(m_host.copyFileInSteps(fullPath, m_dir->filePath(u"target.txt"_s), {}));
            break;
        case FileOperation::fileLength:
            m_host.fileLength(fullPath);
            break;
        case FileOperation::readFileBytes:
            m_host.readFileBytes(fullPath);
            break;
        case FileOperation::writeFileBytes:
            m_host.writeFileBytes(fullPath, "x");
            break;
        case FileOperation::createDirectory:
            m_host.createDirectory(fullPath);
            break;
        case FileOperation::replaceFile:
            m_host.replaceFile(m_dir->filePath(u"plain.txt"_s), fullPath);
            break;
        }
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.message(), message);
        QCOMPARE(error.path(), fullPath);
        QCOMPARE(!error.osError().isEmpty(), hasOsError);
        QString expected = u"FileSystemError: "_s + message + u", path = '"_s + fullPath + u"'"_s;
        if (hasOsError)
            expected += u" ("_s + error.osError() + u")"_s;
        QCOMPARE(error.description(), expected);
    }
}

void TestQtHostOperations::windowsPathsLiveUnderTheWorkingDirectory() {
#ifdef Q_OS_WIN
    QSKIP("on Windows C:\\OrvakProxy is the real folder on drive C:");
#endif
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir->path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    m_host.createDirectory(u"C:\\OrvakProxy\\logs"_s);
    m_host.writeFileBytes(u"C:\\OrvakProxy\\install-offline.ps1"_s, "script");
    QVERIFY(m_host.fileExists(u"C:\\OrvakProxy\\install-offline.ps1"_s));
    QCOMPARE(m_host.fileLength(u"C:\\OrvakProxy\\install-offline.ps1"_s), 6);
    QVERIFY(QFileInfo(m_dir->filePath(u"C:/OrvakProxy/logs"_s)).isDir());
    QCOMPARE(QFileInfo(m_dir->filePath(u"C:/OrvakProxy/install-offline.ps1"_s)).size(), 6);

    try {
        m_host.readFileBytes(u"C:\\OrvakProxy\\missing.exe"_s);
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        // Users see the path as the wizard names it.
        QCOMPARE(error.path(), u"C:\\OrvakProxy\\missing.exe"_s);
    }
}

void TestQtHostOperations::copiesAreWritableByTheirOwner_data() {
    QTest::addColumn<int>("sourcePermissions");
    QTest::addColumn<int>("copyPermissions");
    using P = QFileDevice;
    // Qt reports the rights of the file's owner and those of the current user as separate flags.
    // The test owns its files, so both appear together and the expected values must name both.
    const int read = P::ReadOwner | P::ReadUser | P::ReadGroup | P::ReadOther;
    const int run = P::ExeOwner | P::ExeUser | P::ExeGroup | P::ExeOther;
    const int ownerWrite = P::WriteOwner | P::WriteUser;
    // From a read-only share or a DVD: the copy keeps the executable bit but is writable.
    QTest::newRow("read-only file") << read << (read | ownerWrite);
    // In octal terms 0555 becomes 0755, and the row above turns 0444 into 0644. Group and others
    // gain no write permission.
    QTest::newRow("read-only program") << (read | run) << (read | run | ownerWrite);
    QTest::newRow("writable program") << (read | run | ownerWrite) << (read | run | ownerWrite);
}

void TestQtHostOperations::copiesAreWritableByTheirOwner() {
    QFETCH(int, sourcePermissions);
    QFETCH(int, copyPermissions);
    const QString source = m_dir->filePath(u"payload.exe"_s);
    const QString target = m_dir->filePath(u"installed.exe"_s);
    QVERIFY(writeFile(source, "new payload"));
    QVERIFY(QFile::setPermissions(source, QFile::Permissions(sourcePermissions)));
    // What an earlier copy left: read-only as well.
    QVERIFY(writeFile(target, "old"));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ReadUser));

    m_host.copyFile(source, target);
    QCOMPARE(readFile(target), QByteArray("new payload"));
#ifdef Q_OS_WIN
    // Windows keeps no executable bit; the copy must not be read-only.
    Q_UNUSED(copyPermissions);
    QVERIFY(QFile::permissions(target).testFlag(QFileDevice::WriteOwner));
#else
    QCOMPARE(int(QFile::permissions(target)), copyPermissions);
#endif
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{u"installed.exe"_s, u"payload.exe"_s}));
}

void TestQtHostOperations::copyInStepsCanBeStopped_data() {
    QTest::addColumn<int>("stopAt"); // the question `stopped` says yes to; 0 for none
    QTest::newRow("to its end") << 0;
    QTest::newRow("stopped after the first piece") << 1;
    // Every byte written, but not yet moved over the target.
    QTest::newRow("stopped after the last piece") << 4;
}

void TestQtHostOperations::copyInStepsCanBeStopped() {
    QFETCH(int, stopAt);
    // Four pieces of a mebibyte at most, asked after each.
    QByteArray payload(3 * 1024 * 1024 + 5, 'p');
    payload[1024 * 1024] = 'q';
    const QString source = m_dir->filePath(u"payload.bin"_s);
    const QString target = m_dir->filePath(u"installed.bin"_s);
    QVERIFY(writeFile(source, payload));
    QVERIFY(writeFile(target, "old"));

    int asked = 0;
    bool eventsRan = false;
    QTimer::singleShot(0, [&eventsRan] { eventsRan = true; });
    const bool copied = runToEnd(m_host.copyFileInSteps(source, target, [&] {
        ++asked;
        return asked == stopAt;
    }));
    QCOMPARE(copied, stopAt == 0);
    QCOMPARE(asked, stopAt == 0 ? 4 : stopAt);
    // The event loop ran between the pieces.
    QVERIFY(eventsRan);
    QCOMPARE(readFile(target), copied ? payload : QByteArray("old"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
             (QStringList{u"installed.bin"_s, u"payload.bin"_s}));
}

void TestQtHostOperations::failedWritesKeepTheOldFileAndGiveTheReason_data() {
    QTest::addColumn<FileOperation>("operation");
    QTest::newRow("copy") << FileOperation::copyFile;
    QTest::newRow("copy in steps") << FileOperation::copyFileInSteps;
    QTest::newRow("write") << FileOperation::writeFileBytes;
}

void TestQtHostOperations::failedWritesKeepTheOldFileAndGiveTheReason() {
#ifdef Q_OS_WIN
    QSKIP("a file size limit for one process (setrlimit) exists only on Linux");
#else
    QFETCH(FileOperation, operation);
    const QByteArray big(256 * 1024, 'n');
    const QString source = m_dir->filePath(u"big.bin"_s);
    const QString target = m_dir->filePath(u"installed.bin"_s);
    QVERIFY(writeFile(source, big));
    QVERIFY(writeFile(target, "old"));

    std::optional<FileSystemError> failure;
    {
        const ScopedFileSizeLimit full(64 * 1024);
        QVERIFY(full.isSet());
        try {
            if (operation == FileOperation::copyFile)
                m_host.copyFile(source, target);
            else if (operation == FileOperation::copyFileInSteps)
                QVERIFY(runToEnd(m_host.copyFileInSteps(source, target, {})));
            else
                m_host.writeFileBytes(target, big);
        } catch (const FileSystemError &error) {
            failure = error;
        }
    }
    QVERIFY(failure);
    QCOMPARE(failure->path(), target);
    QCOMPARE(failure->osError(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    if (operation != FileOperation::writeFileBytes) {
        QCOMPARE(readFile(target), QByteArray("old"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files),
                 (QStringList{u"big.bin"_s, u"installed.bin"_s}));
    }
#endif
}

void TestQtHostOperations::targetsThatAreNotRegularFilesAreRefused_data() {
    QTest::addColumn<FileOperation>("operation");
    QTest::addColumn<QString>("kind");
    const std::pair<FileOperation, const char *> operations[] = {
        {FileOperation::copyFile, "copy"},
        {FileOperation::writeFileBytes, "write"},
        {FileOperation::replaceFile, "replace"},
    };
    // Three operations on three kinds of target give nine rows, such as "copy onto a FIFO".
    for (const auto &[operation, name] : operations) {
        for (const QString &kind : {u"FIFO"_s, u"device"_s, u"folder"_s})
            QTest::addRow("%s onto a %s", name, qPrintable(kind)) << operation << kind;
    }
}

void TestQtHostOperations::targetsThatAreNotRegularFilesAreRefused() {
    QFETCH(FileOperation, operation);
    QFETCH(QString, kind);
    const QString source = m_dir->filePath(u"payload.bin"_s);
    const QString target = m_dir->filePath(u"target"_s);
    QVERIFY(writeFile(source, "payload"));
#ifdef Q_OS_WIN
    if (kind != u"folder"_s)
        QSKIP("FIFOs and device files in a folder exist only on Linux");
#else
    if (kind == u"FIFO"_s)
        QCOMPARE(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
    else if (kind == u"device"_s)
        QVERIFY(QFile::link(u"/dev/null"_s, target));
    else
#endif
    QVERIFY(QDir().mkpath(target));

    // Opening the FIFO for writing would block this test for good.
    try {
        switch (operation) {
        case FileOperation::copyFile:
            m_host.copyFile(source, target);
            break;
        case FileOperation::writeFileBytes:
            m_host.writeFileBytes(target, "payload");
            break;
        default:
            m_host.replaceFile(source, target);
            break;
        }
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.path(), target);
        QCOMPARE(error.osError(), u"Not a regular file"_s);
    }
    QCOMPARE(readFile(source), QByteArray("payload"));
    const QFileInfo after(target);
    QCOMPARE(after.isDir(), kind == u"folder"_s);
    QCOMPARE(after.isSymLink(), kind == u"device"_s);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             (QStringList{u"payload.bin"_s, u"target"_s}));
}

void TestQtHostOperations::replaceMovesAFileOverAnother() {
    const QString staged = m_dir->filePath(u"sipproxy.exe.new"_s);
    const QString target = m_dir->filePath(u"sipproxy.exe"_s);
    for (const QByteArray &content : {QByteArray("first"), QByteArray("second")}) {
        QVERIFY(writeFile(staged, content));
        m_host.replaceFile(staged, target); // creates, then replaces
        QCOMPARE(readFile(target), content);
        QVERIFY(!QFileInfo::exists(staged));
    }
    try {
        m_host.replaceFile(staged, target);
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.message(), u"Cannot replace file"_s);
#ifdef Q_OS_WIN
        QVERIFY(!error.osError().isEmpty()); // the system's own text for a missing file
#else
        QCOMPARE(error.osError(), QString::fromLocal8Bit(std::strerror(ENOENT)));
#endif
    }
    QCOMPARE(readFile(target), QByteArray("second"));
}

void TestQtHostOperations::protectedDirectoryRefusesALink_data() {
    QTest::addColumn<bool>("linkedFolderExists");
    QTest::newRow("link to a folder") << true;
    QTest::newRow("link to nothing yet") << false;
}

void TestQtHostOperations::protectedDirectoryRefusesALink() {
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shell shortcut on Windows; the Win32 layer's tests refuse a link");
#endif
    QFETCH(bool, linkedFolderExists);
    const QString elsewhere = m_dir->filePath(u"elsewhere"_s);
    const QString folder = m_dir->filePath(u"OrvakProxy"_s);
    if (linkedFolderExists)
        QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, folder));
    try {
        m_host.createProtectedDirectory(folder);
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.path(), folder);
        QVERIFY2(error.message().contains(u"symbolic link or junction"_s), error.what());
    }
    QCOMPARE(QFileInfo::exists(elsewhere), linkedFolderExists);
}

void TestQtHostOperations::protectedDirectoryIsCreatedWithItsParents() {
#ifdef Q_OS_WIN
    if (orvak::testing::runningUnderWine())
        QSKIP("Wine reports its user, not Administrators, as the owner of the new folder");
#endif
    const QString folder = m_dir->filePath(u"Program Files/OrvakProxy"_s);
    m_host.createProtectedDirectory(folder);
    m_host.createProtectedDirectory(folder); // an existing folder is fine
    QVERIFY(QFileInfo(folder).isDir());
    const QString file = m_dir->filePath(u"file"_s);
    QVERIFY(writeFile(file, "x"));
    QVERIFY_THROWS_EXCEPTION(FileSystemError, m_host.createProtectedDirectory(file));
}

void TestQtHostOperations::loadsPackagedAssets() {
    const QString key = u"assets/branding/backgrounds/wizard_backdrop.png"_s;
    // The key doubles as the path below the project's source folder, so the packaged bytes can be
    // compared with the original image.
    QFile source(QStringLiteral(ORVAK_PROJECT_SOURCE_DIR) + u'/' + key);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(m_host.loadAsset(key), source.readAll());

    try {
        m_host.loadAsset(u"assets/no/such/asset.bin"_s);
        QFAIL("no FileSystemError");
    } catch (const FileSystemError &error) {
        QCOMPARE(error.path(), u"assets/no/such/asset.bin"_s);
    }
}

void TestQtHostOperations::executablePathIsThisProgram() {
    const QString path = m_host.executablePath();
    QCOMPARE(path, QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    QVERIFY(QFileInfo(path).isExecutable());
}

void TestQtHostOperations::runProcessGivesTheExitCode_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode"); // -1: any code but 0

    QTest::newRow("success") << u"exit 0"_s << 0;
    QTest::newRow("failure") << u"exit 3"_s << 3;
#ifdef Q_OS_WIN
    // Would block on a full pipe if nobody took the output.
    QTest::newRow("output discarded")
        << u"(for /L %i in (1,1,3000) do @echo 0123456789012345678901234567890123456789) & exit 6"_s
        << 6;
    return;
#endif
    QTest::newRow("killed") << u"kill -9 $$"_s << -1;
    // Would wait for ever on an open standard input.
    QTest::newRow("standard input closed") << u"cat; exit 5"_s << 5;
    // Would block on a full pipe if nobody took the output.
    QTest::newRow("output discarded") << u"head -c 1000000 /dev/zero; exit 6"_s << 6;
}

void TestQtHostOperations::runProcessGivesTheExitCode() {
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    const std::optional<int> result = runToEnd(m_host.runProcess(shellProgram, shell(script), 15s));
    QVERIFY2(result.has_value(), "the time limit passed");
    if (exitCode == -1)
        QVERIFY(*result != 0);
    else
        QCOMPARE(*result, exitCode);
}

void TestQtHostOperations::programThatCannotStartFails_data() {
    QTest::addColumn<bool>("started"); // startProcess rather than runProcess
    QTest::addColumn<QString>("program");

    // Both ways to start a program go through the same three causes, which makes six rows.
    for (const bool started : {false, true}) {
        const char *operation = started ? "startProcess" : "runProcess";
        QTest::addRow("%s: not on the PATH", operation) << started << u"orvak-no-such-program"_s;
        QTest::addRow("%s: path to nothing", operation)
            << started << u"/nonexistent/orvak-program"_s;
        QTest::addRow("%s: not executable", operation) << started << u"plain.txt"_s;
    }
}

void TestQtHostOperations::programThatCannotStartFails() {
    QFETCH(bool, started);
    QFETCH(QString, program);
    QVERIFY(QFile(m_dir->filePath(u"plain.txt"_s)).open(QIODevice::WriteOnly));
    // This name stands for the file just created, whose full path is known only now. QFile creates
    // it without an execute bit, so it exists but cannot be run.
    if (program == u"plain.txt"_s)
        program = m_dir->filePath(program);

    try {
        if (started)
            runToEnd(m_host.startProcess(program, {}));
        else
            runToEnd(m_host.runProcess(program, {}));
        QFAIL("no ProcessStartError");
    } catch (const ProcessStartError &error) {
        QCOMPARE(error.program(), program);
        QVERIFY(!error.reason().isEmpty());
    }
}

void TestQtHostOperations::programRunsOnAfterTheTimeLimit() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const QString release = m_dir->filePath(u"release"_s);
    const QString marker = m_dir->filePath(u"marker"_s);
    // The program cannot end before the test lets it.
    const QString script =
        u"while [ ! -e '"_s + release + u"' ]; do sleep 0.02; done; echo > '"_s + marker + u"'"_s;
    QCOMPARE(runToEnd(m_host.runProcess(u"sh"_s, shell(script), 20ms)), std::nullopt);
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 10000);
}

void TestQtHostOperations::endingTheTreesEndsEveryChildStillRunningWithAllItStarted() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    // The marker reaches each child and its sleep through this process's environment.
    const QByteArray marker = testing::newProcessMarker("ORVAK_TEST_MARKER");
    const testing::ScopedEnv markerEnv("ORVAK_TEST_MARKER", marker.sliced(marker.indexOf('=') + 1));
    const qint64 self = QCoreApplication::applicationPid();
    const auto cleanup = qScopeGuard([&] { testing::killMarkedProcesses(marker, self); });
    const QString tree = u"sleep 300 & wait"_s;
    const auto script = runToEnd(m_host.startProcess(u"sh"_s, shell(tree)));
    // A command left to run on after its time limit.
    QCOMPARE(runToEnd(m_host.runProcess(u"sh"_s, shell(tree), 20ms)), std::nullopt);
    const auto ended = runToEnd(m_host.startProcess(u"sh"_s, shell(u"exit 0"_s)));
    QCOMPARE(runToEnd(ended->waitForExit()), 0);
    // Both shells and both sleeps.
    QTRY_VERIFY_WITH_TIMEOUT(testing::markedProcesses(marker, self).size() >= 4, 10000);

    QCOMPARE(m_host.endProcessTrees(), 1);
    QVERIFY(runToEnd(script->waitForExit()) != 0);
    QTRY_VERIFY_WITH_TIMEOUT(testing::markedProcesses(marker, self).isEmpty(), 2000);
}

void TestQtHostOperations::startedProcessDeliversDecodedLines() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const auto process = runToEnd(m_host.startProcess(
        u"sh"_s, shell(u"printf 'caf\\351\\r\\nsecond\\rthird\\n'; printf 'warn\\n' >&2; "
                       "printf 'tail'; exit 4"_s)));
    QStringList out;
    QStringList err;
    process->listen([&](const QString &line) { out.append(line); },
                    [&](const QString &line) { err.append(line); });
    QCOMPARE(runToEnd(process->waitForExit()), 4);
    runToEnd(process->waitForOutputEnd());
    QCOMPARE(out, (QStringList{u"caf\u00e9"_s, u"second"_s, u"third"_s, u"tail"_s}));
    QCOMPARE(err, QStringList{u"warn"_s});
}

void TestQtHostOperations::linesBeforeListeningAreHeldInOrder() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const auto process = runToEnd(
        m_host.startProcess(u"sh"_s, shell(u"for i in 1 2 3 4 5; do echo line $i; done"_s)));
    QCOMPARE(runToEnd(process->waitForExit()), 0);
    runToEnd(process->waitForOutputEnd());
    QStringList out;
    process->listen([&](const QString &line) { out.append(line); }, [](const QString &) {});
    QCOMPARE(out, (QStringList{u"line 1"_s, u"line 2"_s, u"line 3"_s, u"line 4"_s, u"line 5"_s}));
}

void TestQtHostOperations::startedProcessKeepsStandardInputOpen() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const auto process = runToEnd(m_host.startProcess(
        u"sh"_s, shell(u"if test -p /dev/stdin; then echo open; else echo closed; fi"_s)));
    QStringList out;
    process->listen([&](const QString &line) { out.append(line); }, [](const QString &) {});
    QCOMPARE(runToEnd(process->waitForExit()), 0);
    QCOMPARE(out, QStringList{u"open"_s});
}

void TestQtHostOperations::killedProcessGivesNonZero() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const auto process =
        runToEnd(m_host.startProcess(u"sh"_s, shell(u"echo ready; exec sleep 30"_s)));
    QStringList out;
    process->listen([&](const QString &line) { out.append(line); }, [](const QString &) {});
    QTRY_COMPARE(out, QStringList{u"ready"_s});
    process->kill();
    const int exitCode = runToEnd(process->waitForExit());
    QVERIFY(exitCode != 0);
    runToEnd(process->waitForOutputEnd());
    process->kill(); // no effect once ended
    QCOMPARE(runToEnd(process->waitForExit()), exitCode);
}

void TestQtHostOperations::outputEndsWithTheProcessEvenWhenAChildKeepsThePipe() {
    ORVAK_SKIP_SHELL_SCRIPT_ON_WINDOWS();
    const QString release = m_dir->filePath(u"release"_s);
    const QString ended = m_dir->filePath(u"ended"_s);
    // The child must be gone before the folder is, or it never sees its release file.
    const auto stopChild = qScopeGuard([&] {
        QFile(release).open(QIODevice::WriteOnly);
        QElapsedTimer clock;
        clock.start();
        while (!QFile::exists(ended) && clock.elapsed() < 10000)
            QThread::msleep(10);
    });
    // The background child inherits standard output and holds it until the file appears.
    const auto process = runToEnd(m_host.startProcess(
        u"sh"_s, shell(u"(while [ ! -e '"_s + release + u"' ]; do sleep 0.05; done; : > '"_s +
                       ended + u"') & echo parent done"_s)));
    QStringList out;
    process->listen([&](const QString &line) { out.append(line); }, [](const QString &) {});
    QCOMPARE(runToEnd(process->waitForExit()), 0);
    runToEnd(process->waitForOutputEnd(), 10s);
    QCOMPARE(out, QStringList{u"parent done"_s});
}

void TestQtHostOperations::timerFiresOnceUnlessCancelled() {
    int fired = 0;
    const auto timer = m_host.startTimer(10ms, [&] { ++fired; });
    // The event loop has not run since the start, so the callback cannot have been called yet,
    // however slow the machine is.
    QVERIFY(timer->isPending());
    QTRY_COMPARE(fired, 1);
    QVERIFY(!timer->isPending());
    timer->cancel(); // no effect once fired
    QVERIFY(!timer->isPending());

    int cancelledFired = 0;
    const auto cancelled = m_host.startTimer(10ms, [&] { ++cancelledFired; });
    cancelled->cancel();
    QVERIFY(!cancelled->isPending());

    // A timer fires even when nobody keeps its handle.
    int unheldFired = 0;
    // Started last and with 30 ms, three times the cancelled timer's delay. Once it has fired, the
    // cancelled one would have had its turn, so its count of 0 means something.
    m_host.startTimer(30ms, [&] { ++unheldFired; });
    QTRY_COMPARE(unheldFired, 1);
    QCOMPARE(cancelledFired, 0);
    QCOMPARE(fired, 1);
}

void TestQtHostOperations::pauseWaitsAtLeastItsDuration() {
    QElapsedTimer clock;
    clock.start();
    runToEnd(m_host.pause(50ms));
    QVERIFY(clock.elapsed() >= 50);
}

void TestQtHostOperations::exitApplicationEndsTheRunningLoop() {
    QTimer guard;
    guard.setSingleShot(true);
    // Keeps a broken exit from hanging the test run. After 10 s the loop ends with -99, which
    // fails the comparison with 7.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(10s);
    // A zero timer fires only once the loop is running, so the exit is requested from inside exec.
    QTimer::singleShot(0, [this] { m_host.exitApplication(7); });
    QCOMPARE(QCoreApplication::exec(), 7);
}

void TestQtHostOperations::exitApplicationEndsALoopThatBeginsLater() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-99); });
    guard.start(10s);
    // QCoreApplication::exit has no effect before exec, so the host has to keep the request until
    // the loop begins. If it were lost, the guard would end the loop with -99 instead of 5.
    m_host.exitApplication(5);
    QCOMPARE(QCoreApplication::exec(), 5);
}

// Creates a QCoreApplication, which the timers, child processes and event loops here need, without
// asking for a display. The moc file is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestQtHostOperations)
#include "tst_qt_host_operations.moc"
