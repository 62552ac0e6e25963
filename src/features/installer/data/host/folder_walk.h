// The one walk over a folder tree, for copying, measuring and removing it: links are never
// entered, each is an item of its own.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <exception>

namespace orvak {

struct WalkItem {
    QString path;
    PathKind kind = PathKind::missing; // as pathKind gives it: a link is a link
    // Set on a folder whose entries could not be read: nothing below it is in the walk.
    std::exception_ptr listingError = nullptr;
};

enum class WalkOrder {
    foldersFirst,  // a folder before what it holds: for copying
    contentsFirst, // what a folder holds before the folder: for removing
};

// `root` and everything below it, the entries of each folder in sorted order. A root that is no
// folder (a file, a link, nothing at all) is the only item.
QList<WalkItem> walkFolder(HostOperations &host, const QString &root, WalkOrder order);

// Whether `path` is one of `stayed` or holds one of them: a removal in walk order then leaves it.
bool holdsAny(const QString &path, const QStringList &stayed);

// Copies the folder `from` to `to` (created), folders with their content; links and other items
// are skipped. Gives the folders and files it made, `to` first. Throws FileSystemError.
QStringList copyFolderTree(HostOperations &host, const QString &from, const QString &to);

// The bytes of the files inside `folder` and its subfolders. Throws FileSystemError.
qint64 folderBytes(HostOperations &host, const QString &folder);

// What a removal took out, and what it could not.
struct FolderRemoval {
    QStringList removed; // paths, a folder after what it held
    QStringList stayed;  // each as a FileSystemError's description
};

// Removes `folder` with everything in it, a link inside as itself, except the items `keep` names
// and the folders that hold one of them. What cannot be removed stays (a running program's file
// on Windows), and so do the folders around it.
FolderRemoval removeFolderTreeExcept(HostOperations &host, const QString &folder,
                                     const QStringList &keep);

// removeFolderTreeExcept keeping nothing; true when nothing stayed.
bool removeFolderTree(HostOperations &host, const QString &folder);

} // namespace orvak
