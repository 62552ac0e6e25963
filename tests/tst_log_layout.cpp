// The log's layout without a window or a real font: lines wrapped into rows by a made-up font's
// widths (plain lines by their length, the others measured greedily, combining marks on their base,
// a cut after the measured limit), offsets in the joined text and back, the text between two
// places, points to places, a new width, and the moves of the caret.
#include "features/installer/presentation/widgets/log_view/log_layout.h"

#include <QMap>
#include <QTest>

using namespace orvak;
using Position = LogLayout::Position;

namespace orvak {
// So that QCOMPARE shows the places it compares.
char *toString(const LogLayout::Position &position) {
    // QTest::toString returns a heap array that QCOMPARE frees after printing. The overload sits
    // in namespace orvak because QCOMPARE finds it by argument-dependent lookup on Position.
    return QTest::toString(QStringLiteral("(%1, %2)").arg(position.line).arg(position.column));
}
} // namespace orvak

namespace {

constexpr char32_t kanji = 0x6F22;     // 漢, two cells wide in the test font
constexpr char32_t grinning = 0x1F600; // 😀, outside the BMP, two cells wide
constexpr char32_t acuteMark = 0x0301; // a combining mark
// A fractional pitch, so row tops fall between whole pixels: row 1 starts at y = 18.6 and row 2 at
// 37.2. An integer row height in the layout would show up in the point tests.
constexpr qreal pitch = 18.6;

// A made-up font, in pixels. In a fixed-pitch one the printable Latin-1 characters but the soft
// hyphen take one cell and are not measured; `other` gives any other width (one cell if absent).
struct TestFont {
    // With the default width of 80 pixels in layoutOf this gives ten columns, the number behind
    // most of the expected rows below.
    qreal cell = 8;
    bool fixedPitch = true;
    // The widths of the tab and the mark are decoys. A tab must be measured as a space (8) and a
    // mark as nothing, so a layout that used 80 or 8 here would wrap or place text differently
    // from the expected values.
    QMap<char32_t, qreal> other = {{kanji, 16}, {grinning, 16}, {u'\t', 80}, {acuteMark, 8}};
};

// When `asked` is given, the advance function counts its calls per code point there. The returned
// widths keep that pointer, so the map must outlive a layout built from them; the font is captured
// by copy and may be a temporary.
LogLayout::GlyphWidths widthsOf(const TestFont &font, QMap<char32_t, int> *asked = nullptr) {
    LogLayout::GlyphWidths widths;
    widths.cell = font.cell;
    if (font.fixedPitch) {
        // Indices below 0x20 are left untouched, and 0x7F to 0x9F and the soft hyphen 0xAD come
        // out false. With a proportional font the table is not filled in here, so its text goes
        // through `advance` instead.
        for (int c = 0x20; c < 0x100; ++c)
            widths.plain[std::size_t(c)] = (c < 0x7F || c >= 0xA0) && c != 0xAD;
    }
    widths.advance = [font, asked](char32_t codePoint) {
        if (asked)
            ++(*asked)[codePoint];
        return font.other.value(codePoint, font.cell);
    };
    return widths;
}

// appended() returns the longer log instead of changing the one it is called on, so its result has
// to be assigned back. The level is given directly; a prefix such as "[OK]" is plain text here.
InstallLog logOf(const QStringList &lines) {
    InstallLog log;
    for (const QString &line : lines)
        log = log.appended(InstallLogLine(line, LogLevel::plain));
    return log;
}

// The width is set before the lines are appended, so they wrap once, at their final width. The log
// is a temporary that is gone when this returns, so the tests also rely on the layout holding on
// to the text it took.
LogLayout layoutOf(const QStringList &lines, qreal width = 80, const TestFont &font = {}) {
    LogLayout layout(widthsOf(font), pitch);
    layout.setWidth(width);
    layout.append(logOf(lines), lines.size());
    return layout;
}

QString repeated(const QString &unit, qsizetype count) {
    return unit.repeated(count);
}

// Gives one QChar for kanji and two for grinning. Columns and offsets in these tests count such
// UTF-16 units, not visible characters.
QString fromCodePoint(char32_t codePoint) {
    return QString::fromUcs4(&codePoint, 1);
}

} // namespace

