/*
 * Decides whether a wizard window could be seen: Windows asks about the window station, other
 * systems look only at environment variables, without trying to connect to a display.
 */
#include "startup/desktop_presence.h"

#include <QStringList>

#ifdef Q_OS_WIN
#include "platform/win32/interactive_desktop.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

bool hasDisplayFor(const QProcessEnvironment &environment) {
    if (!environment.value(u"DISPLAY"_s).isEmpty() ||
        !environment.value(u"WAYLAND_DISPLAY"_s).isEmpty())
        return true;
    // "wayland;xcb" is a list of platforms to try; "offscreen:fontengine=freetype" has options.
    const QStringList platforms =
        environment.value(u"QT_QPA_PLATFORM"_s).split(u';', Qt::SkipEmptyParts);
    for (const QString &platform : platforms) {
        const QString name = platform.section(u':', 0, 0).trimmed();
        // One entry that needs no display is enough: "offscreen:fontengine=freetype" is cut to
        // "offscreen" and gives true, while "wayland;xcb" matches nothing here and gives false.
        if (!name.isEmpty() && name != u"xcb"_s && !name.startsWith(u"wayland"_s))
            return true;
    }
    return false;
}

bool hasInteractiveDesktop() {
#ifdef Q_OS_WIN
    return win32::hasVisibleWindowStation();
#else
    return hasDisplayFor(QProcessEnvironment::systemEnvironment());
#endif
}

} // namespace orvak
