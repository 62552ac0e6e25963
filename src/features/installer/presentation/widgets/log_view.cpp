/*
 * Draws a growing installation log as wrapped, selectable, read-only text. setLines stores the log
 * and queues a flush, which lays out the new lines, updates the scroll range and, if asked,
 * scrolls to the end. Two running sums, m_textStart and m_rowStart, hold the first text offset and
 * first screen row of each laid-out line plus a closing total; binary searches in them turn
 * offsets, rows and points into positions of line and column. Mouse, keyboard and screen reader
 * all work on those positions. Lines from m_shown onwards have no layout yet, so lookups must stay
 * below it.
 */
#include "features/installer/presentation/widgets/log_view.h"

#include "core/theme/app_theme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <cmath>

namespace orvak {

namespace {

// The hint asks Qt for a monospace substitute if the family is missing; equal cell widths are what
// lets plain lines be laid out by counting.
QFont logFont() {
    QFont font(monoFontFamily);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(LogView::fontPixelSize);
    return font;
}

QColor color(QRgb rgb) {
    return QColor::fromRgba(rgb);
}

// Mark_SpacingCombining is absent because such marks take up width; the two kinds listed get an
// advance of 0 and stay with the character before them.
bool isMark(char32_t codePoint) {
    switch (QChar::category(codePoint)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// The code point at `index` and the index after it; a lone surrogate stands for itself.
std::pair<char32_t, qsizetype> codePointAt(const QString &text, qsizetype index) {
    const QChar c = text.at(index);
    if (c.isHighSurrogate() && index + 1 < text.size() && text.at(index + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(index + 1)), index + 2};
    return {c.unicode(), index + 1};
}

// Control characters are drawn as spaces, so what is drawn matches what was measured.
QString drawable(QStringView text) {
    QString out = text.toString();
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return out;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// The screen reader's view: the whole log as one read-only, multi-line text with a cursor and one
// selection; its lines are the rows on screen.
class LogViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit LogViewAccessible(LogView *view)
        : QAccessibleWidget(view, QAccessible::EditableText) {}

    LogView *view() const { return static_cast<LogView *>(widget()); }

    // The cast to QAccessibleTextInterface has to come before the conversion to void *: with two
    // base classes its address differs from that of this object, and Qt casts the void * straight
    // back to the text interface.
    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value)
            return view()->toPlainText();
        return QAccessibleWidget::text(t);
    }

    // Offsets come out in text order even after a backward drag, since minmax sorts anchor and
    // cursor. An index other than 0, or no selection, reports the range 0 to 0.
    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index != 0 || !view()->hasSelection())
            return;
        const auto [from, to] = std::minmax(view()->m_anchor, view()->m_cursor);
        *start = clamp(view()->offsetOf(from));
        *end = clamp(view()->offsetOf(to));
    }
    int selectionCount() const override { return view()->hasSelection() ? 1 : 0; }
    // The view holds a single selection, so adding one replaces it.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection onto the cursor, which stays where it is.
    void removeSelection(int index) override {
        if (index == 0)
            view()->select(view()->m_cursor, view()->m_cursor);
    }
    // The start becomes the anchor and the end the cursor, so extending with the keyboard
    // afterwards moves the end. positionOf brings offsets outside the text back into it.
    void setSelection(int index, int start, int end) override {
        if (index == 0)
            view()->select(view()->positionOf(start), view()->positionOf(end));
    }
    int cursorPosition() const override { return clamp(view()->offsetOf(view()->m_cursor)); }
    void setCursorPosition(int position) override {
        const LogView::Position at = view()->positionOf(position);
        view()->select(at, at);
    }

