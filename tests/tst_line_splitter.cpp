// Splitting child process output into lines: decoding, the three line ends, reads that cut a line
// end or a character in two, the last line without an end, byte-order marks and the line cap.
#include "features/installer/data/host/line_splitter.h"
#include "support/whole_output.h"

#include <QStringEncoder>
#include <QTest>

using namespace orvak;
using namespace Qt::StringLiterals;

// Feeds bytes to a LineSplitter in chosen reads and compares the strings that come back. The
// splitter is stateful: feed() gives the lines a read completes, or pieces once a line passes the
// cap, and finish() gives what is still pending, so each case needs a new splitter, its reads in
// order and finish() last. Some tests compare with lines written out by hand. The broadest one
// compares with wholeOutputLines(), which gets the whole output at once, and then repeats the
// comparison with the same bytes cut at different places.
class TestLineSplitter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot with the one of the same name plus _data, which runs first and fills
    // the table of rows. Rename both together, or the test loses its rows.
    void splitsReads_data();
    void splitsReads();
    void lineEndsSurviveOneByteReads();
    void linesMatchTheWholeOutputHoweverItIsRead_data();
    void linesMatchTheWholeOutputHoweverItIsRead();
    void characterCutOffByTheEndBecomesAReplacement_data();
    void characterCutOffByTheEndBecomesAReplacement();
    void utf16MarkIsDroppedInEverySingleByteCodePage_data();
    void utf16MarkIsDroppedInEverySingleByteCodePage();
    void longLineComesInPiecesOfTheCap();
};

namespace {

// Every line the splitter gives when `output` arrives in the given reads, the last one included.
QStringList splitInReads(const QByteArray &codePage, const QByteArrayList &reads,
                         qsizetype cap = LineSplitter::defaultLineCap) {
    LineSplitter splitter(codePage, cap);
    QStringList lines;
    for (const QByteArray &read : reads)
        lines += splitter.feed(read);
    // finish() must come after the last feed(). Without it, text that no line end has closed would
    // be missing from the result.
    return lines + splitter.finish();
}

} // namespace

void TestLineSplitter::splitsReads_data() {
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArrayList>("reads");
    QTest::addColumn<QStringList>("lines");
    // An empty string that is not null would mean something else here: finish() gave one line with
    // no text.
    QTest::addColumn<QString>("lastLine"); // null: the output ended with a line end

    const QByteArray cp1252 = "windows-1252";
    QTest::newRow("LF") << cp1252 << QByteArrayList{"a\nb\n"} << QStringList{u"a"_s, u"b"_s}
                        << QString();
    QTest::newRow("CR LF") << cp1252 << QByteArrayList{"a\r\nb\r\n"} << QStringList{u"a"_s, u"b"_s}
                           << QString();
    // The "b" is expected from feed() itself, although an LF could still follow its CR. The
    // splitter may not hold a line back to see what the next read brings.
    QTest::newRow("lone CR") << cp1252 << QByteArrayList{"a\rb\r"} << QStringList{u"a"_s, u"b"_s}
                             << QString();
    // The LF that opens the second read belongs to the CR before it. Taken alone it would add an
    // empty line between "a" and "b".
    QTest::newRow("CR ends a read, LF begins the next")
        << cp1252 << QByteArrayList{"a\r", "\nb\n"} << QStringList{u"a"_s, u"b"_s} << QString();
    QTest::newRow("CR ends a read, text begins the next")
        << cp1252 << QByteArrayList{"a\r", "b\n"} << QStringList{u"a"_s, u"b"_s} << QString();
    // An empty read must not clear the memory of the CR, or the LF after it would count as a
    // second line end.
    QTest::newRow("CR ends a read, an empty read follows")
        << cp1252 << QByteArrayList{"a\r", "", "\nb"} << QStringList{u"a"_s} << u"b"_s;
    // The first CR ends "a". The second pairs with the LF and ends an empty line, so three bytes
    // make two line ends.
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
    // Byte 80 becomes U+20AC and 96 becomes U+2013. Decoding as Latin-1 would turn both into
    // control characters, while E9 would look right either way.
    QTest::newRow("windows-1252 upper half")
        << cp1252 << QByteArrayList{"\x80 caf\xe9 \x96\n"}
        << QStringList{u"\u20ac caf\u00e9 \u2013"_s} << QString();
    QTest::newRow("UTF-8 character split across reads")
        << QByteArray("UTF-8") << QByteArrayList{"caf\xc3", "\xa9\n"} << QStringList{u"caf\u00e9"_s}
        << QString();
    // Two cuts in one row: 82 waits for A0 to form U+3042, then the CR waits for its LF.
    QTest::newRow("Shift_JIS character split across reads")
        << QByteArray("Shift_JIS") << QByteArrayList{"\x82", "\xa0\r", "\n"}
        << QStringList{u"\u3042"_s} << QString();
    // What a script that writes UTF-16LE with a byte-order mark looks like through a single-byte
    // code page: the mark goes, and its CR ends the line before the zero byte that belongs to it.
    QTest::newRow("UTF-16LE read as windows-1252")
        << cp1252 << QByteArrayList{QByteArray("\xff\xfe[\0O\0K\0]\0\r\0\n\0", 14)}
        << QStringList{u"[\0O\0K\0]\0"_s, u"\0"_s} << u"\0"_s;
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
    // Compared before finish() is called, so a line that comes out late fails here instead of
    // being hidden in a joined list.
    QCOMPARE(received, lines);
    const QStringList last = splitter.finish();
    // isNull() rather than isEmpty() decides the count, in keeping with the meaning of the column.
    QCOMPARE(last.size(), lastLine.isNull() ? 0 : 1);
    if (!last.isEmpty())
        QCOMPARE(last.first(), lastLine);
}

