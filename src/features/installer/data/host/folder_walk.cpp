#include "features/installer/data/host/folder_walk.h"

#include "features/installer/data/host/paths.h"

#include <QStringList>

namespace orvak {

namespace {

void walkInto(HostOperations &host, const QString &path, PathKind kind, WalkOrder order,
              QList<WalkItem> &items) {
    if (kind != PathKind::directory) {
        items.append(WalkItem{.path = path, .kind = kind});
        return;
    }
    QStringList names;
    try {
        names = host.directoryEntries(path);
    } catch (const FileSystemError &) {
        items.append(
            WalkItem{.path = path, .kind = kind, .listingError = std::current_exception()});
        return;
    }
    if (order == WalkOrder::foldersFirst)
        items.append(WalkItem{.path = path, .kind = kind});
    for (const QString &name : names) {
        const QString inner = joinPath(path, name);
        walkInto(host, inner, host.pathKind(inner), order, items);
    }
    if (order == WalkOrder::contentsFirst)
        items.append(WalkItem{.path = path, .kind = kind});
}

// The part of `path` below `root`, which the walk made by joining names onto it.
QString relativeTo(const QString &root, const QString &path) {
    QString rest = path.mid(root.size());
    if (rest.startsWith(u'\\') || rest.startsWith(u'/'))
        rest.remove(0, 1);
    return rest;
}

} // namespace

QList<WalkItem> walkFolder(HostOperations &host, const QString &root, WalkOrder order) {
    QList<WalkItem> items;
    walkInto(host, root, host.pathKind(root), order, items);
    return items;
}

bool holdsAny(const QString &path, const QStringList &stayed) {
    for (const QString &left : stayed) {
        if (isInsideFolder(left, path))
            return true;
    }
    return false;
}

QStringList copyFolderTree(HostOperations &host, const QString &from, const QString &to) {
    QStringList made;
    for (const WalkItem &item : walkFolder(host, from, WalkOrder::foldersFirst)) {
        if (item.listingError)
            std::rethrow_exception(item.listingError);
        const QString target = item.path == from ? to : joinPath(to, relativeTo(from, item.path));
        if (item.kind == PathKind::directory)
            host.createDirectory(target);
        else if (item.kind == PathKind::file)
            host.copyFile(item.path, target);
        else
            continue;
        made.append(target);
    }
    return made;
}

qint64 folderBytes(HostOperations &host, const QString &folder) {
    qint64 total = 0;
    for (const WalkItem &item : walkFolder(host, folder, WalkOrder::foldersFirst)) {
        if (item.listingError)
            std::rethrow_exception(item.listingError);
        if (item.kind == PathKind::file && item.path != folder)
            total += host.fileLength(item.path);
    }
    return total;
}

FolderRemoval removeFolderTreeExcept(HostOperations &host, const QString &folder,
                                     const QStringList &keep) {
    FolderRemoval removal;
    QStringList left;
    for (const WalkItem &item : walkFolder(host, folder, WalkOrder::contentsFirst)) {
        if (holdsAny(item.path, keep) || holdsAny(item.path, left))
            continue;
        try {
            if (item.listingError)
                std::rethrow_exception(item.listingError);
            host.removePath(item.path);
            removal.removed.append(item.path);
        } catch (const FileSystemError &error) {
            left.append(item.path);
            removal.stayed.append(error.description());
        }
    }
    return removal;
}

bool removeFolderTree(HostOperations &host, const QString &folder) {
    return removeFolderTreeExcept(host, folder, {}).stayed.isEmpty();
}

} // namespace orvak
