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

// The list of the program's own files that a Windows release carries beside the program: one
// path a line, relative to the program's folder, "/" between folders. Made by the build.
inline const QString setupFileListName = QStringLiteral("setup-files.txt");

// Copies the program's files from `fromFolder` into `toFolder` (created): those the file list
// beside the program names when there is one, else the items isSetupCopyItem picks, folders with
// their content; links are skipped. Gives the files and folders it made in `toFolder`. Throws
// FileSystemError (also for a listed path that leaves the folder, or a listed file that is
// missing).
QStringList copySetupProgram(HostOperations &host, const QString &fromFolder,
                             const QString &toFolder, const QString &programName);

} // namespace orvak
