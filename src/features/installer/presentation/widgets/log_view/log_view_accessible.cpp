/*
 * Presents the log view to screen readers as one read-only, multi-line text with at most one
 * selection. Requests arrive as int offsets into the plain text; they are turned into line and
 * column positions through the view and its layout, and answers are turned back the same way. No
 * text or selection is held here, so replies follow what the view has laid out, and changes go
 * through the view's select() and ensureVisible().
 */
#include "features/installer/presentation/widgets/log_view/log_view_accessible.h"

#include "features/installer/presentation/widgets/log_view/log_view.h"

#include <algorithm>
#include <climits>

namespace orvak {

namespace {

// The view counts characters in 64 bits while Qt's interface takes int, so larger offsets stop at
// INT_MAX.
int clamp(qint64 value) {
    return int(std::clamp<qint64>(value, 0, INT_MAX));
}

} // namespace

// A null result lets Qt try other factories for objects that are not log views.
QAccessibleInterface *logViewAccessible(const QString &, QObject *object) {
    if (auto *view = qobject_cast<LogView *>(object))
        return new LogViewAccessible(view);
    return nullptr;
}

LogViewAccessible::LogViewAccessible(LogView *view)
    : QAccessibleWidget(view, QAccessible::EditableText) {}

// The static cast holds because the constructor accepts nothing but a LogView.
LogView *LogViewAccessible::view() const {
    return static_cast<LogView *>(widget());
}

void *LogViewAccessible::interface_cast(QAccessible::InterfaceType type) {
    // Without this, Qt would not find the text methods. The cast comes before the conversion to
    // void pointer, since the base's address may differ from that of the whole object.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LogViewAccessible::state() const {
    QAccessible::State s = QAccessibleWidget::state();
    // The role given at construction is that of editable text, so this flag is what tells readers
    // that typing is not possible.
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
}

QString LogViewAccessible::text(QAccessible::Text t) const {
    if (t == QAccessible::Value)
        return view()->toPlainText();
    return QAccessibleWidget::text(t);
}

void LogViewAccessible::selection(int index, int *start, int *end) const {
    *start = *end = 0;
    if (index != 0 || !view()->hasSelection())
        return;
    // minmax returns references: the positions must outlive it.
    const LogView::Position anchor = view()->anchorPosition();
    const LogView::Position cursor = view()->cursorPosition();
    const auto [from, to] = std::minmax(anchor, cursor);
    *start = clamp(view()->offsetOf(from));
    *end = clamp(view()->offsetOf(to));
}

int LogViewAccessible::selectionCount() const {
    return view()->hasSelection() ? 1 : 0;
}

// The view holds a single selection, so adding one replaces it.
void LogViewAccessible::addSelection(int start, int end) {
    setSelection(0, start, end);
}

void LogViewAccessible::removeSelection(int index) {
    // Collapses the selection onto the cursor, which stays where it is.
    if (index == 0)
        view()->select(view()->cursorPosition(), view()->cursorPosition());
}

void LogViewAccessible::setSelection(int index, int start, int end) {
    // `start` becomes the anchor and `end` the cursor, so the view scrolls to the end of the
    // range.
    if (index == 0)
        view()->select(view()->positionOf(start), view()->positionOf(end));
}

int LogViewAccessible::cursorPosition() const {
    return clamp(view()->offsetOf(view()->cursorPosition()));
}

void LogViewAccessible::setCursorPosition(int position) {
    const LogView::Position at = view()->positionOf(position);
    view()->select(at, at);
}

QString LogViewAccessible::text(int start, int end) const {
    const qint64 count = view()->characterCount();
    // `start` is limited first because it is the lower bound for `end`; a negative `end` means up
    // to the last character. With 100 characters, 120 and -1 both become 100 and the result is
    // empty.
    start = int(std::clamp<qint64>(start, 0, count));
    end = int(std::clamp<qint64>(end < 0 ? count : end, start, count));
    return view()->layout().textBetween(view()->positionOf(start), view()->positionOf(end));
}

int LogViewAccessible::characterCount() const {
    return clamp(view()->characterCount());
}

QString LogViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                        int *start, int *end) const {
    const LogLayout &layout = view()->layout();
    // A line here is a row on screen; other boundaries are left to Qt's own search.
    if (boundary != QAccessible::LineBoundary || layout.lineCount() == 0)
        return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    const LogLayout::Row row = layout.rowOf(layout.positionOf(offset));
    // Row columns count from the start of their line: a line at offset 200 with a row over columns
    // 80 to 160 gives 280 to 360.
    const qint64 base = layout.offsetOf({row.line, 0});
    *start = clamp(base + row.start);
    *end = clamp(base + row.end);
    return text(*start, *end);
}

QRect LogViewAccessible::characterRect(int offset) const {
    const LogLayout &layout = view()->layout();
    const LogView::Position at = layout.positionOf(offset);
    const qsizetype index = layout.rowIndexOf(at);
    const LogLayout::Row row = layout.rowAt(index);
    const QRectF band = view()->rowRect(at.line, index - layout.firstRowOf(at.line));
    const qreal x = band.left() + layout.xOf(row, at.column);
    // At the end of a row there is no next column to measure to, so the box is one cell wide.
    const qreal next =
        at.column < row.end ? band.left() + layout.xOf(row, at.column + 1) : x + layout.cellWidth();
    const QRect local = QRectF(x, band.top(), next - x, band.height()).toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(local.topLeft()), local.size());
}

int LogViewAccessible::offsetAtPoint(const QPoint &point) const {
    const QPoint local = view()->viewport()->mapFromGlobal(point);
    // Points outside the viewport are turned away first, as positionAt() would be asked for text
    // that is not in sight.
    if (!view()->viewport()->rect().contains(local))
        return -1;
    return clamp(view()->offsetOf(view()->positionAt(local)));
}

void LogViewAccessible::scrollToSubstring(int start, int) {
    view()->ensureVisible(view()->positionOf(start));
}

// The log reports no formatting, so one run with empty attributes spans the whole text, whatever
// the offset.
QString LogViewAccessible::attributes(int offset, int *start, int *end) const {
    *start = 0;
    *end = characterCount();
    Q_UNUSED(offset);
    return {};
}

} // namespace orvak
