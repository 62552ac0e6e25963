/*
 * Takes in a growing install log, lays it out in batches and paints the rows in sight, with a
 * caret, a selection and keyboard movement. setLines() stores the log and queues flush(), which
 * appends the pending lines to the layout, refreshes the scroll bar and, after a change in line
 * count, jumps to the end. Mouse and key events become text positions that moveCursor() or
 * select() put into m_anchor and m_cursor, for paintEvent() to draw. Painting and hit testing both
 * take their offset from the scroll bar's value.
 */
#include "features/installer/presentation/widgets/log_view/log_view.h"

#include "core/theme/app_theme.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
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

// The size must be set in pixels: LogMetrics derives the row pitch from pixelSize(), which is -1
// for a font sized in points.
QFont logFont() {
    QFont font(monoFontFamily);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPixelSize(LogView::fontPixelSize);
    return font;
}

// fromRgba() keeps the alpha byte, which the QColor(QRgb) constructor would ignore.
QColor color(QRgb rgb) {
    return QColor::fromRgba(rgb);
}

} // namespace

// There is no default case, so a compiler that checks switches can point out a level added later;
// until it gets a case, such a level is drawn muted like plain.
QColor LogView::colorFor(LogLevel level) {
    switch (level) {
    case LogLevel::ok:
        return color(OrvakColors::success);
    case LogLevel::fail:
        return color(OrvakColors::error);
    case LogLevel::info:
        return color(OrvakColors::textSecondary);
    case LogLevel::plain:
        break;
    }
    return color(OrvakColors::textMuted);
}

