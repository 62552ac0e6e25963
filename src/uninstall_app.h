// UninstallApp: the root view of the uninstall, which asks first, then shows the removal on the
// wizard's progress and finish frames.
#pragma once

#include "features/installer/data/lifecycle/uninstall_service.h"
#include "features/installer/data/setup_log/setup_log.h"

#include <QWidget>

#include <memory>

namespace orvak {

class AppRouter;
class ProviderContainer;

class UninstallApp : public QWidget {
    Q_OBJECT
public:
    // The uninstall runs with `settings` and reports to `log` (may be null).
    UninstallApp(ProviderContainer &container, const UninstallSettings &settings,
                 std::shared_ptr<SetupLog> log, QWidget *parent = nullptr);

    AppRouter &router() const { return *m_router; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ProviderContainer &m_container;
    AppRouter *m_router;
};

} // namespace orvak
