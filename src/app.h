// OrvakInstallerApp: the root view — theme, title, locale and the router that shows one page.
#pragma once

#include "features/installer/domain/install_state.h"
#include "features/installer/domain/outcome.h"

#include <QString>
#include <QWidget>

#include <optional>

namespace orvak {

class AppRouter;
class ProviderContainer;

// The first path to show, given the route the host starts with ("/" or empty means the start).
QString resolveStartLocation(const QString &initialRoute);

// What the window's close button ends the run with: nothing while files are staged or the script
// runs, the finish screen's Finish/Close on "/finish" (and "/progress" once the outcome is known),
// Cancel elsewhere.
std::optional<FailureKind> closeButtonOutcome(const QString &currentPath,
                                              const InstallState &state);

// The route table: the four wizard paths and their screens.
void registerRoutes(AppRouter &router);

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