    QString text(int start, int end) const override {
        const qint64 count = view()->characterCount();
        start = int(std::clamp<qint64>(start, 0, count));
        end = int(std::clamp<qint64>(end < 0 ? count : end, start, count));
        QString out;
        const LogView::Position from = view()->positionOf(start);
        const LogView::Position to = view()->positionOf(end);
        for (qsizetype line = from.line; line <= to.line && line < view()->m_shown; ++line) {
            const QString &text = view()->m_log[line].text();
            const qsizetype a = line == from.line ? from.column : 0;
            const qsizetype b = line == to.line ? to.column : text.size();
            out += QStringView(text).sliced(a, b - a);
            if (line != to.line)
                out += u'\n';
        }
        return out;
    }
    int characterCount() const override { return clamp(view()->characterCount()); }

    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *start,
                         int *end) const override {
        // A line boundary is answered with the wrapped row around the offset, without a line
        // break; Qt's default handles the other boundaries.
        if (boundary != QAccessible::LineBoundary || view()->m_shown == 0)
            return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
        const LogView::Row row = view()->rowOf(view()->positionOf(offset));
        const qint64 base = view()->m_textStart[std::size_t(row.line)];
        *start = clamp(base + row.start);
        *end = clamp(base + row.end);
        return text(*start, *end);
    }

    QRect characterRect(int offset) const override {
        const LogView::Position at = view()->positionOf(offset);
        const qsizetype index = view()->rowIndexOf(at);
        const LogView::Row row = view()->rowAt(index);
        // rowRect counts rows from the start of the line, so the line's first global row is taken
        // off.
        const QRectF band =
            view()->rowRect(at.line, index - view()->m_rowStart[std::size_t(at.line)]);
        const qreal x = view()->xOf(row, at.column);
        // The width is the distance to the next column; at the end of a row one cell stands in, so
        // the rectangle is not empty.
        const qreal next =
            at.column < row.end ? view()->xOf(row, at.column + 1) : x + view()->m_cell;
        const QRect local = QRectF(x, band.top(), next - x, band.height()).toAlignedRect();
        return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint &point) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(point);
        // Without this test positionAt would snap an outside point to some text instead of
        // reporting that nothing is there.
        if (!view()->viewport()->rect().contains(local))
            return -1;
        return clamp(view()->offsetOf(view()->positionAt(local)));
    }
    void scrollToSubstring(int start, int) override {
        view()->ensureVisible(view()->positionOf(start));
    }
    // Reports the text as a single run without attributes, whatever offset is asked about.
    QString attributes(int offset, int *start, int *end) const override {
        *start = 0;
        *end = characterCount();
        Q_UNUSED(offset);
        return {};
    }

private:
    // Offsets are 64-bit inside the view but int in Qt's interface; larger ones stop at INT_MAX
    // instead of wrapping to wrong values.
    static int clamp(qint64 value) { return int(std::clamp<qint64>(value, 0, INT_MAX)); }
};

namespace {

// Qt asks the installed factories in turn; null for other classes lets it go on to the next. Qt
// takes over the returned interface.
QAccessibleInterface *logViewAccessible(const QString &, QObject *object) {
    if (auto *view = qobject_cast<LogView *>(object))
        return new LogViewAccessible(view);
    return nullptr;
}

} // namespace

QColor LogView::colorFor(LogLevel level) {
    switch (level) {
    case LogLevel::ok:
        return color(OrvakColors::success);
    case LogLevel::fail:
        return color(OrvakColors::error);
    case LogLevel::info:
        return color(OrvakColors::textSecondary);
    // Breaks out to the muted colour below. With no default case, a compiler can warn when a level
    // is added and not handled here.
    case LogLevel::plain:
        break;
    }
    return color(OrvakColors::textMuted);
}

LogView::LogView(QWidget *parent) : QAbstractScrollArea(parent) {
    // The static runs the lambda once per process, however many views are made.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(logViewAccessible);
        return true;
    }();
    Q_UNUSED(factoryInstalled);

    setObjectName(QStringLiteral("logView"));
    setAccessibleName(QStringLiteral("Installation log"));
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // updateScrollBar switches the bar on when the rows overflow, and clearLines switches it off
    // again.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // The viewport paints every pixel of itself, well inside the frame's rounded corners: new
    // lines repaint the text alone, not the backdrop and frame behind it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Where the text box used to put its first glyph: one pixel further in than the padding.
    setViewportMargins(1, 1, 0, 0);

    m_font = logFont();
    setFont(m_font);
    const QFontMetricsF metrics(m_font);
    // The row height is rounded to a tenth of a pixel, so 17.36 becomes 17.4. Row tops are
    // multiples of it, so no rounding error builds up down the log.
    m_pitch = std::round(fontPixelSize * lineHeight * 10) / 10;
    m_ascent = metrics.ascent();
    // Half of the space the row has beyond the font's height, which centres the text in its row; 0
    // when the font is taller.
    m_lift = std::max<qreal>(0, (m_pitch - metrics.height()) / 2);
    m_cell = metrics.horizontalAdvance(u'M');
    // Characters that take exactly one cell of a fixed-pitch font need no measuring.
    if (QFontInfo(m_font).fixedPitch()) {
        // Marks the Latin-1 characters that advance exactly one cell. Control characters and the
        // soft hyphen stay out, so lines holding them are measured and go through drawable() when
        // painted.
        for (int c = 0x20; c < 0x100; ++c) {
            m_plainChar[std::size_t(c)] = (c < 0x7F || c >= 0xA0) && c != 0xAD &&
                                          metrics.horizontalAdvance(QChar(c)) == m_cell;
        }
    }

    using namespace OrvakColors;
    // name() gives #rrggbb, so an alpha value in a theme colour does not reach the style sheet.
    const auto css = [](QRgb rgb) { return color(rgb).name(); };
    // Style sheets write the C++ scope operator as two hyphens, so the selector matches
    // orvak::LogView; renaming the class or namespace means changing it here too.
    setStyleSheet(
        QStringLiteral(
            "orvak--LogView { background-color: %1; border: 1px solid %2; border-radius: 6px; "
            "padding: 2px; }\n"
            "QScrollBar:vertical { background: transparent; width: 10px; margin: 4px 2px; }\n"
            "QScrollBar::handle:vertical { background: %2; border-radius: 3px; "
            "min-height: 24px; }\n"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }\n"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(css(fieldFill), css(border)));
}

