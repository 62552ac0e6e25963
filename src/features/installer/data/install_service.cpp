// The install service's settings and the host it works with.
#include "features/installer/data/install_service.h"

#include <utility>

namespace orvak {

InstallService::InstallService(std::shared_ptr<HostOperations> host,
                               InstallServiceSettings settings)
    : m_host(std::move(host)), m_settings(std::move(settings)) {}

InstallService::~InstallService() = default;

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

void InstallService::checkStillStaging(const std::shared_ptr<UpgradeRollback> &rollback) const {
    if (m_interrupted || m_rollback != rollback)
        throw FileSystemError(QStringLiteral("Setup was interrupted"), m_settings.installDir);
}

void InstallService::dropPreviousVersion() {
    if (const std::shared_ptr<UpgradeRollback> rollback = std::exchange(m_rollback, nullptr))
        rollback->discardKept();
}

} // namespace orvak
