// The machine-wide setup lock on this host: one holder at a time, gone with its holder, never
// handed to the programs setup starts, and never taken through a link planted in its folder.
#include "startup/setup_lock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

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
