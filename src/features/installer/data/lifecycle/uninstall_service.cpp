#include "features/installer/data/lifecycle/uninstall_service.h"

#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/service_stop.h"
#include "features/installer/data/lifecycle/setup_copy.h"

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#include "platform/win32/tree_removal.h"
#include "platform/win32/windows_headers.h"

#include <QDir>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// sc.exe's answer to a delete when an earlier delete is still waiting for the service's handles.
constexpr int serviceMarkedForDelete = 1072;
constexpr int accessDenied = 5;

// A folder whose entries could not be read: what stays, in words; the log keeps the error's detail.
QString unlistedFolderText(const QString &path, const FileSystemError &error) {
    return u"Could not delete %1: the folder's contents cannot be listed (%2). Run the uninstall "
           u"again once Setup can open the folder."_s.arg(path, error.reason());
}

#ifdef Q_OS_WIN
struct WalkResult {
    QStringList failures; // each as its line for the log
    bool retry = false;   // items stayed that were busy; another walk may take them
};

// One walk of the deletion on Windows: through handles that follow no link, of a folder only
// SYSTEM or the administrators own. The retries are the caller's, so the window stays live.
WalkResult removeWithoutLinks(const UninstallSettings &settings,
                              const std::shared_ptr<SetupReport> &log, const QString &keep) {
    const auto native = [](const QString &path) {
        return QDir::toNativeSeparators(path).toStdWString();
    };
    const auto text = [](const std::wstring &path) { return QString::fromStdWString(path); };
    const win32::TreeRemoval removal = win32::removeTreeWithoutLinks(
        native(settings.installDir),
        {.movableFolder =
             settings.movableFolder.isEmpty() ? std::wstring() : native(settings.movableFolder),
         .moveAsideFolder = native(settings.moveAsideFolder),
         .trusted = win32::ownerIsTrustedByThisRun,
         .keepTopLevel = keep.toStdWString()});
    for (const win32::MovedAside &moved : removal.moved) {
        report(log, u"Moved %1 (in use) to %2"_s.arg(text(moved.from), text(moved.to)));
        report(log, moved.scheduleError == 0
                        ? u"Deleted at the next restart: "_s + text(moved.to)
                        : u"Could not schedule %1 for deletion at the next restart: %2"_s.arg(
                              text(moved.to), text(win32::systemErrorText(moved.scheduleError))));
    }
    WalkResult result;
    switch (removal.status) {
    case win32::TreeRemoval::Status::removed:
        break;
    case win32::TreeRemoval::Status::foreignOwner:
        result.failures.append(
            u"Did not delete anything in "_s + settings.installDir + u": "_s +
            foreignFolderError(settings.installDir, text(win32::accountNameOf(removal.ownerSid)))
                .message());
        break;
    case win32::TreeRemoval::Status::notAFolder:
        result.failures.append(u"Did not delete "_s + settings.installDir +
                               u": it is a link or a file, not the install folder"_s);
        break;
    case win32::TreeRemoval::Status::failed:
        for (const win32::TreeFailure &failure : removal.failures) {
            result.retry = result.retry || failure.error == ERROR_SHARING_VIOLATION ||
                           failure.error == ERROR_ACCESS_DENIED;
            result.failures.append(
                u"Could not delete "_s + text(failure.path) + u" ("_s +
                text(win32::systemErrorText(failure.error)) +
                u"). Close the programs that use it and run the uninstall again."_s);
        }
        break;
    }
    return result;
}
#endif

} // namespace

UninstallService::UninstallService(std::shared_ptr<HostOperations> host,
                                   std::shared_ptr<ProductRegistration> registration,
                                   UninstallSettings settings)
    : m_host(std::move(host)), m_registration(std::move(registration)),
      m_settings(std::move(settings)) {}

std::shared_ptr<UninstallService>
UninstallService::forProduct(std::shared_ptr<HostOperations> host, UninstallSettings settings,
                             std::shared_ptr<SetupReport> report) {
    std::shared_ptr<ProductRegistration> registration = makeProductRegistration();
    auto service = std::make_shared<UninstallService>(std::move(host), std::move(registration),
                                                      std::move(settings));
    service->setReport(std::move(report));
    return service;
}

QCoro::Task<UninstallOutcome> UninstallService::run(JobSink &sink) {
    m_sink = &sink;
    const UninstallOutcome outcome = co_await run();
    m_sink = &m_progressSink;
    sink.finished(
        JobEnd{.outcome = RunOutcome{.failure = outcome.failure, .message = outcome.message},
               .scriptExitCode = std::nullopt,
               .nothingToDo = outcome.result == UninstallOutcome::Result::notInstalled});
    co_return outcome;
}

void UninstallService::status(const QString &text) {
    report(m_report, text);
    m_sink->step(JobStep{.status = text, .phase = InstallPhase::running});
}

void UninstallService::failed(const QString &message, const QString &detail) {
    report(m_report, message);
    if (!detail.isEmpty())
        report(m_report, u"The error in detail: "_s + detail);
    m_failures.append(message);
}

