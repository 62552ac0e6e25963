#include "features/installer/data/lifecycle/installation_record.h"

#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/setup_copy.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace orvak {

InstallationRecord::InstallationRecord(std::shared_ptr<HostOperations> host,
                                       std::shared_ptr<ProductRegistration> registration,
                                       QString installDir, QString version, EntryOwner owner)
    : m_host(std::move(host)), m_registration(std::move(registration)),
      m_installDir(std::move(installDir)), m_version(std::move(version)), m_owner(owner) {}

std::optional<QString> InstallationRecord::record() {
    if (!m_registration)
        return std::nullopt;
    if (m_owner == EntryOwner::msi)
        return leaveToMsi();
    try {
        const QString program = m_host->executablePath();
        const QString programName = fileNameOf(program);
        const QString setupFolder = joinPath(m_installDir, setupFolderName);
        // Run from the copy itself (a repair from Apps & features), the copy is already there.
        if (!isInsideFolder(program, setupFolder)) {
            const QStringList copy =
                copySetupProgram(*m_host, folderOf(program), setupFolder, programName);
            report(m_report, u"Copied Setup to "_s + setupFolder);
            // Only this copy stays: an earlier one of another name would count twice in the size.
            const FolderRemoval cleanup =
                removeFolderTreeExcept(*m_host, setupFolder, copy + QStringList{setupFolder});
            if (!cleanup.removed.isEmpty())
                report(m_report, u"Removed what an earlier copy of Setup left: "_s +
                                     cleanup.removed.join(u", "_s));
            for (const QString &stayed : cleanup.stayed)
                report(m_report, u"Left in place: "_s + stayed);
        }
        const ProductEntry entry =
            productEntryFor(m_installDir, joinPath(setupFolder, programName), m_version,
                            folderBytes(*m_host, m_installDir), QDate::currentDate());
        m_registration->write(entry);
        report(m_report, u"Wrote the Apps & features entry %1 (version %2, %3 KiB)"_s.arg(
                             m_registration->location(), entry.displayVersion,
                             QString::number(entry.estimatedSizeKiB)));
    } catch (const FileSystemError &error) {
        const QString message =
            u"Orvak Proxy is installed and running, but Setup could not record it in Apps & "
            u"features: "_s +
            error.description();
        report(m_report, message);
        return message;
    }
    return std::nullopt;
}

std::optional<QString> InstallationRecord::leaveToMsi() {
    report(m_report, u"The MSI keeps the Apps & features entry: Setup writes none and keeps no "
                     u"copy of itself"_s);
    try {
        if (m_registration->read()) {
            m_registration->remove();
            report(m_report, u"Removed Setup's own Apps & features entry %1, left by an install "
                             u"without the MSI"_s.arg(m_registration->location()));
        }
        const QString setupFolder = joinPath(m_installDir, setupFolderName);
        if (m_host->pathKind(setupFolder) != PathKind::missing &&
            !isInsideFolder(m_host->executablePath(), setupFolder)) {
            if (removeFolderTree(*m_host, setupFolder))
                report(m_report, u"Removed the copy of Setup in "_s + setupFolder);
            else
                report(m_report, u"Could not remove all of the copy of Setup in "_s + setupFolder);
        }
    } catch (const FileSystemError &error) {
        const QString message =
            u"Orvak Proxy is installed and running, but Setup could not remove its own Apps & "
            u"features entry: "_s +
            error.description();
        report(m_report, message);
        return message;
    }
    return std::nullopt;
}

} // namespace orvak