// The data tables store their cells as QVariant, which needs these types known to the meta-type
// system. The macro has to stand at global scope, outside the namespaces above.
Q_DECLARE_METATYPE(TestFont)
Q_DECLARE_METATYPE(orvak::LogLayout::Position)

class TestLogLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots as test functions; one ending in _data is not a test itself
    // but fills the table for the slot of the same name, which then runs once per row.
    void wrapsIntoRows_data();
    void wrapsIntoRows();
    void measuredLinesStopAtTheLimit();
    void offsetsAndTextBetweenFollowTheJoinedText();
    void positionsBelongToRows_data();
    void positionsBelongToRows();
    void pointsMapToPositions_data();
    void pointsMapToPositions();
    void xOfSumsTheAdvancesBefore_data();
    void xOfSumsTheAdvancesBefore();
    void newWidthWrapsEveryLineAgain();
    void appendContinuesAndClearStartsOver();
    void caretMovesByCharacterWordAndRow();
    void eachCharacterIsMeasuredOnce();
};

// `starts` lists the column where each row of the text begins. A row ends where the next one
// starts, so only the end of the last row needs a column of its own, `shown`.
void TestLogLayout::wrapsIntoRows_data() {
    QTest::addColumn<TestFont>("font");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("starts"); // of the rows
    QTest::addColumn<int>("shown");         // where the last row ends
    QTest::addColumn<bool>("measured");
    const TestFont font;
    const QString kanjiText = fromCodePoint(kanji);
    const QString face = fromCodePoint(grinning);
    const QString accented = QStringLiteral("e") + fromCodePoint(acuteMark);

    QTest::newRow("short") << font << 80.0 << QStringLiteral("hello") << QList{0} << 5 << false;
    QTest::newRow("empty line is one row") << font << 80.0 << QString() << QList{0} << 0 << false;
    QTest::newRow("exactly one row")
        << font << 80.0 << repeated(QStringLiteral("a"), 10) << QList{0} << 10 << false;
    QTest::newRow("one character more")
        << font << 80.0 << repeated(QStringLiteral("a"), 11) << QList{0, 10} << 11 << false;
    // 85 / 8 is 10.6, so the five pixels left over do not buy an eleventh column.
    QTest::newRow("width between two cells")
        << font << 85.0 << repeated(QStringLiteral("a"), 21) << QList{0, 10, 20} << 21 << false;
    // 5 / 8 rounds down to no columns at all; a row still has to take one character, or wrapping
    // would make no progress.
    QTest::newRow("narrower than a cell")
        << font << 5.0 << QStringLiteral("abc") << QList{0, 1, 2} << 3 << false;
    // 93.6 / 7.2 comes out just under 13 in floating point.
    QTest::newRow("rounding does not lose a column")
        << TestFont{.cell = 7.2} << 93.6 << repeated(QStringLiteral("a"), 14) << QList{0, 13} << 14
        << false;
    QTest::newRow("Latin-1 letters are plain")
        << font << 80.0 << repeated(QStringLiteral("\u00e9"), 12) << QList{0, 10} << 12 << false;
    QTest::newRow("wide characters")
        << font << 80.0 << repeated(kanjiText, 12) << QList{0, 5, 10} << 12 << true;
    // Each pair is 8 + 16 = 24 pixels. Three pairs take 72 and the next "a" fills the row to
    // exactly 80, so the fourth wide character, at index 7, starts the second row.
    QTest::newRow("wide and narrow")
        << font << 80.0 << repeated(QStringLiteral("a") + kanjiText, 4) << QList{0, 7} << 8 << true;
    // A wide character of 16 pixels does not fit in 10, yet it is placed anyway. Nothing can join
    // it, so even the narrow "a" moves on to a third row.
    QTest::newRow("a character wider than the row has a row of its own")
        << font << 10.0 << kanjiText + kanjiText + QStringLiteral("a") << QList{0, 1, 2} << 3
        << true;
    // Ten letters of 8 pixels fill the row. Each is two units long with its mark, so the second
    // row starts at column 20 and not at 10.
    QTest::newRow("combining marks take no room and stay on their base")
        << font << 80.0 << repeated(accented, 12) << QList{0, 20} << 24 << true;
    // Five faces of 16 pixels fill the row, and each is two units, which puts the break at column
    // 10, between pairs.
    QTest::newRow("surrogate pairs stay whole")
        << font << 80.0 << repeated(face, 6) << QList{0, 10} << 12 << true;
    // The test font gives a tab 80 pixels, which would put one on each row. Measured as a space it
    // is 8, so ten fit.
    QTest::newRow("control characters are measured as spaces")
        << font << 80.0 << repeated(QStringLiteral("\t"), 12) << QList{0, 10} << 12 << true;
    // Past a character wider than the row, a zero-width one still goes with it.
    QTest::newRow("zero-width characters never start a row")
        << TestFont{.other = {{0xAD, 0}}} << 5.0 << repeated(QStringLiteral("a\u00ad"), 3)
        << QList{0, 2, 4} << 6 << true;
    // Four "i" take 16 pixels and two "m" take 24, filling the 40 exactly; the three "m" left take
    // 36. No character is plain in this font, so even ASCII text is measured.
    QTest::newRow("proportional font")
        << TestFont{.fixedPitch = false, .other = {{u'i', 4}, {u'm', 12}}} << 40.0
        << QStringLiteral("iiiimmmmm") << QList{0, 6} << 9 << true;
}