LogView::~LogView() = default;

// When the log has only grown at its end, the lines already laid out keep their layout and flush
// adds the rest. A changed count asks for a scroll to the end, except on the first call, which
// leaves the scroll position alone.
void LogView::setLines(const InstallLog &lines) {
    const bool firstCall = !m_started;
    m_started = true;
    if (!lines.startsWith(m_log)) {
        // A new installation: its log has nothing to do with what is shown.
        clearLines();
    }
    const qsizetype before = m_log.size();
    m_log = lines;
    if (!firstCall && lines.size() != before)
        m_followEnd = true;
    if (m_shown != lines.size() || m_followEnd)
        scheduleFlush();
}

// Both running sums keep their leading 0, because takeLines extends them from back() and lookups
// rely on one entry more than there are lines. Anchor and cursor go back to the start, as their
// old lines no longer exist.
void LogView::clearLines() {
    m_log = InstallLog();
    m_shown = 0;
    m_textStart.assign(1, 0);
    m_rowStart.assign(1, 0);
    m_plain.clear();
    m_wrapped.clear();
    m_anchor = m_cursor = Position{};
    m_cursorX = -1;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateScrollBar();
    viewport()->update();
}

// Calls made before the event loop runs again share one flush, so a burst of new lines costs one
// layout and one repaint. The view is the timer's context object, so a destroyed view gets no
// call.
void LogView::scheduleFlush() {
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, &LogView::flush);
}

void LogView::flush() {
    // Cleared before the signal below, so that a slot which calls setLines can queue another
    // flush.
    m_flushQueued = false;
    const qsizetype total = m_log.size();
    if (m_shown < total) {
        const qsizetype from = m_shown;
        takeLines(from, total);
        updateScrollBar();
        viewport()->update();
        if (QAccessible::isActive()) {
            // The event gives the offset where the new lines begin, with an empty string in place
            // of their text.
            QAccessibleTextInsertEvent event(
                this, int(std::min<qint64>(offsetOf({from, 0}), INT_MAX)), QString());
            QAccessible::updateAccessibility(&event);
        }
    }
    if (m_followEnd) {
        // The new rows are counted by now, so the maximum includes them.
        m_followEnd = false;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
        Q_EMIT followedEnd();
    }
}

// A plain line has just characters of one cell each, so its rows and x positions follow from
// arithmetic. The range test comes first because m_plainChar is filled for codes below 0x100 only.
bool LogView::isPlain(const QString &text) const {
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    for (; p != end; ++p) {
        if (*p >= 0x100 || !m_plainChar[*p])
            return false;
    }
    return true;
}

void LogView::takeLines(qsizetype from, qsizetype to) {
    // No reserve to the exact count: growing by push_back doubles, so a burst of small flushes
    // stays linear.
    if (m_layoutWidth < 0)
        m_layoutWidth = textWidth();
    // The order matters: countRows reads m_plain for this line, so that entry has to be there
    // before m_rowStart can grow.
    for (qsizetype i = from; i < to; ++i) {
        const QString &text = m_log[i].text();
        m_plain.push_back(isPlain(text));
        // Adds one for the line break after each line: "ab" and "cde" make m_textStart {0, 3, 7}.
        m_textStart.push_back(m_textStart.back() + text.size() + 1);
        m_shown = i + 1;
        m_rowStart.push_back(m_rowStart.back() + countRows(i));
    }
}

// At least one cell, so a very narrow viewport still leaves room for a column.
qreal LogView::textWidth() const {
    return std::max<qreal>(m_cell, viewport()->width() - 2 * margin);
}

// The small tolerance keeps a width of exactly 80 cells from dropping to 79 when the division
// comes out a hair below 80. The result is at least 1 because callers divide by it.
qsizetype LogView::columns() const {
    return std::max<qsizetype>(1, qsizetype(std::floor(m_layoutWidth / m_cell + 1e-6)));
}

// Plain lines divide their length by columns(), rounding up: with 80 columns, 81 characters give
// (81 + 79) / 80 = 2 rows. An empty line still takes one row.
qsizetype LogView::countRows(qsizetype line) {
    if (m_plain[std::size_t(line)]) {
        const qsizetype length = m_log[line].text().size();
        return std::max<qsizetype>(1, (length + columns() - 1) / columns());
    }
    return qsizetype(wrapped(line).starts.size());
}

