// The log view: lines taken once per event-loop turn and drawn from the shared log in their level's
// colour; rows spaced to a fixed pitch and wrapped at the view's width, laid out in the view's font
// (the layout's own rules are in tst_log_layout); one jump to the end per batch, ending with the
// newest row at the bottom padding; a fresh start for a log that does not continue the shown one;
// selection by mouse and keyboard, Copy and Select All, the caret while focused, and the screen
// reader's view of text, lines and selection.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <array>
#include <cmath>
#include <map>

using namespace orvak;

namespace {

// parse() derives the level from the text, unlike the helper of the layout tests. Passing an
// existing log gives one that continues it.
InstallLog logOf(const QStringList &lines, InstallLog log = {}) {
    for (const QString &line : lines)
        log = log.appended(InstallLogLine::parse(line));
    return log;
}

InstallLog numbered(int count, InstallLog log = {}) {
    const qsizetype start = log.size();
    for (int i = 0; i < count; ++i)
        log = log.appended(InstallLogLine::parse(QStringLiteral("[INFO] line %1").arg(start + i)));
    return log;
}

// Lets the once-per-turn batch run.
void nextTurn() {
    // setLines only schedules the work, so a test has to call this before it looks at the lines it
    // has just set.
    QCoreApplication::processEvents();
}

// A shown view holding `log`, its batch taken, in a window whose other field has the focus.
struct ShownView {
    // The order of the members matters: the window must exist before the field and the view are
    // created as its children. It also deletes them, so `view` is a reference to an object nobody
    // else may delete.
    QWidget window;
    QLineEdit *field = new QLineEdit(&window);
    LogView &view = *new LogView(&window);
    ShownView(const InstallLog &log, QSize size = {300, 120}) {
        auto *column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(field);
        column->addWidget(&view);
        // The fixed size keeps the column layout from stretching the view, so the number of
        // columns depends on the size passed in and the font.
        view.setFixedSize(size);
        window.show();
        // The focus is put elsewhere so that no caret is drawn in the view. Tests that count
        // pixels or use keys move the focus themselves.
        field->setFocus();
        view.setLines(log);
        nextTurn();
    }
};

// Pixels of `image` inside `rect` within a small distance of `colour`.
int pixelsNear(const QImage &image, const QRect &rect, QRgb colour) {
    // The rectangle is clipped to the image, so a row that is scrolled partly out of sight counts
    // its visible pixels and one fully outside gives 0. The distance is the sum of the three
    // channel differences, at most 24.
    int count = 0;
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right());
             ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qRed(p) - qRed(colour)) + std::abs(qGreen(p) - qGreen(colour)) +
                    std::abs(qBlue(p) - qBlue(colour)) <=
                24)
                ++count;
        }
    }
    return count;
}

// Which of `colours` the ink in `rect` is drawn in, by votes of its pixels: an edge pixel is the
// fill blended with its colour, so its offset from the fill points towards that colour.
std::map<QRgb, int> inkVotes(const QImage &image, const QRect &rect, const QList<QRgb> &colours) {
    // A blended pixel is fill + a * (colour - fill). Subtracting the fill leaves a * (colour -
    // fill), which has the same direction for every a above 0, so faint edge pixels can vote too.
    // None of the colours may equal the fill, since its offset would have length 0 and the cosine
    // would divide by it.
    constexpr QRgb fill = OrvakColors::fieldFill;
    const auto offset = [](QRgb c) {
        return std::array<double, 3>{double(qRed(c) - qRed(fill)), double(qGreen(c) - qGreen(fill)),
                                     double(qBlue(c) - qBlue(fill))};
    };
    std::map<QRgb, int> votes;
    for (int y = std::max(0, rect.top()); y <= std::min(image.height() - 1, rect.bottom()); ++y) {
        for (int x = std::max(0, rect.left()); x <= std::min(image.width() - 1, rect.right());
             ++x) {
            const auto p = offset(image.pixel(x, y));
            const double length = std::hypot(p[0], p[1], p[2]);
            // Pixels this close to the fill are background or edges too faint to have a reliable
            // direction, so they do not vote.
            if (length < 40)
                continue;
            QRgb best = 0;
            // Lower than a cosine can be, so the first colour compared replaces it.
            double bestCos = -2;
            for (QRgb c : colours) {
                const auto d = offset(c);
                const double cosine = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) /
                                      (length * std::hypot(d[0], d[1], d[2]));
                if (cosine > bestCos) {
                    bestCos = cosine;
                    best = c;
                }
            }
            ++votes[best];
        }
    }
    return votes;
}

