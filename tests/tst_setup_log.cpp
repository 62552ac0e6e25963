// The setup log on real files: one timestamped line per step, secrets masked wherever they
// appear, appending across processes that take turns, and the command descriptions it holds.
#include "features/installer/data/setup_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

namespace {

QStringList linesOf(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// "2026-12-15 14:03:22.123 +01:00 [4242] " before each step's text.
const QRegularExpression
    linePrefix(uR"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d \[(\d+)\] )"_s);

QString textOf(const QString &line) {
    return QString(line).remove(linePrefix);
}

} // namespace

class TestSetupLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachStepIsOneTimestampedUtf8Line();
    void secretsAreMaskedWherever_data();
    void secretsAreMaskedWherever();
    void appendsAfterAnotherWriterAndAfterRelease();
    void unwritableLogSaysWhy();
    void commandDescriptions_data();
    void commandDescriptions();

private:
    QTemporaryDir m_temp;
};

void TestSetupLog::eachStepIsOneTimestampedUtf8Line() {
    const QString path = m_temp.filePath(u"steps.log"_s);
    {
        SetupLog log(path);
        QVERIFY(!log.open());
        log.step(u"Staged C:\\OrvakProxy\\sipproxy.exe \u2014 caf\u00e9 \u5c0f"_s);
        log.step(u"first\nsecond\r\nthird\u2028fourth"_s);
    }
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 2);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = linePrefix.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        QCOMPARE(match.captured(1).toLongLong(), QCoreApplication::applicationPid());
    }
    QCOMPARE(textOf(lines[0]), u"Staged C:\\OrvakProxy\\sipproxy.exe \u2014 caf\u00e9 \u5c0f"_s);
    QCOMPARE(textOf(lines[1]), u"first second  third fourth"_s);
}

void TestSetupLog::secretsAreMaskedWherever_data() {
    QTest::addColumn<QStringList>("secrets");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("logged");

    QTest::newRow("argument") << QStringList{u"k3y-0123456789"_s}
                              << u"powershell.exe -AuthKey k3y-0123456789"_s
                              << u"powershell.exe -AuthKey ********"_s;
    QTest::newRow("echoed twice by the script")
        << QStringList{u"k3y-0123456789"_s} << u"[INFO] key k3y-0123456789/k3y-0123456789"_s
        << u"[INFO] key ********/********"_s;
    // The longer secret goes first, so no tail of it survives.
    QTest::newRow("one secret inside another")
        << QStringList{u"0123456789"_s, u"k3y-0123456789-long"_s}
        << u"a 0123456789 b k3y-0123456789-long"_s << u"a ******** b ********"_s;
    QTest::newRow("no secret given")
        << QStringList{QString()} << u"plain text"_s << u"plain text"_s;
}

void TestSetupLog::secretsAreMaskedWherever() {
    QFETCH(QStringList, secrets);
    QFETCH(QString, step);
    QFETCH(QString, logged);
    const QString path = m_temp.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".log"_s);
    {
        SetupLog log(path);
        for (const QString &secret : secrets)
            log.addSecret(secret);
        log.step(step);
    }
    const QStringList lines = linesOf(path);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(textOf(lines[0]), logged);
}

void TestSetupLog::appendsAfterAnotherWriterAndAfterRelease() {
    const QString path = m_temp.filePath(u"shared.log"_s);
    SetupLog first(path);
    first.step(u"unelevated: relaunching"_s);
    first.release();
    {
        // The elevated copy, another writer of the same file.
        SetupLog second(path);
        QVERIFY(!second.open());
        second.step(u"elevated: installed"_s);
    }
    first.step(u"unelevated: the elevated copy ended with exit code 0"_s);

    QStringList texts;
    for (const QString &line : linesOf(path))
        texts.append(textOf(line));
    QCOMPARE(texts, (QStringList{u"unelevated: relaunching"_s, u"elevated: installed"_s,
                                 u"unelevated: the elevated copy ended with exit code 0"_s}));
}

void TestSetupLog::unwritableLogSaysWhy() {
    SetupLog log(m_temp.filePath(u"no such folder/setup.log"_s));
    const std::optional<QString> problem = log.open();
    QVERIFY(problem);
    QVERIFY(!problem->isEmpty());
    log.step(u"goes nowhere"_s); // and does not crash
    QVERIFY(!QFile::exists(m_temp.filePath(u"no such folder"_s)));
}

void TestSetupLog::commandDescriptions_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("description");
    QTest::newRow("plain") << QStringList{u"/F"_s, u"/IM"_s, u"sipproxy.exe"_s}
                           << u"taskkill /F /IM sipproxy.exe"_s;
    QTest::newRow("spaces and quotes")
        << QStringList{u"-Command"_s, u"Stop-Service -Name 'OrvakProxy'"_s, u"a\"b"_s, QString()}
        << u"taskkill -Command \"Stop-Service -Name 'OrvakProxy'\" \"a\\\"b\" \"\""_s;
}

void TestSetupLog::commandDescriptions() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, description);
    QCOMPARE(describeCommand(u"taskkill"_s, arguments), description);
}

QTEST_GUILESS_MAIN(TestSetupLog)
#include "tst_setup_log.moc"
