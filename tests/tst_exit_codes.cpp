// The exit codes: what each kind of failure ends a run with, with a window and unattended; the
// code of a copy seen through a Linux exit status; and the table of --help against the README's.
#include "startup/command_line.h"
#include "startup/exit_codes.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FailureKind)

class TestExitCodes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFailureHasItsCode_data();
    void everyFailureHasItsCode();
    void copysLinuxStatusGivesItsCode();
    void helpAndReadmeListTheSameCodes();
};

void TestExitCodes::everyFailureHasItsCode_data() {
    QTest::addColumn<FailureKind>("failure");
    QTest::addColumn<int>("unattended");
    QTest::addColumn<int>("window"); // the person has seen what failed
    using F = FailureKind;
    QTest::newRow("none") << F::none << 0 << 0;
    QTest::newRow("rights") << F::rights << 3 << 1;
    QTest::newRow("command line") << F::commandLine << 2 << 1;
    QTest::newRow("staging") << F::staging << 4 << 1;
    QTest::newRow("PowerShell not started") << F::powerShellNotStarted << 5 << 1;
    QTest::newRow("script failed") << F::scriptFailed << 1 << 1;
    QTest::newRow("stopped responding") << F::stoppedResponding << 1 << 1;
    QTest::newRow("not recorded") << F::notRecorded << 1 << 1;
    QTest::newRow("removal incomplete") << F::removalIncomplete << 1 << 1;
    QTest::newRow("cancelled") << F::cancelled << 1 << 1;
    QTest::newRow("interrupted") << F::interrupted << 1602 << 1602;
    QTest::newRow("another setup running") << F::anotherSetupRunning << 1618 << 1618;
}

void TestExitCodes::everyFailureHasItsCode() {
    QFETCH(FailureKind, failure);
    QFETCH(int, unattended);
    QFETCH(int, window);
    QCOMPARE(int(exitCodeFor(failure)), unattended);
    QCOMPARE(int(exitCodeFor(failure, RunFront::window)), window);
    QCOMPARE(exitCodeFor(RunOutcome{.failure = failure, .message = QString()}), unattended);
}

void TestExitCodes::copysLinuxStatusGivesItsCode() {
    QCOMPARE(exitCodeOfCopy(0), 0);
    QCOMPARE(exitCodeOfCopy(3), 3);
    QCOMPARE(exitCodeOfCopy(1602 % 256), 1602);
    QCOMPARE(exitCodeOfCopy(1618 % 256), 1618);
    QCOMPARE(exitCodeOfCopy(1602), 1602);
    // Every code of the table comes back whole from the status a Linux parent gets; what is not
    // one of them (a copy killed by a signal) stays as it came.
    const QRegularExpression row(u"^  (\\d+) "_s, QRegularExpression::MultilineOption);
    for (auto match = row.globalMatch(exitCodeTable()); match.hasNext();) {
        const int code = match.next().captured(1).toInt();
        QCOMPARE(exitCodeOfCopy(code), code);
#ifndef Q_OS_WIN
        QCOMPARE(exitCodeOfCopy(code & 0xff), code);
#endif
    }
    QCOMPARE(exitCodeOfCopy(128 + 15), 128 + 15);
    // The log names the code the copy ended with, and the status only as what it was seen as.
    QCOMPARE(copyEndReport(u"The elevated copy"_s, 1618 % 256),
             u"The elevated copy ended with exit code 1618 (seen here as 82: only its low eight "
             u"bits reach this process)"_s);
    QCOMPARE(copyEndReport(u"The temporary copy"_s, 1618),
             u"The temporary copy ended with exit code 1618"_s);
    QCOMPARE(copyEndReport(u"The temporary copy"_s, 1),
             u"The temporary copy ended with exit code 1"_s);
}

void TestExitCodes::helpAndReadmeListTheSameCodes() {
    // The code and its verdict, from each table's rows.
    const auto rowsOf = [](const QString &text, const QRegularExpression &row) {
        QMap<int, QString> rows;
        for (auto match = row.globalMatch(text); match.hasNext();) {
            const QRegularExpressionMatch next = match.next();
            rows.insert(next.captured(1).toInt(), next.captured(2));
        }
        return rows;
    };
    const QMap<int, QString> help =
        rowsOf(helpText(), QRegularExpression(u"^  (\\d+) +\\S.* (success|failure|retry)$"_s,
                                              QRegularExpression::MultilineOption));
    QFile readme(QStringLiteral(ORVAK_PROJECT_SOURCE_DIR "/README.md"));
    QVERIFY(readme.open(QIODevice::ReadOnly));
    const QMap<int, QString> documented =
        rowsOf(QString::fromUtf8(readme.readAll()),
               QRegularExpression(u"^\\| (\\d+) \\| .* \\| (success|failure|retry) \\|$"_s,
                                  QRegularExpression::MultilineOption));
    QCOMPARE(help.keys(), (QList<int>{0, 1, 2, 3, 4, 5, 1602, 1618}));
    QCOMPARE(documented, help);
}

QTEST_GUILESS_MAIN(TestExitCodes)
#include "tst_exit_codes.moc"
