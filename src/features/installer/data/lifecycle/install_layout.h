// Where the product goes: the install folder, the payload files and where their sources lie.
#pragma once

#include <QString>
#include <QStringList>

namespace orvak {

inline const QString installDir = QStringLiteral("C:\\OrvakProxy");
// In staging order; the third is the install script.
inline const QStringList payloadFiles = {QStringLiteral("sipproxy.exe"), QStringLiteral("nssm.exe"),
                                         QStringLiteral("install-offline.ps1"),
                                         QStringLiteral("run-elevated.ps1")};
inline const QString installScriptName = payloadFiles.at(2);
// Appended to a payload file's name for its new bytes while staging writes and checks them; the
// host's unfinished copy of those has a further ".<random>".
inline const QString stagedSuffix = QStringLiteral(".new");
// The folder under "data" beside the executable that holds the application's packaged assets.
inline const QString assetRootFolder = QStringLiteral("orvak_setup");

// <folder of the executable>\data\<assetRootFolder>\assets\payload
QString payloadSourceDirFor(const QString &executablePath);

} // namespace orvak
