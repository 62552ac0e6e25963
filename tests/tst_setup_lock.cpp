// The machine-wide setup lock on this host: one holder at a time, gone with its holder, never
// handed to the programs setup starts, never taken through a link planted in its folder, and
// anything but a plain file in its place reported at once.
#include "startup/setup_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <future>
#include <thread>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace orvak;
using namespace Qt::StringLiterals;

namespace {

// What a second setup finds. On Windows the mutex lets the thread that holds it take it again,
// so the second taker is another thread, as it is another process in real use.
SetupLock::Status statusOfAnotherTaker(const QString &folder) {
    SetupLock::Status status = SetupLock::Status::failed;
    std::thread([&] { status = SetupLock(folder).status(); }).join();
    return status;
}

} // namespace

class TestSetupLock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneHolderAtATime();
    void childProgramsDoNotKeepIt();
    void linkInItsPlaceIsRefused();
    void anythingButAPlainFileIsReportedAtOnce_data();
    void anythingButAPlainFileIsReportedAtOnce();
    void missingFolderFails();
    void folderComesFromTheEnvironment();
    void onlyARunWithRightsTakesIt();
};

void TestSetupLock::oneHolderAtATime() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto first = std::make_unique<SetupLock>(folder.path());
    QCOMPARE(first->status(), SetupLock::Status::acquired);
#ifdef Q_OS_WIN
    QCOMPARE(first->location(), u"Global\\OrvakProxySetup"_s);
#else
    QCOMPARE(first->location(), folder.filePath(u"OrvakProxySetup.lock"_s));
#endif
    QCOMPARE(statusOfAnotherTaker(folder.path()), SetupLock::Status::heldElsewhere);
    first.reset();
#ifndef Q_OS_WIN
    // The file stays behind and does not block.
    QVERIFY(QFile::exists(folder.filePath(u"OrvakProxySetup.lock"_s)));
#endif
    QCOMPARE(statusOfAnotherTaker(folder.path()), SetupLock::Status::acquired);
}

void TestSetupLock::childProgramsDoNotKeepIt() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto lock = std::make_unique<SetupLock>(folder.path());
    QCOMPARE(lock->status(), SetupLock::Status::acquired);
    // A program setup started that outlives it (a hung install script) must not hold the lock.
    QProcess child;
#ifdef Q_OS_WIN
    // Waits for a key on its standard input, which stays open.
    child.start(u"cmd.exe"_s, {u"/c"_s, u"pause"_s});
#else
    child.start(u"sleep"_s, {u"30"_s});
#endif
    QVERIFY(child.waitForStarted());
    lock.reset();
    const SetupLock next(folder.path());
    child.kill();
    child.waitForFinished();
    QCOMPARE(next.status(), SetupLock::Status::acquired);
}

void TestSetupLock::linkInItsPlaceIsRefused() {
#ifdef Q_OS_WIN
    QSKIP("On Windows the lock is a named mutex: no file, no folder.");
#endif
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString target = folder.filePath(u"someone else's file"_s);
    QVERIFY(QFile::link(target, folder.filePath(u"OrvakProxySetup.lock"_s)));
    const SetupLock lock(folder.path());
    QCOMPARE(lock.status(), SetupLock::Status::failed);
    QVERIFY(!lock.error().isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(lockReport(lock).contains(u"going on without it"_s));
}

void TestSetupLock::anythingButAPlainFileIsReportedAtOnce_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said");
    QTest::newRow("FIFO") << u"fifo"_s << u"it is a FIFO, not a plain file"_s;
    QTest::newRow("folder") << u"folder"_s << u"it is a folder, not a plain file"_s;
    QTest::newRow("link to a folder")
        << u"folder link"_s << u"it is a symbolic link, not a plain file"_s;
    QTest::newRow("link to a FIFO")
        << u"fifo link"_s << u"it is a symbolic link, not a plain file"_s;
    QTest::newRow("socket") << u"socket"_s << u"it is a socket, not a plain file"_s;
}

