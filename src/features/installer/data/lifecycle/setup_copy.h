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

// The argument the temporary copy of an uninstall is started with, followed by the folder it was
// copied from: it then never copies itself again.
inline const QString uninstallCopyMarker = QStringLiteral("--uninstall-copy-of");

// The arguments for the temporary copy: the original uninstall's arguments, then the marker with
// the folder of the original program.
QStringList temporaryCopyArguments(const QStringList &uninstallArguments,
                                   const QString &originalFolder);

} // namespace orvak