void TestLineSplitter::lineEndsSurviveOneByteReads() {
    const QByteArray output = "one\r\ntwo\rthree\n\r\nfour\r\r\nfive";
    LineSplitter whole("windows-1252");
    QStringList expected = whole.feed(output);
    expected += whole.finish();

    LineSplitter bytewise("windows-1252");
    QStringList received;
    // The view points at the loop variable, which is gone after this pass. Whatever the splitter
    // carries over to the next read has to be its own copy.
    for (char byte : output)
        received += bytewise.feed(QByteArrayView(&byte, 1));
    received += bytewise.finish();

    QCOMPARE(received, expected);
    // The list written by hand guards against both splitters being wrong in the same way, which
    // the comparison above would not notice.
    QCOMPARE(received, (QStringList{u"one"_s, u"two"_s, u"three"_s, QString(), u"four"_s, QString(),
                                    u"five"_s}));
}

void TestLineSplitter::linesMatchTheWholeOutputHoweverItIsRead_data() {
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("cap");

    // The default cap under another name. It is cast because the column is declared as int, and
    // QFETCH needs the exact type of the column.
    const int noCap = int(LineSplitter::defaultLineCap);
    // Qt's own stateful UTF-8 decoder loses the line end after a bad byte that ends a read.
    QTest::newRow("UTF-8, bad byte before a line end")
        << QByteArray("UTF-8") << QByteArray("caf\xE9\n[FAIL] Port 5060 is in use\n") << noCap;
    // A whole four-byte character, then E2 82 cut short by CR LF, a stray 80 after a good C3 A9,
    // the invalid pair E0 80, and half of a four-byte character at the end.
    QTest::newRow("UTF-8, cut sequences and stray bytes")
        << QByteArray("UTF-8")
        << QByteArray("\xF0\x9F\x98\x80 \xE2\x82\r\n\xC3\xA9\x80\xE0\x80x\xF0\x9F") << noCap;
    QTest::newRow("UTF-8, byte-order mark first and later")
        << QByteArray("UTF-8") << QByteArray("\xEF\xBB\xBFone\n\xEF\xBB\xBFtwo") << noCap;
    QTest::newRow("GB18030, two- and four-byte characters, one cut")
        << QByteArray("GB18030")
        << QByteArray("\xC4\xE3\x81\x30\x81\x30\n\x81\x30\x81\n[FAIL] x\n\x81") << noCap;
    // Bytes that can each lead or trail: only counting from the line's start tells which is which.
    QTest::newRow("GB18030, a long run of lead bytes without a line end")
        << QByteArray("GB18030")
        << QByteArray("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x9B\x9B\x9B"
                      "\x9B\x9B\x9B\x9B\x9B\x9B\x9B\x9B\x9B\x9B\x9B\xB7\x9B\x9B\x9B\x9B\x9B\x9B"
                      "\x9B\x9B\x9B\x9B\x9B\x9B\x98")
        << 5;
    // 81 can be the first or the second byte of a character, so a cut inside the run says nothing
    // about which half comes next. A run of odd length leaves a lead byte directly before the line
    // end.
    QTest::newRow("Shift_JIS, a long run of lead bytes")
        << QByteArray("Shift_JIS")
        << QByteArray("\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\n"
                      "\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81\x81")
        << noCap;
    // ESC $ B switches to two-byte characters and ESC ( B back to ASCII. In between, "0!" is one
    // character, so a splitter that forgot the state between reads would give it as two ASCII
    // ones.
    QTest::newRow("ISO-2022-JP, a shift state across reads")
        << QByteArray("ISO-2022-JP")
        << QByteArray("a\x1B$B0!0!0!0!0!0!0!0!\x1B(Bb\n\x1B$B0!") << noCap;
    QTest::newRow("Shift_JIS, lead byte before a line end")
        << QByteArray("Shift_JIS") << QByteArray("\x82\xA0\x82\n[OK] y\r\n\x82") << noCap;
    // Here FF FE begins a line but not the output.
    QTest::newRow("windows-1252") << QByteArray("windows-1252")
                                  << QByteArray("\x80 caf\xE9\r\n\r\xFF\xFE\n") << noCap;
    // The length is passed because the zero bytes would otherwise end the string early. After the
    // mark come a CR LF of two units, the pair D83D DE00, and a lone D83D at the end.
    QTest::newRow("UTF-16LE with a mark")
        << QByteArray("UTF-16LE")
        << QByteArray("\xFF\xFE[\0O\0K\0]\0\r\0\n\0=\xD8\0\xDE\n\0=\xD8", 22) << noCap;
    QTest::newRow("UTF-16 big-endian by its mark")
        << QByteArray("UTF-16") << QByteArray("\xFE\xFF\0a\0\n\0b\0\r", 10) << noCap;
    // The literal is broken after \xFE because the "a" or "b" that follows is a hex digit and
    // would be read as part of the escape. The second mark is not at the start of a line: the zero
    // byte of the LF comes before it.
    QTest::newRow("UTF-16LE as windows-1252") << QByteArray("windows-1252")
                                              << QByteArray("\xFF\xFE"
                                                            "a\0\r\0\n\0\xFF\xFE"
                                                            "b\0",
                                                            12)
                                              << noCap;
    QTest::newRow("UTF-8 under a small cap")
        << QByteArray("UTF-8") << QByteArray("abcdefg\xF0\x9F\x98\x80hij\nklmnopqrstuvwxyz\r\n\n")
        << 5;
    // With a cap of 3, "a" and "b" leave room for one UTF-16 unit, but the next character takes
    // two.
    QTest::newRow("UTF-16LE, surrogate pair at the cap") << QByteArray("UTF-16LE")
                                                         << QByteArray("a\0b\0=\xD8\0\xDE"
                                                                       "c\0\n\0",
                                                                       12)
                                                         << 3;
}