QImage viewportImage(LogView &view) {
    // grab() renders the viewport as it is now, so no paint event has to be waited for after a
    // change of focus, scroll position or selection.
    return view.viewport()->grab().toImage();
}

// The extra pixel keeps the point in the left half of the cell, so a hit test rounds to `column`
// and not to the next one. The column counts from the start of the row, and the row must hold
// one-cell characters up to it.
QPoint pointAt(const LogView &view, qsizetype line, qsizetype row, qsizetype column) {
    const QRectF band = view.rowRect(line, row);
    return QPoint(int(band.left() + view.layout().cellWidth() * qreal(column) + 1),
                  int(band.center().y()));
}

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function and each row of a data table. The clipboard is shared by the
    // whole process, and a test that expects nothing copied would otherwise see the text of the
    // one before.
    void cleanup() { QApplication::clipboard()->clear(); }

    void showsEachLineWholeInItsLevelColour();
    void takesOnlyNewLinesOncePerTurn();
    void firstDisplayDoesNotScroll();
    void oneJumpToTheEndPerBatch();
    void sameNumberOfLinesDoesNotScroll();
    void logThatDoesNotContinueStartsAfresh();
    void trimmedLogShowsAndCopiesWhatWasLeftOut();
    void newestRowSitsAtTheBottomPadding_data();
    void newestRowSitsAtTheBottomPadding();
    void layoutMeasuresInTheViewsFontAndWidth();
    void rowsFollowLengthAndWidth_data();
    void rowsFollowLengthAndWidth();
    void rowsAreSpacedAndRewrapWhenNarrower();
    void longLinesAreRowCountsAndCopiedWhole();
    void mouseSelectsAcrossLines();
    void keyboardSelects_data();
    void keyboardSelects();
    void contextMenuCopiesAndSelectsAll();
    void caretShowsOnlyWhileFocused();
    void screenReaderSeesTextLinesAndSelection();
};

void TestLogView::showsEachLineWholeInItsLevelColour() {
    // The last entry has a known tag behind a space. It has to come out in the muted colour of
    // untagged text, so the tag counts at the very start of a line alone.
    const QList<std::pair<QString, QRgb>> expected = {
        {QStringLiteral("[OK] done"), OrvakColors::success},
        {QStringLiteral("[FAIL] broken"), OrvakColors::error},
        {QStringLiteral("[INFO] note"), OrvakColors::textSecondary},
        {QStringLiteral(" [OK] indented"), OrvakColors::textMuted}};
    QStringList texts;
    for (const auto &entry : expected)
        texts << entry.first;
    ShownView shown(logOf(texts), {400, 160});
    LogView &view = shown.view;
    QCOMPARE(view.shownLineCount(), expected.size());
    QCOMPARE(view.toPlainText(), texts.join(u'\n'));
    QCOMPARE(view.font().pixelSize(), 12);
    QCOMPARE(view.font().family(), QStringLiteral("Cascadia Mono"));

    const QImage image = viewportImage(view);
    const QList<QRgb> all = {OrvakColors::success, OrvakColors::error, OrvakColors::textSecondary,
                             OrvakColors::textMuted};
    for (qsizetype i = 0; i < expected.size(); ++i) {
        std::map<QRgb, int> votes = inkVotes(image, view.rowRect(i, 0).toAlignedRect(), all);
        // Indexing the map adds a zero entry if the colour got no votes, so a line drawn wholly in
        // a wrong colour fails the check below instead of going unnoticed.
        const int mine = votes[expected[i].second];
        int total = 0;
        for (const auto &[colour, count] : votes)
            total += count;
        // At least 21 pixels guards against an empty row passing, and nine in ten votes leave room
        // for edge pixels that lean towards another colour. With 200 votes in total, 180 have to
        // be right.
        QVERIFY2(mine > 20 && mine * 10 >= total * 9, qPrintable(texts[i]));
    }
    // The box behind the text is the field fill.
    QCOMPARE(image.pixel(image.width() - 3, image.height() - 3), OrvakColors::fieldFill);
}

