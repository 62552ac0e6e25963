#include "features/installer/data/install_service.h"

#include "features/installer/data/lifecycle/installation_record.h"
#include "features/installer/data/lifecycle/payload_staging.h"
#include "features/installer/data/lifecycle/script_runner.h"

#include <utility>

namespace orvak {

InstallService::InstallService(std::shared_ptr<HostOperations> host,
                               InstallServiceSettings settings,
                               std::shared_ptr<ProductRegistration> registration)
    : m_host(host), m_settings(std::move(settings)),
      m_staging(std::make_unique<PayloadStaging>(
          host, StagingSettings{.installDir = m_settings.installDir,
                                .stopServiceLimit = m_settings.stopServiceLimit,
                                .stopProcessLimit = m_settings.stopProcessLimit,
                                .replaceRetryPause = m_settings.deleteRetryPause})),
      m_script(
          std::make_unique<ScriptRunner>(host, m_settings.installDir, m_settings.watchdogTimeout)),
      m_record(std::make_unique<InstallationRecord>(
          host, std::move(registration), m_settings.installDir, m_settings.version,
          m_settings.entryOwnedByMsi ? EntryOwner::msi : EntryOwner::setup)) {}

InstallService::InstallService() = default;

InstallService::~InstallService() = default;

InstallEventStream InstallService::run(const InstallConfig &config) {
    return m_script->run(config);
}

QCoro::Task<> InstallService::stagePayload() {
    m_rollback = std::make_shared<UpgradeRollback>(
        m_host, RollbackSettings{.installDir = m_settings.installDir,
                                 .serviceCommandLimit = m_settings.serviceCommandLimit,
                                 .serviceStartLimit = m_settings.serviceStartLimit,
                                 .servicePollPause = m_settings.servicePollPause,
                                 .stopServiceLimit = m_settings.stopServiceLimit,
                                 .stopProcessLimit = m_settings.stopProcessLimit,
                                 .putBackRetryPause = m_settings.deleteRetryPause});
    m_rollback->setReport(m_report);
    return m_staging->stage(m_rollback);
}

bool InstallService::canRollBack() const {
    return m_rollback && m_rollback->foundInstallation();
}

QCoro::Task<RollbackOutcome> InstallService::rollBack() {
    if (!m_rollback)
        co_return RollbackOutcome{};
    const std::shared_ptr<UpgradeRollback> rollback = std::exchange(m_rollback, nullptr);
    co_return co_await rollback->putBack();
}

QCoro::Task<RollbackOutcome> InstallService::rollBackForInterrupt() {
    m_interrupted = true;
    co_return co_await rollBack();
}

void InstallService::dropPreviousVersion() {
    if (const std::shared_ptr<UpgradeRollback> rollback = std::exchange(m_rollback, nullptr))
        rollback->discardKept();
}

QStringList InstallService::scriptArguments(const InstallConfig &config,
                                            const QString &scriptPath) {
    return ScriptRunner::scriptArguments(config, scriptPath);
}

bool InstallService::stoppedRunningService() const {
    return m_staging && m_staging->stoppedRunningService();
}

void InstallService::setReport(std::shared_ptr<SetupReport> sink) {
    m_report = sink;
    if (m_staging)
        m_staging->setReport(sink);
    if (m_script)
        m_script->setReport(sink);
    if (m_record)
        m_record->setReport(std::move(sink));
}

std::optional<QString> InstallService::recordInstallation() {
    // A test double built without the real steps records nothing.
    return m_record ? m_record->record() : std::nullopt;
}

} // namespace orvak
