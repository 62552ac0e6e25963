// The decoder for child output, as text_decoder.h declares it: the Windows console's code page, a
// code page only ICU knows, or one of Qt's own encodings. Apart from the interface, so that the
// decoders it picks from depend on the interface alone.
#include "features/installer/data/text_decoder.h"

#include "features/installer/data/icu_text_decoder.h"
#include "features/installer/data/qt_text_decoder.h"

#ifdef Q_OS_WIN
#include "platform/win32/code_page_decoder.h"

#include <string_view>
#endif

namespace orvak {

#ifdef Q_OS_WIN
namespace {

// Windows PowerShell writes redirected output in the console's OEM code page (850 on a German
// PC), not the ANSI one; the Win32 layer holds back a DBCS lead byte until its trail comes.
class OemTextDecoder final : public TextDecoder {
public:
    QString decode(QByteArrayView bytes) override {
        return QString::fromStdWString(
            m_decoder.decode(std::string_view(bytes.data(), size_t(bytes.size()))));
    }
    QString finish() override { return QString::fromStdWString(m_decoder.finish()); }
    bool asciiCompatible() const override { return true; }

private:
    win32::CodePageDecoder m_decoder;
};

} // namespace
#endif

std::unique_ptr<TextDecoder> makeOutputDecoder(const QByteArray &codePage) {
#ifdef Q_OS_WIN
    if (codePage.isEmpty())
        return std::make_unique<OemTextDecoder>();
#endif
    if (auto decoder = makeIcuDecoder(codePage))
        return decoder;
    return std::make_unique<QtTextDecoder>(codePage);
}

QString decodeWholeOutput(const QByteArray &codePage, QByteArrayView bytes) {
    if (auto decoder = makeIcuDecoder(codePage)) {
        QString text = decoder->decode(bytes);
        return text + decoder->finish();
    }
    return QtTextDecoder::decodeWhole(codePage, bytes);
}

} // namespace orvak