// Measures a line on first request and keeps the result until the width changes or the log is
// cleared. The reference points into m_wrapped, so don't hold it across a call that may insert
// another line.
const LogView::Wrapped &LogView::wrapped(qsizetype line) const {
    auto it = m_wrapped.find(line);
    if (it == m_wrapped.end())
        it = m_wrapped.insert(line, measure(m_log[line].text()));
    return *it;
}

// Control characters are measured as the spaces that drawable() puts in their place; the two must
// agree, or caret and selection would drift from the drawn text.
qreal LogView::advance(char32_t codePoint) const {
    if (codePoint < 0x20 || codePoint == 0x7F)
        codePoint = u' ';
    if (isMark(codePoint))
        return 0;
    if (codePoint < 0x10000) {
        if (m_bmpAdvance.empty())
            m_bmpAdvance.assign(0x10000, -1.0f);
        // -1 marks a character not measured yet. The 65536-entry table is allocated when the first
        // character needs it, so a log of plain lines does without.
        float &known = m_bmpAdvance[codePoint];
        if (known < 0)
            known = float(QFontMetricsF(m_font).horizontalAdvance(QChar(char16_t(codePoint))));
        return known;
    }
    auto it = m_otherAdvance.find(codePoint);
    if (it == m_otherAdvance.end()) {
        it = m_otherAdvance.insert(
            codePoint, QFontMetricsF(m_font).horizontalAdvance(QString::fromUcs4(&codePoint, 1)));
    }
    return *it;
}

LogView::Wrapped LogView::measure(const QString &text) const {
    // Greedy wrapping by measured advances; a row never starts with a combining mark, and a row
    // holds at least one character however wide.
    Wrapped result;
    result.starts.push_back(0);
    // Text past measuredLimit gets no layout, which bounds the cost of one huge line. shownLength
    // records where it stopped, possibly one unit further if a surrogate pair straddles the limit.
    const qsizetype limit = std::min(text.size(), measuredLimit);
    qreal x = 0;
    qsizetype i = 0;
    while (i < limit) {
        const auto [codePoint, next] = codePointAt(text, i);
        const qreal width = advance(codePoint);
        // With a width of 100 and characters 40 wide, the third would reach 120, so a row starts
        // at index 2. The comparison with starts.back() keeps an over-wide character from opening
        // an empty row, and width > 0 keeps a mark with its base character.
        if (x + width > m_layoutWidth + 1e-6 && i > result.starts.back() && width > 0) {
            result.starts.push_back(i);
            x = 0;
        }
        x += width;
        i = next;
    }
    result.shownLength = i;
    return result;
}

// Redoes what depends on the width: the measured wraps and the row sums, whose leading 0 stays.
// m_plain and m_textStart depend on the text alone and are kept.
void LogView::relayout() {
    m_layoutWidth = textWidth();
    m_wrapped.clear();
    m_rowStart.resize(1);
    for (qsizetype i = 0; i < m_shown; ++i)
        m_rowStart.push_back(m_rowStart.back() + countRows(i));
}

qreal LogView::contentHeight() const {
    return rowCount() == 0 ? 0 : 2 * margin + qreal(rowCount()) * m_pitch;
}

void LogView::updateScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    // The bar is shown once the rows overflow and stays: taking its width can only add rows.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && contentHeight() > height)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The content height is read again here, since showing the bar can narrow the viewport and
    // wrap lines into more rows. Rounding up keeps a last fraction of a pixel within reach.
    const qreal extent = std::ceil(contentHeight() - viewport()->height());
    bar->setRange(0, int(std::clamp<qreal>(extent, 0, INT_MAX)));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(std::round(m_pitch)));
}

qreal LogView::scrollOffset() const {
    return verticalScrollBar()->value();
}

void LogView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar *bar = verticalScrollBar();
    // Noted before the new layout moves the maximum. A value of 0 does not count, or a log that
    // fitted would jump to its end once narrowing made it overflow.
    const bool atEnd = bar->value() > 0 && bar->value() == bar->maximum();
    // Wrapping depends on the width alone, so a change of height skips the relayout.
    if (textWidth() != m_layoutWidth && m_shown > 0)
        relayout();
    else
        m_layoutWidth = textWidth();
    updateScrollBar();
    if (atEnd)
        bar->setValue(bar->maximum());
}

// paintEvent subtracts the scroll offset from each row, so scrolling needs no more than a repaint.
void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

