// LogLayout: the log's lines wrapped into rows, and where every character sits in them.
#pragma once

#include "features/installer/domain/install_state.h"

#include <QHash>
#include <QPointF>
#include <QString>

#include <array>
#include <compare>
#include <functional>
#include <utility>
#include <vector>

namespace orvak {

// The lines of a log laid out in rows of one width, from glyph widths alone. It keeps no copy of
// the text, only each line's offset and first row: in a fixed-pitch font a line's rows follow from
// its length; only lines with other characters (wide, combining, outside the font) are measured,
// once per width. Coordinates are the text's own: x from the rows' left edge, y from the top of the
// first row.
class LogLayout {
public:
    // A measured line shows at most this many characters, then a cut mark; its text stays whole.
    static constexpr qsizetype measuredLimit = 100000;

    // How wide characters are, in pixels: all the layout knows of the font.
    struct GlyphWidths {
        qreal cell = 0; // advance of a plain character
        // The Latin-1 characters known to take exactly one cell.
        std::array<bool, 256> plain{};
        // The advance of any other printable character; asked once per character.
        std::function<qreal(char32_t)> advance;
    };

    // A place in the text: a line and a character offset in it (0 to its length).
    struct Position {
        qsizetype line = 0;
        qsizetype column = 0;
        auto operator<=>(const Position &) const = default;
    };

    // One row of a line: the characters from `start` up to `end`.
    struct Row {
        qsizetype line = 0;
        qsizetype start = 0;
        qsizetype end = 0;
        bool last = true; // the line's last row
    };

    LogLayout(GlyphWidths widths, qreal rowPitch);

    // Lays out the lines of `log` from lineCount() up to `to`; `log` continues the lines held.
    void append(const InstallLog &log, qsizetype to);
    void clear();
    qsizetype lineCount() const { return qsizetype(m_plain.size()); }
    const QString &text(qsizetype line) const { return m_log[line].text(); }
    LogLevel level(qsizetype line) const { return m_log[line].level(); }
    // Whether every character of the line takes one cell (no control character among them).
    bool isPlain(qsizetype line) const { return m_plain[std::size_t(line)]; }

    // Width of a row; negative until first set. A new width wraps every line again.
    qreal width() const { return m_width; }
    void setWidth(qreal width);
    // Characters in a row of a plain line.
    qsizetype columns() const;
    qreal cellWidth() const { return m_widths.cell; }
    qreal rowPitch() const { return m_pitch; }

    qsizetype rowCount() const { return m_rowStart.back(); }
    qsizetype firstRowOf(qsizetype line) const { return m_rowStart[std::size_t(line)]; }
    qsizetype rowsOf(qsizetype line) const;
    Row rowAt(qsizetype index) const;
    // The row's characters as they are measured and drawn: control characters become spaces.
    QString rowText(const Row &row) const;
    // The row that shows `position`: the end of a full row is the start of the next.
    qsizetype rowIndexOf(Position position) const;
    Row rowOf(Position position) const { return rowAt(rowIndexOf(position)); }
    // The row whose band holds `y` (negative above the rows, rowCount() or more below them).
    qsizetype rowIndexAt(qreal y) const;
    // Distance from the row's left edge to the character at `column` (clamped to the row).
    qreal xOf(const Row &row, qsizetype column) const;
    // The character boundary in `row` nearest to `x`; combining marks stay with their base.
    qsizetype columnAt(const Row &row, qreal x) const;
    // The place nearest to `point`: above the rows the start, below them the end.
    Position positionAt(QPointF point) const;
    // The position `rows` rows up or down from `from`, nearest to `x`; the start or the end when
    // there is no row that way.
    Position rowsAway(Position from, qsizetype rows, qreal x) const;

    // Offsets in the lines joined by line ends, and back.
    qint64 offsetOf(Position position) const {
        return m_textStart[std::size_t(position.line)] + position.column;
    }
    Position positionOf(qint64 offset) const;
    qint64 characterCount() const { return lineCount() == 0 ? 0 : m_textStart.back() - 1; }
    // Where the last line ends ({0, 0} without lines).
    Position end() const;
    // The text from `from` up to `to` (from ≤ to), lines joined by line ends.
    QString textBetween(Position from, Position to) const;

    // One character on, over a line end too; a surrogate pair counts as one.
    Position nextCharacter(Position position) const;
    Position previousCharacter(Position position) const;
    // The word around `position` (letters, digits and _), or the character after it.
    std::pair<Position, Position> wordAt(Position position) const;

private:
    // Row starts of a measured line at the current width, and how much of it is shown.
    struct Wrapped {
        std::vector<qsizetype> starts;
        qsizetype shownLength = 0;
    };

    bool isPlainText(const QString &text) const;
    qsizetype countRows(qsizetype line) const;
    const Wrapped &wrapped(qsizetype line) const;
    Wrapped measure(const QString &text) const;
    qreal advance(char32_t codePoint) const;

    GlyphWidths m_widths;
    qreal m_pitch;
    qreal m_width = -1;
    InstallLog m_log; // the lines are read from it

    // Per line, plus one end entry: offset in the joined text and first row.
    std::vector<qint64> m_textStart{0};
    std::vector<qint64> m_rowStart{0};
    std::vector<bool> m_plain;
    mutable QHash<qsizetype, Wrapped> m_wrapped; // measured lines at m_width
    mutable std::vector<float> m_bmpAdvance;
    mutable QHash<char32_t, qreal> m_otherAdvance;
};

} // namespace orvak
