// What a run leaves behind for those who look later: the Application log record for each outcome
// (against the message table's own ids), the run logs' names and which are removed, the folder
// they lie in on real files, and the last-run record.
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/setup_log/last_run_record.h"
#include "features/installer/data/setup_log/run_event.h"
#include "features/installer/data/setup_log/run_logs.h"
#include "support/real_host.h"
#include "support/test_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

Q_DECLARE_METATYPE(orvak::RunKind)
Q_DECLARE_METATYPE(orvak::FailureKind)
Q_DECLARE_METATYPE(orvak::RunEventType)

class TestRunRecords : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void eventForEachOutcome_data();
    void eventForEachOutcome();
    void eventNeverShowsABarePlaceholder();
    void eventIdsAreTheMessageTables();
    void failureKindNamesRoundTrip();
    void runLogNames_data();
    void runLogNames();
    void oldestRunLogsAreRemoved_data();
    void oldestRunLogsAreRemoved();
    void runLogFolderOnRealFiles();
    void runLogFolderRefusesALink();
    void lastRunRecordRoundTrip();
    void lastRunRecordRefusesWhatIsNotOne_data();
    void lastRunRecordRefusesWhatIsNotOne();
};

void TestRunRecords::eventForEachOutcome_data() {
    QTest::addColumn<RunKind>("kind");
    QTest::addColumn<FailureKind>("failure");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("id");
    QTest::addColumn<RunEventType>("type");
    using F = FailureKind;
    using T = RunEventType;
    QTest::newRow("installed") << RunKind::install << F::none << 0 << 1000 << T::information;
    QTest::newRow("upgraded") << RunKind::upgrade << F::none << 0 << 1001 << T::information;
    QTest::newRow("removed") << RunKind::uninstall << F::none << 0 << 1002 << T::information;
    QTest::newRow("script failed") << RunKind::install << F::scriptFailed << 1 << 1003 << T::error;
    QTest::newRow("upgrade not staged") << RunKind::upgrade << F::staging << 4 << 1003 << T::error;
    QTest::newRow("no PowerShell")
        << RunKind::install << F::powerShellNotStarted << 5 << 1003 << T::error;
    QTest::newRow("stopped responding")
        << RunKind::install << F::stoppedResponding << 1 << 1003 << T::error;
    QTest::newRow("not recorded") << RunKind::install << F::notRecorded << 1 << 1003 << T::error;
    QTest::newRow("removal incomplete")
        << RunKind::uninstall << F::removalIncomplete << 1 << 1003 << T::error;
    QTest::newRow("refused command line")
        << RunKind::install << F::commandLine << 2 << 1003 << T::error;
    QTest::newRow("no rights") << RunKind::uninstall << F::rights << 3 << 1003 << T::error;
    QTest::newRow("another setup")
        << RunKind::install << F::anotherSetupRunning << 1618 << 1003 << T::warning;
    QTest::newRow("interrupted install")
        << RunKind::install << F::interrupted << 1602 << 1004 << T::warning;
    QTest::newRow("interrupted uninstall")
        << RunKind::uninstall << F::interrupted << 1602 << 1004 << T::warning;
    QTest::newRow("wizard cancelled")
        << RunKind::install << F::cancelled << 1 << 1004 << T::warning;
}

void TestRunRecords::eventForEachOutcome() {
    QFETCH(RunKind, kind);
    QFETCH(FailureKind, failure);
    QFETCH(int, exitCode);
    QFETCH(int, id);
    QFETCH(RunEventType, type);
    const QString reason =
        failure == FailureKind::none ? QString() : u"The service did not start"_s;
    const RunEvent event = runEventFor({.kind = kind,
                                        .failure = failure,
                                        .reason = reason,
                                        .exitCode = exitCode,
                                        .version = u"2.1.0"_s,
                                        .pbxDomain = u"pbx.example.com"_s,
                                        .logPath = u"C:\\Windows\\Logs\\OrvakProxySetup\\a.log"_s});
    QCOMPARE(event.id, id);
    QCOMPARE(event.type, type);
    const QStringList expected = {
        QString::number(exitCode), u"2.1.0"_s,
        u"pbx.example.com"_s,      u"C:\\Windows\\Logs\\OrvakProxySetup\\a.log"_s,
        runKindName(kind),         reason.isEmpty() ? QString() : reason + u'.'};
    QCOMPARE(event.strings, expected);
}

