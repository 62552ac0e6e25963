#include "core/window/window_preparation.h"

#include "core/async/timer_awaitable.h"
#include "core/theme/app_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <chrono>

namespace orvak {

void prepareRootView(QWidget &root) {
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        OrvakTheme::build().applyTo(app);
    root.setWindowTitle(setupWindowTitle);
    root.setAccessibleName(setupWindowTitle);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(english);
    root.setLocale(english);
}

using namespace std::chrono_literals;

namespace {

// The title-bar and button hints that setStandardTitleBar and setMaximizable manage.
constexpr Qt::WindowFlags titleBarHints =
    Qt::FramelessWindowHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
    Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint;

void setWindowFlagsKeepingVisibility(QWidget &window, Qt::WindowFlags flags) {
    if (flags == window.windowFlags())
        return;
    // Changing the flags of a shown window hides it; it must come back as it was.
    const bool wasVisible = window.isVisible();
    window.setWindowFlags(flags);
    if (wasVisible)
        window.show();
}

} // namespace

namespace window {

QCoro::Task<> waitUntilReadyToShow(QWidget &window) {
    Q_UNUSED(window);
    co_await async::sleepFor(0ms);
}

void setStandardTitleBar(QWidget &window) {
    const Qt::WindowFlags kept = window.windowFlags() & ~(Qt::WindowType_Mask | titleBarHints);
    setWindowFlagsKeepingVisibility(
        window, kept | Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                    Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                    Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
}

bool isFullScreen(const QWidget &window) {
    return window.windowState().testFlag(Qt::WindowFullScreen);
}
bool isMaximized(const QWidget &window) {
    return window.windowState().testFlag(Qt::WindowMaximized);
}
bool isMinimized(const QWidget &window) {
    return window.windowState().testFlag(Qt::WindowMinimized);
}

void leaveFullScreen(QWidget &window) {
    window.setWindowState(window.windowState() & ~Qt::WindowFullScreen);
}

void restoreFromMaximized(QWidget &window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMaximized);
}

void restoreFromMinimized(QWidget &window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
}

void setSize(QWidget &window, QSize size) {
    window.resize(size);
}

void centreOnScreen(QWidget &window) {
    QScreen *screen = window.screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // A window's position is that of its frame, so the frame is what gets centred. The native
    // window (still hidden) knows the frame that goes with the window's current flags.
    window.winId();
    const QMargins margins = window.windowHandle()->frameMargins();
    const QSize frame = window.size().grownBy(margins);
    const QRect area = screen->availableGeometry();
    window.move(area.x() + (area.width() - frame.width()) / 2,
                area.y() + (area.height() - frame.height()) / 2);
}

void setTitle(QWidget &window, const QString &title) {
    window.setWindowTitle(title);
}

void setResizable(QWidget &window, bool resizable) {
    if (resizable) {
        window.setMinimumSize(0, 0);
        window.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        window.setFixedSize(window.size());
    }
}

void setMaximizable(QWidget &window, bool maximizable) {
    Qt::WindowFlags flags = window.windowFlags() | Qt::CustomizeWindowHint;
    flags.setFlag(Qt::WindowMaximizeButtonHint, maximizable);
    setWindowFlagsKeepingVisibility(window, flags);
}

void showActive(QWidget &window) {
    if (isMinimized(window))
        restoreFromMinimized(window);
    window.show();
    window.raise();
    window.activateWindow();
}

void focus(QWidget &window) {
    window.activateWindow();
    // Keys must reach the window even when none of its controls takes focus by itself.
    if (!window.focusWidget())
        window.setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace window

QCoro::Task<> prepareWindow(QWidget &target) {
    const QPointer<QWidget> window(&target);
    co_await window::waitUntilReadyToShow(*window);
    if (!window)
        co_return;
    window::setStandardTitleBar(*window);
    if (window::isFullScreen(*window))
        window::leaveFullScreen(*window);
    if (window::isMaximized(*window))
        window::restoreFromMaximized(*window);
    if (window::isMinimized(*window))
        window::restoreFromMinimized(*window);
    window::setSize(*window, setupWindowSize);
    window::centreOnScreen(*window);
    window::setTitle(*window, setupWindowTitle);
    showWhenReady(*window);
}

QCoro::Task<> showWhenReady(QWidget &window) {
    window::setResizable(window, false);
    window::setMaximizable(window, false);
    window::showActive(window);
    window::focus(window);
    co_return;
}

} // namespace orvak
