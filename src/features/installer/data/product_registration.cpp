#include "features/installer/data/product_registration.h"

#include "features/installer/data/host_operations.h"
#include "features/installer/data/install_layout.h"
#include "features/installer/data/program_resolution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Written as the first line of the file. read() does not check for it: the line holds no '=' and
// is skipped like any other such line.
const QString section = u"[OrvakProxy]"_s;

QString flag(bool value) {
    return value ? u"1"_s : u"0"_s;
}

} // namespace

ProductEntry productEntryFor(const QString &installDir, const QString &setupProgram,
                             const QString &version, qint64 installedBytes, const QDate &today) {
    // Always quoted: an unquoted path with a space lets Windows try a program at its first part.
    const QString program = u'"' + setupProgram + u'"';
    return ProductEntry{
        .displayName = productDisplayName,
        .displayVersion = version,
        .publisher = productPublisher,
        .installLocation = installDir,
        .displayIcon = setupProgram + u",0"_s,
        .uninstallString = program + u" --uninstall"_s,
        .quietUninstallString = program + u" --uninstall --silent"_s,
        .installDate = today.toString(u"yyyyMMdd"_s),
        .estimatedSizeKiB = quint32(std::clamp<qint64>((installedBytes + 1023) / 1024, 0, 0xffffffff)),
        .noModify = true,
        .noRepair = true,
    };
}

FileProductRegistration::FileProductRegistration(QString filePath)
    : m_filePath(std::move(filePath)) {}

std::optional<ProductEntry> FileProductRegistration::read() {
    QFile file(m_filePath);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw FileSystemError(u"Cannot read the Apps & features entry"_s, m_filePath,
                              file.errorString());
    ProductEntry entry;
    entry.noModify = false;
    entry.noRepair = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals <= 0)
            continue;
        const QString name = line.left(equals);
        const QString value = line.mid(equals + 1);
        if (name == u"DisplayName")
            entry.displayName = value;
        else if (name == u"DisplayVersion")
            entry.displayVersion = value;
        else if (name == u"Publisher")
            entry.publisher = value;
        else if (name == u"InstallLocation")
            entry.installLocation = value;
        else if (name == u"DisplayIcon")
            entry.displayIcon = value;
        else if (name == u"UninstallString")
            entry.uninstallString = value;
        else if (name == u"QuietUninstallString")
            entry.quietUninstallString = value;
        else if (name == u"InstallDate")
            entry.installDate = value;
        else if (name == u"EstimatedSize")
            entry.estimatedSizeKiB = value.toUInt();
        else if (name == u"NoModify")
            entry.noModify = value == u"1";
        else if (name == u"NoRepair")
            entry.noRepair = value == u"1";
    }
    return entry;
}

void FileProductRegistration::write(const ProductEntry &entry) {
    const QStringList lines{
        section,
        u"DisplayName="_s + entry.displayName,
        u"DisplayVersion="_s + entry.displayVersion,
        u"Publisher="_s + entry.publisher,
        u"InstallLocation="_s + entry.installLocation,
        u"DisplayIcon="_s + entry.displayIcon,
        u"UninstallString="_s + entry.uninstallString,
        u"QuietUninstallString="_s + entry.quietUninstallString,
        u"InstallDate="_s + entry.installDate,
        u"EstimatedSize="_s + QString::number(entry.estimatedSizeKiB),
        u"NoModify="_s + flag(entry.noModify),
        u"NoRepair="_s + flag(entry.noRepair),
    };
    if (!QDir().mkpath(QFileInfo(m_filePath).absolutePath()))
        throw FileSystemError(u"Cannot write the Apps & features entry"_s, m_filePath,
                              u"Cannot create its folder"_s);
    QSaveFile file(m_filePath);
    if (!file.open(QIODevice::WriteOnly) || file.write((lines.join(u'\n') + u'\n').toUtf8()) < 0 ||
        !file.commit())
        throw FileSystemError(u"Cannot write the Apps & features entry"_s, m_filePath,
                              file.errorString());
}

void FileProductRegistration::remove() {
    QFile file(m_filePath);
    // QFile::remove fails for a file that does not exist, so the check comes first to let a
    // missing entry pass.
    if (file.exists() && !file.remove())
        throw FileSystemError(u"Cannot delete the Apps & features entry"_s, m_filePath,
                              file.errorString());
}

QString productEntryFileFor(const QString &keyPath) {
    // Passing false asks for the form with forward slashes whatever the host is: "A\B" becomes
    // "A/B.ini".
    return toHostPath(keyPath, false) + u".ini"_s;
}

std::shared_ptr<ProductRegistration> makeProductRegistration() {
    return std::make_shared<FileProductRegistration>(productEntryFileFor(uninstallKeyPath));
}

} // namespace orvak
