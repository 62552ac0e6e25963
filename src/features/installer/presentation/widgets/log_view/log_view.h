// LogView: the install script's output, one colour per line class, following the newest line.
#pragma once

#include "features/installer/domain/install_state.h"
#include "features/installer/presentation/widgets/log_view/log_layout.h"
#include "features/installer/presentation/widgets/log_view/log_metrics.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

class QAccessibleInterface;
class QMenu;

namespace orvak {

// A read-only, selectable view that draws the rows in sight straight from the shared log, laid out
// by a LogLayout that keeps no copy of the text. New lines are taken once per event-loop turn, so a
// burst of output costs one layout and one jump to the end.
class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 12;
    static constexpr double lineHeight = LogMetrics::lineHeight;
    // Space between the box's inside and the text, on every side.
    static constexpr int margin = 10;
    // A measured line shows at most this many characters, then a cut mark; Copy takes it whole.
    static constexpr qsizetype measuredLimit = LogLayout::measuredLimit;
    // Characters of a log that starts afresh laid out in one turn, at least one line; the rest
    // follow in the next turns.
    static constexpr qint64 flushCharacterBudget = qint64(4) << 20;

    using Position = LogLayout::Position;

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Shows `lines`: takes those not shown yet, or starts afresh when `lines` does not continue
    // the log shown. The first call fills the view without scrolling; later calls that change the
    // number of lines bring the end into view once their lines are in.
    void setLines(const InstallLog &lines);

    // Number of lines laid out (pending lines not counted).
    qsizetype shownLineCount() const { return m_layout.lineCount(); }
    static QColor colorFor(LogLevel level);
    // The shown lines' rows and positions, in text coordinates (the rows' top left is 0, 0).
    const LogLayout &layout() const { return m_layout; }

    // Distance between two rows, wrapped ones included.
    qreal rowPitch() const { return m_metrics.pitch(); }
    qsizetype rowCount() const { return m_layout.rowCount(); }
    qsizetype rowsOf(qsizetype line) const { return m_layout.rowsOf(line); }
    // The band of a row of a line, in viewport coordinates.
    QRectF rowRect(qsizetype line, qsizetype row) const;

    // The lines shown, joined by line ends.
    QString toPlainText() const;
    QString selectedText() const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    Position anchorPosition() const { return m_anchor; }
    Position cursorPosition() const { return m_cursor; }
    Position positionAt(const QPoint &viewportPoint) const;
    // Offsets in toPlainText() and back.
    qint64 offsetOf(Position position) const { return m_layout.offsetOf(position); }
    Position positionOf(qint64 offset) const { return m_layout.positionOf(offset); }
    qint64 characterCount() const { return m_layout.characterCount(); }
    // Selects from `anchor` to `cursor` (either order); the cursor end is brought into view.
    void select(Position anchor, Position cursor);
    // Scrolls the least that shows the row of `position` whole.
    void ensureVisible(Position position);

    void selectAll();
    void copy() const;
    // Copy and Select All, as the context menu shows them; the caller owns the menu.
    QMenu *createContextMenu(QWidget *parent = nullptr);

Q_SIGNALS:
    // The view jumped to the end after taking a batch.
    void followedEnd();
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    using Row = LogLayout::Row;

    void scheduleFlush();
    void flush();
    void clearLines();
    void updateScrollBar();
    qreal textWidth() const;
    qreal contentHeight() const;
    qreal scrollOffset() const;
    void paintRow(QPainter &painter, const Row &row, qreal top, Position from, Position to);
    void moveCursor(Position position, bool extend);
    void restartBlink();
    void showCaret(bool focused);
    void notifySelection();

    InstallLog m_log;       // the latest log handed in; the layout holds those of its lines shown
    bool m_started = false; // setLines was called before
    bool m_flushQueued = false;
    bool m_followEnd = false;    // a changed line count since the last flush
    bool m_spreadLayout = false; // a log that replaced the one shown, laid out a budget per turn

    LogMetrics m_metrics;
    LogLayout m_layout;

    Position m_anchor;
    Position m_cursor;
    qreal m_cursorX = -1; // x of the column kept while moving up and down, in text coordinates
    bool m_selecting = false;
    bool m_caretOn = false;
    QBasicTimer m_blink;
};

// The screen reader's interface for a LogView (none for other objects); the first view installs it.
// Defined beside the interface, in log_view_accessible.cpp.
QAccessibleInterface *logViewAccessible(const QString &className, QObject *object);

} // namespace orvak
