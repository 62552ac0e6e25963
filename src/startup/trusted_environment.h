// What an elevated run takes from its environment: nothing that makes Qt load code or pick its
// platform from elsewhere, since an unelevated process of the same user may have set it.
#pragma once

#include <QStringList>
#include <QStringView>

#include <chrono>

namespace orvak {

// True for a variable that points Qt at plugins, a platform, a style, an input method, an OpenGL
// library or QML imports (QT_PLUGIN_PATH, QT_QPA_*, QT_STYLE_OVERRIDE, …). Compared without regard
// to case, as Windows looks variables up.
bool redirectsQtCode(QStringView name);

// The names in `names` that an elevated run removes before Qt starts.
QStringList variablesToDropWhenElevated(const QStringList &names);

// A time limit that the variable `name` may shorten (tests do), never lengthen: its value in
// milliseconds when that is a positive number below `limit`, else `limit`.
std::chrono::milliseconds shortenedLimit(const char *name, std::chrono::milliseconds limit);

} // namespace orvak
