// Splitting child process output into lines: decoding, the three line ends, reads that cut a line
// end or a character in two, and the last line without an end.
#include "features/installer/data/line_splitter.h"

#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void splitsReads_data();
    void splitsReads();
    void lineEndsSurviveOneByteReads();
};

void TestLineSplitter::splitsReads_data() {
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("lastLine"); // null: the output ended with a line end

    const QByteArray cp1252 = "windows-1252";
    QTest::newRow("LF") << cp1252 << QByteArrayList{"a\nb\n"} << QStringList{u"a"_s, u"b"_s}
                        << QString();
    QTest::newRow("CR LF") << cp1252 << QByteArrayList{"a\r\nb\r\n"} << QStringList{u"a"_s, u"b"_s}
                           << QString();
    QTest::newRow("lone CR") << cp1252 << QByteArrayList{"a\rb\r"} << QStringList{u"a"_s, u"b"_s}
                             << QString();
    QTest::newRow("CR ends a read, LF begins the next")
        << cp1252 << QByteArrayList{"a\r", "\nb\n"} << QStringList{u"a"_s, u"b"_s} << QString();
    QTest::newRow("CR ends a read, text begins the next")
        << cp1252 << QByteArrayList{"a\r", "b\n"} << QStringList{u"a"_s, u"b"_s} << QString();
    QTest::newRow("CR ends a read, an empty read follows")
        << cp1252 << QByteArrayList{"a\r", "", "\nb"} << QStringList{u"a"_s} << u"b"_s;
    QTest::newRow("CR CR LF is two lines")
        << cp1252 << QByteArrayList{"a\r\r\n"} << QStringList{u"a"_s, QString()} << QString();
    QTest::newRow("LF CR is two line ends") << cp1252 << QByteArrayList{"a\n\rb\n"}
                                            << QStringList{u"a"_s, QString(), u"b"_s} << QString();
    QTest::newRow("empty lines are lines")
        << cp1252 << QByteArrayList{"\n\r\n"} << QStringList{QString(), QString()} << QString();
    QTest::newRow("line across reads")
        << cp1252 << QByteArrayList{"ab", "c", "d\n"} << QStringList{u"abcd"_s} << QString();
    QTest::newRow("unfinished last line")
        << cp1252 << QByteArrayList{"a\nWork", "ing"} << QStringList{u"a"_s} << u"Working"_s;
    QTest::newRow("no output") << cp1252 << QByteArrayList{} << QStringList{} << QString();
    QTest::newRow("windows-1252 upper half")
        << cp1252 << QByteArrayList{"\x80 caf\xe9 \x96\n"}
        << QStringList{u"\u20ac caf\u00e9 \u2013"_s} << QString();
    QTest::newRow("UTF-8 character split across reads")
        << QByteArray("UTF-8") << QByteArrayList{"caf\xc3", "\xa9\n"} << QStringList{u"caf\u00e9"_s}
        << QString();
    QTest::newRow("Shift_JIS character split across reads")
        << QByteArray("Shift_JIS") << QByteArrayList{"\x82", "\xa0\r", "\n"}
        << QStringList{u"\u3042"_s} << QString();
    // What a script that writes UTF-16LE with a byte-order mark looks like through a single-byte
    // code page: its CR ends the line before the zero byte that belongs to it.
    QTest::newRow("UTF-16LE read as windows-1252")
        << cp1252 << QByteArrayList{QByteArray("\xff\xfe[\0O\0K\0]\0\r\0\n\0", 14)}
        << QStringList{u"\u00ff\u00fe[\0O\0K\0]\0"_s, u"\0"_s} << u"\0"_s;
}

void TestLineSplitter::splitsReads() {
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArrayList, reads);
    QFETCH(QStringList, lines);
    QFETCH(QString, lastLine);

    LineSplitter splitter(codePage);
    QStringList received;
    for (const QByteArray &read : reads)
        received += splitter.feed(read);
    QCOMPARE(received, lines);
    const std::optional<QString> last = splitter.finish();
    QCOMPARE(last.has_value(), !lastLine.isNull());
    if (last)
        QCOMPARE(*last, lastLine);
}

void TestLineSplitter::lineEndsSurviveOneByteReads() {
    const QByteArray output = "one\r\ntwo\rthree\n\r\nfour\r\r\nfive";
    LineSplitter whole("windows-1252");
    QStringList expected = whole.feed(output);
    expected.append(whole.finish().value_or(QString()));

    LineSplitter bytewise("windows-1252");
    QStringList received;
    for (char byte : output)
        received += bytewise.feed(QByteArrayView(&byte, 1));
    received.append(bytewise.finish().value_or(QString()));

    QCOMPARE(received, expected);
    QCOMPARE(received, (QStringList{u"one"_s, u"two"_s, u"three"_s, QString(), u"four"_s, QString(),
                                    u"five"_s}));
}

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
