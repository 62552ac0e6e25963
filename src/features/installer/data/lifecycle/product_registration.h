// The Apps & features entry that records an installed Orvak Proxy: its values, and where it is
// kept (the registry on Windows, a file elsewhere so that the demo and the tests can look at it).
#pragma once

#include <QDate>
#include <QString>

#include <memory>
#include <optional>

namespace orvak {

// The entry's name under the Uninstall key; deployment tools detect the product by it.
inline const QString productKeyName = QStringLiteral("OrvakProxy");
inline const QString uninstallKeyPath =
    QStringLiteral("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrvakProxy");
inline const QString productDisplayName = QStringLiteral("Orvak Proxy");
inline const QString productPublisher = QStringLiteral("Orvak");
// The folder inside the install folder that holds a copy of Setup, which the entry's uninstall
// commands run when the ZIP it came from is long gone.
inline const QString setupFolderName = QStringLiteral("setup");

struct ProductEntry {
    QString displayName;
    QString displayVersion;
    QString publisher;
    QString installLocation;
    QString displayIcon;
    QString uninstallString;
    QString quietUninstallString;
    QString installDate; // yyyyMMdd
    quint32 estimatedSizeKiB = 0;
    bool noModify = true;
    bool noRepair = true;

    bool operator==(const ProductEntry &) const = default;
};

// The entry for a product installed in `installDir` whose Setup copy is `setupProgram` (a path
// inside the install folder).
ProductEntry productEntryFor(const QString &installDir, const QString &setupProgram,
                             const QString &version, qint64 installedBytes, const QDate &today);

// The kept entry. Every operation throws FileSystemError, with the entry's location as path.
class ProductRegistration {
public:
    virtual ~ProductRegistration() = default;
    // Nothing when there is no entry.
    virtual std::optional<ProductEntry> read() = 0;
    // Creates or replaces the entry as a whole.
    virtual void write(const ProductEntry &entry) = 0;
    // An entry that is not there is fine.
    virtual void remove() = 0;
    // Where the entry is kept, for the log.
    virtual QString location() const = 0;
};

// The entry as a small INI file, written in one step (a new file moved over the old one).
class FileProductRegistration : public ProductRegistration {
public:
    explicit FileProductRegistration(QString filePath);

    std::optional<ProductEntry> read() override;
    void write(const ProductEntry &entry) override;
    void remove() override;
    QString location() const override { return m_filePath; }

private:
    QString m_filePath;
};

// The file that stands for the registry key on a host other than Windows: the key's path as
// folders under the working directory, like the install folder ("HKLM/SOFTWARE/…/OrvakProxy.ini").
QString productEntryFileFor(const QString &keyPath);

// The product's registration: the registry's 64-bit view on Windows, productEntryFileFor elsewhere.
std::shared_ptr<ProductRegistration> makeProductRegistration();

} // namespace orvak