void TestLogLayout::wrapsIntoRows() {
    QFETCH(TestFont, font);
    QFETCH(qreal, width);
    QFETCH(QString, text);
    QFETCH(QList<int>, starts);
    QFETCH(int, shown);
    QFETCH(bool, measured);
    const LogLayout layout = layoutOf({QStringLiteral("[OK] before"), text}, width, font);
    QCOMPARE(layout.isPlain(1), !measured);
    QCOMPARE(layout.rowsOf(1), starts.size());
    QCOMPARE(layout.rowCount(), layout.rowsOf(0) + starts.size());
    QString rejoined;
    for (int i = 0; i < starts.size(); ++i) {
        const LogLayout::Row row = layout.rowAt(layout.firstRowOf(1) + i);
        QCOMPARE(row.line, 1);
        QCOMPARE(row.start, starts[i]);
        QCOMPARE(row.end, i + 1 < starts.size() ? starts[i + 1] : shown);
        QCOMPARE(row.last, i + 1 == starts.size());
        rejoined += layout.rowText(row);
    }
    // Every character is in one row, in order; control characters are drawn as spaces.
    QCOMPARE(rejoined, text.replace(u'\t', u' '));
}

void TestLogLayout::measuredLinesStopAtTheLimit() {
    constexpr qsizetype limit = LogLayout::measuredLimit;
    const QString plain = repeated(QStringLiteral("x"), limit + 5);
    // Each unit is two QChars, so for an even limit this line is 14 QChars longer than the limit.
    // The plain line is over it as well, by 5, but is not cut.
    const QString accented =
        repeated(QStringLiteral("e") + fromCodePoint(acuteMark), limit / 2 + 7);
    const LogLayout layout = layoutOf({plain, accented});
    QVERIFY(layout.isPlain(0));
    // Adding 9 before dividing by 10 rounds up: 21 characters would give 30 / 10 = 3 rows.
    QCOMPARE(layout.rowsOf(0), (limit + 5 + 9) / 10);
    QCOMPARE(layout.rowAt(layout.rowsOf(0) - 1).end, plain.size());

    // The first `limit` characters are shown; the text stays whole.
    QCOMPARE(layout.rowsOf(1), limit / 2 / 10);
    // The row count checked just before assumes that limit / 2 letters fill rows of ten exactly.
    // If measuredLimit changes to a value that is not a multiple of 20, that expectation needs
    // rounding up.
    const LogLayout::Row last = layout.rowAt(layout.rowCount() - 1);
    QVERIFY(last.last);
    QCOMPARE(last.end, limit);
    // end() refers to the whole line, past the last row shown, so copying a cut line still gives
    // its full text.
    QCOMPARE(layout.textBetween({1, 0}, layout.end()), accented);
    // The one added is the newline between the two lines; there is none after the last line.
    QCOMPARE(layout.characterCount(), plain.size() + 1 + accented.size());
}

