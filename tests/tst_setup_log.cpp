// The setup log on real files: one timestamped line per step, secrets masked wherever they
// appear, appending across processes that take turns, and the command descriptions it holds.
#include "features/installer/data/setup_log/setup_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

namespace {

// A file that cannot be opened gives an empty list, so a missing log shows up in the tests as a
// wrong count or a wrong list. Skipping empty parts drops the piece after the last line end, but a
// blank line in the log would go unnoticed too.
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

// The tests share one temporary folder, and a SetupLog appends to a file that is already there, so
// each log needs a file name of its own. The data-driven tests build theirs from the row's tag,
// which must therefore be usable as a file name and differ between the two tables.
class TestSetupLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void eachStepIsOneTimestampedUtf8Line();
    void secretsAreMaskedWherever_data();
    void secretsAreMaskedWherever();
    void keyInScriptOutputIsMasked_data();
    void keyInScriptOutputIsMasked();
    void scriptOutputIsCappedWithALineSayingHowMuchWasLeftOut();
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
        // Each break character becomes one space instead of starting a new line: \n gives one,
        // \r\n gives two and U+2028 gives one, hence the double space before "third" in the
        // expected text.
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

// A secret is replaced by eight asterisks, whatever its length. In the row with one secret inside
// another the short one is added first: replacing in that order would turn k3y-0123456789-long
// into k3y-********-long and leave both ends readable.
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

// A script line cannot always be written at once: when its end could be the start of the key, it
// is held until the next line or step decides. With k3y-012 ending one line and 3456789 starting
// the next, the two parts make up the key, so each is masked in its own line and the number of
// lines stays the same. Indentation is skipped in the match but kept in the log.
void TestSetupLog::keyInScriptOutputIsMasked_data() {
    QTest::addColumn<QStringList>("scriptLines"); // then one ordinary step, "end"
    QTest::addColumn<QStringList>("logged");

    QTest::newRow("another letter case")
        << QStringList{u"key K3Y-0123456789 and k3Y-0123456789"_s}
        << QStringList{u"Script: key ******** and ********"_s, u"end"_s};
    // As PowerShell wraps an error record at the console's width.
    QTest::newRow("wrapped across two lines")
        << QStringList{u"Invalid key k3y-012"_s, u"3456789 was rejected"_s}
        << QStringList{u"Script: Invalid key ********"_s, u"Script: ******** was rejected"_s,
                       u"end"_s};
    QTest::newRow("wrapped, indented and in another case")
        << QStringList{u"Invalid key K3Y-"_s, u"    0123456789"_s}
        << QStringList{u"Script: Invalid key ********"_s, u"Script:     ********"_s, u"end"_s};
    QTest::newRow("wrapped after its first character")
        << QStringList{u"a k"_s, u"3y-0123456789"_s}
        << QStringList{u"Script: a ********"_s, u"Script: ********"_s, u"end"_s};
    // The tail k3y fits the start of the key and -012 still goes on with it, but then a space
    // comes where the key has 3. Both lines are written unmasked.
    QTest::newRow("line ends like the key, next line does not go on with it")
        << QStringList{u"ends with k3y"_s, u"-012 is not the key"_s}
        << QStringList{u"Script: ends with k3y"_s, u"Script: -012 is not the key"_s, u"end"_s};
    QTest::newRow("held line written before the next step")
        << QStringList{u"last line ends with k3"_s}
        << QStringList{u"Script: last line ends with k3"_s, u"end"_s};
    // The middle line finishes one key with 456789 and starts another with k3y-01, so it is masked
    // at both ends and still has to wait for the third line.
    QTest::newRow("wrapped twice in a row")
        << QStringList{u"k3y-0123"_s, u"456789 then k3y-01"_s, u"23456789"_s}
        << QStringList{u"Script: ********"_s, u"Script: ******** then ********"_s,
                       u"Script: ********"_s, u"end"_s};
}

void TestSetupLog::keyInScriptOutputIsMasked() {
    QFETCH(QStringList, scriptLines);
    QFETCH(QStringList, logged);
    const QString path = m_temp.filePath(QString::fromLatin1(QTest::currentDataTag()) + u".log"_s);
    {
        SetupLog log(path);
        log.addSecret(u"k3y-0123456789"_s);
        for (const QString &line : scriptLines)
            log.scriptLine(line);
        // Ends the script's output: a line still held back must come out before this step, or the
        // log would lose it or show it out of order.
        log.step(u"end"_s);
    }
    QStringList texts;
    for (const QString &line : linesOf(path))
        texts.append(textOf(line));
    QCOMPARE(texts, logged);
}

void TestSetupLog::scriptOutputIsCappedWithALineSayingHowMuchWasLeftOut() {
    const QString path = m_temp.filePath(u"capped.log"_s);
    constexpr qint64 cap = 2000;
    {
        SetupLog log(path, cap);
        log.step(u"Running the install script"_s);
        for (int i = 0; i < 500; ++i)
            log.scriptLine(u"line %1 of a script that never stops writing"_s.arg(i));
        log.step(u"The install script ended with exit code 0"_s);
        log.step(u"Exit code 0"_s);
    }
    const QStringList lines = linesOf(path);
    QStringList texts;
    // Whole lines are counted, prefix and line end included; the + 1 is the line end that linesOf
    // removed. With a four-digit process id a line takes about 91 bytes, so about 23 of the 500
    // are written before the count passes 2000.
    qint64 scriptBytes = 0;
    for (const QString &line : lines) {
        texts.append(textOf(line));
        if (texts.last().startsWith(u"Script: "_s))
            scriptBytes += line.toUtf8().size() + 1;
    }
    // Four lines are not the script's: the step before it, the line about the omission and the two
    // steps after. The first step has index 0, so script line i stands at index i + 1.
    const qsizetype written = texts.count() - 4;
    QVERIFY(written > 0 && written < 500);
    // At most one line past the cap, and the steps after the script all there.
    QVERIFY(scriptBytes >= cap && scriptBytes < cap + 200);
    QCOMPARE(texts.first(), u"Running the install script"_s);
    QCOMPARE(texts[written],
             u"Script: line %1 of a script that never stops writing"_s.arg(written - 1));
    // Compared up to the end of the list, so nothing else may follow. The omission is reported
    // once, when the next step ends the script's output; with 23 lines written it would say 477.
    QCOMPARE(texts.mid(written + 1),
             (QStringList{u"%1 more lines of the install script's output were left out: the setup "
                          u"log keeps at most 2000 bytes of it from one run"_s.arg(500 - written),
                          u"The install script ended with exit code 0"_s, u"Exit code 0"_s}));
}

void TestSetupLog::appendsAfterAnotherWriterAndAfterRelease() {
    const QString path = m_temp.filePath(u"shared.log"_s);
    SetupLog first(path);
    first.step(u"unelevated: relaunching"_s);
    // Gives up the file to another writer. The object stays usable: its next step() goes to the
    // end of the file without a call of open().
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
    // Arguments are put in double quotes where they need it: the one with spaces, the one with a
    // double quote, which is also escaped, and the empty one, which would otherwise vanish.
    // -Command stays bare.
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