void TestRunRecords::eventNeverShowsABarePlaceholder() {
    // An uninstall that found no settings, without a log, failing without a message.
    const RunEvent event = runEventFor({.kind = RunKind::uninstall,
                                        .failure = FailureKind::removalIncomplete,
                                        .reason = u"  "_s,
                                        .exitCode = 1});
    QCOMPARE(event.strings, (QStringList{u"1"_s, u"(unknown)"_s, u"(unknown)"_s, u"(none)"_s,
                                         u"uninstall"_s, u"No reason was given."_s}));
    // A reason over several lines stays one sentence; one that ends a sentence is kept as it is.
    QCOMPARE(
        runEventFor({.failure = FailureKind::scriptFailed, .reason = u"Port 5060\nis in use"_s})
            .strings.at(5),
        u"Port 5060 is in use."_s);
    QCOMPARE(
        runEventFor({.failure = FailureKind::scriptFailed, .reason = u"Stopped!"_s}).strings.at(5),
        u"Stopped!"_s);
}

// The record's id is only rendered when the message table has it; the table is compiled from this
// file, so a renumbering on either side shows here.
void TestRunRecords::eventIdsAreTheMessageTables() {
    const QString source =
        readText(QStringLiteral(ORVAK_PROJECT_SOURCE_DIR "/assets/windows/OrvakProxySetup.mc"));
    QVERIFY(!source.isEmpty());
    static const QRegularExpression entry(uR"(MessageId=(\d+)\s*\nSymbolicName=(\w+))"_s);
    QMap<QString, int> ids;
    for (const QRegularExpressionMatch &match : entry.globalMatch(source))
        ids.insert(match.captured(2), match.captured(1).toInt());
    const QMap<QString, int> expected = {{u"ORVAK_EVENT_INSTALLED"_s, runEventId::installed},
                                         {u"ORVAK_EVENT_UPGRADED"_s, runEventId::upgraded},
                                         {u"ORVAK_EVENT_REMOVED"_s, runEventId::removed},
                                         {u"ORVAK_EVENT_FAILED"_s, runEventId::failed},
                                         {u"ORVAK_EVENT_INTERRUPTED"_s, runEventId::interrupted}};
    QCOMPARE(ids, expected);
    // No severity or facility: the id Event Viewer shows is the id reported.
    QVERIFY(!source.contains(u"Severity="_s));
    QVERIFY(!source.contains(u"Facility="_s));
    // Every text inserts the exit code, version, domain and log, and nothing beyond the six.
    const QStringList texts = source.split(u"Language=English"_s).mid(1);
    QCOMPARE(texts.size(), 5);
    for (const QString &text : texts) {
        for (const QString &insert : {u"%1"_s, u"%2"_s, u"%3"_s, u"%4"_s})
            QVERIFY2(text.contains(insert), qPrintable(text));
        QVERIFY2(!text.contains(u"%7"_s), qPrintable(text));
    }
}

void TestRunRecords::failureKindNamesRoundTrip() {
    QSet<QString> seen;
    for (int k = int(FailureKind::none); k <= int(FailureKind::cancelled); ++k) {
        const auto kind = FailureKind(k);
        const QString name = failureKindName(kind);
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(k)));
        QVERIFY2(!seen.contains(name), qPrintable(name));
        seen.insert(name);
        QCOMPARE(failureKindFromName(name), std::optional<FailureKind>(kind));
    }
    QCOMPARE(failureKindName(FailureKind::none), u"succeeded"_s);
    QCOMPARE(failureKindFromName(u"Succeeded"_s), std::nullopt);
}