// The closing total in m_rowStart makes line + 1 a valid index for the last line too.
qsizetype LogView::rowsOf(qsizetype line) const {
    return m_rowStart[std::size_t(line + 1)] - m_rowStart[std::size_t(line)];
}

// Here row counts from the line's own first row. The result is in viewport coordinates and so
// holds only until the next scroll.
QRectF LogView::rowRect(qsizetype line, qsizetype row) const {
    const qreal top =
        margin + qreal(m_rowStart[std::size_t(line)] + row) * m_pitch - scrollOffset();
    return QRectF(margin, top, m_layoutWidth, m_pitch);
}

LogView::Row LogView::rowAt(qsizetype globalRow) const {
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end() - 1, globalRow);
    const qsizetype line = qsizetype(it - m_rowStart.begin()) - 1;
    const qsizetype index = globalRow - m_rowStart[std::size_t(line)];
    const QString &text = m_log[line].text();
    Row row{line, 0, 0, index + 1 >= rowsOf(line)};
    if (m_plain[std::size_t(line)]) {
        row.start = std::min(text.size(), index * columns());
        row.end = row.last ? text.size() : std::min(text.size(), row.start + columns());
    } else {
        const Wrapped &w = wrapped(line);
        row.start = w.starts[std::size_t(index)];
        // A measured line ends at shownLength, so a last row with end below the text's size tells
        // paintRow that the line is cut.
        row.end = row.last ? w.shownLength : w.starts[std::size_t(index + 1)];
    }
    return row;
}

LogView::Row LogView::rowOf(Position position) const {
    return rowAt(rowIndexOf(position));
}

// With 80 columns, column 80 of a 160-character line is on row 1. In a line of exactly 80
// characters, index 1 is cut back to row 0 and the cursor stands after the last character.
qsizetype LogView::rowIndexOf(Position position) const {
    const qsizetype first = m_rowStart[std::size_t(position.line)];
    qsizetype index = 0;
    if (m_plain[std::size_t(position.line)]) {
        index = position.column / columns();
    } else {
        const Wrapped &w = wrapped(position.line);
        // Finds the last row that starts at or before the column: starts {0, 5, 9} and column 5
        // give 2 - 1 = 1.
        index = qsizetype(std::upper_bound(w.starts.begin(), w.starts.end(), position.column) -
                          w.starts.begin()) -
                1;
    }
    // The end of a full row is the start of the next, except at the line's end.
    return first + std::min(index, rowsOf(position.line) - 1);
}

// Columns outside the row are held at its edges, so the end of a cut line lands on the cut mark.
// Measured rows add up the same advances that measure() wrapped by.
qreal LogView::xOf(const Row &row, qsizetype column) const {
    column = std::clamp(column, row.start, row.end);
    if (m_plain[std::size_t(row.line)])
        return margin + qreal(column - row.start) * m_cell;
    const QString &text = m_log[row.line].text();
    qreal x = margin;
    for (qsizetype i = row.start; i < column;) {
        const auto [codePoint, next] = codePointAt(text, i);
        x += advance(codePoint);
        i = next;
    }
    return x;
}

qsizetype LogView::columnAt(const Row &row, qreal x) const {
    if (m_plain[std::size_t(row.line)]) {
        // Adding 0.5 picks the nearer cell edge: were margin 10 and the cell 8, x = 25 would give
        // 1.875 + 0.5 and so offset 2. The clamp handles points left and right of the text.
        const qsizetype offset = qsizetype(std::floor((x - margin) / m_cell + 0.5));
        return std::clamp(row.start + offset, row.start, row.end);
    }
    const QString &text = m_log[row.line].text();
    qreal left = margin;
    for (qsizetype i = row.start; i < row.end;) {
        const auto [codePoint, next] = codePointAt(text, i);
        const qreal width = advance(codePoint);
        // The left half of a character gives the column before it, the right half goes on to the
        // next, matching the rounding in plain rows.
        if (x < left + width / 2)
            return i;
        left += width;
        i = next;
        // Marks belong to the character before them.
        while (i < row.end && isMark(codePointAt(text, i).first))
            i = codePointAt(text, i).second;
    }
    return row.end;
}

// Takes viewport coordinates. Points above the rows give the start of the log and points below
// them its end, so a drag beyond the text still has a position.
LogView::Position LogView::positionAt(const QPoint &point) const {
    if (m_shown == 0)
        return {};
    const qreal y = point.y() + scrollOffset() - margin;
    if (y < 0)
        return {0, 0};
    const qsizetype globalRow = qsizetype(std::floor(y / m_pitch));
    if (globalRow >= rowCount())
        return {m_shown - 1, m_log[m_shown - 1].text().size()};
    const Row row = rowAt(globalRow);
    return {row.line, columnAt(row, point.x())};
}

