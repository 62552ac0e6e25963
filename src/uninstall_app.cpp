#include "uninstall_app.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/window/window_preparation.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/providers/uninstall_provider.h"
#include "features/installer/presentation/screens/uninstall_screens.h"

#include <QCloseEvent>

using namespace Qt::StringLiterals;

namespace orvak {

UninstallApp::UninstallApp(ProviderContainer &container, const UninstallSettings &settings,
                           std::shared_ptr<SetupLog> log, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(u"uninstallApp"_s);
    prepareRootView(*this);

    const std::shared_ptr<HostOperations> host = container.read(hostOperationsProvider);
    container.overrideWith(uninstallServiceProvider,
                           UninstallService::forProduct(host, settings, std::move(log)));

    m_router = new AppRouter(container, this);
    m_router->addRoute(u"/progress"_s, [](ProviderContainer &c, AppRouter &r) {
        return new UninstallProgressScreen(c, r);
    });
    m_router->addRoute(u"/finish"_s, [](ProviderContainer &c, AppRouter &r) {
        return new UninstallFinishScreen(c, r);
    });
    m_router->go(u"/progress"_s);
    // Not awaited: the pages follow the notifier's states.
    container.read(uninstallProvider)->start();
}

void UninstallApp::closeEvent(QCloseEvent *event) {
    event->ignore();
    // Closing mid-way would leave a half-removed proxy; once the outcome is known it ends with it.
    const std::shared_ptr<UninstallNotifier> notifier = m_container.read(uninstallProvider);
    if (!notifier->outcome())
        return;
    finishRun(m_container, notifier->outcome()->failure);
}

} // namespace orvak