QCoro::Task<UninstallOutcome> UninstallService::run() {
    m_failures.clear();
    status(u"Checking what is installed\u2026"_s);
    // Nothing when the entry could not be read: it is then deleted as if it were there.
    std::optional<bool> entryPresent;
    try {
        entryPresent = m_registration && m_registration->read().has_value();
    } catch (const FileSystemError &error) {
        report(m_report, error.description());
    }
    const PathKind folder = m_host->pathKind(m_settings.installDir);
    const std::optional<bool> service = co_await serviceExists();
    report(m_report,
           u"Apps & features entry: %1; install folder %2: %3; service %4: %5"_s.arg(
               entryPresent ? (*entryPresent ? u"present"_s : u"none"_s) : u"unknown"_s,
               m_settings.installDir, folder == PathKind::missing ? u"none"_s : u"present"_s,
               serviceName, service ? (*service ? u"present"_s : u"none"_s) : u"unknown"_s));
    if (entryPresent == false && folder == PathKind::missing && service == false) {
        status(u"Orvak Proxy is not installed; there is nothing to remove."_s);
        co_return UninstallOutcome{.result = UninstallOutcome::Result::notInstalled,
                                   .message = QString()};
    }

    // Removing the link would leave what it points to, the settings and the key with it, while
    // the run said the product was removed.
    if (folder == PathKind::link) {
        failed(u"Did not remove anything: %1 is a link (a symbolic link or junction), not the "
               u"install folder. What it points to is left as it is."_s.arg(m_settings.installDir));
        co_return failedOutcome();
    }

    status(u"Stopping Orvak Proxy\u2026"_s);
    co_await stopServiceAndProxy(
        *m_host, m_report,
        {.service = m_settings.stopServiceLimit, .process = m_settings.stopProcessLimit});
    if (service != false) {
        status(u"Removing the service OrvakProxy\u2026"_s);
        // A service still registered runs nssm.exe from the folder: nothing of it may go.
        if (!co_await removeService())
            co_return failedOutcome();
    }
    if (folder != PathKind::missing) {
        status(u"Deleting "_s + m_settings.installDir + u"\u2026"_s);
#ifdef Q_OS_WIN
        // Setup itself goes last, after the entry: while the entry is there, the uninstall it
        // names can run again.
        co_await removeOnWindows(setupFolderName);
#else
        // Setup itself goes last, after the entry: while the entry is there, the uninstall it
        // names can run again.
        QStringList names;
        try {
            if (folder == PathKind::directory)
                names = m_host->directoryEntries(m_settings.installDir);
        } catch (const FileSystemError &error) {
            failed(unlistedFolderText(m_settings.installDir, error), error.description());
        }
        for (const QString &name : names) {
            if (name.compare(setupFolderName, Qt::CaseInsensitive) != 0)
                co_await removeTree(joinPath(m_settings.installDir, name));
        }
#endif
    }

    // The entry goes last, and only when everything else went: while it is there, Apps & features
    // and the deployment tool can run the uninstall again.
    if (m_failures.isEmpty() && m_registration && entryPresent != false) {
        status(u"Removing Orvak Proxy from Apps & features\u2026"_s);
        try {
            m_registration->remove();
            report(m_report,
                   entryPresent
                       ? u"Removed the Apps & features entry "_s + m_registration->location()
                       : u"Deleted the Apps & features entry "_s + m_registration->location() +
                             u" if there was one (it could not be read)"_s);
        } catch (const FileSystemError &error) {
            failed(u"Could not remove the Apps & features entry %1 (%2). Run the uninstall again "
                   u"once Setup may change it."_s.arg(m_registration->location(), error.reason()),
                   error.description());
        }
    }
    if (m_failures.isEmpty() && folder != PathKind::missing) {
#ifdef Q_OS_WIN
        co_await removeOnWindows(QString());
#else
        co_await removeTree(m_settings.installDir);
#endif
    }
    if (!m_failures.isEmpty())
        co_return failedOutcome();
    status(u"Orvak Proxy was removed"_s);
    co_return UninstallOutcome{.result = UninstallOutcome::Result::removed, .message = QString()};
}

UninstallOutcome UninstallService::failedOutcome() const {
    QString message = m_failures.first();
    if (m_failures.size() > 1)
        message += u" (and %1 more; see the log)"_s.arg(m_failures.size() - 1);
    return UninstallOutcome{.result = UninstallOutcome::Result::failed,
                            .message = message,
                            .failure = FailureKind::removalIncomplete};
}

QCoro::Task<std::optional<bool>> UninstallService::serviceExists() {
    try {
        // A local list: GCC 12 cannot keep an initializer list alive across a co_await.
        const QStringList arguments{u"query"_s, serviceName};
        const std::optional<int> code =
            co_await m_host->runProcess(serviceControl, arguments, m_settings.serviceCommandLimit);
        if (!code) {
            report(m_report, u"sc.exe query did not answer within "_s +
                                 secondsText(m_settings.serviceCommandLimit));
            co_return std::nullopt;
        }
        if (endedWith(*code, serviceDoesNotExist))
            co_return false;
        if (*code == 0)
            co_return true;
        report(m_report, u"sc.exe query ended with exit code "_s + QString::number(*code));
    } catch (const ProcessStartError &error) {
        report(m_report, u"sc.exe could not be started: "_s + error.description());
    }
    co_return std::nullopt;
}

