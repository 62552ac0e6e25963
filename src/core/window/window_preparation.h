// The one top-level window: its title and size, the helpers that bring a window to them, and the
// preparation that shows it only once it has both.
#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

#include <QCoroTask>

namespace orvak {

inline const QString setupWindowTitle = QStringLiteral("Setup - Orvak Proxy");
inline constexpr QSize setupWindowSize{760, 540}; // logical pixels

// What every root view sets on itself: the theme on the application, the title (also its
// accessible name) and English formatting, which its texts are written for.
void prepareRootView(QWidget &root);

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

} // namespace orvak
