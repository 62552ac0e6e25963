// Program start: the administrator-rights check and elevated relaunch, the preparation of the one
// top-level window, and the start sequence that ties them to the application root.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/host_operations.h"

#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>

namespace orvak {

// --- elevation ---------------------------------------------------------------------------------

// True when this process has administrator rights ("net session" exits with 0). A program that
// cannot be started counts as "no rights".
QCoro::Task<bool> isElevated(HostOperations &host);

// The PowerShell command that starts the file at `executablePath` elevated, with no arguments.
QString relaunchCommandText(const QString &executablePath);

// The path as a PowerShell single-quoted string literal. PowerShell ends such a string at any of
// five quote characters (' and U+2018..U+201B), so every one of them is doubled, not just '.
QString powerShellSingleQuoted(const QString &text);

// True when an elevated copy of this program has been started through the elevation prompt.
QCoro::Task<bool> relaunchElevated(HostOperations &host);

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

// Runs the start sequence for main() and keeps what it creates alive: the state container (for
// the rest of the process) and the application root, which is the top-level window.
class Startup {
public:
    using RootFactory = std::function<std::unique_ptr<QWidget>(ProviderContainer &)>;

    // The host is shared with the whole program through hostOperationsProvider. The root factory
    // builds the application root; by default OrvakInstallerApp.
    explicit Startup(std::shared_ptr<HostOperations> host, RootFactory makeRoot = {});
    ~Startup();
    Startup(const Startup &) = delete;
    Startup &operator=(const Startup &) = delete;

    // Checks for administrator rights and relaunches elevated when they are missing. Gives false
    // when an elevated copy has taken over: exitApplication(0) has been called and no window was
    // created. Otherwise starts the window preparation (not awaited) and the user interface, and
    // gives true.
    QCoro::Task<bool> run();

    // Null until the user interface has started.
    ProviderContainer *container() const { return m_container.get(); }
    QWidget *window() const { return m_root.get(); }

private:
    std::shared_ptr<HostOperations> m_host;
    RootFactory m_makeRoot;
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<QWidget> m_root;
};

} // namespace orvak
