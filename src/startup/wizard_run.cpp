#include "startup/wizard_run.h"

#include "core/window/window_preparation.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "features/installer/presentation/providers/run_finish.h"
#include "features/installer/presentation/providers/uninstall_provider.h"
#include "features/installer/presentation/widgets/another_setup_dialog.h"
#include "features/installer/presentation/widgets/branding_image.h"
#include "startup/command_line.h"
#include "startup/elevation.h"
#include "startup/exit_codes.h"
#include "startup/interruption.h"
#include "startup/run_frame.h"
#include "startup/uninstall_run.h"

#include <QGuiApplication>
#include <QScreen>

namespace orvak {

namespace {

// Starts decoding the branding images for the primary screen ahead of the first page.
void preloadBranding() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    BrandingImage::preload({BrandingImages::backdrop, BrandingImages::heroRings},
                           screen ? screen->devicePixelRatio() : 1.0);
}

// Tells the person that another setup is running and ends the run once the message is closed.
void showAnotherSetupRunning(const std::shared_ptr<HostOperations> &host) {
    auto *message = new AnotherSetupDialog(anotherSetupRunningMessage());
    message->setObjectName(QStringLiteral("anotherSetupRunningMessage"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    // The run ends as another setup running, not as "last window closed".
    message->setAttribute(Qt::WA_QuitOnClose, false);
    QObject::connect(message, &QDialog::finished, message, [host] {
        host->exitApplication(int(exitCodeFor(FailureKind::anotherSetupRunning)));
    });
    message->open();
}

} // namespace

void installWindowFinish(ProviderContainer &container, std::shared_ptr<HostOperations> host) {
    container.overrideWith(runFinishProvider,
                           std::make_shared<RunFinish>([host](FailureKind failure) {
                               host->exitApplication(int(exitCodeFor(failure, RunFront::window)));
                           }));
}

Startup::Startup(std::shared_ptr<HostOperations> host, RootFactory makeRoot, StartupOptions options)
    : m_host(std::move(host)), m_makeRoot(std::move(makeRoot)), m_options(std::move(options)) {}

Startup::~Startup() = default;

QCoro::Task<bool> Startup::run() {
    // Each answer goes into a variable first: GCC 12 leaks the frame of a task awaited in a
    // condition.
    const std::shared_ptr<SetupLog> &log = m_options.log;
    // The wizard's branding images decode on another thread while the check runs and the first
    // page is built.
    if (m_options.preloadBranding)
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
            // The elevated copy ran the whole start from its beginning and wrote the records of
            // the end; this one ends unseen, with its code.
            report(log, copyEndReport(QStringLiteral("The elevated copy"), *exitCode));
            if (m_options.handedOver)
                m_options.handedOver();
            m_host->exitApplication(exitCodeOfCopy(*exitCode));
            co_return false;
        }
        report(log, QStringLiteral("The elevated start was declined or failed: the wizard opens "
                                   "without administrator rights"));
    }

    // Only the copy that opens the wizard holds the lock; one that relaunches has ended above.
    if (m_options.takeLock) {
        m_lock = m_options.takeLock();
        report(log, lockReport(*m_lock));
        if (m_lock->status() == SetupLock::Status::heldElsewhere) {
            report(log, anotherSetupRunningText());
            showAnotherSetupRunning(m_host);
            co_return false;
        }
    }

    // The container holds the controller and its state for the rest of the process; the host is
    // the one every part of the program shares.
    m_container = std::make_unique<ProviderContainer>();
    m_container->overrideWith(hostOperationsProvider, m_host);
    installWindowFinish(*m_container, m_host);
    if (log)
        m_container->overrideWith<SetupReport>(setupReportProvider, log);
    report(log, QStringLiteral("Opening the wizard"));
    m_root = m_makeRoot(*m_container);
    // Not awaited: the first frames are built while the window is being prepared.
    prepareWindow(*m_root);
    co_return true;
}

namespace {

// How a copy with a window starts: the relaunch it would make, the log, and the setup lock that
// the copy which opens the window takes.
StartupOptions windowStartupOptions(RunFrame &frame) {
    return StartupOptions{
        .relaunched = frame.commandLine().relaunched,
        .relaunchArguments = relaunchArguments(frame.commandLine()),
        .relaunchWorkingDirectory = relaunchWorkingDirectory(currentProgramSearchContext()),
        .log = frame.log(),
        .takeLock = &RunFrame::makeLock,
        .preloadBranding = false,
        .handedOver = [&frame] { frame.handOver(true); },
    };
}

} // namespace

int runWizard(RunFrame &frame, Startup::RootFactory makeRoot) {
    StartupOptions options = windowStartupOptions(frame);
    options.preloadBranding = true;
    Startup startup(frame.host(), std::move(makeRoot), std::move(options));
    frame.setInterruptState([&startup] {
        if (!startup.container())
            return interruptedStateText(std::nullopt);
        return interruptedStateText(startup.container()->read(installerProvider)->state());
    });
    frame.setInterruptRollBack([&startup]() -> std::optional<QString> {
        if (!startup.container())
            return std::nullopt;
        return rollBackForInterrupt(*startup.container(),
                                    startup.container()->read(installerProvider)->state());
    });
    // Goes on in the event loop: it waits for the elevation check and, when needed, the relaunch.
    startup.run();
    return frame.runEventLoop();
}

int runWindowUninstall(RunFrame &frame, const QStringList &arguments,
                       UninstallRootFactory makeRoot) {
    if (const std::optional<int> exitCode = handOverToTemporaryCopy(frame, arguments))
        return *exitCode;
    const UninstallSettings settings =
        uninstallSettingsFor(frame.commandLine(), frame.host()->executablePath());
    const std::shared_ptr<SetupLog> log = frame.log();
    Startup startup(
        frame.host(),
        [settings, log, makeRoot](ProviderContainer &container) {
            return makeRoot(container, settings, log);
        },
        windowStartupOptions(frame));
    // The window asks first; Remove starts the removal.
    frame.setInterruptState([&startup] {
        if (!startup.window() || !startup.container()->read(uninstallProvider)->started())
            return interruptedUninstallText(UninstallProgress::notStarted);
        const bool ended = startup.container()->read(uninstallProvider)->outcome().has_value();
        return interruptedUninstallText(ended ? UninstallProgress::ended
                                              : UninstallProgress::removing);
    });
    startup.run();
    return frame.runEventLoop();
}

} // namespace orvak