void TestLogLayout::offsetsAndTextBetweenFollowTheJoinedText() {
    const QStringList lines = {QStringLiteral("[OK] ab"), QString(),
                               QStringLiteral("c") + fromCodePoint(grinning) + QStringLiteral("d")};
    const QString joined = lines.join(u'\n');
    const LogLayout layout = layoutOf(lines);
    // The joined text has 7 + 1 + 0 + 1 + 4 = 13 units: the face counts as two and each line break
    // as one.
    QCOMPARE(layout.characterCount(), joined.size());
    QCOMPARE(layout.end(), (Position{2, 4}));
    QCOMPARE(layout.positionOf(7), (Position{0, 7}));
    QCOMPARE(layout.positionOf(8), (Position{1, 0}));
    QCOMPARE(layout.positionOf(9), (Position{2, 0}));
    QCOMPARE(layout.positionOf(-3), (Position{0, 0}));
    QCOMPARE(layout.positionOf(joined.size() + 5), layout.end());
    // Goes through all pairs from <= to, including offset 11, which lies between the two halves of
    // the face. Offsets are thus plain unit counts and are not moved to a character boundary.
    for (int from = 0; from <= joined.size(); ++from) {
        QCOMPARE(layout.offsetOf(layout.positionOf(from)), from);
        for (int to = from; to <= joined.size(); ++to) {
            QCOMPARE(layout.textBetween(layout.positionOf(from), layout.positionOf(to)),
                     joined.mid(from, to - from));
        }
    }

    // Without lines there is no row to look up, so the conversions have to fall back to the
    // default position instead of indexing into nothing.
    const LogLayout empty = layoutOf({});
    QCOMPARE(empty.characterCount(), 0);
    QCOMPARE(empty.rowCount(), 0);
    QCOMPARE(empty.positionOf(4), Position{});
    QCOMPARE(empty.end(), Position{});
    QCOMPARE(empty.positionAt(QPointF(30, 30)), Position{});
    QVERIFY(empty.textBetween({}, empty.end()).isEmpty());
}

void TestLogLayout::positionsBelongToRows_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    // Line 0: 20 plain characters in two rows; line 1: seven wide ones in rows of five.
    QTest::newRow("start") << 0 << 0 << 0;
    QTest::newRow("inside a row") << 0 << 9 << 0;
    // Column 10 is both the end of row 0 and the start of row 1, and the later row wins. Column 20
    // has no later row in its line, so it stays in row 1.
    QTest::newRow("end of a full row is the next one's start") << 0 << 10 << 1;
    QTest::newRow("line end stays in the last row") << 0 << 20 << 1;
    QTest::newRow("measured line") << 1 << 0 << 2;
    QTest::newRow("measured row start") << 1 << 5 << 3;
    QTest::newRow("measured line end") << 1 << 7 << 3;
}

void TestLogLayout::positionsBelongToRows() {
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(int, row);
    const LogLayout layout =
        layoutOf({repeated(QStringLiteral("a"), 20), repeated(fromCodePoint(kanji), 7)});
    QCOMPARE(layout.rowCount(), 4);
    QCOMPARE(layout.rowIndexOf({line, column}), row);
    const LogLayout::Row found = layout.rowOf({line, column});
    QCOMPARE(found.line, line);
    // The end is included because a position at the end of a line lies behind the last character
    // and still belongs to that row.
    QVERIFY(found.start <= column && column <= found.end);
}