LogView::LogView(QWidget *parent)
    : QAbstractScrollArea(parent), m_metrics(logFont()),
      m_layout(m_metrics.glyphWidths(), m_metrics.pitch()) {
    // A function-local static is initialised once per process, so further views do not install the
    // factory again.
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
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    // The viewport paints every pixel of itself, well inside the frame's rounded corners: new
    // lines repaint the text alone, not the backdrop and frame behind it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // Where the text box used to put its first glyph: one pixel further in than the padding.
    setViewportMargins(1, 1, 0, 0);

    setFont(m_metrics.font());

    using namespace OrvakColors;
    // name() yields #rrggbb without alpha, so colours passed through here reach the style sheet as
    // opaque.
    const auto css = [](QRgb rgb) { return color(rgb).name(); };
    // Style sheets write the namespace separator as two hyphens, so the first selector means
    // orvak::LogView. The border colour, %2, also fills the scroll bar's handle.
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

// The new log is compared with the last one handed in, not with the lines laid out, so lines still
// waiting for a flush count as taken and are not mistaken for a break in the log.
void LogView::setLines(const InstallLog &lines) {
    const bool firstCall = !m_started;
    m_started = true;
    if (!lines.startsWith(m_log)) {
        // A new installation, or the controller's log trimmed to its newest lines: it has nothing
        // to do with what is shown. A trimmed log comes back whole, so it is laid out over several
        // turns rather than in one long one.
        m_spreadLayout = !m_log.isEmpty();
        // Comes after m_spreadLayout is set, because it empties m_log.
        clearLines();
    }
    // Read after a possible clear, so it is 0 for a log that starts afresh: 500 lines replaced by
    // 500 others still count as a change and bring the end into view.
    const qsizetype before = m_log.size();
    m_log = lines;
    if (!firstCall && lines.size() != before)
        m_followEnd = true;
    if (shownLineCount() != lines.size() || m_followEnd)
        scheduleFlush();
}

// The anchor and cursor go with the text, since they index lines the layout no longer has. Hiding
// the bar again gives the next log the full width until it overflows.
void LogView::clearLines() {
    m_log = InstallLog();
    m_layout.clear();
    m_anchor = m_cursor = Position{};
    m_cursorX = -1;
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    updateScrollBar();
    viewport()->update();
}

// Calls made before the timer fires share one flush. With this as the timer's context object, a
// view destroyed in the meantime is not called.
void LogView::scheduleFlush() {
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    QTimer::singleShot(0, this, &LogView::flush);
}

void LogView::flush() {
    // Lowered first, so that scheduleFlush() further down can queue the next turn.
    m_flushQueued = false;
    const qsizetype total = m_log.size();
    qsizetype to = shownLineCount();
    if (to < total) {
        const qsizetype from = to;
        qint64 characters = 0;
        // Output that continues the log is taken whole; the budget applies to a log being spread.
        // The size is checked before a line is added, so a turn may overshoot by part of a line:
        // with lines of 1,000,000 characters, four make 4,000,000, below the budget of 4,194,304,
        // and a fifth is still taken.
        while (to < total && (!m_spreadLayout || to == from || characters < flushCharacterBudget))
            characters += m_log[to++].text().size();
        // Otherwise it is resizeEvent() that hands over a width, so lines taken before the first
        // resize need one here, ahead of append().
        if (m_layout.width() < 0)
            m_layout.setWidth(textWidth());
        m_layout.append(m_log, to);
        updateScrollBar();
        viewport()->update();
        if (QAccessible::isActive()) {
            // Sent after append(), when line `from` has an offset. The event tells where text was
            // inserted but carries an empty string instead of the text, and its int offset is
            // capped because the layout counts in 64 bits.
            QAccessibleTextInsertEvent event(
                this, int(std::min<qint64>(offsetOf({from, 0}), INT_MAX)), QString());
            QAccessible::updateAccessibility(&event);
        }
    }
    // Returning here leaves m_followEnd and m_spreadLayout set, so a log spread over several turns
    // jumps to the end, and emits followedEnd(), once its last line is in.
    if (to < total) {
        scheduleFlush();
        return;
    }
    m_spreadLayout = false;
    if (m_followEnd) {
        // The new rows are counted by now, so the maximum includes them.
        m_followEnd = false;
        QScrollBar *bar = verticalScrollBar();
        bar->setValue(bar->maximum());
        Q_EMIT followedEnd();
    }
}

// A viewport 300 wide leaves 280 for text. One narrower than its margins still gets one cell,
// never a zero or negative width.
qreal LogView::textWidth() const {
    return std::max<qreal>(m_layout.cellWidth(), viewport()->width() - 2 * margin);
}

// Ten rows at a pitch of 18.6 take 2 * 10 + 186 = 206 pixels; with no rows the margins are not
// counted either.
qreal LogView::contentHeight() const {
    return rowCount() == 0 ? 0 : 2 * margin + qreal(rowCount()) * rowPitch();
}

// Must run after each change of rows or viewport size, as scrolling to the end relies on the
// maximum set here.
void LogView::updateScrollBar() {
    QScrollBar *bar = verticalScrollBar();
    const int height = viewport()->height();
    // The bar is shown once the rows overflow and stays: taking its width can only add rows.
    if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && contentHeight() > height)
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Both heights are read afresh: showing the bar can narrow the viewport and run resizeEvent(),
    // which wraps the text anew and calls this method again. That inner call finds the policy
    // already on and goes no deeper. Rounding up keeps the last fraction of a pixel reachable:
    // 243.2 of content in a height of 200 gives a maximum of 44.
    const qreal extent = std::ceil(contentHeight() - viewport()->height());
    bar->setRange(0, int(std::clamp<qreal>(extent, 0, INT_MAX)));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(int(std::round(rowPitch())));
}

qreal LogView::scrollOffset() const {
    return verticalScrollBar()->value();
}

// A view resting at the end stays there, although wrapping to the new width moves the end.
void LogView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    QScrollBar *bar = verticalScrollBar();
    // Read before the layout changes, since updateScrollBar() replaces the maximum. A value of 0
    // does not count as the end: with nothing to scroll, value and maximum are both 0.
    const bool atEnd = bar->value() > 0 && bar->value() == bar->maximum();
    m_layout.setWidth(textWidth());
    updateScrollBar();
    if (atEnd)
        bar->setValue(bar->maximum());
}