void TestRunRecords::runLogNames_data() {
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("run");
    QTest::addColumn<int>("sequence");
    QTest::addColumn<QString>("name");
    const QDateTime lastSecond(QDate(2026, 12, 31), QTime(21, 5, 1), Qt::UTC);
    QTest::newRow("install") << lastSecond << u"install"_s << 1
                             << u"2026-12-31_210501_install.log"_s;
    QTest::newRow("second in the same second")
        << lastSecond << u"uninstall"_s << 2 << u"2026-12-31_210501_uninstall_2.log"_s;
    // Named in UTC whatever the zone of the time given.
    QTest::newRow("from another zone")
        << QDateTime(QDate(2027, 1, 1), QTime(0, 5, 1), Qt::OffsetFromUTC, 3 * 3600) << u"install"_s
        << 1 << u"2026-12-31_210501_install.log"_s;
    QTest::newRow("midnight") << QDateTime(QDate(2027, 1, 1), QTime(0, 0), Qt::UTC) << u"wizard"_s
                              << 1 << u"2027-01-01_000000_wizard.log"_s;
}

void TestRunRecords::runLogNames() {
    QFETCH(QDateTime, time);
    QFETCH(QString, run);
    QFETCH(int, sequence);
    QFETCH(QString, name);
    QCOMPARE(runLogName(time, run, sequence), name);
    QVERIFY(isRunLogName(name));
}

void TestRunRecords::oldestRunLogsAreRemoved_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QStringList>("removed");
    QStringList twentyOne;
    for (int day = 1; day <= 21; ++day)
        twentyOne.append(u"2026-12-%1_120000_install.log"_s.arg(day, 2, 10, QChar(u'0')));
    // The folder's listing order is no guide.
    QStringList shuffled = twentyOne;
    std::reverse(shuffled.begin(), shuffled.end());
    QTest::newRow("twenty-one, keep twenty") << shuffled << 20 << QStringList{twentyOne.first()};
    QTest::newRow("twenty-one, room for a new one") << twentyOne << 19 << twentyOne.first(2);
    QTest::newRow("fewer than kept") << twentyOne.first(5) << 19 << QStringList{};
    QTest::newRow("keep none") << twentyOne.first(2) << 0 << twentyOne.first(2);
    QTest::newRow("other files are never removed")
        << QStringList{u"last-run.json"_s,
                       u"notes.log"_s,
                       u"2026-12-01_120000_install.log.bak"_s,
                       u"2026-12-01_120000_INSTALL.log"_s,
                       u"2026-12-01_1200_install.log"_s,
                       u"2026-12-02_120000_install.log"_s,
                       u"2026-12-03_120000_uninstall.log"_s}
        << 1 << QStringList{u"2026-12-02_120000_install.log"_s};
    QTest::newRow("same second: the first run is older")
        << QStringList{u"2026-12-02_120000_install_2.log"_s, u"2026-12-02_120000_install.log"_s}
        << 1 << QStringList{u"2026-12-02_120000_install.log"_s};
    QTest::newRow("across a year")
        << QStringList{u"2027-01-01_000000_install.log"_s, u"2026-12-31_235959_install.log"_s} << 1
        << QStringList{u"2026-12-31_235959_install.log"_s};
}

void TestRunRecords::oldestRunLogsAreRemoved() {
    QFETCH(QStringList, names);
    QFETCH(int, keep);
    QFETCH(QStringList, removed);
    QCOMPARE(runLogsToRemove(names, keep), removed);
}