qint64 LogView::offsetOf(Position position) const {
    return m_textStart[std::size_t(position.line)] + position.column;
}

LogView::Position LogView::positionOf(qint64 offset) const {
    if (m_shown == 0 || offset <= 0)
        return {};
    const auto it = std::upper_bound(m_textStart.begin(), m_textStart.end() - 1, offset);
    const qsizetype line = qsizetype(it - m_textStart.begin()) - 1;
    const qsizetype length = m_log[line].text().size();
    return {line, std::min<qsizetype>(offset - m_textStart[std::size_t(line)], length)};
}

// Takes off the break counted after the last line, which toPlainText does not write: 7 - 1 = 6 for
// "ab\ncde".
qint64 LogView::characterCount() const {
    return m_shown == 0 ? 0 : m_textStart.back() - 1;
}

QString LogView::toPlainText() const {
    QString out;
    out.reserve(qsizetype(characterCount()));
    for (qsizetype i = 0; i < m_shown; ++i) {
        if (i > 0)
            out += u'\n';
        out += m_log[i].text();
    }
    return out;
}

// Reads the log itself, not what is drawn, so control characters and text behind a cut mark are
// included. The first and last lines are sliced, those between them taken whole.
QString LogView::selectedText() const {
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    QString out;
    for (qsizetype line = from.line; line <= to.line && line < m_shown; ++line) {
        const QString &text = m_log[line].text();
        const qsizetype a = line == from.line ? from.column : 0;
        const qsizetype b = line == to.line ? to.column : text.size();
        out += QStringView(text).sliced(a, b - a);
        if (line != to.line)
            out += u'\n';
    }
    return out;
}

// Drops the remembered x, so the next vertical move starts from the new cursor, and scrolls to the
// cursor end of the selection.
void LogView::select(Position anchor, Position cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    m_cursorX = -1;
    ensureVisible(cursor);
    restartBlink();
    notifySelection();
}

void LogView::selectAll() {
    if (m_shown == 0)
        return;
    // Both ends are set directly, because select() would scroll the view to the end of the log.
    m_anchor = {};
    m_cursor = {m_shown - 1, m_log[m_shown - 1].text().size()};
    restartBlink();
    notifySelection();
}

void LogView::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

// The menu belongs to parent unless the caller deletes it sooner. Its enabled states are taken
// once, here, so each opening needs a new menu.
QMenu *LogView::createContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("logMenu"));
    QAction *copyAction = menu->addAction(QStringLiteral("&Copy"), this, &LogView::copy);
    copyAction->setObjectName(QStringLiteral("logCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu->addSeparator();
    QAction *all = menu->addAction(QStringLiteral("Select All"), this, &LogView::selectAll);
    all->setObjectName(QStringLiteral("logSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(m_shown > 0);
    return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createContextMenu(this);
    // popup returns at once, so the menu has to delete itself; otherwise each opening would leave
    // one behind as a child of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogView::notifySelection() {
    viewport()->update();
    Q_EMIT selectionChanged();
    if (QAccessible::isActive()) {
        // Worked out after the signal, so a selection changed by a slot is the one reported. The
        // range is in text order, and the cursor position tells which end the user is moving.
        const auto [from, to] = std::minmax(m_anchor, m_cursor);
        QAccessibleTextSelectionEvent event(this, int(std::min<qint64>(offsetOf(from), INT_MAX)),
                                            int(std::min<qint64>(offsetOf(to), INT_MAX)));
        event.setCursorPosition(int(std::min<qint64>(offsetOf(m_cursor), INT_MAX)));
        QAccessible::updateAccessibility(&event);
    }
}

// Scrolls the least that shows the whole row, and not at all if it is in view. Counting the margin
// takes the first row to value 0 and the last row to the bar's maximum.
void LogView::ensureVisible(Position position) {
    if (m_shown == 0)
        return;
    const qsizetype index = rowIndexOf(position);
    const qreal top = margin + qreal(index) * m_pitch;
    QScrollBar *bar = verticalScrollBar();
    if (top - margin < bar->value())
        bar->setValue(int(top - margin));
    else if (top + m_pitch + margin > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(top + m_pitch + margin - viewport()->height())));
}

// Without extend the anchor follows the cursor, which drops the selection. Unlike select(), this
// keeps m_cursorX, so the caller decides whether the remembered x survives.
void LogView::moveCursor(Position position, bool extend) {
    const qreal keepX = m_cursorX;
    m_cursor = position;
    if (!extend)
        m_anchor = position;
    ensureVisible(position);
    m_cursorX = keepX;
    restartBlink();
    notifySelection();
}

// Shows the caret at once after a move, so it is not caught in the dark half of a blink.
void LogView::restartBlink() {
    showCaret(hasFocus());
}

void LogView::showCaret(bool focused) {
    m_caretOn = focused;
    // The flash time covers on and off together, so 1000 ms toggles the caret after each 500 ms.
    // At 0 or below a focused caret stays on without blinking.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (focused && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent *event) {
    // Timers of the base class arrive here too and are told apart by their id.
    if (event->timerId() != m_blink.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    m_caretOn = !m_caretOn;
    viewport()->update();
}

void LogView::focusInEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusInEvent(event);
    showCaret(true);
}

void LogView::focusOutEvent(QFocusEvent *event) {
    QAbstractScrollArea::focusOutEvent(event);
    showCaret(false);
}

void LogView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    m_selecting = true;
    m_cursorX = -1;
    // Shift keeps the old anchor, so the click extends the selection instead of starting a new
    // one.
    moveCursor(positionAt(event->position().toPoint()),
               event->modifiers().testFlag(Qt::ShiftModifier));
}

void LogView::mouseMoveEvent(QMouseEvent *event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton))
        return;
    QPoint point = event->position().toPoint();
    // Dragging past an edge scrolls that way.
    QScrollBar *bar = verticalScrollBar();
    if (point.y() < 0)
        bar->setValue(bar->value() - bar->singleStep());
    else if (point.y() > viewport()->height())
        bar->setValue(bar->value() + bar->singleStep());
    // Done after scrolling, so positionAt finds the row that now stands at the edge and not one
    // out of sight.
    point.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    m_cursorX = -1;
    moveCursor(positionAt(point), true);
}

