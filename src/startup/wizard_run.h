// The runs with a window: the rights check and, when they are missing, the elevated relaunch; then
// the root view main hands over, in the prepared window, until a page ends the run.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/uninstall_service.h"
#include "features/installer/data/setup_log/setup_log.h"
#include "startup/setup_lock.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace orvak {

// How this copy was started, from its command line.
struct StartupOptions {
    bool relaunched = false;          // the elevated copy: it never relaunches again
    QStringList relaunchArguments;    // what an elevated copy is given
    QString relaunchWorkingDirectory; // where the relaunch PowerShell starts
    std::shared_ptr<SetupLog> log;    // the setup log, when one was asked for
    // Takes the machine-wide setup lock for the copy that opens the wizard; none when empty.
    std::function<std::unique_ptr<SetupLock>()> takeLock;
    bool preloadBranding = false; // the install wizard's images, decoded ahead of its first page
    // Called when an elevated copy has run: it wrote the records of the run's end itself.
    std::function<void()> handedOver;
};

class RunFrame;
class ProviderContainer;

// How the pages of a window end the run: with the exit code of what they hand over.
void installWindowFinish(ProviderContainer &container, std::shared_ptr<HostOperations> host);

// Runs the start sequence for main() and keeps what it creates alive: the state container (for
// the rest of the process) and the application root, which is the top-level window.
class Startup {
public:
    using RootFactory = std::function<std::unique_ptr<QWidget>(ProviderContainer &)>;

    // The host is shared with the whole program through hostOperationsProvider. The root factory
    // builds the application root.
    Startup(std::shared_ptr<HostOperations> host, RootFactory makeRoot,
            StartupOptions options = {});
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Checks for administrator rights and relaunches elevated when they are missing (but never
    // from the relaunched copy). Gives false when an elevated copy has run: exitApplication has
    // been called with its exit code and no window was created. Gives false too when another
    // setup holds the lock: a message says so, and closing it ends the run. Otherwise starts
    // the window preparation (not awaited) and the user interface, and gives true.
    QCoro::Task<bool> run();

    // Null until the user interface has started.
    ProviderContainer *container() const { return m_container.get(); }
    QWidget *window() const { return m_root.get(); }

private:
    std::shared_ptr<HostOperations> m_host;
    RootFactory m_makeRoot;
    StartupOptions m_options;
    std::unique_ptr<SetupLock> m_lock; // held for the rest of the process
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<QWidget> m_root;
};

// The install wizard in its run frame, with the root view `makeRoot` builds; its exit code.
int runWizard(RunFrame &frame, Startup::RootFactory makeRoot);

using UninstallRootFactory = std::function<std::unique_ptr<QWidget>(
    ProviderContainer &, const UninstallSettings &, std::shared_ptr<SetupLog>)>;
// The uninstall with a window in its run frame, from a temporary copy when it must; its exit code.
int runWindowUninstall(RunFrame &frame, const QStringList &arguments,
                       UninstallRootFactory makeRoot);

} // namespace orvak
