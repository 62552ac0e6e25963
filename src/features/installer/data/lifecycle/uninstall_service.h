// The uninstall: stops the service and the proxy, removes the service, deletes the install folder
// without following any link inside it, and deletes the Apps & features entry last.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/job_sink.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/lifecycle/service_control.h"
#include "features/installer/data/setup_log/setup_report.h"
#include "features/installer/domain/outcome.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace orvak {

// Time limits and the install folder; the defaults are the product's values, tests shorten them.
struct UninstallSettings {
    QString installDir = orvak::installDir;
    std::chrono::milliseconds stopServiceLimit = std::chrono::seconds(45);
    std::chrono::milliseconds stopProcessLimit = std::chrono::seconds(15);
    std::chrono::milliseconds serviceCommandLimit = std::chrono::seconds(30); // each sc.exe run
    std::chrono::milliseconds serviceRemovalLimit = std::chrono::seconds(30); // until it is gone
    std::chrono::milliseconds servicePollPause = std::chrono::milliseconds(500);
    int deleteAttempts = 5;
    std::chrono::milliseconds deleteRetryPause = std::chrono::milliseconds(600);
    // A file inside `movableFolder` that cannot be deleted is moved into `moveAsideFolder`
    // instead: Windows lets a running program be moved, not deleted. Empty: none.
    QString movableFolder = QString();
    QString moveAsideFolder = QString();
};

struct UninstallOutcome {
    enum class Result { removed, notInstalled, failed };
    Result result = Result::failed;
    // The failure, naming the path that stayed; empty otherwise.
    QString message;
    FailureKind failure = FailureKind::none; // removalIncomplete when failed
};

class UninstallService {
public:
    UninstallService(std::shared_ptr<HostOperations> host,
                     std::shared_ptr<ProductRegistration> registration,
                     UninstallSettings settings = {});
    UninstallService(const UninstallService &) = delete;
    UninstallService &operator=(const UninstallService &) = delete;

    // Where each step is reported for the setup log; none by default.
    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }
    // Called with each step's status line ("Removing the service OrvakProxy…") by run().
    void setProgress(std::function<void(const QString &)> progress) {
        m_progressSink.onStep = [progress = std::move(progress)](const JobStep &step) {
            progress(step.status);
        };
    }

    // Runs the whole uninstall; never throws. Nothing installed (no entry, no folder, no service)
    // changes nothing and gives notInstalled. After a failure the entry stays, so that the
    // uninstall can be run again.
    QCoro::Task<UninstallOutcome> run();
    // The same, reporting each step and the end to `sink`, as the install job does.
    QCoro::Task<UninstallOutcome> run(JobSink &sink);

    // The uninstall of this product on `host`, reporting to `report` (may be null): the one place
    // the program builds it.
    static std::shared_ptr<UninstallService> forProduct(std::shared_ptr<HostOperations> host,
                                                        UninstallSettings settings,
                                                        std::shared_ptr<SetupReport> report);

private:
    // True, false, or nothing when sc.exe could not tell.
    QCoro::Task<std::optional<bool>> serviceExists();
    QCoro::Task<bool> removeService();
    QCoro::Task<bool> removeTree(QString path);
#ifdef Q_OS_WIN
    // The folder through handles, leaving `keep` (a name at its top) and the folder when given.
    QCoro::Task<> removeOnWindows(QString keep);
#endif
    QCoro::Task<bool> removeOne(QString path);
    void status(const QString &text);
    // `message` is for the person and the log; `detail`, the error as the system gave it, for the
    // log only.
    void failed(const QString &message, const QString &detail = QString());
    // The first failure, and how many more there were.
    UninstallOutcome failedOutcome() const;

    std::shared_ptr<HostOperations> m_host;
    std::shared_ptr<ProductRegistration> m_registration;
    UninstallSettings m_settings;
    std::shared_ptr<SetupReport> m_report;
    FunctionSink m_progressSink;
    JobSink *m_sink = &m_progressSink;
    QStringList m_failures;
    int m_movedAside = 0;
};

} // namespace orvak
