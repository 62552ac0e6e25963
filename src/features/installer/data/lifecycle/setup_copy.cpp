#include "features/installer/data/lifecycle/setup_copy.h"

#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Qt's plugin folders that windeployqt puts beside the program.
const QStringList pluginFolders = {u"platforms"_s,          u"styles"_s,      u"imageformats"_s,
                                   u"iconengines"_s,        u"generic"_s,     u"tls"_s,
                                   u"networkinformation"_s, u"translations"_s};

// The relative paths the file list names, each checked to stay inside the program's folder.
QStringList listedFiles(const QByteArray &bytes, const QString &listPath) {
    QStringList files;
    for (const QByteArray &line : bytes.split('\n')) {
        const QString path = QString::fromUtf8(line).trimmed();
        if (path.isEmpty())
            continue;
        const QStringList parts = QString(path).replace(u'\\', u'/').split(u'/');
        const bool outside = path.startsWith(u'/') || path.startsWith(u'\\') ||
                             path.contains(u':') || parts.contains(u".."_s) ||
                             parts.contains(QString());
        if (outside)
            throw FileSystemError(u"Cannot copy Setup"_s, listPath,
                                  u"The file list names a path outside the program's folder: "_s +
                                      path);
        files.append(parts.join(u'/'));
    }
    return files;
}

QStringList copyListedFiles(HostOperations &host, const QString &fromFolder,
                            const QString &toFolder, const QString &listPath) {
    QStringList files = listedFiles(host.readFileBytes(listPath), listPath);
    if (!files.contains(setupFileListName, Qt::CaseInsensitive))
        files.append(setupFileListName);
    QStringList made;
    for (const QString &file : files) {
        QString source = fromFolder;
        QString target = toFolder;
        const QStringList parts = file.split(u'/');
        for (qsizetype i = 0; i < parts.size(); ++i) {
            source = joinPath(source, parts[i]);
            target = joinPath(target, parts[i]);
            if (i + 1 < parts.size() && host.pathKind(target) != PathKind::directory)
                host.createDirectory(target);
        }
        // A link in place of a listed file is not the program's own file.
        if (host.pathKind(source) != PathKind::file)
            throw FileSystemError(u"Cannot copy Setup"_s, source, u"Not a regular file"_s);
        host.copyFile(source, target);
        made.append(target);
    }
    return made;
}

} // namespace

bool isSetupCopyItem(const QString &name, bool isDirectory, const QString &programName) {
    if (isDirectory)
        return pluginFolders.contains(name, Qt::CaseInsensitive);
    return name.compare(programName, Qt::CaseInsensitive) == 0 ||
           name.endsWith(u".dll"_s, Qt::CaseInsensitive) ||
           name.compare(u"qt.conf"_s, Qt::CaseInsensitive) == 0;
}

QStringList copySetupProgram(HostOperations &host, const QString &fromFolder,
                             const QString &toFolder, const QString &programName) {
    host.createDirectory(toFolder);
    const QString listPath = joinPath(fromFolder, setupFileListName);
    if (host.pathKind(listPath) == PathKind::file)
        return copyListedFiles(host, fromFolder, toFolder, listPath);
    QStringList made;
    for (const QString &name : host.directoryEntries(fromFolder)) {
        const QString source = joinPath(fromFolder, name);
        const PathKind kind = host.pathKind(source);
        if (kind != PathKind::file && kind != PathKind::directory)
            continue;
        if (!isSetupCopyItem(name, kind == PathKind::directory, programName))
            continue;
        if (kind == PathKind::directory) {
            made.append(copyFolderTree(host, source, joinPath(toFolder, name)));
        } else {
            host.copyFile(source, joinPath(toFolder, name));
            made.append(joinPath(toFolder, name));
        }
    }
    return made;
}

} // namespace orvak
