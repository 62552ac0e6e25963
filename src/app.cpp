#include "app.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/window/window_preparation.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"

#include <QCloseEvent>

namespace orvak {

QString resolveStartLocation(const QString &initialRoute) {
    const QString route = initialRoute.isEmpty() ? QStringLiteral("/") : initialRoute;
    return route == QLatin1String("/") ? QStringLiteral("/welcome") : route;
}

std::optional<FailureKind> closeButtonOutcome(const QString &currentPath,
                                              const InstallState &state) {
    // Closing mid-installation would kill the script half-way; the wizard offers no interruption.
    if (state.phase() == InstallPhase::staging || state.phase() == InstallPhase::running)
        return std::nullopt;
    // Once the outcome is known (the progress page shows it for a moment before the finish page),
    // closing reports it like Finish/Close: a closed window must not turn a success into a failure.
    const bool known =
        state.phase() == InstallPhase::success || state.phase() == InstallPhase::failure;
    if (known &&
        (currentPath == QLatin1String("/finish") || currentPath == QLatin1String("/progress")))
        return installFailureKind(state);
    return FailureKind::cancelled;
}

void registerRoutes(AppRouter &router) {
    router.addRoute(QStringLiteral("/welcome"),
                    [](ProviderContainer &c, AppRouter &r) { return new WelcomeScreen(c, r); });
    router.addRoute(QStringLiteral("/details"),
                    [](ProviderContainer &c, AppRouter &r) { return new DetailsScreen(c, r); });
    router.addRoute(QStringLiteral("/progress"),
                    [](ProviderContainer &c, AppRouter &r) { return new ProgressScreen(c, r); });
    router.addRoute(QStringLiteral("/finish"),
                    [](ProviderContainer &c, AppRouter &r) { return new FinishScreen(c, r); });
}

OrvakInstallerApp::OrvakInstallerApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("orvakInstallerApp"));
    prepareRootView(*this);

    m_router = new AppRouter(container, this);
    registerRoutes(*m_router);
    m_router->go(resolveStartLocation(m_router->startLocation()));
}

void OrvakInstallerApp::closeEvent(QCloseEvent *event) {
    // The window stays; the process ends through the host, with the code the page would give.
    event->ignore();
    const InstallState &state = m_container.read(installerProvider)->state();
    if (const std::optional<FailureKind> outcome =
            closeButtonOutcome(m_router->currentPath(), state))
        finishRun(m_container, *outcome);
}

} // namespace orvak
