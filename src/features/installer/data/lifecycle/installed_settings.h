// The settings of an installed proxy, as the install script wrote them to its settings file: what
// an upgrade without a domain and key file installs again.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvak {

// The settings file's name in the install folder.
inline const QString settingsFileName = QStringLiteral("orvak-proxy.conf");

// C:\OrvakProxy\orvak-proxy.conf: UTF-8, "name=value" lines, "#" comments; readable by SYSTEM and
// Administrators only.
QString installedSettingsPath();

struct InstalledSettings {
    QString pbxDomain;
    QString authKey;
};

struct InstalledSettingsReading {
    std::optional<InstalledSettings> settings;
    bool installed = false; // the settings file is there
    QString error;          // why there are no settings; never holds the key
};

// The domain and key from the file's content. The value is everything after the first "=" up to
// the line end, as the proxy reads it; a line end of Windows' is not part of it.
InstalledSettingsReading parseInstalledSettings(const QByteArray &bytes);

class ProductRegistration;

// Reads the settings file of the installed proxy through `host`. Without the file the proxy counts
// as installed when a payload file or the copy of Setup is in the install folder, or `registration`
// (when given) holds its Apps & features entry: the error then names the file that is missing.
InstalledSettingsReading readInstalledSettings(HostOperations &host,
                                               ProductRegistration *registration = nullptr);

} // namespace orvak
