// OrvakInstallerApp: the root view — theme, title, locale and the router that shows one page.
#pragma once

#include "features/installer/domain/install_state.h"

#include <QString>
#include <QWidget>

#include <future>
#include <optional>

namespace orvak {

class AppRouter;
class ProviderContainer;

// The first path to show, given the route the host starts with ("/" or empty means the start).
QString resolveStartLocation(const QString &initialRoute);

// What the window's close button does: nothing (no code) while files are staged or the script
// runs, the finish screen's Finish/Close on "/finish", Cancel elsewhere.
std::optional<int> closeButtonExitCode(const QString &currentPath, InstallPhase phase);

// The route table: the four wizard paths and their screens.
void registerRoutes(AppRouter &router);

// Starts, on threads of their own, the work the first page needs before it can be built and
// drawn: decoding the branding images for the primary screen, and loading the font database and
// the fallbacks of the theme's font family. The first font a widget asks for otherwise waits for
// the whole font database of the system. The future is ready when the fonts are loaded; it must
// be waited for (its destructor does) before the application object is destroyed.
[[nodiscard]] std::future<void> preloadFirstPage();

class OrvakInstallerApp : public QWidget {
    Q_OBJECT
public:
    explicit OrvakInstallerApp(ProviderContainer &container, QWidget *parent = nullptr);

    AppRouter &router() const { return *m_router; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ProviderContainer &m_container;
    AppRouter *m_router;
};

} // namespace orvak
