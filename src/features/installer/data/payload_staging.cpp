// Payload staging: stops a running service, then places the four payload files into the install
// folder, from the payload folder beside the wizard or else from the packaged assets.
#include "features/installer/data/install_service.h"

namespace orvak {

namespace {

constexpr int replaceAttempts = 5;

// Appended to a destination's name for the new bytes while they are written and checked.
const QString stagedSuffix = QStringLiteral(".new");

QString cannotReplaceMessage(const QString &name) {
    return QStringLiteral("Cannot replace ") + name +
           QStringLiteral(" \u2014 it is locked by a running process. Run Setup as administrator, "
                          "or stop the OrvakProxy service (or reboot) and try again");
}

// How a stop command ended, for the setup log.
QString stopOutcome(const QString &program, const std::optional<int> &exitCode,
                    std::chrono::milliseconds limit) {
    if (exitCode)
        return program + QStringLiteral(" ended with exit code ") + QString::number(*exitCode);
    return program + QStringLiteral(" still runs after %1 ms; left to run on")
                         .arg(QString::number(limit.count()));
}

} // namespace

QCoro::Task<> InstallService::stagePayload() {
    // A folder that cannot be created, or a link in its place, ends staging before any command
    // runs or file is touched.
    m_host->createProtectedDirectory(m_settings.installDir);
    report(m_report, QStringLiteral("Install folder ready: ") + m_settings.installDir);
    co_await stopExistingService();

    const QString sourceDir = payloadSourceDirFor(m_host->executablePath());
    for (const QString &name : payloadFiles) {
        const QString destination = joinPath(m_settings.installDir, name);
        const QString source = joinPath(sourceDir, name);
        // The file beside the wizard wins over the packaged asset of the same name.
        const bool besideWizard = m_host->fileExists(source);
        // The new bytes go beside the destination and replace it only once complete and checked:
        // a failed copy (a full disk) leaves the old file in place.
        const QString staged = destination + stagedSuffix;
        discard(staged);
        qint64 length = 0;
        try {
            if (besideWizard)
                m_host->copyFile(source, staged);
            else
                m_host->writeFileBytes(staged,
                                       m_host->loadAsset(QStringLiteral("assets/payload/") + name));

            length = m_host->fileLength(staged);
            if (length == 0)
                throw FileSystemError(QStringLiteral("Staged file is empty"), destination);
            if (besideWizard && m_host->fileLength(source) != length)
                throw FileSystemError(QStringLiteral("Staged file size mismatch"), destination);
        } catch (const FileSystemError &error) {
            discard(staged);
            // The user knows the file by its own name, not by the name of the copy beside it.
            if (error.path() == staged)
                throw FileSystemError(error.message(), destination, error.osError());
            throw;
        }

        const bool replaced = co_await tryReplace(staged, destination);
        if (!replaced) {
            discard(staged);
            // A file the running proxy still holds is fine when it already has the new bytes;
            // only the file beside the wizard counts, never the packaged asset.
            if (besideWizard && sameContent(source, destination)) {
                report(m_report, QStringLiteral("Kept ") + destination +
                                     QStringLiteral(": locked, and already the same bytes"));
                continue;
            }
            throw FileSystemError(cannotReplaceMessage(name), destination);
        }
        report(
            m_report,
            QStringLiteral("Staged %1 (%2 bytes) from %3")
                .arg(destination, QString::number(length),
                     besideWizard ? source : QStringLiteral("the packaged assets")));
    }
}

QCoro::Task<> InstallService::stopExistingService() {
    // Exit codes and output do not matter, and a command over its limit is left running.
    const QStringList stopService = {
        QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
        QStringLiteral("Stop-Service -Name 'OrvakProxy' -Force -ErrorAction SilentlyContinue")};
    const QStringList stopProxy = {QStringLiteral("/F"), QStringLiteral("/IM"),
                                   QStringLiteral("sipproxy.exe")};
    report(m_report, QStringLiteral("Stopping the service: ") +
                         describeCommand(QStringLiteral("powershell.exe"), stopService));
    try {
        const std::optional<int> exitCode = co_await m_host->runProcess(
            QStringLiteral("powershell.exe"), stopService, m_settings.stopServiceLimit);
        report(m_report,
               stopOutcome(QStringLiteral("Stop-Service"), exitCode, m_settings.stopServiceLimit));
    } catch (const ProcessStartError &error) {
        report(m_report, QStringLiteral("It could not be started: ") + error.description());
    }
    report(m_report, QStringLiteral("Stopping the proxy: ") +
                         describeCommand(QStringLiteral("taskkill"), stopProxy));
    try {
        const std::optional<int> exitCode = co_await m_host->runProcess(
            QStringLiteral("taskkill"), stopProxy, m_settings.stopProcessLimit);
        report(m_report,
               stopOutcome(QStringLiteral("taskkill"), exitCode, m_settings.stopProcessLimit));
    } catch (const ProcessStartError &error) {
        report(m_report, QStringLiteral("It could not be started: ") + error.description());
    }
}

QCoro::Task<bool> InstallService::tryReplace(QString from, QString to) {
    for (int attempt = 0; attempt < replaceAttempts; ++attempt) {
        try {
            m_host->replaceFile(from, to);
            co_return true;
        } catch (const FileSystemError &) {
        }
        // Every failed attempt is followed by a pause, the last one too.
        co_await m_host->pause(m_settings.deleteRetryPause);
    }
    co_return false;
}

bool InstallService::sameContent(const QString &a, const QString &b) {
    if (m_host->fileLength(a) != m_host->fileLength(b))
        return false;
    return m_host->readFileBytes(a) == m_host->readFileBytes(b);
}

void InstallService::discard(const QString &file) {
    if (!m_host->fileExists(file))
        return;
    try {
        m_host->deleteFile(file);
    } catch (const FileSystemError &) {
        // A left-over is replaced by the next staging.
    }
}

} // namespace orvak