// No pixels are shifted; paintEvent() reads the bar's new value and draws the rows in sight from
// it.
void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

QRectF LogView::rowRect(qsizetype line, qsizetype row) const {
    // `row` counts within its line, so the line's first row is added. With first row 40, row 1 and
    // a scroll of 700, the top is 10 + 41 * 18.6 - 700 = 72.6.
    const qreal top = margin + qreal(m_layout.firstRowOf(line) + row) * rowPitch() - scrollOffset();
    return QRectF(margin, top, m_layout.width(), rowPitch());
}

// Undoes the shift that painting applies: the layout's coordinates start at the first row, without
// margin or scrolling.
LogView::Position LogView::positionAt(const QPoint &point) const {
    return m_layout.positionAt(QPointF(point.x() - margin, point.y() + scrollOffset() - margin));
}

QString LogView::toPlainText() const {
    return m_layout.textBetween({}, m_layout.end());
}

QString LogView::selectedText() const {
    // The anchor lies after the cursor when text was selected backwards, so the two are put in
    // order first.
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    return m_layout.textBetween(from, to);
}

void LogView::select(Position anchor, Position cursor) {
    m_anchor = anchor;
    m_cursor = cursor;
    // A position set from outside starts a new column for later moves up and down.
    m_cursorX = -1;
    ensureVisible(cursor);
    restartBlink();
    notifySelection();
}

// Unlike select(), this does not scroll: the reader keeps their place although the cursor goes to
// the end.
void LogView::selectAll() {
    if (shownLineCount() == 0)
        return;
    m_anchor = {};
    m_cursor = m_layout.end();
    restartBlink();
    notifySelection();
}

// Without a selection the clipboard keeps what it holds.
void LogView::copy() const {
    if (hasSelection())
        QGuiApplication::clipboard()->setText(selectedText());
}

QMenu *LogView::createContextMenu(QWidget *parent) {
    auto *menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("logMenu"));
    QAction *copyAction = menu->addAction(QStringLiteral("&Copy"), this, &LogView::copy);
    copyAction->setObjectName(QStringLiteral("logCopy"));
    copyAction->setShortcut(QKeySequence::Copy);
    // Enabled states are fixed when the menu is built, so it has to be created anew for each
    // showing.
    copyAction->setEnabled(hasSelection());
    menu->addSeparator();
    QAction *all = menu->addAction(QStringLiteral("Select All"), this, &LogView::selectAll);
    all->setObjectName(QStringLiteral("logSelectAll"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(shownLineCount() > 0);
    return menu;
}

void LogView::contextMenuEvent(QContextMenuEvent *event) {
    QMenu *menu = createContextMenu(this);
    // popup() returns while the menu is still open, so the menu has to live on the heap and delete
    // itself on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void LogView::notifySelection() {
    viewport()->update();
    Q_EMIT selectionChanged();
    if (QAccessible::isActive()) {
        // The range is reported in text order and the cursor separately, which tells a screen
        // reader which end is moving.
        const auto [from, to] = std::minmax(m_anchor, m_cursor);
        QAccessibleTextSelectionEvent event(this, int(std::min<qint64>(offsetOf(from), INT_MAX)),
                                            int(std::min<qint64>(offsetOf(to), INT_MAX)));
        event.setCursorPosition(int(std::min<qint64>(offsetOf(m_cursor), INT_MAX)));
        QAccessible::updateAccessibility(&event);
    }
}

// The margin is included on both sides, so going to the first row scrolls right up to 0.
// Downwards, row 30 at a pitch of 18.6 has its top at 568; in a view 300 high that needs 568 +
// 18.6 + 10 - 300 = 296.6, rounded up to 297 so the row is not cut.
void LogView::ensureVisible(Position position) {
    if (shownLineCount() == 0)
        return;
    const qsizetype index = m_layout.rowIndexOf(position);
    const qreal pitch = rowPitch();
    const qreal top = margin + qreal(index) * pitch;
    QScrollBar *bar = verticalScrollBar();
    if (top - margin < bar->value())
        bar->setValue(int(top - margin));
    else if (top + pitch + margin > bar->value() + viewport()->height())
        bar->setValue(int(std::ceil(top + pitch + margin - viewport()->height())));
}

// Common path for clicks, drags and keys. Without `extend` the anchor follows the cursor and the
// selection becomes empty. The remembered column comes out as it went in: callers decide whether a
// move keeps or drops it.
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

// Begins a new blink period with the caret lit, so it does not vanish while the cursor is being
// moved.
void LogView::restartBlink() {
    showCaret(hasFocus());
}

void LogView::showCaret(bool focused) {
    m_caretOn = focused;
    // The flash time covers a full on and off cycle, so each state lasts half of it: 1000 ms
    // switches the caret every 500. With 0 or less the timer stays off and a focused view shows a
    // steady caret.
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (focused && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent *event) {
    // The base class may run timers of its own; their events are passed on.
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
    // Shift keeps the anchor, so the click extends the selection; a plain click collapses it to
    // the point hit.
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
    // The bar has moved by now and positionAt() reads its new value, so a point pulled back to the
    // edge falls on the text just scrolled into sight. The selection grows by about a row per
    // mouse event beyond the edge.
    point.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    m_cursorX = -1;
    moveCursor(positionAt(point), true);
}

void LogView::mouseReleaseEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton && m_selecting) {
        m_selecting = false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Fills the separate mouse selection on platforms that have one, for pasting with the
        // middle button; the ordinary clipboard is left alone.
        if (hasSelection() && clipboard->supportsSelection())
            clipboard->setText(selectedText(), QClipboard::Selection);
    }
}

