#include "features/installer/data/lifecycle/product_registration.h"

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/program_resolution.h"
#include "features/installer/data/lifecycle/install_layout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#include "platform/win32/uninstall_entry.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString section = u"[OrvakProxy]"_s;

QString flag(bool value) {
    return value ? u"1"_s : u"0"_s;
}

// The entry's text values by their registry names, in the order the file lists them.
struct TextValue {
    QStringView name;
    QString ProductEntry::*member;
};
constexpr TextValue textValues[] = {
    {u"DisplayName", &ProductEntry::displayName},
    {u"DisplayVersion", &ProductEntry::displayVersion},
    {u"Publisher", &ProductEntry::publisher},
    {u"InstallLocation", &ProductEntry::installLocation},
    {u"DisplayIcon", &ProductEntry::displayIcon},
    {u"UninstallString", &ProductEntry::uninstallString},
    {u"QuietUninstallString", &ProductEntry::quietUninstallString},
    {u"InstallDate", &ProductEntry::installDate},
};

#ifdef Q_OS_WIN
// The entry in the registry's 64-bit view, through the Win32 layer.
class RegistryProductRegistration final : public ProductRegistration {
public:
    std::optional<ProductEntry> read() override {
        const win32::UninstallEntryReading reading = win32::readUninstallEntry(keyPath());
        if (reading.error != 0)
            throw failure(u"Cannot read the Apps & features entry"_s, reading.error);
        if (!reading.entry)
            return std::nullopt;
        const win32::UninstallEntry &entry = *reading.entry;
        return ProductEntry{
            .displayName = QString::fromStdWString(entry.displayName),
            .displayVersion = QString::fromStdWString(entry.displayVersion),
            .publisher = QString::fromStdWString(entry.publisher),
            .installLocation = QString::fromStdWString(entry.installLocation),
            .displayIcon = QString::fromStdWString(entry.displayIcon),
            .uninstallString = QString::fromStdWString(entry.uninstallString),
            .quietUninstallString = QString::fromStdWString(entry.quietUninstallString),
            .installDate = QString::fromStdWString(entry.installDate),
            .estimatedSizeKiB = quint32(entry.estimatedSizeKiB),
            .noModify = entry.noModify,
            .noRepair = entry.noRepair,
        };
    }

    void write(const ProductEntry &entry) override {
        const win32::UninstallEntry values{
            .displayName = entry.displayName.toStdWString(),
            .displayVersion = entry.displayVersion.toStdWString(),
            .publisher = entry.publisher.toStdWString(),
            .installLocation = entry.installLocation.toStdWString(),
            .displayIcon = entry.displayIcon.toStdWString(),
            .uninstallString = entry.uninstallString.toStdWString(),
            .quietUninstallString = entry.quietUninstallString.toStdWString(),
            .installDate = entry.installDate.toStdWString(),
            .estimatedSizeKiB = entry.estimatedSizeKiB,
            .noModify = entry.noModify,
            .noRepair = entry.noRepair,
        };
        if (const unsigned long error = win32::writeUninstallEntry(keyPath(), values))
            throw failure(u"Cannot write the Apps & features entry"_s, error);
    }

    void remove() override {
        if (const unsigned long error = win32::deleteUninstallEntry(keyPath()))
            throw failure(u"Cannot delete the Apps & features entry"_s, error);
    }

    QString location() const override { return uninstallKeyPath; }

private:
    static std::wstring keyPath() { return win32::uninstallKeyPath(productKeyName.toStdWString()); }

    static FileSystemError failure(const QString &message, unsigned long error) {
        return FileSystemError(message, uninstallKeyPath,
                               QString::fromStdWString(win32::systemErrorText(error)));
    }
};
#endif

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
        .estimatedSizeKiB =
            quint32(std::clamp<qint64>((installedBytes + 1023) / 1024, 0, 0xffffffff)),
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
        const QStringView name = QStringView(line).left(equals);
        const QString value = line.mid(equals + 1);
        const auto text =
            std::find_if(std::begin(textValues), std::end(textValues),
                         [name](const TextValue &known) { return known.name == name; });
        if (text != std::end(textValues))
            entry.*(text->member) = value;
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
    QStringList lines{section};
    for (const TextValue &text : textValues)
        lines.append(text.name.toString() + u'=' + entry.*(text.member));
    lines << u"EstimatedSize="_s + QString::number(entry.estimatedSizeKiB)
          << u"NoModify="_s + flag(entry.noModify) << u"NoRepair="_s + flag(entry.noRepair);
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
    if (file.exists() && !file.remove())
        throw FileSystemError(u"Cannot delete the Apps & features entry"_s, m_filePath,
                              file.errorString());
}

QString productEntryFileFor(const QString &keyPath) {
    return toHostPath(keyPath, false) + u".ini"_s;
}

std::shared_ptr<ProductRegistration> makeProductRegistration() {
#ifdef Q_OS_WIN
    return std::make_shared<RegistryProductRegistration>();
#else
    return std::make_shared<FileProductRegistration>(productEntryFileFor(uninstallKeyPath));
#endif
}

} // namespace orvak
