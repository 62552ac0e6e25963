// The copy of Setup that an installation leaves in the install folder for its uninstall, and the
// temporary copy that the uninstall runs from, since a running program cannot delete its own
// folder on Windows.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QString>
#include <QStringList>

namespace orvak {

// Whether an item of the program's folder belongs to the copy: the program itself, the libraries
// beside it, Qt's configuration and its plugin folders; not the payload, nor anything else that
// shares the folder (a ZIP unpacked into Downloads).
bool isSetupCopyItem(const QString &name, bool isDirectory, const QString &programName);

// Copies the items of `fromFolder` that isSetupCopyItem picks into `toFolder` (created), folders
// with their content; links are skipped. Throws FileSystemError.
void copySetupProgram(HostOperations &host, const QString &fromFolder, const QString &toFolder,
                      const QString &programName);

// Removes `folder` with everything in it, a link inside as itself; what cannot be removed stays
// (a running program's file on Windows). True when nothing stayed.
bool removeFolderTree(HostOperations &host, const QString &folder);

// The bytes of the files inside `folder` and its subfolders; links are not followed.
qint64 folderBytes(HostOperations &host, const QString &folder);

// The folder and file name of a program path ("C:\a\b.exe" → "C:\a", "b.exe").
QString folderOf(const QString &path);
QString fileNameOf(const QString &path);

// True when `path` is `folder` or lies inside it; Windows paths compare without regard to case.
bool isInsideFolder(const QString &path, const QString &folder);

// The argument the temporary copy of an uninstall is started with, followed by the folder it was
// copied from: it then never copies itself again.
inline const QString uninstallCopyMarker = QStringLiteral("--uninstall-copy-of");

// The arguments for the temporary copy: the original uninstall's arguments, then the marker with
// the folder of the original program.
QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder);

} // namespace orvak
