#include "startup/trusted_environment.h"

using namespace Qt::StringLiterals;

namespace orvak {

bool redirectsQtCode(QStringView name) {
    // Every platform plugin setting: the plugin, its path, its fonts, its theme.
    if (name.startsWith(u"QT_QPA_", Qt::CaseInsensitive))
        return true;
    static const QStringView exact[] = {
        u"QT_PLUGIN_PATH",    u"QT_STYLE_OVERRIDE", u"QT_IM_MODULE",
        u"QT_IM_MODULES",     u"QT_OPENGL",         u"QT_OPENGL_DLL",
        u"QT_ANGLE_PLATFORM", u"QML_IMPORT_PATH",   u"QML2_IMPORT_PATH",
    };
    for (const QStringView candidate : exact) {
        if (name.compare(candidate, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QStringList variablesToDropWhenElevated(const QStringList &names) {
    QStringList dropped;
    for (const QString &name : names) {
        if (redirectsQtCode(name))
            dropped.append(name);
    }
    return dropped;
}

std::chrono::milliseconds shortenedLimit(const char *name, std::chrono::milliseconds limit) {
    bool valid = false;
    const qint64 milliseconds = qEnvironmentVariable(name).toLongLong(&valid);
    if (!valid || milliseconds <= 0 || milliseconds > limit.count())
        return limit;
    return std::chrono::milliseconds(milliseconds);
}

} // namespace orvak
