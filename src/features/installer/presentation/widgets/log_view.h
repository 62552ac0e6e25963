// LogView: the install script's output, one colour per line class, following the newest line.
#pragma once

#include "features/installer/domain/install_state.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>

#include <array>
#include <compare>
#include <vector>

class QMenu;

namespace orvak {

// A read-only, selectable view that draws the rows in sight straight from the shared log: it keeps
// no copy of the text, only each line's offset and row count. In a fixed-pitch font a line's rows
// follow from its length; only lines with other characters (wide, combining, outside the font) are
// measured, once per width. New lines are taken once per event-loop turn, so a burst of output
// costs one layout and one jump to the end.
class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int fontPixelSize = 12;
    static constexpr double lineHeight = 1.55;
    // Space between the box's inside and the text, on every side.
    static constexpr int margin = 10;
    // A measured line shows at most this many characters, then a cut mark; Copy takes it whole.
    static constexpr qsizetype measuredLimit = 100000;

    // A place in the text: a line and a character offset in it (0 to its length).
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // Shows `lines`: takes those not shown yet, or starts afresh when `lines` does not continue
    // the log shown. The first call fills the view without scrolling; later calls that change the
    // number of lines bring the end into view once their lines are in.
    void setLines(const InstallLog &lines);

    // Number of lines laid out (pending lines not counted).
    qsizetype shownLineCount() const { return m_shown; }
    static QColor colorFor(LogLevel level);

    // Distance between two rows, wrapped ones included.
    qreal rowPitch() const { return m_pitch; }
    qsizetype rowCount() const { return m_rowStart.empty() ? 0 : m_rowStart.back(); }
    qsizetype rowsOf(qsizetype line) const;
    // The band of a row of a line, in viewport coordinates.
    QRectF rowRect(qsizetype line, qsizetype row) const;

    // The lines shown, joined by line ends.
    QString toPlainText() const;
    QString selectedText() const;
    bool hasSelection() const { return m_anchor != m_cursor; }
    Position cursorPosition() const { return m_cursor; }
    Position positionAt(const QPoint &viewportPoint) const;
    // Offsets in toPlainText() and back.
    qint64 offsetOf(Position position) const;
    Position positionOf(qint64 offset) const;
    qint64 characterCount() const;
    // Selects from `anchor` to `cursor` (either order); the cursor end is brought into view.
    void select(Position anchor, Position cursor);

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
    friend class LogViewAccessible;

    // Row starts of a measured line at the current width, and how much of it is shown.
    struct Wrapped {
        std::vector<qsizetype> starts;
        qsizetype shownLength = 0;
    };
    struct Row {
        qsizetype line = 0;
        qsizetype start = 0;
        qsizetype end = 0;
        bool last = true; // the line's last row
    };

    void scheduleFlush();
    void flush();
    void clearLines();
    void takeLines(qsizetype from, qsizetype to);
    void relayout();
    void updateScrollBar();
    qreal textWidth() const;
    qsizetype columns() const;
    qsizetype countRows(qsizetype line);
    const Wrapped &wrapped(qsizetype line) const;
    Wrapped measure(const QString &text) const;
    qreal advance(char32_t codePoint) const;
    bool isPlain(const QString &text) const;
    Row rowAt(qsizetype globalRow) const;
    Row rowOf(Position position) const;
    qsizetype rowIndexOf(Position position) const;
    qreal xOf(const Row &row, qsizetype column) const;
    qsizetype columnAt(const Row &row, qreal x) const;
    qreal contentHeight() const;
    qreal scrollOffset() const;
    void paintRow(QPainter &painter, const Row &row, qreal top, Position from, Position to);
    void moveCursor(Position position, bool extend);
    void ensureVisible(Position position);
    void restartBlink();
    void showCaret(bool focused);
    void notifySelection();

    InstallLog m_log;       // the latest log handed in; lines are read from it
    qsizetype m_shown = 0;  // how many of its lines are laid out
    bool m_started = false; // setLines was called before
    bool m_flushQueued = false;
    bool m_followEnd = false; // a changed line count since the last flush

    // Per line shown, plus one end entry: offset in the joined text and first row.
    std::vector<qint64> m_textStart{0};
    std::vector<qint64> m_rowStart{0};
    std::vector<bool> m_plain;
    mutable QHash<qsizetype, Wrapped> m_wrapped; // measured lines at m_layoutWidth
    qreal m_layoutWidth = -1;

    QFont m_font;
    qreal m_cell = 0;   // advance of a plain character
    qreal m_pitch = 0;  // row pitch
    qreal m_ascent = 0; // baseline below a row's glyph top
    qreal m_lift = 0;   // space above the glyphs in a row
    std::array<bool, 256> m_plainChar{};
    mutable std::vector<float> m_bmpAdvance;
    mutable QHash<char32_t, qreal> m_otherAdvance;

    Position m_anchor;
    Position m_cursor;
    qreal m_cursorX = -1; // column kept while moving up and down
    bool m_selecting = false;
    bool m_caretOn = false;
    QBasicTimer m_blink;
};

} // namespace orvak
