#include "features/installer/data/host/qt_text_decoder.h"

#include <QStringDecoder>

#include <algorithm>

namespace orvak {

namespace {

// No code page spends more than four bytes on one character, so a cut with at least this many
// bytes after it sees everything that decides the characters before it.
constexpr qsizetype settleDistance = 4;
// How far before that a clean cut is looked for: a cut inside a character is never clean.
constexpr qsizetype cutSearch = 8;

qsizetype firstLineEnd(QByteArrayView bytes) {
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype cr = bytes.indexOf('\r');
    return lf < 0 ? cr : cr < 0 ? lf : std::min(lf, cr);
}

qsizetype lastLineEnd(QByteArrayView bytes) {
    return std::max(bytes.lastIndexOf('\n'), bytes.lastIndexOf('\r'));
}

} // namespace

QtTextDecoder::QtTextDecoder(const QByteArray &codePage) {
    if (!codePage.isEmpty())
        m_encoding = QStringConverter::encodingForName(codePage.constData())
                         .value_or(QStringConverter::System);

    switch (m_encoding) {
    case QStringConverter::Utf16:
    case QStringConverter::Utf16LE:
    case QStringConverter::Utf16BE:
    case QStringConverter::Utf32:
    case QStringConverter::Utf32LE:
    case QStringConverter::Utf32BE:
        m_asciiCompatible = false;
        break;
    default:
        m_asciiCompatible = true;
    }
}

QStringDecoder QtTextDecoder::pieceDecoder(bool atStart) const {
    // Every piece but the first starts inside the output, where a byte-order mark is text.
    QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
    if (!atStart)
        flags |= QStringConverter::Flag::ConvertInitialBom;
    return QStringDecoder(m_encoding, flags);
}

QString QtTextDecoder::run(QByteArrayView bytes, bool atStart) const {
    QStringDecoder decoder = pieceDecoder(atStart);
    return decoder.decode(bytes);
}

void QtTextDecoder::settleByteOrder(QByteArrayView bytes) {
    // UTF-16 and UTF-32 take their byte order from a leading mark; the pieces after the first
    // must be read in that order too.
    if (!m_atStart)
        return;
    const bool littleEndianHost = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    if (m_encoding == QStringConverter::Utf16 && bytes.size() >= 2) {
        if (bytes.startsWith("\xFE\xFF"))
            m_encoding = QStringConverter::Utf16BE;
        else if (bytes.startsWith("\xFF\xFE") || littleEndianHost)
            m_encoding = QStringConverter::Utf16LE;
        else
            m_encoding = QStringConverter::Utf16BE;
    } else if (m_encoding == QStringConverter::Utf32 && bytes.size() >= 4) {
        if (bytes.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
            m_encoding = QStringConverter::Utf32BE;
        else if (bytes.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) || littleEndianHost)
            m_encoding = QStringConverter::Utf32LE;
        else
            m_encoding = QStringConverter::Utf32BE;
    }
}

QString QtTextDecoder::decode(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return QString();
    // One text buffer serves every read: the caller is done with the last one by now, so a burst
    // of large reads does not allocate (and fault in) a fresh buffer each time.
    m_text.resize(0);
    const qsizetype last = m_asciiCompatible ? lastLineEnd(bytes) : -1;
    if (last >= 0) {
        // Whole lines need no care: a line end closes every character before it. Only the first
        // line joins what was held back.
        const qsizetype first = firstLineEnd(bytes);
        QByteArray head = std::exchange(m_held, QByteArray());
        head.append(bytes.first(first + 1));
        appendRun(head, m_atStart);
        m_atStart = false;
        appendRun(bytes.sliced(first + 1, last - first), false);
        takeSettledPrefix(bytes.sliced(last + 1));
        return m_text;
    }
    QByteArray joined;
    QByteArrayView all = bytes;
    if (!m_held.isEmpty()) {
        joined = std::exchange(m_held, QByteArray());
        joined.append(bytes);
        all = joined;
    }
    settleByteOrder(all);
    takeSettledPrefix(all);
    return m_text;
}

void QtTextDecoder::appendRun(QByteArrayView bytes, bool atStart) {
    if (bytes.isEmpty())
        return;
    QStringDecoder decoder = pieceDecoder(atStart);
    const qsizetype at = m_text.size();
    m_text.resize(at + decoder.requiredSpace(bytes.size()));
    const QChar *end = decoder.appendToBuffer(m_text.data() + at, bytes);
    m_text.resize(end - m_text.constData());
}

// Decodes `bytes` up to the last cut after which the decoder starts afresh, and holds back the
// rest. A cut is clean when the two pieces decode to exactly the text of the whole.
void QtTextDecoder::takeSettledPrefix(QByteArrayView bytes) {
    if (bytes.size() <= settleDistance) {
        m_held = bytes.toByteArray();
        return;
    }
    const QString whole = run(bytes, m_atStart);
    const qsizetype latest = bytes.size() - settleDistance;
    for (qsizetype cut = latest; cut > 0 && cut >= latest - cutSearch; --cut) {
        const QString after = run(bytes.sliced(cut), false);
        if (!QStringView(whole).endsWith(after))
            continue;
        const QString before = run(bytes.first(cut), m_atStart);
        if (before.size() + after.size() != whole.size() || !whole.startsWith(before))
            continue;
        m_text.append(before);
        m_held = bytes.sliced(cut).toByteArray();
        m_atStart = false;
        return;
    }
    if (latest <= cutSearch) {
        // Too few bytes yet to have seen every place a cut could go.
        m_held = bytes.toByteArray();
        return;
    }
    // No clean cut (none of Qt's own encodings comes here): cut anyway, so that what is held back
    // stays small.
    appendRun(bytes.first(latest), m_atStart);
    m_held = bytes.sliced(latest).toByteArray();
    m_atStart = false;
}

QString QtTextDecoder::endOfOutput(QByteArrayView bytes, bool atStart) const {
    if (bytes.isEmpty())
        return QString();
    QString text = run(bytes, atStart);
    if (m_asciiCompatible) {
        // A stateless decoder may drop a character cut off by the end without a trace; a line end
        // after it brings it out as an error.
        QString shown = run(QByteArray(bytes.toByteArray() + '\n'), atStart);
        shown.chop(1);
        if (shown != text) {
            qsizetype same = 0;
            while (same < text.size() && same < shown.size() && text[same] == shown[same])
                ++same;
            text.truncate(same);
            text.append(QChar::ReplacementCharacter);
        }
    }
    if (!text.isEmpty() && text.back().isHighSurrogate())
        text.back() = QChar::ReplacementCharacter;
    return text;
}

QString QtTextDecoder::finish() {
    settleByteOrder(m_held);
    QString text = endOfOutput(m_held, m_atStart);
    m_held.clear();
    m_atStart = false;
    return text;
}

QString QtTextDecoder::decodeWhole(const QByteArray &codePage, QByteArrayView bytes) {
    QtTextDecoder decoder(codePage);
    decoder.settleByteOrder(bytes);
    return decoder.endOfOutput(bytes, true);
}

} // namespace orvak
