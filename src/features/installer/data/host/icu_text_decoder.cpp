// Decoding of code pages that only ICU knows, through its converters directly.
#ifdef ORVAK_HAVE_ICU

#include "features/installer/data/host/icu_text_decoder.h"

#include <QHash>
#include <QStringConverter>

#include <mutex>

#include <unicode/ucnv.h>

namespace orvak {

namespace {

struct ConverterCloser {
    void operator()(UConverter *converter) const { ucnv_close(converter); }
};
using ConverterPointer = std::unique_ptr<UConverter, ConverterCloser>;

ConverterPointer openConverter(const QByteArray &codePage) {
    UErrorCode error = U_ZERO_ERROR;
    ConverterPointer converter(ucnv_open(codePage.constData(), &error));
    if (U_FAILURE(error))
        return nullptr;
    return converter;
}

// Runs the converter over `bytes`, keeping any unfinished character in its state; `flush` ends
// the input.
QString convert(UConverter *converter, QByteArrayView bytes, bool flush) {
    QString text;
    text.resize(bytes.size() + 16);
    qsizetype written = 0;
    const char *source = bytes.data();
    const char *const sourceEnd = source + bytes.size();
    for (;;) {
        auto *const base = reinterpret_cast<UChar *>(text.data());
        UChar *target = base + written;
        UErrorCode error = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, base + text.size(), &source, sourceEnd, nullptr, flush,
                       &error);
        written = target - base;
        if (error != U_BUFFER_OVERFLOW_ERROR)
            break;
        text.resize(text.size() * 2);
    }
    text.truncate(written);
    return text;
}

// Whether LF and CR bytes always read as line ends, whatever bytes come before them. Asked once
// per code page, since it tries every lead byte.
bool probeAsciiCompatible(const QByteArray &codePage) {
    static std::mutex mutex;
    static QHash<QByteArray, bool> known;
    const std::lock_guard lock(mutex);
    if (const auto found = known.constFind(codePage); found != known.cend())
        return *found;

    const ConverterPointer converter = openConverter(codePage);
    const auto run = [&converter](QByteArrayView bytes) {
        ucnv_reset(converter.get());
        return convert(converter.get(), bytes, true);
    };
    bool compatible = converter && run("\n\r a") == QStringLiteral("\n\r a");
    for (int lead = 0x80; compatible && lead <= 0xFF; ++lead) {
        for (const char end : {'\n', '\r'}) {
            const char pair[] = {static_cast<char>(lead), end};
            compatible = compatible && run(QByteArrayView(pair, 2)).endsWith(QLatin1Char(end));
            // GB18030's four-byte characters have a digit second.
            const char triple[] = {static_cast<char>(lead), '0', end};
            compatible = compatible && run(QByteArrayView(triple, 3)).endsWith(QLatin1Char(end));
        }
    }
    known.insert(codePage, compatible);
    return compatible;
}

// A code page only ICU knows (GB18030, Shift_JIS, the Windows and IBM code pages…). ICU's
// converters carry an unfinished character, or a shift state, from one read to the next and give
// the same text however the bytes are cut; Qt's wrapper around them does not (it loses text when
// a small read finishes a held character), so they are driven directly.
class IcuTextDecoder final : public TextDecoder {
public:
    IcuTextDecoder(ConverterPointer converter, bool asciiCompatible)
        : m_converter(std::move(converter)), m_asciiCompatible(asciiCompatible) {}

    QString decode(QByteArrayView bytes) override {
        return convert(m_converter.get(), bytes, false);
    }
    QString finish() override {
        UErrorCode error = U_ZERO_ERROR;
        if (ucnv_toUCountPending(m_converter.get(), &error) > 0) {
            // Cut off by the end: one replacement, whatever the code page's own substitute.
            ucnv_reset(m_converter.get());
            return QString(QChar::ReplacementCharacter);
        }
        return convert(m_converter.get(), QByteArrayView(), true);
    }
    bool asciiCompatible() const override { return m_asciiCompatible; }

private:
    ConverterPointer m_converter;
    bool m_asciiCompatible;
};

} // namespace

std::unique_ptr<TextDecoder> makeIcuDecoder(const QByteArray &codePage) {
    if (codePage.isEmpty() || QStringConverter::encodingForName(codePage.constData()))
        return nullptr;
    ConverterPointer converter = openConverter(codePage);
    if (!converter)
        return nullptr;
    return std::make_unique<IcuTextDecoder>(std::move(converter), probeAsciiCompatible(codePage));
}

} // namespace orvak

#endif
