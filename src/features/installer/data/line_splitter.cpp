#include "features/installer/data/line_splitter.h"

#include <utility>

namespace orvak {

namespace {

QStringDecoder decoderFor(const QByteArray &codePage) {
    if (!codePage.isEmpty()) {
        QStringDecoder named(codePage.constData());
        if (named.isValid())
            return named;
    }
    return QStringDecoder(QStringConverter::System);
}

} // namespace

LineSplitter::LineSplitter(const QByteArray &codePage) : m_decoder(decoderFor(codePage)) {}

QStringList LineSplitter::feed(QByteArrayView bytes) {
    const QString text = m_decoder.decode(bytes);
    QStringList lines;
    qsizetype start = 0;
    if (m_afterCr && !text.isEmpty()) {
        m_afterCr = false;
        if (text.front() == u'\n')
            start = 1;
    }
    for (qsizetype i = start; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\n' && c != u'\r')
            continue;
        m_partial += QStringView(text).sliced(start, i - start);
        lines.append(std::exchange(m_partial, QString()));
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
    m_partial += QStringView(text).sliced(start);
    return lines;
}

std::optional<QString> LineSplitter::finish() {
    m_afterCr = false;
    if (m_partial.isEmpty())
        return std::nullopt;
    return std::exchange(m_partial, QString());
}

} // namespace orvak