void TestLineSplitter::linesMatchTheWholeOutputHoweverItIsRead() {
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, output);
    QFETCH(int, cap);
    // The reference result. It sees the output in one block, so no cut can affect it.
    const QStringList expected = testing::wholeOutputLines(codePage, output, cap);
    QCOMPARE(splitInReads(codePage, {output}, cap), expected);

    QByteArrayList bytewise;
    for (const char byte : std::as_const(output))
        bytewise.append(QByteArray(1, byte));
    QCOMPARE(splitInReads(codePage, bytewise, cap), expected);

    // Tries each pair of cuts with first <= second, which makes (n+1)(n+2)/2 ways for n bytes: 66
    // for an output of 10. Cuts at the ends or at the same place also produce empty reads. The
    // work grows with the square of the length, so keep the rows short.
    for (qsizetype first = 0; first <= output.size(); ++first) {
        for (qsizetype second = first; second <= output.size(); ++second) {
            const QByteArrayList reads{output.first(first), output.sliced(first, second - first),
                                       output.sliced(second)};
            const QStringList lines = splitInReads(codePage, reads, cap);
            if (lines != expected) {
                QCOMPARE(lines, expected);
                QFAIL(qPrintable(QStringLiteral("cut at %1 and %2").arg(first).arg(second)));
            }
        }
    }
}

void TestLineSplitter::characterCutOffByTheEndBecomesAReplacement_data() {
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("lastLine");

    QTest::newRow("UTF-8") << QByteArray("UTF-8") << QByteArray("caf\xC3") << u"caf\uFFFD"_s;
    // Two bytes of a four-byte character are missing their other half, and together they give one
    // replacement, not one each.
    QTest::newRow("GB18030") << QByteArray("GB18030") << QByteArray("ok \x81\x30")
                             << u"ok \uFFFD"_s;
    QTest::newRow("Shift_JIS") << QByteArray("Shift_JIS") << QByteArray("ok \x82")
                               << u"ok \uFFFD"_s;
    QTest::newRow("UTF-16LE, half a unit")
        << QByteArray("UTF-16LE") << QByteArray("o\0k\0!", 5) << u"ok\uFFFD"_s;
    // 3D D8 is a complete unit but only half of a pair. It must come out as U+FFFD, not as a lone
    // surrogate in the string.
    QTest::newRow("UTF-16LE, high surrogate alone")
        << QByteArray("UTF-16LE") << QByteArray("o\0k\0=\xD8", 6) << u"ok\uFFFD"_s;
}

