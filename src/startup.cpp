// Program start: the administrator-rights check and elevated relaunch, the preparation of the one
// top-level window, and the start sequence that ties them to the application root.
#include "startup.h"

#include "app.h"
#include "command_line.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "silent_install.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <QCoroTimer>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#endif

#include <algorithm>
#include <chrono>

namespace orvak {

using namespace std::chrono_literals;

namespace {

// The characters that open or close a PowerShell single-quoted string.
bool isPowerShellSingleQuote(QChar c) {
    switch (c.unicode()) {
    case u'\'':
    case 0x2018: // left single quotation mark
    case 0x2019: // right single quotation mark
    case 0x201A: // single low-9 quotation mark
    case 0x201B: // single high-reversed-9 quotation mark
        return true;
    default:
        return false;
    }
}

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

QCoro::Task<bool> isElevated(HostOperations &host) {
#ifdef Q_OS_WIN
    // "net session" fails for an administrator too when the Server service is stopped or net.exe
    // is blocked; the process token knows.
    Q_UNUSED(host);
    co_return win32::processIsElevated();
#else
    const QString program = QStringLiteral("net");
    const QStringList arguments{QStringLiteral("session")};
    try {
        const std::optional<int> exitCode = co_await host.runProcess(program, arguments);
        co_return exitCode == 0;
    } catch (const ProcessStartError &) {
        co_return false;
    }
#endif
}

QString rightsReport(bool elevated) {
    return elevated ? QStringLiteral("Administrator rights: present")
                    : QStringLiteral("Administrator rights: missing");
}

QString powerShellSingleQuoted(const QString &text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted.append(u'\'');
    for (const QChar c : text) {
        quoted.append(c);
        if (isPowerShellSingleQuote(c))
            quoted.append(c);
    }
    quoted.append(u'\'');
    return quoted;
}

QString relaunchCommandText(const QString &executablePath, const QStringList &arguments) {
    // Start-Process reports a declined prompt as an error; it must not pass for the copy's code.
    QString command = QStringLiteral("try { $p = Start-Process -FilePath ") +
                      powerShellSingleQuoted(executablePath);
    if (!arguments.isEmpty())
        command += QStringLiteral(" -ArgumentList ") +
                   powerShellSingleQuoted(windowsCommandLine(arguments));
    command += QStringLiteral(" -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit %1 }; "
                              "if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode")
                   .arg(relaunchNotStarted);
    return command;
}

QString relaunchWorkingDirectory(const ProgramSearchContext &context) {
    if (!context.isWindows)
        return QString();
    // net.exe lies directly in the system folder.
    const QString net = resolveProgram(QStringLiteral("net"), context);
    return net.left(std::max<qsizetype>(net.lastIndexOf(u'\\'), 0));
}

QCoro::Task<std::optional<int>> relaunchElevated(HostOperations &host, const QStringList &arguments,
                                                 const QString &workingDirectory) {
    const QString program = QStringLiteral("powershell.exe");
    const QStringList powerShellArguments{QStringLiteral("-NoProfile"), QStringLiteral("-Command"),
                                          relaunchCommandText(host.executablePath(), arguments)};
    try {
        const std::optional<int> exitCode =
            co_await host.runProcessIn(workingDirectory, program, powerShellArguments);
        if (!exitCode || *exitCode == relaunchNotStarted)
            co_return std::nullopt;
        co_return exitCode;
    } catch (const ProcessStartError &) {
        co_return std::nullopt;
    }
}

namespace window {

QCoro::Task<> waitUntilReadyToShow(QWidget &window) {
    Q_UNUSED(window);
    co_await QCoro::sleepFor(0ms);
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

Startup::Startup(std::shared_ptr<HostOperations> host, RootFactory makeRoot, StartupOptions options)
    : m_host(std::move(host)), m_makeRoot(std::move(makeRoot)), m_defaultRoot(!m_makeRoot),
      m_options(std::move(options)) {
    if (m_defaultRoot)
        m_makeRoot = [](ProviderContainer &container) -> std::unique_ptr<QWidget> {
            return std::make_unique<OrvakInstallerApp>(container);
        };
}

Startup::~Startup() = default;

QCoro::Task<bool> Startup::run() {
    // Each answer goes into a variable first: GCC 12 leaks the frame of a task awaited in a
    // condition.
    const std::shared_ptr<SetupLog> &log = m_options.log;
    // The wizard's branding images decode on another thread while the check runs and the first
    // page is built.
    if (m_defaultRoot)
        preloadBranding();
    const bool elevated = co_await isElevated(*m_host);
    report(log, rightsReport(elevated));
    if (!elevated && m_options.relaunched) {
        // However the check answers, the relaunched copy never starts a third one.
        report(log, QStringLiteral("Already relaunched once: the wizard opens without "
                                   "administrator rights"));
    } else if (!elevated) {
        report(log, QStringLiteral("Relaunching elevated through the elevation prompt: ") +
                        describeCommand(m_host->executablePath(), m_options.relaunchArguments));
        // The elevated copy appends to the same log while this one waits.
        if (log)
            log->release();
        const std::optional<int> exitCode = co_await relaunchElevated(
            *m_host, m_options.relaunchArguments, m_options.relaunchWorkingDirectory);
        if (exitCode) {
            // The elevated copy ran the whole start from its beginning; this one ends unseen,
            // with its outcome.
            report(log, QStringLiteral("The elevated copy ended with exit code ") +
                            QString::number(*exitCode));
            m_host->exitApplication(*exitCode);
            co_return false;
        }
        report(log, QStringLiteral("The elevated start was declined or failed: the wizard opens "
                                   "without administrator rights"));
    }

    // The container holds the controller and its state for the rest of the process; the host is
    // the one every part of the program shares.
    m_container = std::make_unique<ProviderContainer>();
    m_container->overrideWith(hostOperationsProvider, m_host);
    if (log) {
        m_container->overrideWith<SetupReport>(setupReportProvider, log);
        reportOutcomes(*m_container->read(installerProvider), log);
    }
    report(log, QStringLiteral("Opening the wizard"));
    m_root = m_makeRoot(*m_container);
    // Not awaited: the first frames are built while the window is being prepared.
    prepareWindow(*m_root);
    co_return true;
}

} // namespace orvak
