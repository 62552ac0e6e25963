#include "features/installer/data/host/line_splitter.h"

#include <algorithm>
#include <utility>

namespace orvak {

LineSplitter::LineSplitter(const QByteArray &codePage, qsizetype lineCap)
    : LineSplitter(makeOutputDecoder(codePage), lineCap) {}

LineSplitter::LineSplitter(std::unique_ptr<TextDecoder> decoder, qsizetype lineCap)
    // Two characters at least, so that a piece can always hold a surrogate pair.
    : m_decoder(std::move(decoder)), m_lineCap(std::max<qsizetype>(lineCap, 2)) {}

QStringList LineSplitter::feed(QByteArrayView bytes) {
    QStringList lines;
    if (bytes.isEmpty())
        return lines;
    if (m_decoder->asciiCompatible() && (!m_markCandidate.isEmpty() || bytes.contains('\xFF'))) {
        split(m_decoder->decode(withoutByteOrderMarks(bytes, false)), lines);
    } else {
        split(m_decoder->decode(bytes), lines);
    }
    return lines;
}

QStringList LineSplitter::finish() {
    QStringList lines;
    if (!m_markCandidate.isEmpty())
        split(m_decoder->decode(withoutByteOrderMarks(QByteArrayView(), true)), lines);
    split(m_decoder->finish(), lines);
    m_afterCr = false;
    if (!m_partial.isEmpty())
        lines.append(std::exchange(m_partial, QString()));
    return lines;
}

// PowerShell may write UTF-16LE with a mark; in a single-byte code page the mark, FF FE, would
// read as two letters ("яю" in 1251), so it is recognised on the bytes: FF FE, any byte, zero.
QByteArray LineSplitter::withoutByteOrderMarks(QByteArrayView bytes, bool atEnd) {
    QByteArray input = std::exchange(m_markCandidate, QByteArray());
    input.append(bytes);
    QByteArray kept;
    kept.reserve(input.size());
    const qsizetype size = input.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (input[i] == '\xFF') {
            if (i + 3 < size) {
                if (input[i + 1] == '\xFE' && input[i + 3] == '\0') {
                    ++i;
                    continue;
                }
            } else if (!atEnd && (i + 1 == size || input[i + 1] == '\xFE')) {
                // The bytes that decide have not come yet.
                m_markCandidate = input.sliced(i);
                break;
            }
        }
        kept.append(input[i]);
    }
    return kept;
}

void LineSplitter::split(const QString &text, QStringList &lines) {
    qsizetype start = 0;
    if (m_afterCr && !text.isEmpty()) {
        m_afterCr = false;
        if (text.front() == u'\n')
            start = 1;
    }
    const QStringView view(text);
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        const QStringView line = view.sliced(start, i - start);
        if (m_partial.isEmpty() && line.size() <= m_lineCap) {
            // The whole line came in this read: one slice, no appending.
            lines.append(line.toString());
        } else {
            appendToPending(line, lines);
            lines.append(std::exchange(m_partial, QString()));
        }
        if (c == u'\r') {
            if (i + 1 == text.size()) {
                // The LF of a CR LF may come with the next read.
                m_afterCr = true;
            } else if (text[i + 1] == u'\n') {
                ++i;
            }
        }
        start = i + 1;
    }
    appendToPending(view.sliced(start), lines);
}

// Adds to the unfinished line; whenever it would pass the cap, the first cap characters go out as
// a line of their own (one fewer when the cap would part a surrogate pair).
void LineSplitter::appendToPending(QStringView text, QStringList &lines) {
    while (m_partial.size() + text.size() > m_lineCap) {
        const qsizetype take = m_lineCap - m_partial.size();
        QString piece = std::exchange(m_partial, QString());
        piece.append(text.first(take));
        text = text.sliced(take);
        if (piece.back().isHighSurrogate() && text.front().isLowSurrogate()) {
            m_partial = piece.back();
            piece.chop(1);
        }
        lines.append(std::move(piece));
    }
    m_partial.append(text);
}

} // namespace orvak
