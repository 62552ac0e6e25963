// Payload staging: stops a running service, clears the install folder of what others could have
// put there, then places the four payload files into it.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/rollback.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace orvak {

struct StagingSettings {
    QString installDir;
    std::chrono::milliseconds stopServiceLimit;
    std::chrono::milliseconds stopProcessLimit;
    std::chrono::milliseconds replaceRetryPause; // after each failed replacement of a file
};

class PayloadStaging {
public:
    PayloadStaging(std::shared_ptr<HostOperations> host, StagingSettings settings);

    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

    // Completes once all four payload files are in place, from the payload folder beside the
    // wizard or else from the packaged assets; throws the first error met. Records in `rollback`
    // what ran before the stop and keeps aside each installed file before it is replaced, the
    // settings file too (the script writes it anew); stops at its next step once `rollback` is
    // being put back (an interrupt).
    QCoro::Task<> stage(std::shared_ptr<UpgradeRollback> rollback);

    // Whether staging has stopped a running service and proxy; nothing starts them again until
    // the install script has run.
    bool stoppedRunningService() const { return m_stoppedRunningService; }

private:
    QCoro::Task<> stopExistingService();
    void secureInstallFolder();
    QCoro::Task<bool> tryReplace(QString from, QString to);
    QCoro::Task<bool> tryKeep(std::shared_ptr<UpgradeRollback> rollback, QString name);
    bool sameContent(const QString &a, const QString &b);
    void discard(const QString &file);

    std::shared_ptr<HostOperations> m_host;
    StagingSettings m_settings;
    std::shared_ptr<SetupReport> m_report;
    bool m_stoppedRunningService = false;
};

} // namespace orvak
