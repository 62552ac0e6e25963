// The decoder for child output, as text_decoder.h declares it: the Windows console's code page, a
// code page only ICU knows, or one of Qt's own encodings. Apart from the interface, so that the
// decoders it picks from depend on the interface alone.
#include "features/installer/data/host/text_decoder.h"

#include "features/installer/data/host/icu_text_decoder.h"
#include "features/installer/data/host/qt_text_decoder.h"

#ifdef Q_OS_WIN
#include "platform/win32/code_page_decoder.h"
#include "platform/win32/console_control.h"

#include <string_view>
#endif

namespace orvak {

#ifdef Q_OS_WIN
namespace {

// Windows PowerShell writes redirected output in its console's code page: the output code page of
// Setup's console when it shares it (65001 after "chcp 65001"), else the OEM one of a console of
// its own (850 on a German PC), never the ANSI one. The Win32 layer holds back a DBCS lead byte
// until its trail comes.
class ConsoleTextDecoder final : public TextDecoder {
public:
    explicit ConsoleTextDecoder(unsigned codePage)
        : m_decoder(codePage != 0 ? win32::CodePageDecoder(codePage) : win32::CodePageDecoder()) {}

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
        return std::make_unique<ConsoleTextDecoder>(win32::consoleOutputCodePage());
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
