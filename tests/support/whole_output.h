// What a child's whole output should come out as, worked out on all of it at once: the yardstick
// for the line splitter, which only ever sees one read.
#pragma once

#include "features/installer/data/host/text_decoder.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace orvak::testing {

// Drops each UTF-16LE byte-order mark: FF FE followed by any byte and a zero byte.
inline QByteArray withoutUtf16Marks(const QByteArray &bytes) {
    QByteArray kept;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\xFF' && i + 3 < bytes.size() && bytes[i + 1] == '\xFE' &&
            bytes[i + 3] == '\0') {
            ++i;
            continue;
        }
        kept.append(bytes[i]);
    }
    return kept;
}

// The lines of `bytes` decoded in one piece, split at LF, CR LF and a lone CR, each line longer
// than `cap` cut into pieces of `cap` characters (one fewer where a surrogate pair would part).
inline QStringList wholeOutputLines(const QByteArray &codePage, const QByteArray &bytes,
                                    qsizetype cap) {
    const QString text = decodeWholeOutput(
        codePage, makeOutputDecoder(codePage)->asciiCompatible() ? withoutUtf16Marks(bytes) : bytes);
    QStringList lines;
    const auto addLine = [&lines, cap](QString line) {
        while (line.size() > cap) {
            qsizetype take = cap;
            if (line[take - 1].isHighSurrogate() && line[take].isLowSurrogate())
                --take;
            lines.append(line.first(take));
            line.remove(0, take);
        }
        lines.append(line);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n' && text[i] != u'\r')
            continue;
        addLine(text.sliced(start, i - start));
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        addLine(text.sliced(start));
    return lines;
}

} // namespace orvak::testing
