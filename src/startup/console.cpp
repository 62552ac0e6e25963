#include "startup/console.h"

#include <QByteArray>

#ifdef Q_OS_WIN
#include "platform/win32/console.h"
#endif

namespace orvak {

void useParentConsole() {
#ifdef Q_OS_WIN
    win32::attachToParentConsole();
#endif
}

void writeTo(FILE *stream, const QString &text) {
#ifdef Q_OS_WIN
    if (win32::writeConsoleText(stream == stderr, text.toStdWString()))
        return;
#endif
    // A stream that fails (closed, or its reader gone) counts as no console from then on.
    static bool failed[2] = {false, false};
    bool &streamFailed = failed[stream == stderr ? 1 : 0];
    if (streamFailed)
        return;
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()) ||
        std::fflush(stream) != 0)
        streamFailed = true;
}

void sayLine(const QString &line) {
    writeTo(stderr, line + u'\n');
}

} // namespace orvak
