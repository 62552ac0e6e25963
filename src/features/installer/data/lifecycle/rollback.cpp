#include "features/installer/data/lifecycle/rollback.h"

#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/service_stop.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// A service on its way to running counts as running: Setup stopped it before it got there.
bool ranBefore(const ServiceStatus &status) {
    return status.state == ServiceStatus::State::running ||
           (status.state == ServiceStatus::State::changing &&
            (status.detail == u"START_PENDING" || status.detail == u"CONTINUE_PENDING"));
}

} // namespace

QString keptFilesFolder(const QString &installDir) {
    return joinPath(installDir, u"previous"_s);
}

UpgradeRollback::UpgradeRollback(std::shared_ptr<HostOperations> host, RollbackSettings settings)
    : m_host(std::move(host)), m_settings(std::move(settings)) {}

QCoro::Task<> UpgradeRollback::recordService() {
    m_serviceBefore = co_await queryServiceStatus(*m_host, m_settings.serviceCommandLimit);
    m_serviceRecorded = true;
    QString state;
    switch (m_serviceBefore.state) {
    case ServiceStatus::State::unknown:
        state = u"unknown ("_s + m_serviceBefore.detail + u')';
        break;
    case ServiceStatus::State::absent:
        state = u"not installed"_s;
        break;
    case ServiceStatus::State::stopped:
        state = u"installed, stopped"_s;
        break;
    case ServiceStatus::State::running:
        state = u"installed, running"_s;
        break;
    case ServiceStatus::State::changing:
        state = u"installed, "_s + m_serviceBefore.detail;
        break;
    }
    report(m_report, u"Before the upgrade the service OrvakProxy is "_s + state);
}

void UpgradeRollback::keep(const QString &name) {
    const QString path = joinPath(m_settings.installDir, name);
    if (std::any_of(m_kept.cbegin(), m_kept.cend(),
                    [&path](const KeptFile &file) { return file.path == path; }))
        return;
    const QString folder = keptFilesFolder(m_settings.installDir);
    const QString kept = joinPath(folder, name);
    // A run that was killed, or whose put-back failed, left the file it replaced here: that is
    // the version from before it, and what is installed now is the unfinished run's. Keeping the
    // installed one over it would lose the only copy of the version that last worked.
    const bool folderThere = m_host->pathKind(folder) != PathKind::missing;
    if (folderThere) {
        // A link or a folder others could change in its place is refused here.
        m_host->createProtectedDirectory(folder);
        if (m_host->pathKind(kept) == PathKind::file) {
            m_kept.append({.path = path, .kept = kept});
            report(m_report, u"Kept "_s + kept +
                                 u", left by an earlier run that did not finish, as the previous "_s +
                                 path);
            return;
        }
    }
    switch (m_host->pathKind(path)) {
    case PathKind::missing:
        m_kept.append({.path = path, .kept = QString()});
        return;
    case PathKind::file:
        break;
    case PathKind::directory:
    case PathKind::link:
    case PathKind::other:
        throw FileSystemError(u"Cannot keep the installed file aside"_s, path,
                              u"Not a regular file"_s);
    }
    if (!folderThere)
        m_host->createProtectedDirectory(folder);
    try {
        m_host->replaceFile(path, kept);
    } catch (const FileSystemError &error) {
        // What could not be moved is the installed file, whichever end the system names.
        throw FileSystemError(u"Cannot keep the installed file aside"_s, path, error.reason());
    }
    m_kept.append({.path = path, .kept = kept});
    report(m_report, u"Kept the installed "_s + path + u" aside as "_s + kept);
}

bool UpgradeRollback::foundInstallation() const {
    const bool serviceThere = m_serviceBefore.state != ServiceStatus::State::absent &&
                              m_serviceBefore.state != ServiceStatus::State::unknown;
    return serviceThere || std::any_of(m_kept.cbegin(), m_kept.cend(),
                                       [](const KeptFile &file) { return !file.kept.isEmpty(); });
}

void UpgradeRollback::discardKept() {
    m_over = true;
    const QString folder = keptFilesFolder(m_settings.installDir);
    m_kept.clear();
    if (m_host->pathKind(folder) != PathKind::directory)
        return;
    try {
        // Also what a run that was killed left there.
        for (const QString &name : m_host->directoryEntries(folder))
            m_host->removePath(joinPath(folder, name));
        m_host->removePath(folder);
        report(m_report, u"Removed the previous version's files kept in "_s + folder);
    } catch (const FileSystemError &error) {
        report(m_report, u"Left in place: "_s + error.description());
    }
}