void TestLogLayout::pointsMapToPositions_data() {
    QTest::addColumn<QPointF>("point");
    QTest::addColumn<Position>("position");
    // Rows 0 and 1: "abcdefghijklmno" in rows of ten; row 2: a wide character, "e" with an acute
    // mark, "x" (from x = 0, 16, 24).
    const auto rowY = [](int row) { return row * pitch + 1; };
    QTest::newRow("above the rows") << QPointF(3, -1) << Position{0, 0};
    QTest::newRow("left half of a cell") << QPointF(3, rowY(0)) << Position{0, 0};
    // 4 is exactly half of the 8-pixel cell, and the tie goes to the place after the character.
    QTest::newRow("half a cell rounds on") << QPointF(4, rowY(0)) << Position{0, 1};
    // The result is column 10 although the point is in row 0. rowIndexOf would put that same
    // position in row 1, so going from point to position and back to a row can change the row.
    QTest::newRow("right of a full row") << QPointF(200, rowY(0)) << Position{0, 10};
    QTest::newRow("second row") << QPointF(12, rowY(1)) << Position{0, 12};
    // y = 18.6 is the boundary itself and counts as row 1. There x = 12 is one and a half cells,
    // which rounds to two, so the column is 10 + 2 = 12.
    QTest::newRow("top of a row") << QPointF(12, pitch) << Position{0, 12};
    QTest::newRow("right of the line's end") << QPointF(200, rowY(1)) << Position{0, 15};
    QTest::newRow("left half of a wide character") << QPointF(7, rowY(2)) << Position{1, 0};
    QTest::newRow("right half of a wide character") << QPointF(9, rowY(2)) << Position{1, 1};
    // The letter spans x = 16 to 24, so 21 is past its middle at 20. The nearest place after it is
    // column 3, as column 2 would fall between the letter and its mark.
    QTest::newRow("right half of a marked letter: after the mark")
        << QPointF(21, rowY(2)) << Position{1, 3};
    // y is 56.8 and the three rows end at 55.8. Below the rows x is ignored: 3 pixels would be
    // column 0 of the last row, but the answer is the end of the text.
    QTest::newRow("below the rows") << QPointF(3, rowY(3)) << Position{1, 4};
}

void TestLogLayout::pointsMapToPositions() {
    QFETCH(QPointF, point);
    QFETCH(Position, position);
    const LogLayout layout =
        layoutOf({QStringLiteral("abcdefghijklmno"),
                  fromCodePoint(kanji) + QStringLiteral("e") + fromCodePoint(acuteMark) + u'x'});
    QCOMPARE(layout.rowCount(), 3);
    QCOMPARE(layout.positionAt(point), position);
}

void TestLogLayout::xOfSumsTheAdvancesBefore_data() {
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<qreal>("x");
    // Line 0: 15 plain characters in rows of ten; line 1: a wide character, "e" with an acute
    // mark, "x".
    QTest::newRow("row start") << 0 << 0 << 0 << 0.0;
    QTest::newRow("plain") << 0 << 0 << 4 << 32.0;
    // Columns count from the start of the line while x counts from the start of the row: (12 - 10)
    // * 8 = 16.
    QTest::newRow("second row counts from its start") << 0 << 1 << 12 << 16.0;
    QTest::newRow("clamped to the row") << 0 << 1 << 3 << 0.0;
    QTest::newRow("after a wide character") << 1 << 0 << 1 << 16.0;
    // Columns 2 and 3 share x = 24, since the mark adds nothing. Going back from 24 has to give 3,
    // the place behind the mark.
    QTest::newRow("a mark takes no room") << 1 << 0 << 3 << 24.0;
    QTest::newRow("line end") << 1 << 0 << 4 << 32.0;
    QTest::newRow("past the end") << 1 << 0 << 99 << 32.0;
}

// The way back is checked only for columns inside the row. The clamped cases, such as column 99,
// lose their column on the way to x and cannot return it.
void TestLogLayout::xOfSumsTheAdvancesBefore() {
    QFETCH(int, line);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(qreal, x);
    const LogLayout layout =
        layoutOf({QStringLiteral("abcdefghijklmno"),
                  fromCodePoint(kanji) + QStringLiteral("e") + fromCodePoint(acuteMark) + u'x'});
    const LogLayout::Row found = layout.rowAt(layout.firstRowOf(line) + row);
    QCOMPARE(layout.xOf(found, column), x);
    // And back, inside the row.
    if (column >= found.start && column <= found.end)
        QCOMPARE(layout.columnAt(found, x), column);
}

