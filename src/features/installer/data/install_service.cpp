// The install service's settings and the host it works with.
#include "features/installer/data/install_service.h"

namespace orvak {

InstallService::InstallService(std::shared_ptr<HostOperations> host,
                               InstallServiceSettings settings)
    : m_host(std::move(host)), m_settings(std::move(settings)) {}

InstallService::~InstallService() = default;

} // namespace orvak