void TestLineSplitter::characterCutOffByTheEndBecomesAReplacement() {
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, output);
    QFETCH(QString, lastLine);
    QCOMPARE(splitInReads(codePage, {output}), QStringList{lastLine});
    // However the bytes came, and when the output began the line.
    QStringEncoder encoder(codePage.constData());
    // Encoded in the row's own code page, so that in UTF-16LE the line end is two bytes like the
    // rest of the output.
    const QByteArray firstLine = encoder.encode(u"x\n");
    // first(2) needs rows of at least two bytes. The earlier line checks that the cut character is
    // still replaced when the splitter has already given a line.
    QCOMPARE(splitInReads(codePage, {firstLine, output.first(2), output.sliced(2)}),
             (QStringList{u"x"_s, lastLine}));
}

void TestLineSplitter::utf16MarkIsDroppedInEverySingleByteCodePage_data() {
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("lines");

    // "[OK] x" in UTF-16LE with a mark, as PowerShell can write it; the zero bytes stay for the
    // sanitizer, which drops them.
    const QByteArray utf16 = QByteArray("\xFF\xFE[\0O\0K\0]\0 \0x\0\r\0\n\0", 18);
    const QString okLine = u"[\0O\0K\0]\0 \0x\0"_s;
    // One expected list serves all these code pages because the text is ASCII, which they share.
    // FF and FE stand for different characters in them, so a mark left in would show. The zero
    // bytes after the CR and the LF make the two extra lines.
    for (const char *codePage :
         {"IBM437", "IBM850", "windows-1250", "windows-1251", "windows-1252", "IBM866"}) {
        QTest::addRow("UTF-16LE in %s", codePage)
            << QByteArray(codePage) << utf16 << QStringList{okLine, u"\0"_s, u"\0"_s};
    }
    // The same two bytes inside 1251 text are letters: "выполняющий".
    QTest::newRow("FF FE inside windows-1251 text")
        << QByteArray("windows-1251")
        << QByteArray("\xE2\xFB\xEF\xEE\xEB\xED\xFF\xFE\xF9\xE8\xE9\n")
        << QStringList{u"\u0432\u044B\u043F\u043E\u043B\u043D\u044F\u044E\u0449\u0438\u0439"_s};
    // With nothing after them the two bytes stay letters, even at the very start. No line end
    // follows, so finish() has to give them.
    QTest::newRow("FF FE at the end of the output")
        << QByteArray("windows-1251") << QByteArray("\xFF\xFE") << QStringList{u"\u044F\u044E"_s};
}

void TestLineSplitter::utf16MarkIsDroppedInEverySingleByteCodePage() {
    QFETCH(QByteArray, codePage);
    QFETCH(QByteArray, output);
    QFETCH(QStringList, lines);
    QCOMPARE(splitInReads(codePage, {output}), lines);
    QByteArrayList bytewise;
    for (const char byte : std::as_const(output))
        bytewise.append(QByteArray(1, byte));
    // FF and FE now come in separate reads, so the mark has to be recognised across the cut.
    QCOMPARE(splitInReads(codePage, bytewise), lines);
}

void TestLineSplitter::longLineComesInPiecesOfTheCap() {
    // Endless output without a line end: the pending text never holds more than the cap.
    LineSplitter splitter("UTF-8", 1000);
    QStringList lines;
    const QByteArray read(300, 'x');
    for (int i = 0; i < 10; ++i)
        lines += splitter.feed(read);
    // A line of exactly the cap is whole: the piece goes out only once a character passes it.
    QCOMPARE(lines, QStringList(2, QString(1000, u'x')));
    // The LF ends the 1000 characters being held. It must not add an empty line after them.
    QCOMPARE(splitter.feed("\n"), QStringList{QString(1000, u'x')});
    // One read can give several pieces: 2500 characters make two, and 500 stay for finish().
    QCOMPARE(splitter.feed(QByteArray(2500, 'y')), QStringList(2, QString(1000, u'y')));
    QCOMPARE(splitter.finish(), QStringList{QString(500, u'y')});
}

QTEST_GUILESS_MAIN(TestLineSplitter)
#include "tst_line_splitter.moc"