void TestLogLayout::newWidthWrapsEveryLineAgain() {
    LogLayout layout(widthsOf({}), pitch);
    // Before the first setWidth the width is -1, which no real width equals.
    QCOMPARE(layout.width(), -1.0);
    layout.setWidth(80);
    const InstallLog log =
        logOf({repeated(QStringLiteral("a"), 25), repeated(fromCodePoint(kanji), 7),
               repeated(QStringLiteral("b"), 6)});
    // The second argument is the number of lines the layout should hold afterwards, not how many
    // to add. The log has three lines and the third is left for later.
    layout.append(log, 2);
    QCOMPARE(layout.columns(), 10);
    QCOMPARE(layout.rowCount(), 3 + 2);

    layout.setWidth(40);
    QCOMPARE(layout.columns(), 5);
    QCOMPARE(layout.rowsOf(0), 5);
    QCOMPARE(layout.rowsOf(1), 4); // two wide characters a row
    QCOMPARE(layout.rowAt(6).start, 2);
    // Setting the same width again must leave the 5 + 4 rows as they are, neither adding to them
    // nor dropping them.
    layout.setWidth(40);
    QCOMPARE(layout.rowCount(), 9);

    // Lines taken later wrap at the new width; going back restores the first rows.
    layout.append(log, 3);
    QCOMPARE(layout.rowsOf(2), 2);
    layout.setWidth(80);
    QCOMPARE(layout.rowCount(), 3 + 2 + 1);
    QCOMPARE(layout.rowAt(4).start, 5);
}

void TestLogLayout::appendContinuesAndClearStartsOver() {
    const QStringList lines = {QStringLiteral("[INFO] one"), repeated(QStringLiteral("z"), 31),
                               repeated(fromCodePoint(grinning), 9), QStringLiteral("four")};
    InstallLog log;
    LogLayout stepwise(widthsOf({}), pitch);
    stepwise.setWidth(80);
    for (const QString &line : lines) {
        log = log.appended(InstallLogLine(line, LogLevel::plain));
        stepwise.append(log, log.size());
    }
    const LogLayout whole = layoutOf(lines);
    QCOMPARE(stepwise.lineCount(), 4);
    QCOMPARE(stepwise.rowCount(), whole.rowCount());
    for (qsizetype line = 0; line < 4; ++line) {
        QCOMPARE(stepwise.firstRowOf(line), whole.firstRowOf(line));
        QCOMPARE(stepwise.offsetOf({line, 0}), whole.offsetOf({line, 0}));
        QCOMPARE(stepwise.text(line), lines[line]);
    }
    QCOMPARE(stepwise.textBetween({}, stepwise.end()), lines.join(u'\n'));

    stepwise.clear();
    QCOMPARE(stepwise.lineCount(), 0);
    QCOMPARE(stepwise.rowCount(), 0);
    QCOMPARE(stepwise.characterCount(), 0);
    // No setWidth follows clear(), so this append relies on the width set at the start, at which
    // "again" takes 40 of 80 pixels and one row.
    stepwise.append(logOf({QStringLiteral("again")}), 1);
    QCOMPARE(stepwise.textBetween({}, stepwise.end()), QStringLiteral("again"));
    QCOMPARE(stepwise.rowCount(), 1);
}

