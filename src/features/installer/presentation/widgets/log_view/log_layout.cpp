/*
 * Turns log lines into rows for a given width and maps between rows, pixel points, text offsets
 * and line/column positions. Appending classifies each line as plain or measured and extends
 * running totals of text offsets and rows; a new width rebuilds just the row totals. Lookups run
 * binary searches over those totals, then use division for plain lines and cached wrap points for
 * measured ones. Row counts, row lookup and hit testing therefore have to share the same columns
 * and advances, or positions and rows drift apart.
 */
#include "features/installer/presentation/widgets/log_view/log_layout.h"

#include <algorithm>
#include <cmath>

namespace orvak {

namespace {

// Spacing combining marks are not included, so they are measured like other characters. Both the
// zero advance and the hit test in columnAt() rely on this one answer.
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

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

LogLayout::LogLayout(GlyphWidths widths, qreal rowPitch)
    : m_widths(std::move(widths)), m_pitch(rowPitch) {}

// The width and the advance caches stay, since neither depends on the lines.
void LogLayout::clear() {
    m_log = InstallLog();
    m_textStart.assign(1, 0);
    m_rowStart.assign(1, 0);
    m_plain.clear();
    m_wrapped.clear();
}

bool LogLayout::isPlainText(const QString &text) const {
    const char16_t *p = reinterpret_cast<const char16_t *>(text.constData());
    const char16_t *end = p + text.size();
    for (; p != end; ++p) {
        // The range check comes first because the table has 256 entries. An empty text passes as
        // plain.
        if (*p >= 0x100 || !m_widths.plain[*p])
            return false;
    }
    return true;
}

void LogLayout::append(const InstallLog &log, qsizetype to) {
    // Lines already laid out are read from the new log from here on, so their text must be
    // unchanged.
    m_log = log;
    // No reserve to the exact count: growing by push_back doubles, so a burst of small flushes
    // stays linear.
    for (qsizetype i = lineCount(); i < to; ++i) {
        const QString &text = m_log[i].text();
        // countRows() below reads this flag, so it has to be pushed first. It also raises
        // lineCount(), which the loop reads just once, at its start.
        m_plain.push_back(isPlainText(text));
        // The extra 1 counts the line end: "ab" and "cde" give the offsets 0, 3, 7.
        m_textStart.push_back(m_textStart.back() + text.size() + 1);
        m_rowStart.push_back(m_rowStart.back() + countRows(i));
    }
}

void LogLayout::setWidth(qreal width) {
    if (width == m_width)
        return;
    m_width = width;
    // Wrap points belong to the old width and must go before countRows() runs, or it would count
    // stale rows. Text offsets don't depend on the width.
    m_wrapped.clear();
    m_rowStart.resize(1);
    for (qsizetype i = 0; i < lineCount(); ++i)
        m_rowStart.push_back(m_rowStart.back() + countRows(i));
}

qsizetype LogLayout::columns() const {
    // The small tolerance keeps a quotient such as 9.9999999 at 10 columns. The minimum of 1 keeps
    // the divisions by columns() valid in a very narrow view.
    return std::max<qsizetype>(1, qsizetype(std::floor(m_width / m_widths.cell + 1e-6)));
}

qsizetype LogLayout::countRows(qsizetype line) const {
    if (m_plain[std::size_t(line)]) {
        const qsizetype length = m_log[line].text().size();
        // Rounds up: with 10 columns, 25 characters take 3 rows and 20 take 2. An empty line still
        // takes one.
        return std::max<qsizetype>(1, (length + columns() - 1) / columns());
    }
    return qsizetype(wrapped(line).starts.size());
}

// The reference points into the hash, so use it before another line is measured: an insertion may
// move the entries.
const LogLayout::Wrapped &LogLayout::wrapped(qsizetype line) const {
    auto it = m_wrapped.find(line);
    if (it == m_wrapped.end())
        it = m_wrapped.insert(line, measure(m_log[line].text()));
    return *it;
}

qreal LogLayout::advance(char32_t codePoint) const {
    // Control characters are drawn as spaces.
    if (codePoint < 0x20 || codePoint == 0x7F)
        codePoint = u' ';
    if (isMark(codePoint))
        return 0;
    if (codePoint < 0x10000) {
        // The table is allocated at the first lookup; -1 marks an advance not asked for yet.
        if (m_bmpAdvance.empty())
            m_bmpAdvance.assign(0x10000, -1.0f);
        float &known = m_bmpAdvance[codePoint];
        if (known < 0)
            known = float(m_widths.advance(codePoint));
        return known;
    }
    auto it = m_otherAdvance.find(codePoint);
    if (it == m_otherAdvance.end())
        it = m_otherAdvance.insert(codePoint, m_widths.advance(codePoint));
    return *it;
}

LogLayout::Wrapped LogLayout::measure(const QString &text) const {
    // Greedy wrapping by measured advances; a row never starts with a combining mark, and a row
    // holds at least one character however wide.
    Wrapped result;
    result.starts.push_back(0);
    const qsizetype limit = std::min(text.size(), measuredLimit);
    qreal x = 0;
    qsizetype i = 0;
    while (i < limit) {
        const auto [codePoint, next] = codePointAt(text, i);
        const qreal width = advance(codePoint);
        // With a width of 20, advances 8, 8, 16 break before the third character, as 32 exceeds
        // 20. Requiring a positive width keeps a mark on its base's row; requiring progress past
        // the row start prevents empty rows.
        if (x + width > m_width + 1e-6 && i > result.starts.back() && width > 0) {
            result.starts.push_back(i);
            x = 0;
        }
        x += width;
        i = next;
    }
    // A surrogate pair across the limit is taken whole, so this can be one more than the limit.
    result.shownLength = i;
    return result;
}

qsizetype LogLayout::rowsOf(qsizetype line) const {
    return m_rowStart[std::size_t(line + 1)] - m_rowStart[std::size_t(line)];
}

LogLayout::Row LogLayout::rowAt(qsizetype index) const {
    const auto it = std::upper_bound(m_rowStart.begin(), m_rowStart.end() - 1, index);
    const qsizetype line = qsizetype(it - m_rowStart.begin()) - 1;
    const qsizetype inLine = index - m_rowStart[std::size_t(line)];
    const QString &text = m_log[line].text();
    Row row{line, 0, 0, inLine + 1 >= rowsOf(line)};
    if (m_plain[std::size_t(line)]) {
        row.start = std::min(text.size(), inLine * columns());
        row.end = row.last ? text.size() : std::min(text.size(), row.start + columns());
    } else {
        const Wrapped &w = wrapped(line);
        row.start = w.starts[std::size_t(inLine)];
        // The last row stops at the cut, so text beyond it belongs to no row.
        row.end = row.last ? w.shownLength : w.starts[std::size_t(inLine + 1)];
    }
    return row;
}

QString LogLayout::rowText(const Row &row) const {
    QString out =
        QStringView(m_log[row.line].text()).sliced(row.start, row.end - row.start).toString();
    if (m_plain[std::size_t(row.line)])
        return out;
    // Replaced one for one, so offsets within the row still match the log's text.
    for (QChar &c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return out;
}

qsizetype LogLayout::rowIndexOf(Position position) const {
    const qsizetype first = m_rowStart[std::size_t(position.line)];
    qsizetype index = 0;
    if (m_plain[std::size_t(position.line)]) {
        index = position.column / columns();
    } else {
        const Wrapped &w = wrapped(position.line);
        index = qsizetype(std::upper_bound(w.starts.begin(), w.starts.end(), position.column) -
                          w.starts.begin()) -
                1;
    }
    // The end of a full last row has no next row: with 10 columns, column 20 of a 20-character
    // line gives index 2, brought back to 1.
    return first + std::min(index, rowsOf(position.line) - 1);
}

qsizetype LogLayout::rowIndexAt(qreal y) const {
    return qsizetype(std::floor(y / m_pitch));
}

qreal LogLayout::xOf(const Row &row, qsizetype column) const {
    column = std::clamp(column, row.start, row.end);
    if (m_plain[std::size_t(row.line)])
        return qreal(column - row.start) * m_widths.cell;
    const QString &text = m_log[row.line].text();
    qreal x = 0;
    for (qsizetype i = row.start; i < column;) {
        const auto [codePoint, next] = codePointAt(text, i);
        x += advance(codePoint);
        i = next;
    }
    return x;
}

qsizetype LogLayout::columnAt(const Row &row, qreal x) const {
    if (m_plain[std::size_t(row.line)]) {
        // Rounds to the nearest boundary: with a cell of 8, x = 11 gives 1 and x = 12 gives 2.
        const qsizetype offset = qsizetype(std::floor(x / m_widths.cell + 0.5));
        return std::clamp(row.start + offset, row.start, row.end);
    }
    const QString &text = m_log[row.line].text();
    qreal left = 0;
    for (qsizetype i = row.start; i < row.end;) {
        const auto [codePoint, next] = codePointAt(text, i);
        const qreal width = advance(codePoint);
        // The middle of a character decides between the boundary before it and the one after.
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

LogLayout::Position LogLayout::positionAt(QPointF point) const {
    if (lineCount() == 0)
        return {};
    if (point.y() < 0)
        return {0, 0};
    const qsizetype index = rowIndexAt(point.y());
    if (index >= rowCount())
        return end();
    const Row row = rowAt(index);
    return {row.line, columnAt(row, point.x())};
}

// Needs at least one line and a non-zero `rows`. A jump too far first stops on the outermost row
// at `x`; from that row, the next one goes to the very start or end.
LogLayout::Position LogLayout::rowsAway(Position from, qsizetype rows, qreal x) const {
    const qsizetype index = rowIndexOf(from);
    const qsizetype target = std::clamp<qsizetype>(index + rows, 0, rowCount() - 1);
    if (target == index)
        return rows < 0 ? Position{} : end();
    const Row row = rowAt(target);
    return {row.line, columnAt(row, x)};
}

LogLayout::Position LogLayout::positionOf(qint64 offset) const {
    if (lineCount() == 0 || offset <= 0)
        return {};
    const auto it = std::upper_bound(m_textStart.begin(), m_textStart.end() - 1, offset);
    const qsizetype line = qsizetype(it - m_textStart.begin()) - 1;
    const qsizetype length = m_log[line].text().size();
    return {line, std::min<qsizetype>(offset - m_textStart[std::size_t(line)], length)};
}

LogLayout::Position LogLayout::end() const {
    if (lineCount() == 0)
        return {};
    return {lineCount() - 1, m_log[lineCount() - 1].text().size()};
}

QString LogLayout::textBetween(Position from, Position to) const {
    QString out;
    // Checked before reserving, as reversed positions would give a negative size.
    if (from <= to && to.line < lineCount())
        out.reserve(qsizetype(offsetOf(to) - offsetOf(from)));
    for (qsizetype line = from.line; line <= to.line && line < lineCount(); ++line) {
        const QString &text = m_log[line].text();
        const qsizetype a = line == from.line ? from.column : 0;
        const qsizetype b = line == to.line ? to.column : text.size();
        out += QStringView(text).sliced(a, b - a);
        if (line != to.line)
            out += u'\n';
    }
    return out;
}

// At the end of the log the position comes back unchanged. Combining marks count as characters of
// their own here, unlike in columnAt().
LogLayout::Position LogLayout::nextCharacter(Position position) const {
    const QString &text = m_log[position.line].text();
    if (position.column < text.size())
        return {position.line, codePointAt(text, position.column).second};
    if (position.line + 1 < lineCount())
        return {position.line + 1, 0};
    return position;
}

LogLayout::Position LogLayout::previousCharacter(Position position) const {
    if (position.column > 0) {
        const QString &text = m_log[position.line].text();
        Position to{position.line, position.column - 1};
        // Landing on the second half of a pair would split it, so step back once more.
        if (to.column > 0 && text.at(to.column).isLowSurrogate())
            --to.column;
        return to;
    }
    if (position.line > 0)
        return {position.line - 1, m_log[position.line - 1].text().size()};
    return position;
}

// Grows both ways from the position, so a place just behind a word still finds it: column 3 of
// "foo bar" gives "foo". At a line's end with no word before it, the range is empty.
std::pair<LogLayout::Position, LogLayout::Position> LogLayout::wordAt(Position position) const {
    const QString &text = m_log[position.line].text();
    qsizetype start = position.column;
    qsizetype end = position.column;
    while (start > 0 && isWordChar(text.at(start - 1)))
        --start;
    while (end < text.size() && isWordChar(text.at(end)))
        ++end;
    if (start == end && end < text.size())
        ++end;
    return {{position.line, start}, {position.line, end}};
}

} // namespace orvak
