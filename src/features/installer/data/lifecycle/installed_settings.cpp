#include "features/installer/data/lifecycle/installed_settings.h"

#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/product_registration.h"

#include <QStringDecoder>

#ifdef Q_OS_WIN
#include "platform/win32/file_security.h"
#include "platform/win32/system_info.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <fcntl.h>
#include <io.h>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The script writes two short lines; anything far larger is not its file.
constexpr qsizetype maxSettingsBytes = 64 * 1024;

const QString domainName = u"pbx_domain"_s;
const QString keyName = u"auth_key"_s;

#ifdef Q_OS_WIN
InstalledSettingsReading refusedFile(const QString &path, const QString &why) {
    return {.settings = std::nullopt,
            .installed = true,
            .error = u"The settings file %1 is not used: %2."_s.arg(path, why)};
}

// Only the file the install script made counts: a plain file with one name, owned by SYSTEM or
// Administrators, never a link or a file a standard user planted in the folder beforehand.
InstalledSettingsReading readTrustedSettings(const QString &path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const win32::LinkFreeFile opened = win32::openFileWithoutLinks(native, win32::FileAccess::read);
    if (opened.status == win32::LinkFreeFile::Status::failed)
        return refusedFile(path, QString::fromStdWString(win32::systemErrorText(opened.error)));
    if (opened.status != win32::LinkFreeFile::Status::opened)
        return refusedFile(path, u"it is a link, has a second name or is not a file"_s);
    // The open handle lets no one write or replace the file while its owner is checked.
    QFile file;
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened.handle), _O_RDONLY);
    if (descriptor < 0 || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refusedFile(path, u"it cannot be read"_s);
    const QByteArray bytes = file.read(maxSettingsBytes + 1);
    const win32::OwnerReading owner = win32::ownerOf(native);
    if (owner.error != 0 || !win32::ownerIsTrustedByThisRun(owner.sid))
        return refusedFile(path, u"it does not belong to SYSTEM or Administrators"_s);
    return parseInstalledSettings(bytes);
}
#endif

// What shows that Orvak Proxy is installed when its settings file is not there: a file of the
// payload, the copy of Setup or the Apps & features entry (a folder of that name alone is not).
std::optional<QString> signOfAnInstall(HostOperations &host, ProductRegistration *registration) {
    QStringList ours = payloadFiles;
    ours.append(setupFolderName);
    for (const QString &name : ours) {
        const QString path = joinPath(installDir, name);
        if (host.pathKind(path) != PathKind::missing)
            return path;
    }
    try {
        if (registration && registration->read())
            return u"its Apps & features entry "_s + registration->location();
    } catch (const FileSystemError &) {
        // An entry that cannot be read tells nothing either way.
    }
    return std::nullopt;
}

} // namespace

QString installedSettingsPath() {
    return joinPath(installDir, settingsFileName);
}

InstalledSettingsReading parseInstalledSettings(const QByteArray &bytes) {
    InstalledSettingsReading reading{.settings = std::nullopt, .installed = true, .error = {}};
    const QString path = installedSettingsPath();
    if (bytes.size() > maxSettingsBytes) {
        reading.error = u"The settings file %1 is too large to be the proxy's."_s.arg(path);
        return reading;
    }
    QByteArrayView content(bytes);
    if (content.startsWith("\xEF\xBB\xBF"))
        content = content.sliced(3);
    // A file saved again in an ANSI code page would hand the proxy a different key than the one
    // the office was given; the script writes UTF-8, so anything else is refused, not guessed.
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = utf8(content);
    if (utf8.hasError()) {
        reading.error =
            u"The settings file %1 is not valid UTF-8: save it as UTF-8 and run Setup again."_s.arg(
                path);
        return reading;
    }
    std::optional<QString> domain;
    std::optional<QString> key;
    for (QString line : text.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const qsizetype equals = line.indexOf(u'=');
        if (line.startsWith(u'#') || equals < 0)
            continue;
        const QString name = line.first(equals);
        std::optional<QString> *target =
            name == domainName ? &domain : (name == keyName ? &key : nullptr);
        if (!target)
            continue;
        // Two values would leave it to chance which one the proxy used.
        if (target->has_value()) {
            reading.error = u"The settings file %1 sets %2 twice."_s.arg(path, name);
            return reading;
        }
        *target = line.mid(equals + 1);
    }
    for (const auto &[value, name] : {std::pair{&domain, domainName}, std::pair{&key, keyName}}) {
        if (!*value || (*value)->isEmpty()) {
            reading.error = u"The settings file %1 has no %2."_s.arg(path, name);
            return reading;
        }
    }
    reading.settings = InstalledSettings{.pbxDomain = *domain, .authKey = *key};
    return reading;
}

InstalledSettingsReading readInstalledSettings(HostOperations &host,
                                               ProductRegistration *registration) {
    const QString path = installedSettingsPath();
    try {
        if (!host.fileExists(path)) {
            // The proxy there without its settings is not "nothing installed": say what is.
            if (const std::optional<QString> sign = signOfAnInstall(host, registration))
                return {.settings = std::nullopt,
                        .installed = true,
                        .error = u"Orvak Proxy is installed (%1 is there), but its settings file "
                                 u"%2 is missing."_s.arg(*sign, path)};
            return {.settings = std::nullopt,
                    .installed = false,
                    .error = u"No installed Orvak Proxy was found (there is no %1)."_s.arg(path)};
        }
#ifdef Q_OS_WIN
        return readTrustedSettings(path);
#else
        return parseInstalledSettings(host.readFileBytes(path));
#endif
    } catch (const FileSystemError &error) {
        return {.settings = std::nullopt,
                .installed = true,
                .error = u"Could not read the settings of the installed proxy: "_s +
                         error.description()};
    }
}

} // namespace orvak