void TestLogLayout::caretMovesByCharacterWordAndRow() {
    const LogLayout layout =
        layoutOf({QStringLiteral("a") + fromCodePoint(grinning) + QStringLiteral("b"), QString(),
                  QStringLiteral("foo_bar baz"), QStringLiteral("--")});
    QCOMPARE(layout.nextCharacter({0, 0}), (Position{0, 1}));
    // The face covers columns 1 and 2, so the caret steps from 1 to 3 and does not stop inside the
    // pair.
    QCOMPARE(layout.nextCharacter({0, 1}), (Position{0, 3}));
    QCOMPARE(layout.nextCharacter({0, 4}), (Position{1, 0}));
    // An empty line has one place for the caret, so a step enters it and the next one leaves it.
    QCOMPARE(layout.nextCharacter({1, 0}), (Position{2, 0}));
    QCOMPARE(layout.nextCharacter(layout.end()), layout.end());
    QCOMPARE(layout.previousCharacter({0, 3}), (Position{0, 1}));
    QCOMPARE(layout.previousCharacter({2, 0}), (Position{1, 0}));
    QCOMPARE(layout.previousCharacter({1, 0}), (Position{0, 4}));
    QCOMPARE(layout.previousCharacter({0, 0}), (Position{0, 0}));

    using Span = std::pair<Position, Position>;
    QCOMPARE(layout.wordAt({2, 2}), (Span{{2, 0}, {2, 7}}));
    // Column 7 is the space behind the word. A place touching the end of a word still selects that
    // word, and the underscore counts as part of it.
    QCOMPARE(layout.wordAt({2, 7}), (Span{{2, 0}, {2, 7}}));
    QCOMPARE(layout.wordAt({2, 8}), (Span{{2, 8}, {2, 11}}));
    // A character that belongs to no word is taken alone, so only the first dash is selected. At
    // the line's end, behind the second dash, there is nothing to take and the span is empty.
    QCOMPARE(layout.wordAt({3, 0}), (Span{{3, 0}, {3, 1}}));
    QCOMPARE(layout.wordAt({3, 2}), (Span{{3, 2}, {3, 2}}));

    // Up and down keep the x they are given; no row that way means the start or the end.
    const LogLayout rows = layoutOf({repeated(QStringLiteral("a"), 25), QStringLiteral("abc")});
    // x = 24 is three cells, so one row down from row 0 gives column 10 + 3 = 13. The x is passed
    // in, not derived from the position, which lets a caller keep it while passing through short
    // rows.
    QCOMPARE(rows.rowsAway({0, 3}, 1, 24), (Position{0, 13}));
    QCOMPARE(rows.rowsAway({0, 23}, 1, 24), (Position{1, 3}));
    // Five rows up from row 2 goes beyond the top. As there are rows above, the move stops in the
    // first one and keeps its x; the jump to the very start happens when the caret is already in
    // that row, as in the last check.
    QCOMPARE(rows.rowsAway({0, 23}, -5, 24), (Position{0, 3}));
    QCOMPARE(rows.rowsAway({1, 1}, 1, 8), (Position{1, 3}));
    QCOMPARE(rows.rowsAway({0, 3}, -1, 24), (Position{0, 0}));
}

void TestLogLayout::eachCharacterIsMeasuredOnce() {
    QMap<char32_t, int> asked;
    // `asked` is declared before the layout, whose advance function keeps a pointer to it.
    LogLayout layout(widthsOf({}, &asked), pitch);
    layout.setWidth(80);
    const QString mixed = repeated(fromCodePoint(kanji) + fromCodePoint(grinning) +
                                       QStringLiteral("e") + fromCodePoint(acuteMark) + u'\t',
                                   20);
    layout.append(logOf({mixed, mixed, QStringLiteral("plain text")}), 3);
    // Wrapping, xOf, a second wrap at another width and a hit test all need the same widths, so a
    // second request for a code point would raise its count above one.
    for (qsizetype row = 0; row < layout.rowCount(); ++row)
        layout.xOf(layout.rowAt(row), layout.rowAt(row).end);
    layout.setWidth(40);
    layout.positionAt(QPointF(50, 10));
    // Marks are not asked about, control characters are asked about as spaces.
    const QMap<char32_t, int> expected = {{kanji, 1}, {grinning, 1}, {u'e', 1}, {u' ', 1}};
    // "e" is in the map because it stands in a measured line, even though it is plain. The letters
    // of "plain text" are missing from it: a plain line needs no measuring at all.
    QCOMPARE(asked, expected);
}

// Runs without an application object, which is enough because the layout gets its widths from a
// function and uses no window or font.
QTEST_APPLESS_MAIN(TestLogLayout)
#include "tst_log_layout.moc"
