// The record of a successful installation: the copy of Setup in the install folder and the Apps &
// features entry that points at it.
#include "features/installer/data/install_service.h"
#include "features/installer/data/lifecycle/setup_copy.h"

#include <QDate>

using namespace Qt::StringLiterals;

namespace orvak {

std::optional<QString> InstallService::recordInstallation() {
    if (!m_registration)
        return std::nullopt;
    try {
        const QString program = m_host->executablePath();
        const QString programName = fileNameOf(program);
        const QString setupFolder = joinPath(m_settings.installDir, setupFolderName);
        // Run from the copy itself (a repair from Apps & features), the copy is already there.
        if (!isInsideFolder(program, setupFolder)) {
            copySetupProgram(*m_host, folderOf(program), setupFolder, programName);
            report(m_report, u"Copied Setup to "_s + setupFolder);
        }
        const ProductEntry entry = productEntryFor(
            m_settings.installDir, joinPath(setupFolder, programName), m_settings.version,
            folderBytes(*m_host, m_settings.installDir), QDate::currentDate());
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

} // namespace orvak
