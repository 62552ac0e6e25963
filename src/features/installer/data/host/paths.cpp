#include "features/installer/data/host/paths.h"

#include <algorithm>

namespace orvak {

namespace {

qsizetype lastSeparator(const QString &path) {
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
}

} // namespace

QString joinPath(const QString &folder, const QString &name) {
    if (folder.isEmpty())
        return name;
    if (folder.endsWith(u'\\') || folder.endsWith(u'/'))
        return folder + name;
    const QChar separator = folder.contains(u'\\') ? u'\\' : u'/';
    return folder + separator + name;
}

QString folderOf(const QString &path) {
    const qsizetype separator = lastSeparator(path);
    return separator < 0 ? QString() : path.left(separator);
}

QString fileNameOf(const QString &path) {
    return path.mid(lastSeparator(path) + 1);
}

bool isInsideFolder(const QString &path, const QString &folder) {
    const auto normalised = [](QString text) {
        text.replace(u'/', u'\\');
        while (text.endsWith(u'\\'))
            text.chop(1);
        return text;
    };
    const QString inner = normalised(path);
    const QString outer = normalised(folder);
    if (outer.isEmpty())
        return false;
    return inner.compare(outer, Qt::CaseInsensitive) == 0 ||
           inner.startsWith(outer + u'\\', Qt::CaseInsensitive);
}

QString toHostPath(const QString &path, bool windowsHost) {
    if (windowsHost || !path.contains(u'\\'))
        return path;
    QString hostPath = path;
    hostPath.replace(u'\\', u'/');
    // A rooted path ("\\server\share", "\\folder") stays under the working directory as well.
    qsizetype leading = 0;
    while (leading < hostPath.size() && hostPath[leading] == u'/')
        ++leading;
    return hostPath.sliced(leading);
}

} // namespace orvak
