#include "features/installer/data/lifecycle/payload_staging.h"

#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/installed_settings.h"
#include "features/installer/data/lifecycle/service_stop.h"

#ifdef Q_OS_WIN
#include "platform/win32/file_security.h"

#include <QDir>
#include <QScopeGuard>
#endif

namespace orvak {

namespace {

constexpr int replaceAttempts = 5;

// The programs the running service may still hold open when staging replaces them. Any other
// file that cannot be replaced is held by someone who could rewrite it after any check.
bool mayBeHeldByService(const QString &name) {
    return name == payloadFiles.at(0) || name == payloadFiles.at(1);
}

QString removedItemMessage(const RemovedItem &item) {
    QString why;
    switch (item.reason) {
    case RemovedItem::Reason::link:
        why = QStringLiteral("a link or junction (what it leads to is left alone)");
        break;
    case RemovedItem::Reason::foreignOwner:
        why = QStringLiteral("owned by ") +
              (item.owner.isEmpty() ? QStringLiteral("another account") : item.owner);
        break;
    case RemovedItem::Reason::hardLinked:
        why = QStringLiteral("a file with another name elsewhere (that name is left alone)");
        break;
    }
    return QStringLiteral("Removed ") + item.path + QStringLiteral(": ") + why;
}

// An interrupt puts back what staging has kept while staging waits: it must not go on after.
void stopOncePutBack(const UpgradeRollback &rollback, const QString &installDir) {
    if (rollback.isOver())
        throw FileSystemError(QStringLiteral("Setup was interrupted"), installDir);
}

QString cannotReplaceMessage(const QString &name) {
    return QStringLiteral("Cannot replace ") + name +
           QStringLiteral(" \u2014 it is locked by a running process. Run Setup as administrator, "
                          "or stop the OrvakProxy service (or reboot) and try again");
}

} // namespace

PayloadStaging::PayloadStaging(std::shared_ptr<HostOperations> host, StagingSettings settings)
    : m_host(std::move(host)), m_settings(std::move(settings)) {}

QCoro::Task<> PayloadStaging::stage(std::shared_ptr<UpgradeRollback> rollback) {
    // A folder that cannot be created, or a link in its place, ends staging before any command
    // runs or file is touched.
    m_host->createProtectedDirectory(m_settings.installDir);
    report(m_report, QStringLiteral("Install folder ready: ") + m_settings.installDir);
    // What runs now is what a failure puts back.
    co_await rollback->recordService();
    stopOncePutBack(*rollback, m_settings.installDir);
    co_await stopExistingService();
    stopOncePutBack(*rollback, m_settings.installDir);
    // After the stop, so the service holds nothing that must go.
    secureInstallFolder();

    const QString sourceDir = payloadSourceDirFor(m_host->executablePath());
    for (const QString &name : payloadFiles) {
        // An interrupt waits at most for one step: a piece of a copy, or a rename.
        co_await m_host->yieldToEvents();
        stopOncePutBack(*rollback, m_settings.installDir);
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
            if (besideWizard) {
                // A large file is copied in pieces: an interrupt is answered between two of them.
                const auto putBack = [rollback] { return rollback->isOver(); };
                const bool copied = co_await m_host->copyFileInSteps(source, staged, putBack);
                if (!copied)
                    stopOncePutBack(*rollback, m_settings.installDir);
            } else {
                m_host->writeFileBytes(staged,
                                       m_host->loadAsset(QStringLiteral("assets/payload/") + name));
            }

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

        // Only a file kept aside is replaced, so that a failure can put every one back.
        const bool kept = co_await tryKeep(rollback, name);
        stopOncePutBack(*rollback, m_settings.installDir);
        // Each rename may be slow (a virus scanner): an interrupt waits for one only.
        co_await m_host->yieldToEvents();
        stopOncePutBack(*rollback, m_settings.installDir);
        const bool replaced = kept && co_await tryReplace(staged, destination);
        stopOncePutBack(*rollback, m_settings.installDir);
        if (!replaced) {
            discard(staged);
            // A program the running service still holds is fine when it already has the new
            // bytes; only the file beside the wizard counts, never the packaged asset.
            if (besideWizard && mayBeHeldByService(name) && sameContent(source, destination)) {
                report(m_report, QStringLiteral("Kept ") + destination +
                                     QStringLiteral(": locked, and already the same bytes"));
                continue;
            }
            throw FileSystemError(cannotReplaceMessage(name), destination);
        }
        report(m_report, QStringLiteral("Staged %1 (%2 bytes) from %3")
                             .arg(destination, QString::number(length),
                                  besideWizard ? source : QStringLiteral("the packaged assets")));
    }
    const bool settingsKept = co_await tryKeep(rollback, settingsFileName);
    stopOncePutBack(*rollback, m_settings.installDir);
    if (!settingsKept)
        throw FileSystemError(QStringLiteral("Cannot keep the installed settings file aside"),
                              joinPath(m_settings.installDir, settingsFileName));
    rollback->noteScriptStarts();
}

QCoro::Task<> PayloadStaging::stopExistingService() {
    m_stoppedRunningService = true;
    co_await stopServiceAndProxy(
        *m_host, m_report,
        {.service = m_settings.stopServiceLimit, .process = m_settings.stopProcessLimit});
}

void PayloadStaging::secureInstallFolder() {
    const QString &folder = m_settings.installDir;
    for (const RemovedItem &item : m_host->secureFolderContents(folder))
        report(m_report, removedItemMessage(item));

    // Copies a run stopped mid-copy left behind (the host names them "<name>.new.<random>").
    QStringList leftovers;
    for (const QString &name : payloadFiles)
        leftovers.append(name + stagedSuffix + QStringLiteral(".*"));
    for (const QString &name : m_host->fileNames(folder, leftovers)) {
        const QString path = joinPath(folder, name);
        try {
            m_host->deleteFile(path);
            report(m_report,
                   QStringLiteral("Removed ") + path +
                       QStringLiteral(": a copy left by an earlier run that was stopped"));
        } catch (const FileSystemError &error) {
            report(m_report, QStringLiteral("Left in place: ") + error.description());
        }
    }
}

QCoro::Task<bool> PayloadStaging::tryReplace(QString from, QString to) {
    for (int attempt = 0; attempt < replaceAttempts; ++attempt) {
        try {
            m_host->replaceFile(from, to);
            co_return true;
        } catch (const FileSystemError &) {
        }
        // Every failed attempt is followed by a pause, the last one too.
        co_await m_host->pause(m_settings.replaceRetryPause);
    }
    co_return false;
}

QCoro::Task<bool> PayloadStaging::tryKeep(std::shared_ptr<UpgradeRollback> rollback, QString name) {
    QString reason;
    for (int attempt = 0; attempt < replaceAttempts; ++attempt) {
        stopOncePutBack(*rollback, m_settings.installDir);
        try {
            rollback->keep(name);
            co_return true;
        } catch (const FileSystemError &error) {
            reason = error.description();
        }
        co_await m_host->pause(m_settings.replaceRetryPause);
    }
    report(m_report, QStringLiteral("Could not keep the installed ") + name +
                         QStringLiteral(" aside: ") + reason);
    co_return false;
}

bool PayloadStaging::sameContent(const QString &a, const QString &b) {
#ifdef Q_OS_WIN
    // Only while no one can write `b`: opened denying write sharing, held through the comparison.
    const win32::UnwrittenFile held =
        win32::openDenyingWriters(QDir::toNativeSeparators(b).toStdWString());
    if (!held.handle)
        return false;
    const auto release = qScopeGuard([&held] { win32::closeFile(held.handle); });
#endif
    if (m_host->fileLength(a) != m_host->fileLength(b))
        return false;
    return m_host->readFileBytes(a) == m_host->readFileBytes(b);
}

void PayloadStaging::discard(const QString &file) {
    if (!m_host->fileExists(file))
        return;
    try {
        m_host->deleteFile(file);
    } catch (const FileSystemError &) {
        // A left-over is replaced by the next staging.
    }
}

} // namespace orvak