QCoro::Task<RollbackOutcome> UpgradeRollback::putBack() {
    m_over = true;
    if (!foundInstallation())
        co_return RollbackOutcome{.state = RollbackOutcome::State::firstInstall};

    report(m_report, u"Putting the previous version of Orvak Proxy back"_s);
    // Before the script nothing has started what staging stopped.
    if (m_scriptStarts) {
        co_await stopServiceAndProxy(
            *m_host, m_report,
            {.service = m_settings.stopServiceLimit, .process = m_settings.stopProcessLimit});
    }
    removeStaged();
    QStringList failures;
    int putBackFiles = 0;
    // The last kept first, as an undo goes.
    for (auto file = m_kept.crbegin(); file != m_kept.crend(); ++file) {
        const std::optional<QString> failure = co_await putBackOne(*file);
        if (failure)
            failures.append(*failure);
        else if (!file->kept.isEmpty())
            ++putBackFiles;
    }

    RollbackOutcome outcome;
    if (!failures.isEmpty()) {
        outcome.state = RollbackOutcome::State::notPutBack;
        outcome.line =
            u"The previous version of Orvak Proxy could not be put back%1: %2; %3the "
            u"service OrvakProxy was left stopped."_s.arg(
                putBackFiles > 0 ? u" whole"_s : QString(), failures.join(u"; "_s),
                putBackFiles > 0 ? u"the other files are back in place, and "_s : QString());
        report(m_report, outcome.line);
        co_return outcome;
    }
    m_kept.clear();
    const QString folder = keptFilesFolder(m_settings.installDir);
    if (m_host->pathKind(folder) == PathKind::directory) {
        try {
            m_host->removePath(folder);
        } catch (const FileSystemError &) {
            // Something a killed run left there; the next successful run removes it.
        }
    }

    std::optional<QString> notRunning;
    if (ranBefore(m_serviceBefore)) {
        notRunning = co_await startServiceAndWait(*m_host, m_report,
                                                  {.command = m_settings.serviceCommandLimit,
                                                   .untilRuns = m_settings.serviceStartLimit,
                                                   .pollPause = m_settings.servicePollPause});
    } else {
        notRunning = whyNotStarted();
    }
    if (notRunning) {
        outcome.state = RollbackOutcome::State::previousNotRunning;
        outcome.line = u"The previous version of Orvak Proxy was put back, but its service "_s
                       u"OrvakProxy is not running: "_s +
                       *notRunning + u'.';
    } else {
        outcome.state = RollbackOutcome::State::previousRuns;
        outcome.line =
            u"The previous version of Orvak Proxy was put back, and its service OrvakProxy runs "_s
            u"again."_s;
    }
    report(m_report, outcome.line);
    co_return outcome;
}

void UpgradeRollback::removeStaged() {
    // The new bytes staging wrote beside the installed files, and the unfinished copies of them.
    const QString &folder = m_settings.installDir;
    QStringList patterns;
    for (const QString &name : payloadFiles)
        patterns << name + stagedSuffix << name + stagedSuffix + u".*"_s;
    for (const QString &left : m_host->fileNames(folder, patterns)) {
        try {
            m_host->deleteFile(joinPath(folder, left));
        } catch (const FileSystemError &error) {
            // The next staging removes it.
            report(m_report, u"Left in place: "_s + error.description());
        }
    }
}

QCoro::Task<std::optional<QString>> UpgradeRollback::putBackOne(KeptFile file) {
    if (!file.kept.isEmpty() && m_host->pathKind(file.kept) != PathKind::file) {
        co_return u"the previous %1 is no longer in %2"_s.arg(
            file.path, keptFilesFolder(m_settings.installDir));
    }
    QString reason;
    for (int attempt = 1; attempt <= m_settings.putBackAttempts; ++attempt) {
        try {
            if (!file.kept.isEmpty()) {
                m_host->replaceFile(file.kept, file.path);
                report(m_report, u"Put back "_s + file.path);
            } else if (m_host->pathKind(file.path) != PathKind::missing) {
                m_host->removePath(file.path);
                report(m_report, u"Removed "_s + file.path + u", which the failed run added"_s);
            }
            co_return std::nullopt;
        } catch (const FileSystemError &error) {
            reason = error.reason();
        }
        // The proxy that was just stopped, or a virus scanner, may hold the file a moment longer.
        if (attempt < m_settings.putBackAttempts)
            co_await m_host->pause(m_settings.putBackRetryPause);
    }
    if (file.kept.isEmpty())
        co_return u"%1, which the failed run added, could not be removed (%2)"_s.arg(file.path,
                                                                                     reason);
    QString there;
    switch (m_host->pathKind(file.path)) {
    case PathKind::file:
        there = u"the new version's"_s;
        break;
    case PathKind::missing:
        there = u"missing"_s;
        break;
    case PathKind::directory:
        there = u"a folder"_s;
        break;
    case PathKind::link:
        there = u"a link"_s;
        break;
    case PathKind::other:
        there = u"not a file"_s;
        break;
    }
    co_return u"%1 is %2 and the previous one is %3 (%4)"_s.arg(file.path, there, file.kept,
                                                                reason);
}

QString UpgradeRollback::whyNotStarted() const {
    switch (m_serviceBefore.state) {
    case ServiceStatus::State::absent:
        return u"there was no such service before Setup began"_s;
    case ServiceStatus::State::stopped:
        return u"it was not running before Setup began, so Setup did not start it"_s;
    case ServiceStatus::State::changing:
        return u"it was %1 before Setup began, so Setup did not start it"_s.arg(
            m_serviceBefore.detail);
    case ServiceStatus::State::unknown:
    case ServiceStatus::State::running:
        break;
    }
    if (!m_serviceRecorded)
        return u"Setup did not ask whether it was running before, so it did not start it"_s;
    return u"Setup could not tell whether it was running before (%1), so it did not start it"_s.arg(
        m_serviceBefore.detail);
}

} // namespace orvak