void LogView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton || shownLineCount() == 0)
        return;
    const auto [start, end] = m_layout.wordAt(positionAt(event->position().toPoint()));
    // With this off, moving the mouse before the button is released does not reshape the word
    // selection.
    m_selecting = false;
    select(start, end);
}

// Works out a target position from the key, then moves there once at the end. Copy and Select All
// are handled first because they leave the method early; with no lines shown, other keys go to the
// base class, as there is no row to move in.
void LogView::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (shownLineCount() == 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const Row row = m_layout.rowOf(m_cursor);
    // The x is taken at the first vertical move and reused until a horizontal one resets it to -1,
    // so passing through a short row does not lose the column: a cursor that set out from x 140
    // aims for 140 on each row after it.
    const auto vertical = [&](qsizetype rows) {
        if (m_cursorX < 0)
            m_cursorX = m_layout.xOf(row, m_cursor.column);
        return m_layout.rowsAway(m_cursor, rows, m_cursorX);
    };
    // One row less than fits, so that a page move keeps some context: 300 / 18.6 gives 16 whole
    // rows and a step of 15. A very low view still moves by one.
    const qsizetype pageRows =
        std::max<qsizetype>(1, qsizetype(viewport()->height() / rowPitch()) - 1);
    // Tries the selecting form of a key first; `extend` is raised when that form matches and
    // otherwise left as it was.
    const auto matches = [&](QKeySequence::StandardKey move, QKeySequence::StandardKey select,
                             bool &extend) {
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
        to = m_layout.nextCharacter(m_cursor);
    } else if (matches(QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar,
                       extend)) {
        to = m_layout.previousCharacter(m_cursor);
    } else if (matches(QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, extend)) {
        // Start and end of line refer to the row on screen, not to the whole log line when that is
        // wrapped.
        to.column = row.start;
    } else if (matches(QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, extend)) {
        // In a line that is cut short, row.end stops at the cut. The last row goes to the text's
        // real size instead, so selecting to the end takes in the characters not shown.
        to.column = row.last ? m_layout.text(m_cursor.line).size() : row.end;
    } else if (matches(QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument,
                       extend)) {
        to = {};
    } else if (matches(QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument,
                       extend)) {
        to = m_layout.end();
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
    if (horizontal)
        m_cursorX = -1;
    moveCursor(to, extend);
}

// Paints in layers: selection band, text in its level's colour, cut mark, then the selected part
// of the text again in the selection's colour.
void LogView::paintRow(QPainter &painter, const Row &row, qreal top, Position from, Position to) {
    const QString &text = m_layout.text(row.line);
    const LogLevel level = m_layout.level(row.line);
    const qreal pitch = rowPitch();
    const qreal baseline = top + m_metrics.lift() + m_metrics.ascent();
    const QString shown = m_layout.rowText(row);

    // The part of this row inside the selection; a selected line end shows as one cell.
    qreal selLeft = 0;
    qreal selRight = 0;
    if (from != to && Position{row.line, row.end} >= from && Position{row.line, row.start} <= to) {
        const qsizetype a = from.line == row.line ? std::max(from.column, row.start) : row.start;
        const qsizetype b = to.line == row.line ? std::min(to.column, row.end) : row.end;
        selLeft = margin + m_layout.xOf(row, a);
        selRight = margin + m_layout.xOf(row, b);
        if (row.last && to.line > row.line)
            selRight += m_layout.cellWidth();
    }
    if (selRight > selLeft)
        painter.fillRect(QRectF(selLeft, top, selRight - selLeft, pitch),
                         color(OrvakColors::primary));

    painter.setPen(colorFor(level));
    painter.drawText(QPointF(margin, baseline), shown);
    if (row.last && row.end < text.size()) {
        // A measured line too long to show whole ends in a cut mark.
        painter.setPen(color(OrvakColors::textMuted));
        painter.drawText(QPointF(margin + m_layout.xOf(row, row.end), baseline),
                         QStringLiteral("\u2026"));
    }
    if (selRight > selLeft) {
        painter.save();
        // The whole row is drawn again and clipped, rather than just the selected characters, so
        // the glyphs land exactly where the first pass put them.
        painter.setClipRect(QRectF(selLeft, top, selRight - selLeft, pitch), Qt::IntersectClip);
        painter.setPen(color(OrvakColors::textPrimary));
        painter.drawText(QPointF(margin, baseline), shown);
        painter.restore();
    }
}

void LogView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    // Needed on each paint: the viewport is marked opaque, so Qt does not clear it beforehand.
    painter.fillRect(viewport()->rect(), color(OrvakColors::fieldFill));
    if (shownLineCount() == 0)
        return;
    painter.setFont(m_metrics.font());
    const qreal pitch = rowPitch();
    const qreal lift = m_metrics.lift();
    const qreal offset = scrollOffset();
    const qsizetype first = std::max<qsizetype>(0, m_layout.rowIndexAt(offset - margin));
    // Rounded up with one row to spare, then capped at the rows there are. At offset 700 and
    // height 300, (1000 - 10) / 18.6 is 53.2, so the loop stops before row 55; row 53, at 295.8,
    // is the last one in sight.
    const qsizetype end = std::min<qsizetype>(
        rowCount(), qsizetype(std::ceil((offset + viewport()->height() - margin) / pitch)) + 1);
    const auto [from, to] = std::minmax(m_anchor, m_cursor);
    for (qsizetype r = first; r < end; ++r) {
        const Row row = m_layout.rowAt(r);
        const qreal top = margin + qreal(r) * pitch - offset;
        paintRow(painter, row, top, from, to);
    }
    // Drawn after the rows so that the selection band does not cover it. Its x is rounded to a
    // whole pixel to keep the one-pixel line sharp, and it leaves out the lift above and below the
    // glyphs.
    if (m_caretOn) {
        const qsizetype index = m_layout.rowIndexOf(m_cursor);
        const Row row = m_layout.rowAt(index);
        const qreal top = margin + qreal(index) * pitch - offset;
        const qreal x = std::round(margin + m_layout.xOf(row, m_cursor.column));
        painter.fillRect(QRectF(x, top + lift, 1, pitch - 2 * lift), color(OrvakColors::textMuted));
    }
}

} // namespace orvak
