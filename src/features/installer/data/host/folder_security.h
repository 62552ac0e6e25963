// Who may change the install folder and what is in it: on Windows owners and access lists (the
// Win32 layer's decisions), elsewhere owners and permission bits, so the demo and the tests show
// the same rules on real files.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QList>
#include <QString>

namespace orvak {

// Throws foreignFolderError when the folder at `hostPath` exists and was made by an account that
// is neither SYSTEM, Administrators nor TrustedInstaller (elsewhere: neither root nor the user
// running Setup). `path` is the folder as the caller named it.
void refuseForeignFolder(const QString &hostPath, const QString &path);

// HostOperations::secureFolderContents for the folder at `hostPath`; the removed items are named
// under `path`.
QList<RemovedItem> secureFolderContents(const QString &hostPath, const QString &path);

} // namespace orvak