void TestLogView::takesOnlyNewLinesOncePerTurn() {
    LogView view;
    view.resize(300, 120);
    view.show();
    InstallLog log = numbered(3);
    view.setLines(log);
    nextTurn();
    // A selection lives on the laid-out lines; starting over would drop it.
    view.select({0, 0}, {0, 6});

    log = numbered(2, log);
    view.setLines(log);
    log = numbered(2, log);
    view.setLines(log);
    // Two updates are pending here. After the turn the view has 3 + 2 + 2 = 7 lines, so the second
    // log replaces the first as the target and both additions arrive together.
    QCOMPARE(view.shownLineCount(), 3); // nothing before the event loop turns
    nextTurn();
    QCOMPARE(view.shownLineCount(), 7);
    // The selection made before the update is still there, which shows that the view added to its
    // lines and did not lay them out from nothing.
    QCOMPARE(view.selectedText(), QStringLiteral("[INFO]"));
    QVERIFY(view.toPlainText().endsWith(QStringLiteral("\n[INFO] line 6")));
    QCOMPARE(view.rowCount(), 7);
}

void TestLogView::firstDisplayDoesNotScroll() {
    LogView view;
    view.resize(300, 100);
    view.show();
    // The spy is connected before the first log is set, so a jump on first display would be
    // counted.
    QSignalSpy jumps(&view, &LogView::followedEnd);
    view.setLines(numbered(50));
    nextTurn();
    QCOMPARE(view.shownLineCount(), 50);
    QCOMPARE(jumps.count(), 0);
    // There has to be something to scroll, otherwise a value of 0 would prove nothing.
    QVERIFY(view.verticalScrollBar()->maximum() > 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

void TestLogView::oneJumpToTheEndPerBatch() {
    LogView view;
    view.resize(300, 100);
    view.show();
    InstallLog log;
    // Setting the empty log uses up the first display, which does not jump. The lines that follow
    // then count as growth, even though the event loop has not turned in between.
    view.setLines(log);
    QSignalSpy jumps(&view, &LogView::followedEnd);
    // Forty updates arrive without a turn of the event loop. A jump per setLines would give a
    // count of 40 instead of 1.
    for (int i = 0; i < 40; ++i) {
        log = numbered(1, log);
        view.setLines(log);
    }
    nextTurn();
    QCOMPARE(jumps.count(), 1);
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // A user who scrolled up is brought back by the next line.
    bar->setValue(0);
    view.setLines(numbered(1, log));
    nextTurn();
    QCOMPARE(jumps.count(), 2);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestLogView::sameNumberOfLinesDoesNotScroll() {
    LogView view;
    view.resize(300, 100);
    view.show();
    const InstallLog log = numbered(30);
    view.setLines(log);
    nextTurn();
    // Created after the first log has been taken, so it counts just what the second, equal
    // setLines causes. The first display left the bar at 0, and a jump would move it to its
    // maximum.
    QSignalSpy jumps(&view, &LogView::followedEnd);
    view.setLines(log);
    nextTurn();
    QCOMPARE(jumps.count(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

void TestLogView::logThatDoesNotContinueStartsAfresh() {
    LogView view;
    view.setLines(numbered(5));
    nextTurn();
    view.select({1, 0}, {3, 2});
    // An empty log is shorter than the five lines shown, so it cannot continue them. The selection
    // has to go as well, since its positions refer to lines that no longer exist.
    view.setLines(InstallLog());
    nextTurn();
    QCOMPARE(view.shownLineCount(), 0);
    QVERIFY(view.toPlainText().isEmpty());
    QVERIFY(!view.hasSelection());

    view.setLines(logOf({QStringLiteral("[OK] again")}));
    nextTurn();
    QCOMPARE(view.toPlainText(), QStringLiteral("[OK] again"));

    // Shorter and grown again within one turn: only the new log is shown.
    view.setLines(logOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    nextTurn();
    // The view holds three lines, then gets one, then two, before the loop turns. Keeping any of
    // the old lines would leave "a" at the top, so the restart must apply to the whole batch.
    view.setLines(logOf({QStringLiteral("x")}));
    view.setLines(logOf({QStringLiteral("x"), QStringLiteral("y")}));
    nextTurn();
    QCOMPARE(view.toPlainText(), QStringLiteral("x\ny"));

    // Longer but another log altogether.
    view.setLines(logOf({QStringLiteral("p"), QStringLiteral("q"), QStringLiteral("r")}));
    nextTurn();
    QCOMPARE(view.toPlainText(), QStringLiteral("p\nq\nr"));
}

void TestLogView::trimmedLogShowsAndCopiesWhatWasLeftOut() {
    LogView view;
    view.resize(300, 100);
    view.show();
    const InstallLog full = numbered(30);
    view.setLines(full);
    nextTurn();
    // As the controller trims its log: a heading, then the newest lines.
    const QString heading = QStringLiteral("\u2026 20 earlier lines left out");
    view.setLines(full.newest(10, InstallLogLine(heading, LogLevel::plain)));
    nextTurn();
    QCOMPARE(view.shownLineCount(), 11);
    QVERIFY(view.toPlainText().startsWith(heading + QStringLiteral("\n[INFO] line 20\n")));
    view.selectAll();
    view.copy();
    QVERIFY(QGuiApplication::clipboard()->text().startsWith(heading + u'\n'));
    QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("[INFO] line 29")));
}

void TestLogView::newestRowSitsAtTheBottomPadding_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lastLength"); // of the newest line, in characters
    QTest::newRow("a few more than fit") << 8 << 10;
    QTest::newRow("many") << 500 << 10;
    QTest::newRow("newest line wraps") << 40 << 300;
}

void TestLogView::newestRowSitsAtTheBottomPadding() {
    QFETCH(int, lines);
    QFETCH(int, lastLength);
    LogView view;
    view.resize(320, 140);
    view.show();
    // As in the batch test, the empty log stands in for the first display, so the real one makes
    // the view jump to its end.
    view.setLines({});
    InstallLog log = numbered(lines - 1);
    // The newest line is one run of "w" without a tag, so it is drawn in the muted colour that the
    // pixel count below looks for. At 300 characters it wraps, and its last row is the one that
    // has to reach the padding.
    log = log.appended(InstallLogLine::parse(QString(lastLength, u'w')));
    view.setLines(log);
    nextTurn();
    QVERIFY(view.verticalScrollBar()->isVisible());
    const qsizetype last = log.size() - 1;
    const QRectF newest = view.rowRect(last, view.rowsOf(last) - 1);
    // `margin` is the padding inside the viewport; the rows scroll within it, and the last one
    // stops this far above the lower edge.
    const qreal bottomPadding = view.viewport()->height() - LogView::margin;
    // Row edges are fractional while the scroll bar has integer values, so they can differ by part
    // of a pixel but not by a whole one.
    QVERIFY2(std::abs(newest.bottom() - bottomPadding) < 1.0,
             qPrintable(QStringLiteral("%1 vs %2").arg(newest.bottom()).arg(bottomPadding)));

    // Drawn there too: the newest row has ink, the band below it only the fill.
    const QImage image = viewportImage(view);
    QVERIFY(pixelsNear(image, newest.toAlignedRect(), OrvakColors::textMuted) > 5);
    // The band starts one pixel under the row and is two pixels lower than the padding, which
    // leaves out edges shared with the text. The last 12 pixels at the right are left out too.
    const QRect below(0, int(std::ceil(newest.bottom())) + 1, image.width() - 12,
                      LogView::margin - 2);
    // The count must equal the area of the band, so a single pixel of another colour in it fails
    // the test.
    QCOMPARE(pixelsNear(image, below, OrvakColors::fieldFill), below.width() * below.height());
}

void TestLogView::layoutMeasuresInTheViewsFontAndWidth() {
    ShownView shown(logOf({QStringLiteral("\u6f22x")}), {320, 140});
    const LogView &view = shown.view;
    const LogLayout &layout = view.layout();
    const QFontMetricsF metrics(view.font());
    QCOMPARE(layout.cellWidth(), metrics.horizontalAdvance(u'M'));
    QCOMPARE(layout.rowPitch(), view.rowPitch());
    // The padding is taken off on both sides of the viewport, whose width already excludes a
    // visible scroll bar.
    QCOMPARE(layout.width(), qreal(view.viewport()->width() - 2 * LogView::margin));
    // The x before column 1 is the advance of the first character alone. It has to match the
    // font's own measure, not a fixed one or two cells.
    QCOMPARE(layout.xOf(layout.rowAt(0), 1), metrics.horizontalAdvance(QChar(0x6f22)));
    // Text coordinates start at the padding.
    QCOMPARE(view.rowRect(0, 0).topLeft(), QPointF(LogView::margin, LogView::margin));
    QCOMPARE(view.positionAt(QPoint(LogView::margin + 1, LogView::margin + 1)),
             (LogView::Position{0, 0}));
}

// The number of columns depends on the font and the view, so the table holds a rule and not a
// text. With 40 columns, a factor of 7 and 3 extra give 283 characters and 8 rows.
void TestLogView::rowsFollowLengthAndWidth_data() {
    // Texts are built from the view's columns: `unit` repeated `columns * factor + extra` times.
    QTest::addColumn<QString>("unit");
    QTest::addColumn<int>("factor");
    QTest::addColumn<int>("extra");
    QTest::addColumn<int>("rows"); // -1: by the font's advance of `unit`
    QTest::newRow("short") << QStringLiteral("a") << 0 << 5 << 1;
    QTest::newRow("exactly one row") << QStringLiteral("a") << 1 << 0 << 1;
    QTest::newRow("one character more") << QStringLiteral("a") << 1 << 1 << 2;
    QTest::newRow("many rows") << QStringLiteral("b") << 7 << 3 << 8;
    // The text is 2 * columns units of two characters, so 4 full rows. Breaking at the spaces
    // could leave rows partly empty and need more.
    QTest::newRow("spaces do not matter") << QStringLiteral("a ") << 2 << 0 << 4;
    QTest::newRow("Latin-1 letters") << QStringLiteral("\u00e9") << 2 << 1 << 3;
    // One letter more than the columns makes two rows. If marks took a cell, the same text would
    // need three.
    QTest::newRow("combining marks take no room") << QStringLiteral("e\u0301") << 1 << 1 << 2;
    QTest::newRow("wide characters are measured") << QStringLiteral("\U0001F600") << 3 << 0 << -1;
    QTest::newRow("CJK is measured") << QStringLiteral("\u6f22") << 2 << 0 << -1;
}

void TestLogView::rowsFollowLengthAndWidth() {
    QFETCH(QString, unit);
    QFETCH(int, factor);
    QFETCH(int, extra);
    QFETCH(int, rows);
    // The view is shown with a short line first because the number of columns has to be known
    // before the text can be built.
    ShownView shown(numbered(1), {320, 140});
    LogView &view = shown.view;
    const qsizetype columns = view.layout().columns();
    QVERIFY(columns > 10);
    const qsizetype count = columns * factor + extra;
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += unit;
    view.setLines(numbered(1).appended(InstallLogLine::parse(text)));
    nextTurn();
    if (rows < 0) {
        const qreal advance = QFontMetricsF(view.font()).horizontalAdvance(unit);
        const qreal width = view.layout().width();
        // The small addition keeps a quotient such as 12.9999999 from losing a character. The
        // result is at least 1, as a row holds one character even when that is wider than the
        // view.
        const auto perRow = std::max<qsizetype>(1, qsizetype(std::floor(width / advance + 1e-6)));
        // Rounds up: 120 characters at 50 a row give (120 + 49) / 50 = 3 rows.
        rows = int((count + perRow - 1) / perRow);
    }
    QCOMPARE(view.rowsOf(0), 1);
    QCOMPARE(view.rowsOf(1), rows);
    QCOMPARE(view.rowCount(), rows + 1);
    // Every character is in exactly one row, in order.
    QString rejoined;
    auto *accessible = QAccessible::queryAccessibleInterface(&view)->textInterface();
    const int first = int(view.offsetOf({1, 0}));
    for (int offset = first; offset < accessible->characterCount();) {
        int start = 0;
        int end = 0;
        rejoined += accessible->textAtOffset(offset, QAccessible::LineBoundary, &start, &end);
        // Each step must move forward, because the loop continues from `end`; an empty range would
        // repeat the same offset without end.
        QVERIFY(end > offset);
        offset = end;
    }
    QCOMPARE(rejoined, text);
}

void TestLogView::rowsAreSpacedAndRewrapWhenNarrower() {
    const QString longLine(200, u'x');
    ShownView shown(logOf({QStringLiteral("short"), longLine}), {400, 200});
    LogView &view = shown.view;
    // The expected pitch is computed from the font size and line height and compared in tenths of
    // a pixel, so rounding the pitch to whole pixels would be noticed.
    const qreal pitch = LogView::fontPixelSize * LogView::lineHeight;
    QCOMPARE(qRound(view.rowPitch() * 10), qRound(pitch * 10));
    QCOMPARE(qRound((view.rowRect(1, 0).top() - view.rowRect(0, 0).top()) * 10),
             qRound(pitch * 10));
    // The distance between two rows of one line is the same as between two lines. Wrapped rows get
    // no tighter spacing, so a row's place follows from its number alone.
    QCOMPARE(qRound((view.rowRect(1, 1).top() - view.rowRect(1, 0).top()) * 10),
             qRound(pitch * 10));
    QCOMPARE(view.rowRect(0, 0).top(), qreal(LogView::margin));
    const qsizetype wide = view.rowsOf(1);
    // No turn of the event loop follows, so the new wrapping must be in place as soon as the size
    // changes. The columns are read again after it, since they have changed too.
    view.setFixedSize(200, 200);
    QCOMPARE(view.rowsOf(1), (200 + view.layout().columns() - 1) / view.layout().columns());
    QVERIFY(view.rowsOf(1) > wide);
}

void TestLogView::longLinesAreRowCountsAndCopiedWhole() {
    // A line of 10 MiB without a space, and a measured one far over the shown limit.
    const QString huge(10 * 1024 * 1024, u'x');
    // Each unit is two characters, so this line is twice as long as the limit.
    QString accented;
    for (int i = 0; i < LogView::measuredLimit; ++i)
        accented += QStringLiteral("e\u0301");
    ShownView shown(logOf({huge, accented, QStringLiteral("[OK] after")}), {320, 140});
    LogView &view = shown.view;
    const qsizetype columns = view.layout().columns();
    // The plain line has no limit and its rows follow from its length by rounding up. Measuring
    // ten million characters one by one would be far slower than this division.
    QCOMPARE(view.rowsOf(0), (huge.size() + columns - 1) / columns);
    // Half of the measured line is shown (its first limit characters), then a cut mark.
    QCOMPARE(view.rowsOf(1), (LogView::measuredLimit / 2 + columns - 1) / columns);

    // Half way down lies inside the huge line, which shows that drawing can start deep in a line
    // and not just at its first character.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QVERIFY(pixelsNear(viewportImage(view), view.viewport()->rect(), OrvakColors::textMuted) > 50);

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    // The last 10 is the length of "[OK] after"; the two ones are the line breaks. The measured
    // line is copied in full, although half of it is not shown.
    QCOMPARE(copied.size(), huge.size() + 1 + accented.size() + 1 + 10);
    QVERIFY(copied == huge + u'\n' + accented + QStringLiteral("\n[OK] after"));
}

void TestLogView::mouseSelectsAcrossLines() {
    const QStringList texts = {QStringLiteral("[INFO] first line"),
                               QStringLiteral("[OK] second line"), QStringLiteral("third")};
    ShownView shown(logOf(texts), {400, 160});
    LogView &view = shown.view;
    QWidget *port = view.viewport();
    // Column 7 is the "f" of "first", just behind the tag and its space. The press sets the anchor
    // there, and the later moves change only the other end.
    QTest::mousePress(port, Qt::LeftButton, {}, pointAt(view, 0, 0, 7));
    QTest::mouseMove(port, pointAt(view, 1, 0, 4));
    QTest::mouseMove(port, pointAt(view, 2, 0, 3));
    QTest::mouseRelease(port, Qt::LeftButton, {}, pointAt(view, 2, 0, 3));
    QCOMPARE(view.selectedText(), QStringLiteral("first line\n[OK] second line\nthi"));
    QVERIFY(view.hasFocus());

    // Shift extends from the same anchor; a plain click collapses.
    QTest::mouseClick(port, Qt::LeftButton, Qt::ShiftModifier, pointAt(view, 1, 0, 4));
    QCOMPARE(view.selectedText(), QStringLiteral("first line\n[OK]"));
    QTest::mouseClick(port, Qt::LeftButton, {}, pointAt(view, 1, 0, 2));
    QVERIFY(!view.hasSelection());

    // A double click takes the word under the pointer.
    QTest::mouseDClick(port, Qt::LeftButton, {}, pointAt(view, 1, 0, 7));
    QCOMPARE(view.selectedText(), QStringLiteral("second"));

    // The selected part is drawn on the primary colour.
    const QImage image = viewportImage(view);
    QVERIFY(pixelsNear(image, view.rowRect(1, 0).toAlignedRect(), OrvakColors::primary) > 20);
    QCOMPARE(pixelsNear(image, view.rowRect(0, 0).toAlignedRect(), OrvakColors::primary), 0);
}

// "*row*" and "*all*" are markers that the test replaces with real text, because the length of a
// row is not known before the view exists.
void TestLogView::keyboardSelects_data() {
    QTest::addColumn<QList<QKeyCombination>>("keys");
    QTest::addColumn<QString>("selected");
    const auto shift = [](Qt::Key key) { return QKeyCombination(Qt::ShiftModifier, key); };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    QTest::newRow("characters") << QList{shift(Qt::Key_Right), shift(Qt::Key_Right)}
                                << QStringLiteral("[O");
    QTest::newRow("to the row's end") << QList{shift(Qt::Key_End)} << QStringLiteral("[OK] one");
    // Right puts the anchor at column 1, and Shift+Down goes to column 1 of the next line. That
    // takes "OK] one", the line break and the "[".
    QTest::newRow("down a line, same column")
        << QList{QKeyCombination(Qt::Key_Right), shift(Qt::Key_Down)}
        << QStringLiteral("OK] one\n[");
    // Two plain moves reach the start of the long line. The third goes one row down within it, so
    // exactly one row of characters is selected.
    QTest::newRow("down into a wrapped row")
        << QList{QKeyCombination(Qt::Key_Down), QKeyCombination(Qt::Key_Down), shift(Qt::Key_Down)}
        << QStringLiteral("*row*");
    QTest::newRow("over a line end backwards")
        << QList{QKeyCombination(Qt::Key_Down), shift(Qt::Key_Left)} << QStringLiteral("\n");
    QTest::newRow("to the end of the log")
        << QList{QKeyCombination(ctrlShift, Qt::Key_End)} << QStringLiteral("*all*");
    QTest::newRow("select all") << QList{QKeyCombination(Qt::ControlModifier, Qt::Key_A)}
                                << QStringLiteral("*all*");
    QTest::newRow("a plain move drops the selection")
        << QList{shift(Qt::Key_Right), QKeyCombination(Qt::Key_Right)} << QString();
}

void TestLogView::keyboardSelects() {
    QFETCH(QList<QKeyCombination>, keys);
    QFETCH(QString, selected);
    const QStringList texts = {QStringLiteral("[OK] one"), QStringLiteral("[FAIL] two"),
                               QString(300, u'x')};
    ShownView shown(logOf(texts), {320, 200});
    LogView &view = shown.view;
    // The key cases assume that the caret starts at the top left of the log, where the first
    // display leaves it.
    view.setFocus();
    for (const QKeyCombination key : keys)
        QTest::keyClick(&view, key.key(), key.keyboardModifiers());
    if (selected == QStringLiteral("*all*"))
        selected = texts.join(u'\n');
    if (selected == QStringLiteral("*row*"))
        selected = QString(view.layout().columns(), u'x');
    QCOMPARE(view.selectedText(), selected);
    // With nothing selected, the clipboard is expected to be empty. That works because cleanup()
    // cleared it after the previous row of the table.
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), selected);
}

void TestLogView::contextMenuCopiesAndSelectsAll() {
    ShownView shown(logOf({QStringLiteral("[FAIL] Port 5060 is in use"), QStringLiteral("more")}));
    LogView &view = shown.view;
    // Builds a new menu per call and hands it over with its texts, so the caller decides how long
    // it lives. Disabled entries are marked "(off)" to check names and states in one comparison.
    const auto actions = [&view] {
        std::unique_ptr<QMenu> menu(view.createContextMenu());
        QStringList texts;
        for (QAction *action : menu->actions()) {
            if (!action->isSeparator())
                texts << (action->isEnabled() ? action->text()
                                              : action->text() + QStringLiteral(" (off)"));
        }
        return std::pair{std::move(menu), texts};
    };
    QCOMPARE(actions().second,
             (QStringList{QStringLiteral("&Copy (off)"), QStringLiteral("Select All")}));
    std::unique_ptr<QMenu> menu = actions().first;
    menu->findChild<QAction *>(QStringLiteral("logSelectAll"))->trigger();
    QCOMPARE(view.selectedText(), QStringLiteral("[FAIL] Port 5060 is in use\nmore"));
    // The menu is made anew because the earlier one was created without a selection, when Copy was
    // disabled.
    menu = actions().first;
    QAction *copy = menu->findChild<QAction *>(QStringLiteral("logCopy"));
    QVERIFY(copy->isEnabled());
    QCOMPARE(copy->shortcut(), QKeySequence(QKeySequence::Copy));
    copy->trigger();
    QCOMPARE(QApplication::clipboard()->text(), view.toPlainText());

    // The right button opens it at the pointer; it goes away with the view.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20),
                            view.viewport()->mapToGlobal(QPoint(20, 20)));
    // sendEvent returns while the menu is still open. Opening it in a blocking way would stop the
    // test here, before it could look for the menu.
    QApplication::sendEvent(view.viewport(), &event);
    // The menu is found as a child of the view, which is the reason it is deleted together with
    // it.
    QMenu *popup = view.findChild<QMenu *>(QStringLiteral("logMenu"));
    QVERIFY(popup);
    QTRY_VERIFY(popup->isVisible());
    popup->close();
}

void TestLogView::caretShowsOnlyWhileFocused() {
    // The cursor sits before the leading spaces, where nothing else is drawn.
    ShownView shown(logOf({QStringLiteral("    indented")}), {300, 100});
    LogView &view = shown.view;
    shown.window.activateWindow();
    // A widget has the focus only in an active window, and activation may arrive later, so the
    // focus checks below have to wait for it.
    QVERIFY(QTest::qWaitForWindowActive(&shown.window));
    QVERIFY(shown.field->hasFocus());
    // A strip three pixels wide around the start of the text, one row high. The line begins with
    // spaces, so muted pixels in it can come from the caret alone.
    const QRect caretColumn =
        QRectF(LogView::margin - 1, view.rowRect(0, 0).top(), 3, view.rowPitch()).toAlignedRect();
    QCOMPARE(pixelsNear(viewportImage(view), caretColumn, OrvakColors::textMuted), 0);
    view.setFocus();
    QVERIFY(view.hasFocus());
    // Eight pixels stand for a visible part of the caret's height and leave some freedom in how
    // long and how thick it is drawn.
    QVERIFY(pixelsNear(viewportImage(view), caretColumn, OrvakColors::textMuted) >= 8);
    shown.field->setFocus();
    QCOMPARE(pixelsNear(viewportImage(view), caretColumn, OrvakColors::textMuted), 0);
    QCOMPARE(view.focusPolicy(), Qt::StrongFocus);
}

void TestLogView::screenReaderSeesTextLinesAndSelection() {
    const QStringList texts = {QStringLiteral("[INFO] first"), QString(100, u'y'),
                               QStringLiteral("[OK] last")};
    ShownView shown(logOf(texts), {320, 200});
    LogView &view = shown.view;
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Installation log"));
    QVERIFY(accessible->state().readOnly);
    QVERIFY(accessible->state().multiLine);
    QVERIFY(accessible->state().focusable);
    QCOMPARE(accessible->text(QAccessible::Value), texts.join(u'\n'));

    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    const QString all = texts.join(u'\n');
    QCOMPARE(text->characterCount(), all.size());
    QCOMPARE(text->text(0, text->characterCount()), all);
    // The second number is an end offset, not a length, so 7 to 20 gives 13 characters. The range
    // crosses the line break at offset 12, which is part of the text.
    QCOMPARE(text->text(7, 20), all.mid(7, 13));

    // Lines are the rows on screen.
    int start = 0;
    int end = 0;
    // The text returned for a row leaves out the line break that ends its line.
    QCOMPARE(text->textAtOffset(2, QAccessible::LineBoundary, &start, &end), texts[0]);
    QCOMPARE(start, 0);
    const int wrapped = int(view.offsetOf({1, 0}));
    QCOMPARE(text->textAtOffset(wrapped + 1, QAccessible::LineBoundary, &start, &end),
             QString(view.layout().columns(), u'y'));
    QCOMPARE(start, wrapped);
    QCOMPARE(text->textAtOffset(int(all.size()) - 1, QAccessible::LineBoundary, &start, &end),
             texts[2]);

    // Selection both ways.
    text->setSelection(0, 7, 18);
    QCOMPARE(view.selectedText(), all.mid(7, 11));
    // Select with the view's own function and read the result through the interface, the opposite
    // direction of the check before. The cursor is expected at the second position passed in.
    view.select({2, 0}, {2, 4});
    QCOMPARE(text->selectionCount(), 1);
    text->selection(0, &start, &end);
    QCOMPARE(all.mid(start, end - start), QStringLiteral("[OK]"));
    QCOMPARE(text->cursorPosition(), end);
    text->removeSelection(0);
    QCOMPARE(text->selectionCount(), 0);

    // Geometry and hit testing agree.
    for (const int offset : {0, 5, wrapped + 3, int(all.size()) - 2}) {
        const QRect box = text->characterRect(offset);
        QVERIFY(box.isValid());
        // The point is one pixel left of the centre, because from the middle of a character on, a
        // hit test may give the place after it. Stepping left keeps the answer at the same offset.
        QCOMPARE(text->offsetAtPoint(box.center() - QPoint(1, 0)), offset);
    }
}

// Unlike the layout tests, these need an application object, as they create widgets and use the
// clipboard, focus and fonts.
QTEST_MAIN(TestLogView)
#include "tst_log_view.moc"