void LogView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Platforms such as X11 have a second clipboard for selected text; elsewhere
        // supportsSelection is false and the ordinary clipboard stays untouched.
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || m_shown == 0)
        return;
    const Position at = positionAt(event->position().toPoint());
    const QString &text = m_log[at.line].text();
    // Grows both ways from the clicked column: in "a = foo_1;" column 5 widens to 4 and 9, which
    // selects "foo_1". Between non-word characters the single one after the column is taken.
    qsizetype start = at.column;
    qsizetype end = at.column;
    while (start > 0 && isWordChar(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordChar(text.at(end)))
        ++end;
    if (start == end && end < text.size())
        ++end;
    // Moves made before the button is released then leave the word selected instead of starting a
    // drag.
    m_selecting = false;
    select({at.line, start}, {at.line, end});
}

void LogView::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    // The code below needs a laid-out line to stand on, so with an empty log the key goes to the
    // base class.
    if (m_shown == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const Row row = rowOf(m_cursor);
    const QString &text = m_log[m_cursor.line].text();
    const Position last{m_shown - 1, m_log[m_shown - 1].text().size()};
    // Moves by screen rows towards the x remembered from the first of a run of vertical moves. If
    // the cursor is already on the first or last row, it goes to the start or end of the log
    // instead.
    const auto vertical = [&](qsizetype rows) -> Position {
        if (m_cursorX < 0)
            m_cursorX = xOf(row, m_cursor.column);
        const qsizetype index = rowIndexOf(m_cursor);
        const qsizetype target = std::clamp<qsizetype>(index + rows, 0, rowCount() - 1);
        if (target == index)
            return rows < 0 ? Position{} : last;
        const Row to = rowAt(target);
        return {to.line, columnAt(to, m_cursorX)};
    };
    // One row fewer than fits, so a row of context remains: 200 pixels at a pitch of 17.4 hold 11
    // rows, and the move is 10.
    const qsizetype pageRows =
        std::max<qsizetype>(1, qsizetype(viewport()->height() / m_pitch) - 1);
    const auto matches = [&](QKeySequence::StandardKey move, QKeySequence::StandardKey select,
                             bool &extend) {
        // The selecting form is tried first and sets extend, so one branch below serves both the
        // plain key and its Shift variant.
        if (event->matches(select)) {
            extend = true;
            return true;
        }
        return event->matches(move);
    };
    bool extend = false;
    Position to = m_cursor;
    bool horizontal = true;
    if (matches(QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, extend)) {
        if (m_cursor.column < text.size())
            to.column = codePointAt(text, m_cursor.column).second;
        else if (m_cursor.line + 1 < m_shown)
            to = {m_cursor.line + 1, 0};
    } else if (matches(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
                       extend)) {
        if (m_cursor.column > 0) {
            to.column = m_cursor.column - 1;
            // Steps over both halves of a surrogate pair, so the cursor does not stop inside a
            // character.
            if (to.column > 0 && text.at(to.column).isLowSurrogate())
                --to.column;
        } else if (m_cursor.line > 0) {
            to = {m_cursor.line - 1, m_log[m_cursor.line - 1].text().size()};
        }
    } else if (matches(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, extend)) {
        // Start and end mean the wrapped row on screen, not the whole line.
        to.column = row.start;
    } else if (matches(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, extend)) {
        // On the last row this is the real end of the text, which lies past row.end when the line
        // is cut.
        to.column = row.last ? text.size() : row.end;
    } else if (matches(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
                       extend)) {
        to = {};
    } else if (matches(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
                       extend)) {
        to = last;
    } else if (matches(QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, extend)) {
        to = vertical(1);
        horizontal = false;
    } else if (matches(QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine,
                       extend)) {
        to = vertical(-1);
        horizontal = false;
    } else if (matches(QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, extend)) {
        to = vertical(pageRows);
        horizontal = false;
    } else if (matches(QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage,
                       extend)) {
        to = vertical(-pageRows);
        horizontal = false;
    } else {
        // Enter, Escape and the rest belong to the page.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // Vertical moves keep the remembered x, so the cursor returns to it after crossing a shorter
    // row; the other moves forget it.
    if (horizontal)
        m_cursorX = -1;
    moveCursor(to, extend);
}

void LogView::paintRow(QPainter &painter, const Row &row, qreal top, Position from, Position to) {
    const QString &text = m_log[row.line].text();
    const LogLevel level = m_log[row.line].level();
    const qreal baseline = top + m_lift + m_ascent;
    const QStringView part = QStringView(text).sliced(row.start, row.end - row.start);
    const QString shown = m_plain[std::size_t(row.line)] ? part.toString() : drawable(part);

    // The part of this row inside the selection; a selected line end shows as one cell.
    qreal selLeft = 0;
    qreal selRight = 0;
    // Equal ends draw nothing. Otherwise the row takes part if it overlaps the range, and a and b
    // cut the range to the row's own columns.
    if (from != to && Position{row.line, row.end} >= from && Position{row.line, row.start} <= to) {
        const qsizetype a = from.line == row.line ? std::max(from.column, row.start) : row.start;
        const qsizetype b = to.line == row.line ? std::min(to.column, row.end) : row.end;
        selLeft = xOf(row, a);
        selRight = xOf(row, b);
        if (row.last && to.line > row.line)
            selRight += m_cell;
    }
    if (selRight > selLeft)
        painter.fillRect(QRectF(selLeft, top, selRight - selLeft, m_pitch),
                         color(OrvakColors::primary));

    painter.setPen(colorFor(level));
    painter.drawText(QPointF(margin, baseline), shown);
    if (row.last && row.end < text.size()) {
        // A measured line too long to show whole ends in a cut mark.
        painter.setPen(color(OrvakColors::textMuted));
        painter.drawText(QPointF(xOf(row, row.end), baseline), QStringLiteral("\u2026"));
    }
    // Draws the same string again from the same origin, clipped to the selected part, so the
    // glyphs in the selection colour fall exactly on those of the first pass.
    if (selRight > selLeft) {
        painter.save();
        painter.setClipRect(QRectF(selLeft, top, selRight - selLeft, m_pitch), Qt::IntersectClip);
        painter.setPen(color(OrvakColors::textPrimary));
        painter.drawText(QPointF(margin, baseline), shown);
        painter.restore();
    }
}

void LogView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    // The viewport is marked opaque, so nothing is cleared for it. The fill comes before the early
    // return, or a cleared log would leave its old pixels standing.
    painter.fillRect(viewport()->rect(), color(OrvakColors::fieldFill));
    if (m_shown == 0)
        return;
    painter.setFont(m_font);
    const qreal offset = scrollOffset();
    // Only rows that can touch the viewport are painted. Were margin 8, pitch 20, offset 50 and
    // height 100, first would be floor(2.1) = 2 and end ceil(7.1) + 1 = 9, cut to the row count.
    const qsizetype first =
        std::max<qsizetype>(0, qsizetype(std::floor((offset - margin) / m_pitch)));
    const qsizetype end = std::min<qsizetype>(
        rowCount(), qsizetype(std::ceil((offset + viewport()->height() - margin) / m_pitch)) + 1);
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    for (qsizetype r = first; r < end; ++r) {
        const Row row = rowAt(r);
        const qreal top = margin + qreal(r) * m_pitch - offset;
        paintRow(painter, row, top, from, to);
    }
    if (m_caretOn) {
        const qsizetype index = rowIndexOf(m_cursor);
        const Row row = rowAt(index);
        const qreal top = margin + qreal(index) * m_pitch - offset;
        // Rounded to a whole pixel, so the one-pixel caret does not fall between two pixel
        // columns.
        const qreal x = std::round(xOf(row, m_cursor.column));
        painter.fillRect(QRectF(x, top + m_lift, 1, m_pitch - 2 * m_lift),
                         color(OrvakColors::textMuted));
    }
}

} // namespace orvak
