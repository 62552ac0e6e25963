#include "features/installer/data/lifecycle/setup_copy.h"

#include "features/installer/data/lifecycle/install_layout.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Qt's plugin folders that windeployqt puts beside the program.
const QStringList pluginFolders = {u"platforms"_s,          u"styles"_s,      u"imageformats"_s,
                                   u"iconengines"_s,        u"generic"_s,     u"tls"_s,
                                   u"networkinformation"_s, u"translations"_s};

qsizetype lastSeparator(const QString &path) {
    return std::max(path.lastIndexOf(u'\\'), path.lastIndexOf(u'/'));
}

void copyTree(HostOperations &host, const QString &from, const QString &to) {
    host.createDirectory(to);
    for (const QString &name : host.directoryEntries(from)) {
        const QString source = joinPath(from, name);
        const QString target = joinPath(to, name);
        switch (host.pathKind(source)) {
        case PathKind::file:
            host.copyFile(source, target);
            break;
        case PathKind::directory:
            copyTree(host, source, target);
            break;
        case PathKind::missing:
        case PathKind::link:
        case PathKind::other:
            break;
        }
    }
}

} // namespace

bool isSetupCopyItem(const QString &name, bool isDirectory, const QString &programName) {
    if (isDirectory)
        return pluginFolders.contains(name, Qt::CaseInsensitive);
    return name.compare(programName, Qt::CaseInsensitive) == 0 ||
           name.endsWith(u".dll"_s, Qt::CaseInsensitive) ||
           name.compare(u"qt.conf"_s, Qt::CaseInsensitive) == 0;
}

void copySetupProgram(HostOperations &host, const QString &fromFolder, const QString &toFolder,
                      const QString &programName) {
    host.createDirectory(toFolder);
    for (const QString &name : host.directoryEntries(fromFolder)) {
        const QString source = joinPath(fromFolder, name);
        const PathKind kind = host.pathKind(source);
        if (kind != PathKind::file && kind != PathKind::directory)
            continue;
        if (!isSetupCopyItem(name, kind == PathKind::directory, programName))
            continue;
        if (kind == PathKind::directory)
            copyTree(host, source, joinPath(toFolder, name));
        else
            host.copyFile(source, joinPath(toFolder, name));
    }
}

bool removeFolderTree(HostOperations &host, const QString &folder) {
    bool emptied = true;
    if (host.pathKind(folder) == PathKind::directory) {
        try {
            for (const QString &name : host.directoryEntries(folder))
                emptied = removeFolderTree(host, joinPath(folder, name)) && emptied;
        } catch (const FileSystemError &) {
            return false;
        }
    }
    if (!emptied)
        return false;
    try {
        host.removePath(folder);
    } catch (const FileSystemError &) {
        return false;
    }
    return true;
}

qint64 folderBytes(HostOperations &host, const QString &folder) {
    qint64 total = 0;
    for (const QString &name : host.directoryEntries(folder)) {
        const QString path = joinPath(folder, name);
        const PathKind kind = host.pathKind(path);
        if (kind == PathKind::file)
            total += host.fileLength(path);
        else if (kind == PathKind::directory)
            total += folderBytes(host, path);
    }
    return total;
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

QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder) {
    QStringList arguments = uninstallArguments;
    arguments << uninstallCopyMarker << originalFolder;
    return arguments;
}

} // namespace orvak
