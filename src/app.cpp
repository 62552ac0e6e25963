#include "app.h"

#include "core/router/app_router.h"
#include "core/state/provider_container.h"
#include "core/theme/app_theme.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QLocale>

namespace orvak {

namespace {

const QString appTitle = QStringLiteral("Setup - Orvak Proxy");

// A stand-in page in the wizard frame: the primary button goes on, Cancel ends the program.
QWidget *placeholderPage(ProviderContainer &container, AppRouter &router, const QString &title,
                         const QString &next) {
    QAbstractButton *primary = makePrimaryButton(QStringLiteral("Next"));
    primary->setObjectName(QStringLiteral("nextButton"));
    QAbstractButton *cancel = makeSecondaryButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    auto *body = new QWidget;
    auto *page = new WizardScaffold(title, QString(), body, {primary, cancel});
    QObject::connect(primary, &QAbstractButton::clicked, page, [&router, next] { router.go(next); });
    QObject::connect(cancel, &QAbstractButton::clicked, page, [&container] {
        container.read(hostOperationsProvider)->exitApplication(1);
    });
    bindPageKeys(page, primary, cancel);
    return page;
}

} // namespace

QString resolveStartLocation(const QString &initialRoute) {
    const QString route = initialRoute.isEmpty() ? QStringLiteral("/") : initialRoute;
    return route == QLatin1String("/") ? QStringLiteral("/welcome") : route;
}

std::optional<int> closeButtonExitCode(const QString &currentPath, InstallPhase phase) {
    // Closing mid-installation would kill the script half-way; the wizard offers no interruption.
    if (phase == InstallPhase::staging || phase == InstallPhase::running)
        return std::nullopt;
    if (currentPath == QLatin1String("/finish"))
        return phase == InstallPhase::success ? 0 : 1;
    return 1;
}

void registerRoutes(AppRouter &router) {
    router.addRoute(QStringLiteral("/welcome"), [](ProviderContainer &c, AppRouter &r) {
        return placeholderPage(c, r, QStringLiteral("Welcome"), QStringLiteral("/details"));
    });
    router.addRoute(QStringLiteral("/details"), [](ProviderContainer &c, AppRouter &r) {
        return placeholderPage(c, r, QStringLiteral("PBX Connection Details"),
                               QStringLiteral("/progress"));
    });
    router.addRoute(QStringLiteral("/progress"), [](ProviderContainer &c, AppRouter &r) {
        return placeholderPage(c, r, QStringLiteral("Installing"), QStringLiteral("/finish"));
    });
    router.addRoute(QStringLiteral("/finish"), [](ProviderContainer &c, AppRouter &r) {
        return placeholderPage(c, r, QStringLiteral("Finish"), QStringLiteral("/welcome"));
    });
}

OrvakInstallerApp::OrvakInstallerApp(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), m_container(container) {
    setObjectName(QStringLiteral("orvakInstallerApp"));
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        OrvakTheme::build().applyTo(app);
    setWindowTitle(appTitle);
    setAccessibleName(appTitle);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(english);
    setLocale(english);

    m_router = new AppRouter(container, this);
    registerRoutes(*m_router);
    m_router->go(resolveStartLocation(m_router->startLocation()));
}

void OrvakInstallerApp::closeEvent(QCloseEvent *event) {
    // The window stays; the process ends through the host, with the code the page would give.
    event->ignore();
    const InstallPhase phase = m_container.read(installerProvider)->state().phase();
    if (const std::optional<int> code = closeButtonExitCode(m_router->currentPath(), phase))
        m_container.read(hostOperationsProvider)->exitApplication(*code);
}

} // namespace orvak
