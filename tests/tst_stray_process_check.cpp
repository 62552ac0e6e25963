// The launcher every test runs under: the test's exit status passes through, and a process the
// test leaves behind fails the run, is named, and is killed with its descendants.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <cerrno>

using namespace Qt::StringLiterals;

class TestStrayProcessCheck : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void reportsAndKillsWhatATestLeavesBehind_data();
    void reportsAndKillsWhatATestLeavesBehind();
};

void TestStrayProcessCheck::reportsAndKillsWhatATestLeavesBehind_data() {
    QTest::addColumn<QString>("script"); // PIDFILE stands for a file that gets the stray's pid
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("strays");

    QTest::newRow("clean exit") << u"exit 0"_s << 0 << false;
    QTest::newRow("failing exit code passes on") << u"exit 3"_s << 3 << false;
    QTest::newRow("killed test") << u"kill -9 $$"_s << 128 + SIGKILL << false;
    QTest::newRow("orphan that ends on its own") << u"(sleep 0.05) & exit 0"_s << 0 << false;
    QTest::newRow("background loop") << u"sleep 60 & echo $! > PIDFILE; exit 0"_s << 1 << true;
    QTest::newRow("stray with a child of its own")
        << u"(sleep 60 & echo $! > PIDFILE; wait) & exit 0"_s << 1 << true;
    QTest::newRow("failing test that also strays")
        << u"sleep 60 & echo $! > PIDFILE; exit 4"_s << 1 << true;
}

namespace {
// A stray waits out the whole grace period, a process that ends by itself only its own time, so
// only the rows without strays get a long one (a loaded machine may be slow to run them).
QString graceFor(bool strays) {
    return strays ? u"500"_s : u"10000"_s;
}
} // namespace

void TestStrayProcessCheck::reportsAndKillsWhatATestLeavesBehind() {
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(bool, strays);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pidFile = dir.filePath(u"pid"_s);
    QProcess launcher;
    launcher.start(QStringLiteral(ORVAK_STRAY_PROCESS_CHECK),
                   {u"--grace-ms"_s, graceFor(strays), u"sh"_s, u"-c"_s,
                    QString(script).replace(u"PIDFILE"_s, u"'"_s + pidFile + u"'"_s)});
    QVERIFY(launcher.waitForFinished(60000));
    const QString errors = QString::fromLocal8Bit(launcher.readAllStandardError());
    QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
    QVERIFY2(launcher.exitCode() == exitCode, qPrintable(errors));
    QVERIFY2(errors.contains(u"left a process behind"_s) == strays, qPrintable(errors));
    if (!strays)
        return;

    QVERIFY2(errors.contains(u"sleep 60"_s), qPrintable(errors));
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const int pid = file.readAll().trimmed().toInt();
    QVERIFY(pid > 0);
    // Killed and reaped by the launcher: the pid names no process any more.
    QCOMPARE(kill(pid, 0), -1);
    QCOMPARE(errno, ESRCH);
}

QTEST_GUILESS_MAIN(TestStrayProcessCheck)
#include "tst_stray_process_check.moc"
