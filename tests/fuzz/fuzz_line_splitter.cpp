// Fuzz target: whatever the output and however it is cut into reads, the line splitter gives the
// lines of the whole output decoded at once, and none longer than its cap. Built once per code
// page (ORVAK_FUZZ_CODE_PAGE); libFuzzer drives it, or the replay program runs its corpus.
//
// Input: byte 0 picks the cap, byte 1 seeds the read sizes, the rest is the output.
#include "features/installer/data/host/line_splitter.h"
#include "support/whole_output.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace orvak;

namespace {

[[noreturn]] void fail(const char *what, const QStringList &expected, const QStringList &actual) {
    std::fprintf(stderr, "%s\nexpected %lld lines, got %lld\n", what,
                 static_cast<long long>(expected.size()), static_cast<long long>(actual.size()));
    const auto shown = [](const QStringList &lines, qsizetype i) {
        return i < lines.size() ? lines[i].toUtf8().toPercentEncoding() : QByteArray("-");
    };
    for (qsizetype i = 0; i < expected.size() || i < actual.size(); ++i) {
        std::fprintf(stderr, "  %lld: %s | %s\n", static_cast<long long>(i),
                     shown(expected, i).constData(), shown(actual, i).constData());
    }
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const QByteArray codePage(ORVAK_FUZZ_CODE_PAGE);
    // Small caps cut lines often; the largest stands for no cap at all.
    const qsizetype cap = data[0] == 0xFF ? LineSplitter::defaultLineCap : 2 + data[0] % 40;
    std::uint32_t seed = data[1] * 2654435761u + 1;
    const QByteArray output(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

    const QStringList expected = orvak::testing::wholeOutputLines(codePage, output, cap);

    LineSplitter splitter(codePage, cap);
    QStringList lines;
    for (qsizetype at = 0; at < output.size();) {
        seed = seed * 1103515245u + 12345u;
        const qsizetype length = std::min<qsizetype>((seed >> 16) % 9, output.size() - at);
        lines += splitter.feed(QByteArrayView(output).sliced(at, length));
        at += length;
    }
    lines += splitter.finish();

    for (const QString &line : std::as_const(lines)) {
        if (line.size() > cap)
            fail("a line is longer than the cap", expected, lines);
    }
    if (lines != expected)
        fail("the lines differ from those of the whole output", expected, lines);
    return 0;
}
