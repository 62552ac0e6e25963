// The machine-wide setup lock on this host: one holder at a time, gone with its holder, never
// handed to the programs setup starts, and never taken through a link planted in its folder.
#include "startup/setup_lock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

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
    QCOMPARE(first->location(), folder.filePath(u"OrvakProxySetup.lock"_s));
    QCOMPARE(SetupLock(folder.path()).status(), SetupLock::Status::heldElsewhere);
    first.reset();
    // The file stays behind and does not block.
    QVERIFY(QFile::exists(folder.filePath(u"OrvakProxySetup.lock"_s)));
    QCOMPARE(SetupLock(folder.path()).status(), SetupLock::Status::acquired);
}

void TestSetupLock::childProgramsDoNotKeepIt() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    auto lock = std::make_unique<SetupLock>(folder.path());
    QCOMPARE(lock->status(), SetupLock::Status::acquired);
    // A program setup started that outlives it (a hung install script) must not hold the lock.
    QProcess child;
    child.start(u"sleep"_s, {u"30"_s});
    QVERIFY(child.waitForStarted());
    lock.reset();
    const SetupLock next(folder.path());
    child.kill();
    child.waitForFinished();
    QCOMPARE(next.status(), SetupLock::Status::acquired);
}

void TestSetupLock::linkInItsPlaceIsRefused() {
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
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const SetupLock lock(folder.filePath(u"missing"_s));
    QCOMPARE(lock.status(), SetupLock::Status::failed);
    QVERIFY(lockReport(lock).contains(lock.location()));
}

void TestSetupLock::folderComesFromTheEnvironment() {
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
