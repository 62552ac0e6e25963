// The install service: places the payload files into the install folder, runs the install script
// through PowerShell (its output and end a stream of events) and records a successful installation.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/install_event.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/lifecycle/rollback.h"
#include "features/installer/data/setup_log/setup_report.h"
#include "features/installer/domain/install_config.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace orvak {

class InstallationRecord;
class PayloadStaging;
class ScriptRunner;

// Time limits and the install folder; the defaults are the product's values, tests shorten them.
struct InstallServiceSettings {
    QString installDir = orvak::installDir;
    std::chrono::milliseconds watchdogTimeout = std::chrono::seconds(180);
    std::chrono::milliseconds stopServiceLimit = std::chrono::seconds(45);
    std::chrono::milliseconds stopProcessLimit = std::chrono::seconds(15);
    std::chrono::milliseconds deleteRetryPause = std::chrono::milliseconds(600);
    // The rollback of a failed upgrade: each sc.exe run, and from the service's start until it
    // runs again.
    std::chrono::milliseconds serviceCommandLimit = std::chrono::seconds(30);
    std::chrono::milliseconds serviceStartLimit = std::chrono::seconds(30);
    std::chrono::milliseconds servicePollPause = std::chrono::milliseconds(500);
    QString version = QStringLiteral(ORVAK_VERSION); // what the Apps & features entry shows
    // Set when an MSI runs Setup: the MSI's entry and files record the installation.
    bool entryOwnedByMsi = false;
};

class InstallService {
public:
    // Without a registration a successful installation is not recorded in Apps & features.
    explicit InstallService(std::shared_ptr<HostOperations> host,
                            InstallServiceSettings settings = {},
                            std::shared_ptr<ProductRegistration> registration = nullptr);
    virtual ~InstallService();

    // Returns the event stream at once; the script starts after this returns. Never throws.
    virtual InstallEventStream run(const InstallConfig &config);
    // Completes once all four payload files are in place; throws the first error met.
    virtual QCoro::Task<> stagePayload();

    // The arguments handed to powershell.exe for the given script.
    static QStringList scriptArguments(const InstallConfig &config, const QString &scriptPath);

    const InstallServiceSettings &settings() const { return m_settings; }
    // Whether staging has stopped a running service and proxy; nothing starts them again until
    // the install script has run, or a rollback.
    bool stoppedRunningService() const;

    // Whether a failed run has an installation it found to put back.
    virtual bool canRollBack() const;
    // After any failure once staging has begun: puts back the version staging found and starts
    // its service again when it ran (see UpgradeRollback). A first install stays as it is. Never
    // throws.
    virtual QCoro::Task<RollbackOutcome> rollBack();
    // rollBack() for an interrupt, which ends Setup once it is done: a staging still under way
    // stops at its next step, and a failure of this run that comes after is not rolled back
    // again (see interrupted()).
    QCoro::Task<RollbackOutcome> rollBackForInterrupt();
    bool interrupted() const { return m_interrupted; }
    // After the install script's success: removes what staging kept of the previous version.
    virtual void dropPreviousVersion();
    // Where each step is reported for the setup log; none by default.
    void setReport(std::shared_ptr<SetupReport> sink);
    // The last step of a successful installation, once the script has reported success: copies
    // Setup into the install folder (for the entry's uninstall commands), then writes the Apps &
    // features entry. Gives why that failed, or nothing. Without a registration it does nothing.
    virtual std::optional<QString> recordInstallation();

protected:
    // For test doubles that replace every operation.
    InstallService();

private:
    std::shared_ptr<HostOperations> m_host;
    InstallServiceSettings m_settings;
    std::shared_ptr<SetupReport> m_report;
    // Made anew by each staging, before the stop.
    std::shared_ptr<UpgradeRollback> m_rollback;
    bool m_interrupted = false;
    std::unique_ptr<PayloadStaging> m_staging;
    std::unique_ptr<ScriptRunner> m_script;
    std::unique_ptr<InstallationRecord> m_record;
};

} // namespace orvak