QCoro::Task<bool> UninstallService::removeService() {
    const QStringList arguments{u"delete"_s, serviceName};
    report(m_report, u"Removing the service: "_s + describeCommand(serviceControl, arguments));
    try {
        const std::optional<int> code =
            co_await m_host->runProcess(serviceControl, arguments, m_settings.serviceCommandLimit);
        report(m_report, code ? u"sc.exe delete ended with exit code "_s + QString::number(*code)
                              : u"sc.exe delete did not answer within "_s +
                                    secondsText(m_settings.serviceCommandLimit));
        if (code && *code != 0 && !endedWith(*code, serviceDoesNotExist) &&
            !endedWith(*code, serviceMarkedForDelete)) {
            failed(u"Could not remove the service OrvakProxy: sc.exe delete ended with exit code "
                   u"%1%2. Nothing was deleted: run the uninstall again once the service can be "
                   u"removed."_s.arg(QString::number(*code), endedWith(*code, accessDenied)
                                                                 ? u" (access denied)"_s
                                                                 : QString()));
            co_return false;
        }
    } catch (const ProcessStartError &error) {
        failed(u"Could not remove the service OrvakProxy: sc.exe could not be started (%1). "
               u"Nothing was deleted."_s.arg(error.reason()),
               error.description());
        co_return false;
    }

    // The service control removes a service only once every handle to it is closed (an open
    // Services window keeps it): wait until the query no longer finds it.
    const std::chrono::milliseconds deadline =
        m_host->monotonicClock() + m_settings.serviceRemovalLimit;
    for (;;) {
        const std::optional<bool> exists = co_await serviceExists();
        if (exists == false) {
            report(m_report, u"The service OrvakProxy is gone"_s);
            co_return true;
        }
        if (m_host->monotonicClock() >= deadline)
            break;
        co_await m_host->pause(m_settings.servicePollPause);
    }
    failed(u"The service OrvakProxy is still registered %1 after its removal, so nothing was "
           u"deleted. Close the Services window, or restart the computer, and run the uninstall "
           u"again."_s.arg(secondsText(m_settings.serviceRemovalLimit)));
    co_return false;
}

#ifdef Q_OS_WIN
QCoro::Task<> UninstallService::removeOnWindows(QString keep) {
    // A file the stopped proxy or a virus scanner still holds is often free a moment later.
    WalkResult walk = removeWithoutLinks(m_settings, m_report, keep);
    for (int attempt = 1; walk.retry && attempt < m_settings.deleteAttempts; ++attempt) {
        co_await m_host->pause(m_settings.deleteRetryPause);
        walk = removeWithoutLinks(m_settings, m_report, keep);
    }
    for (const QString &failure : walk.failures)
        failed(failure);
}
#endif

QCoro::Task<bool> UninstallService::removeTree(QString path) {
    // A link is removed as itself: its target, wherever it lies, is never entered.
    const QList<WalkItem> items = walkFolder(*m_host, path, WalkOrder::contentsFirst);
    QStringList stayed;
    for (const WalkItem &item : items) {
        if (item.listingError) {
            try {
                std::rethrow_exception(item.listingError);
            } catch (const FileSystemError &error) {
                failed(unlistedFolderText(item.path, error), error.description());
            }
            stayed.append(item.path);
            continue;
        }
        // What stayed inside is reported already; the folder itself is then no news.
        if (holdsAny(item.path, stayed))
            continue;
        const bool removed = co_await removeOne(item.path);
        if (!removed)
            stayed.append(item.path);
    }
    co_return stayed.isEmpty();
}

QCoro::Task<bool> UninstallService::removeOne(QString path) {
    QString reason;
    for (int attempt = 1; attempt <= m_settings.deleteAttempts; ++attempt) {
        try {
            m_host->removePath(path);
            co_return true;
        } catch (const FileSystemError &error) {
            reason = error.reason();
        }
        // A file the stopped proxy or a virus scanner still holds is often free a moment later.
        if (attempt < m_settings.deleteAttempts)
            co_await m_host->pause(m_settings.deleteRetryPause);
    }
    // The Setup that started this temporary copy holds its own files while it waits for it.
    if (!m_settings.movableFolder.isEmpty() && isInsideFolder(path, m_settings.movableFolder) &&
        m_host->pathKind(path) == PathKind::file) {
        const QString aside = joinPath(m_settings.moveAsideFolder,
                                       u"moved-%1-"_s.arg(++m_movedAside) + fileNameOf(path));
        try {
            m_host->replaceFile(path, aside);
            report(m_report, u"Moved %1 (in use) to %2"_s.arg(path, aside));
            co_return true;
        } catch (const FileSystemError &error) {
            report(m_report, error.description());
        }
    }
    failed(u"Could not delete "_s + path + u" ("_s + reason +
           u"). Close the programs that use it and run the uninstall again."_s);
    co_return false;
}

} // namespace orvak
