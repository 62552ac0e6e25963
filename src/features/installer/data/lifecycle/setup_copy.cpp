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
            copyFolderTree(host, source, joinPath(toFolder, name));
        else
            host.copyFile(source, joinPath(toFolder, name));
    }
}

QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder) {
    QStringList arguments = uninstallArguments;
    arguments << uninstallCopyMarker << originalFolder;
    return arguments;
}

} // namespace orvak