void TestSetupLock::anythingButAPlainFileIsReportedAtOnce() {
#ifdef Q_OS_WIN
    QSKIP("On Windows the lock is a named mutex: no file, no folder.");
#else
    QFETCH(QString, kind);
    QFETCH(QString, said);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"OrvakProxySetup.lock"_s);
    const QString fifo = kind.startsWith(u"fifo")
                             ? (kind == u"fifo" ? path : folder.filePath(u"pipe"_s))
                             : QString();
    const QByteArray fifoName = QFile::encodeName(fifo);
    if (!fifo.isEmpty())
        QCOMPARE(::mkfifo(fifoName.constData(), 0600), 0);
    if (kind == u"folder")
        QVERIFY(QDir().mkdir(path));
    if (kind == u"folder link") {
        QVERIFY(QDir().mkdir(folder.filePath(u"inside"_s)));
        QVERIFY(QFile::link(folder.filePath(u"inside"_s), path));
    }
    if (kind == u"fifo link")
        QVERIFY(QFile::link(fifo, path));
    int socketDescriptor = -1;
    if (kind == u"socket") {
        socketDescriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(size_t(name.size()) < sizeof address.sun_path);
        std::copy(name.cbegin(), name.cend(), address.sun_path);
        QCOMPARE(::bind(socketDescriptor, reinterpret_cast<sockaddr *>(&address), sizeof address),
                 0);
    }

    // Made on a thread of its own, so that a lock that blocks fails this test instead of hanging
    // it.
    auto made = std::async(std::launch::async, [&folder] {
        const SetupLock lock(folder.path());
        return std::pair{lock.status(), lockReport(lock)};
    });
    if (made.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // A writer lets the blocked open return.
        const int writer = ::open(fifoName.constData(), O_WRONLY | O_NONBLOCK);
        made.wait();
        ::close(writer);
        QFAIL("taking the lock blocked");
    }
    const auto [status, logged] = made.get();
    if (socketDescriptor >= 0)
        ::close(socketDescriptor);

    QCOMPARE(status, SetupLock::Status::failed);
    QCOMPARE(logged,
             u"The setup lock %1 could not be taken (%2); going on without it"_s.arg(path, said));
    // Left as it was: no file made in its place or through it.
    QVERIFY(!QFileInfo(path).isFile());
    QVERIFY(!QFileInfo::exists(folder.filePath(u"inside/OrvakProxySetup.lock"_s)));
#endif
}

void TestSetupLock::missingFolderFails() {
#ifdef Q_OS_WIN
    QSKIP("On Windows the lock is a named mutex: no file, no folder.");
#endif
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const SetupLock lock(folder.filePath(u"missing"_s));
    QCOMPARE(lock.status(), SetupLock::Status::failed);
    QVERIFY(lockReport(lock).contains(lock.location()));
}

void TestSetupLock::folderComesFromTheEnvironment() {
#ifdef Q_OS_WIN
    QSKIP("On Windows the lock is a named mutex: no file, no folder.");
#endif
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QByteArray before = qgetenv("ORVAK_LOCK_DIR");
    qputenv("ORVAK_LOCK_DIR", QFile::encodeName(folder.path()));
    const QString chosen = SetupLock::lockFolder();
    if (before.isNull())
        qunsetenv("ORVAK_LOCK_DIR");
    else
        qputenv("ORVAK_LOCK_DIR", before);
    QCOMPARE(chosen, folder.path());
}

void TestSetupLock::onlyARunWithRightsTakesIt() {
    // Without rights a run ends at its rights check; holding the lock meanwhile would block
    // every other setup, and on Windows the lock's namespace admits administrators only.
    QCOMPARE(lockAdmission(true), LockAdmission::take);
    QCOMPARE(lockAdmission(false), LockAdmission::skipWithoutRights);
}

QTEST_GUILESS_MAIN(TestSetupLock)
#include "tst_setup_lock.moc"