// The sandbox stands in for C:\ under the working folder, as for the install folder.
void TestRunRecords::runLogFolderOnRealFiles() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(temp.path()));
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    QtHostOperations host;
    const QString folder = defaultLogFolder();
    QCOMPARE(folder, u"C:\\Windows\\Logs\\OrvakProxySetup"_s);
    const QString onDisk = temp.filePath(u"C:/Windows/Logs/OrvakProxySetup"_s);

    const QDateTime start(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    QStringList made;
    for (int run = 0; run < 22; ++run) {
        const RunLogPlacement placement =
            placeRunLog(host, folder, u"install"_s, start.addSecs(run * 3600));
        QVERIFY2(placement.error.isEmpty(), qPrintable(placement.error));
        QVERIFY(placement.notRemoved.isEmpty());
        QVERIFY(placement.path.startsWith(folder + u'\\'));
        QVERIFY(writeFile(temp.filePath(toHostPath(placement.path, false)), "log\n"));
        made.append(fileNameOf(placement.path));
        QCOMPARE(placement.removed, run >= 20 ? made.mid(run - 20, 1) : QStringList{});
    }
    QVERIFY(writeFile(onDisk + u"/last-run.json"_s, "{}"));
    QStringList left = QDir(onDisk).entryList(QDir::Files, QDir::Name);
    QCOMPARE(left.size(), 21);
    QVERIFY(left.contains(u"last-run.json"_s));
    left.removeAll(u"last-run.json"_s);
    QCOMPARE(left, made.mid(2));
    // Only the owner may write the folder (the Linux counterpart of SYSTEM and Administrators).
    const QFile::Permissions permissions = QFileInfo(onDisk).permissions();
    QVERIFY(!(permissions & (QFile::WriteGroup | QFile::WriteOther)));

    // A second run in the same second gets a name of its own.
    const RunLogPlacement again = placeRunLog(host, folder, u"install"_s, start.addSecs(21 * 3600));
    QCOMPARE(fileNameOf(again.path), u"2026-12-02_050000_install_2.log"_s);
}

void TestRunRecords::runLogFolderRefusesALink() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QVERIFY(QDir(temp.path()).mkpath(u"elsewhere"_s));
    QVERIFY(QDir(temp.path()).mkpath(u"Logs"_s));
    QVERIFY(QFile::link(temp.filePath(u"elsewhere"_s), temp.filePath(u"Logs/OrvakProxySetup"_s)));
    QtHostOperations host;
    const RunLogPlacement placement = placeRunLog(host, temp.filePath(u"Logs/OrvakProxySetup"_s),
                                                  u"install"_s, QDateTime::currentDateTimeUtc());
    QVERIFY(placement.path.isEmpty());
    QVERIFY(!placement.error.isEmpty());
    QVERIFY(QDir(temp.filePath(u"elsewhere"_s)).isEmpty());
}

void TestRunRecords::lastRunRecordRoundTrip() {
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    QtHostOperations host;
    const QString folder = temp.filePath(u"logs"_s);
    QCOMPARE(readLastRunRecord(host, folder), std::nullopt);
    const LastRunRecord failed{
        .run = u"upgrade"_s,
        .outcome = failureKindName(FailureKind::scriptFailed),
        .exitCode = 1,
        .version = u"2.1.0"_s,
        .pbxDomain = u"pbx.example.com"_s,
        .logPath = u"C:\\Windows\\Logs\\OrvakProxySetup\\2026-12-31_210501_install.log"_s,
        .message = u"The install script failed: \"Port 5060 is in use\""_s,
        .finished = QDateTime(QDate(2026, 12, 31), QTime(21, 6, 40), Qt::UTC)};
    writeLastRunRecord(host, folder, failed);
    QCOMPARE(readLastRunRecord(host, folder), std::optional<LastRunRecord>(failed));
    // Replaced whole by the next run, with nothing left beside it.
    const LastRunRecord removed{.run = u"uninstall"_s,
                                .outcome = u"succeeded"_s,
                                .exitCode = 0,
                                .version = u"2.1.0"_s,
                                .finished = failed.finished.addSecs(60)};
    writeLastRunRecord(host, folder, removed);
    QCOMPARE(readLastRunRecord(host, folder), std::optional<LastRunRecord>(removed));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{lastRunRecordName});
}

void TestRunRecords::lastRunRecordRefusesWhatIsNotOne_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("not JSON") << QByteArray("run=install\n");
    QTest::newRow("an array") << QByteArray(R"(["install"])");
    QTest::newRow("no outcome") << QByteArray(R"({"run":"install"})");
    QTest::newRow("cut short") << QByteArray(R"({"run":"install","outcome":"succ)");
}

void TestRunRecords::lastRunRecordRefusesWhatIsNotOne() {
    QFETCH(QByteArray, bytes);
    QCOMPARE(parseLastRunRecord(bytes), std::nullopt);
}

QTEST_GUILESS_MAIN(TestRunRecords)
#include "tst_run_records.moc"
