// Program start: the administrator-rights check and elevated relaunch, the preparation of the one
// top-level window, and the start sequence that ties them to the application root.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/host_operations.h"
#include "features/installer/data/program_resolution.h"
#include "features/installer/data/setup_log.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace orvak {

// --- elevation ---------------------------------------------------------------------------------

// True when this process has administrator rights: on Windows the token is elevated; elsewhere
// "net session" exits with 0, and a program that cannot be started counts as "no rights".
QCoro::Task<bool> isElevated(HostOperations &host);
// The setup log's line for the answer of isElevated.
QString rightsReport(bool elevated);

// The exit code of the relaunch PowerShell when the elevated copy was not started (the prompt
// was declined, or the start failed). The wizard itself never ends with it (it ends with 0 or 1,
// a crashed process with a far larger code), and every host's exit status can carry it.
inline constexpr int relaunchNotStarted = 250;

// The PowerShell command that starts the file at `executablePath` elevated with `arguments`,
// waits for it and ends with its exit code, or with relaunchNotStarted.
QString relaunchCommandText(const QString &executablePath, const QStringList &arguments = {});

// The path as a PowerShell single-quoted string literal. PowerShell ends such a string at any of
// five quote characters (' and U+2018..U+201B), so every one of them is doubled, not just '.
QString powerShellSingleQuoted(const QString &text);

// Where the relaunch PowerShell starts: the system folder on Windows, since Windows PowerShell
// 5.1's Start-Process fails in a folder whose name holds '['; elsewhere the current folder ("").
QString relaunchWorkingDirectory(const ProgramSearchContext &context);

// Starts an elevated copy of this program through the elevation prompt and waits for it. Gives
// its exit code, or nothing when no elevated copy was started.
QCoro::Task<std::optional<int>> relaunchElevated(HostOperations &host,
                                                 const QStringList &arguments = {},
                                                 const QString &workingDirectory = QString());

// --- the window facility -----------------------------------------------------------------------

inline const QString setupWindowTitle = QStringLiteral("Setup - Orvak Proxy");
inline constexpr QSize setupWindowSize{760, 540}; // logical pixels

namespace window {

// Completes once the event loop has handled what building the window's content posted (layouts,
// polish), so that the window could be shown with its first frame.
QCoro::Task<> waitUntilReadyToShow(QWidget &window);
// The standard title bar with the window's standard buttons.
void setStandardTitleBar(QWidget &window);
bool isFullScreen(const QWidget &window);
bool isMaximized(const QWidget &window);
bool isMinimized(const QWidget &window);
void leaveFullScreen(QWidget &window);
void restoreFromMaximized(QWidget &window);
void restoreFromMinimized(QWidget &window);
void setSize(QWidget &window, QSize size);
// Centres the window, at its current size and with its frame, on its screen's available area.
void centreOnScreen(QWidget &window);
void setTitle(QWidget &window, const QString &title);
void setResizable(QWidget &window, bool resizable);
void setMaximizable(QWidget &window, bool maximizable);
// Shows the window as the active window, restoring it first if it has been minimized meanwhile.
void showActive(QWidget &window);
void focus(QWidget &window);

} // namespace window

// Brings the window to its fixed size, position and title, then starts the ready step (which
// shows it) without waiting for it. The window is never shown before it has all three.
QCoro::Task<> prepareWindow(QWidget &window);
// Makes the window neither resizable nor maximizable, shows it as the active window, focuses it.
QCoro::Task<> showWhenReady(QWidget &window);

// --- the start sequence ------------------------------------------------------------------------

// How this copy was started, from its command line.
struct StartupOptions {
    bool relaunched = false;          // the elevated copy: it never relaunches again
    QStringList relaunchArguments;    // what an elevated copy is given
    QString relaunchWorkingDirectory; // where the relaunch PowerShell starts
    std::shared_ptr<SetupLog> log;    // the setup log, when one was asked for
};

// Runs the start sequence for main() and keeps what it creates alive: the state container (for
// the rest of the process) and the application root, which is the top-level window.
class Startup {
public:
    using RootFactory = std::function<std::unique_ptr<QWidget>(ProviderContainer &)>;

    // The host is shared with the whole program through hostOperationsProvider. The root factory
    // builds the application root; by default OrvakInstallerApp.
    explicit Startup(std::shared_ptr<HostOperations> host, RootFactory makeRoot = {},
                     StartupOptions options = {});
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Checks for administrator rights and relaunches elevated when they are missing (but never
    // from the relaunched copy). Gives false when an elevated copy has run: exitApplication has
    // been called with its exit code and no window was created. Otherwise starts the window
    // preparation (not awaited) and the user interface, and gives true.
    QCoro::Task<bool> run();

    // Null until the user interface has started.
    ProviderContainer *container() const { return m_container.get(); }
    QWidget *window() const { return m_root.get(); }

private:
    std::shared_ptr<HostOperations> m_host;
    RootFactory m_makeRoot;
    bool m_defaultRoot; // OrvakInstallerApp
    StartupOptions m_options;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<QWidget> m_root;
};

} // namespace orvak
