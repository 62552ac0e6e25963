#include "startup/run_frame.h"

#include "features/installer/data/host/paths.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/installed_settings.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/last_run_record.h"
#include "features/installer/data/setup_log/run_event.h"
#include "features/installer/data/setup_log/run_logs.h"
#include "startup/console.h"
#include "startup/desktop_presence.h"
#include "startup/exit_codes.h"
#include "startup/interruption.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

QString runName(const CommandLine &commandLine) {
    if (commandLine.mode == CommandLine::Mode::uninstall) {
        QString name = commandLine.unattended ? u"silent uninstall"_s : u"uninstall"_s;
        if (commandLine.uninstallCopyOf)
            name += u", temporary copy"_s;
        if (commandLine.relaunched)
            name += u", elevated relaunch"_s;
        return name;
    }
    if (commandLine.mode != CommandLine::Mode::wizard)
        return u"silent install"_s;
    return commandLine.relaunched ? u"wizard, elevated relaunch"_s : u"wizard"_s;
}

bool hasWindow(Run run) {
    return run == Run::installWindow || run == Run::uninstallWindow;
}

bool canChangeThePc(Run run) {
    return run == Run::installWindow || run == Run::installUnattended || isUninstall(run);
}

// The reason a record gives for a failure; the log holds the whole story.
QString reasonFor(FailureKind failure) {
    switch (failure) {
    case FailureKind::none:
        return QString();
    case FailureKind::rights:
        return u"Setup was not running with administrator rights."_s;
    case FailureKind::commandLine:
        return u"The command line, the PBX domain, the auth key or the log was refused."_s;
    case FailureKind::staging:
        return u"The installation files could not be copied to the install folder."_s;
    case FailureKind::powerShellNotStarted:
        return u"PowerShell could not be started."_s;
    case FailureKind::scriptFailed:
    case FailureKind::stoppedResponding:
    case FailureKind::notRecorded:
        return u"The installation failed."_s;
    case FailureKind::removalIncomplete:
        return u"The service or a file could not be removed."_s;
    case FailureKind::interrupted:
        return u"Setup was interrupted."_s;
    case FailureKind::anotherSetupRunning:
        return u"Another Orvak Proxy Setup was running."_s;
    case FailureKind::cancelled:
        return u"The wizard was left."_s;
    }
    return QString();
}

// The run's word in the log's name: what it set out to do.
QString logRunName(Run run) {
    return isUninstall(run) ? u"uninstall"_s : u"install"_s;
}

} // namespace

RunFrame::RunFrame(char *argv[], const CommandLine &commandLine)
    : m_commandLine(commandLine), m_run(runOf(commandLine)), m_qtArgv{argv[0], nullptr} {}

RunFrame::~RunFrame() = default;

void RunFrame::say(const QString &line) {
    sayLine(line);
}

std::optional<int> RunFrame::refuseEarly(const QString &message) {
    say(message);
    report(m_log, message);
    return reportExitCode(m_log, exitCodeFor(FailureKind::commandLine));
}

void RunFrame::placeDefaultLog() {
    QtHostOperations host;
    const RunLogPlacement placement =
        placeRunLog(host, defaultLogFolder(), logRunName(m_run), QDateTime::currentDateTimeUtc());
    if (placement.path.isEmpty()) {
        // Without rights (a wizard before its elevation prompt) the folder cannot be made; the
        // elevated copy makes it. Unattended, the run goes on and its rights check decides.
        if (isUnattended(m_run))
            say(u"Cannot make the log folder %1: %2; Setup goes on without a log."_s.arg(
                defaultLogFolder(), placement.error));
        return;
    }
#ifdef Q_OS_WIN
    const QString path = placement.path;
#else
    // The sandbox's folder, under the working folder, as the host keeps it.
    const QString path = QDir::toNativeSeparators(
        QDir::current().absoluteFilePath(toHostPath(placement.path, false)));
#endif
    // Given on: the elevated copy appends to the same log.
    m_commandLine.logPath = path;
    m_logIsDefault = true;
    say(u"Setup log: "_s + path);
    m_removedLogs = placement.removed;
    m_removedLogs.append(placement.notRemoved);
}

std::optional<int> RunFrame::begin() {
    if (!m_commandLine.logPath && canChangeThePc(m_run))
        placeDefaultLog();
    if (m_commandLine.logPath) {
        m_log = std::make_shared<SetupLog>(*m_commandLine.logPath);
        if (const std::optional<QString> problem = m_log->open()) {
            m_log.reset();
            say(u"Cannot write the setup log %1: %2"_s.arg(*m_commandLine.logPath, *problem));
            // Unattended, a missing log is a fault to report; a window shows what happens itself.
            if (isUnattended(m_run))
                return int(exitCodeFor(FailureKind::commandLine));
        }
    }
    report(m_log, u"%1 started (%2); options: %3"_s.arg(versionText(), runName(m_commandLine),
                                                        describeOptions(m_commandLine)));
    if (!m_removedLogs.isEmpty())
        report(m_log, u"Older run logs removed, the newest %1 kept: %2"_s.arg(
                          QString::number(keptRunLogs), m_removedLogs.join(u", "_s)));
    if (m_log && m_log->writeFailure()) {
        // Nothing has been changed yet: an unattended run stops rather than run without its log.
        say(u"Cannot write the setup log %1: %2"_s.arg(m_log->path(), *m_log->writeFailure()));
        if (isUnattended(m_run))
            return int(exitCodeFor(FailureKind::commandLine));
    }
    if (m_log) {
        const QString path = m_log->path();
        m_log->onWriteFailure([path](const QString &problem) {
            say(u"Warning: the setup log %1 can no longer be written (%2); Setup goes on without "
                u"it."_s.arg(path, problem));
        });
    }
    if (m_run == Run::refused) {
        writeTo(stderr, m_commandLine.error + u"\nSee OrvakProxySetup --help.\n"_s);
        report(m_log, m_commandLine.error);
        return reportExitCode(m_log, exitCodeFor(FailureKind::commandLine));
    }

    // A wizard no one can see would wait unseen until a deployment tool's time-out.
    if (hasWindow(m_run) && !hasInteractiveDesktop()) {
        useParentConsole();
        return refuseEarly(
            m_run == Run::uninstallWindow
                ? u"No one can see a window here (there is no interactive desktop), so the "
                  u"uninstall does not open one. An unattended removal is %1 --uninstall --silent "
                  u"[--log PATH]."_s.arg(programName)
                : unattendedModeNeeded(m_commandLine));
    }

    // Qt's own options (-reverse, -qwindowtitle, ...) would change the window, and the command
    // line's other arguments are ignored.
    if (hasWindow(m_run))
        m_app = std::make_unique<QApplication>(m_qtArgc, m_qtArgv);
    else
        m_app = std::make_unique<QCoreApplication>(m_qtArgc, m_qtArgv);
    m_host = std::make_shared<QtHostOperations>();
    if (canChangeThePc(m_run)) {
        const InstalledSettingsReading settings = readInstalledSettings(*m_host);
        m_installedBefore = settings.installed;
        if (settings.settings)
            m_domainBefore = settings.settings->pbxDomain;
        try {
            if (const std::optional<ProductEntry> entry = makeProductRegistration()->read()) {
                m_installedBefore = true;
                m_versionBefore = entry->displayVersion;
            }
        } catch (const FileSystemError &) {
            // An entry that cannot be read tells nothing either way.
        }
    }
    if (!m_interruptState && isUninstall(m_run))
        m_interruptState = [] { return interruptedUninstallText(UninstallProgress::notStarted); };
    m_interrupts = std::make_unique<InterruptWatcher>([this](const QString &interrupt) {
        end(int(ExitCode::interrupted), u"Setup was interrupted ("_s + interrupt + u')');
        endInterrupted(interrupt, InterruptedRun{.log = m_log,
                                                 .say = &RunFrame::say,
                                                 .host = m_host,
                                                 .state = m_interruptState,
                                                 .rollBack = m_interruptRollBack});
    });
    return std::nullopt;
}

bool RunFrame::takeLock() {
    m_lock = makeLock();
    return admitUnattendedRun(*m_lock, m_log, &RunFrame::say);
}

int RunFrame::runEventLoop() {
    return reportExitCode(m_log, QCoreApplication::exec());
}

int RunFrame::end(int exitCode, const QString &reason) {
    if (m_ended || m_handedOver || !m_host || !canChangeThePc(m_run))
        return exitCode;
    m_ended = true;
#ifdef Q_OS_WIN
    // A copy without rights changed nothing (and could write neither record): the wizard before
    // its elevation prompt hands over to the elevated copy, which writes them.
    if (!win32::processIsElevated())
        return exitCode;
#endif
    const bool uninstall = isUninstall(m_run);
    const FailureKind failure = failureOfExitCode(exitCode, uninstall);
    QString domain = m_commandLine.pbxDomain.value_or(QString());
    if (domain.isEmpty() && !uninstall) {
        if (const InstalledSettingsReading after = readInstalledSettings(*m_host); after.settings)
            domain = after.settings->pbxDomain;
    }
    if (domain.isEmpty())
        domain = m_domainBefore;
    const QString version =
        uninstall && !m_versionBefore.isEmpty() ? m_versionBefore : QStringLiteral(ORVAK_VERSION);
    const RunKind kind = uninstall           ? RunKind::uninstall
                         : m_installedBefore ? RunKind::upgrade
                                             : RunKind::install;
    const QString logPath = m_log ? QDir::toNativeSeparators(m_log->path()) : QString();
    const QString why =
        failure == FailureKind::none || !reason.isEmpty() ? reason : reasonFor(failure);

    const auto warn = [this](const std::optional<QString> &problem) {
        if (problem)
            report(m_log, u"Warning: "_s + *problem);
    };
    try {
        writeLastRunRecord(*m_host, defaultLogFolder(),
                           {.run = runKindName(kind),
                            .outcome = failureKindName(failure),
                            .exitCode = exitCode,
                            .version = version,
                            .pbxDomain = domain,
                            .logPath = logPath,
                            .message = why,
                            .finished = QDateTime::currentDateTimeUtc()});
    } catch (const FileSystemError &error) {
        warn(u"Could not write the last-run record: "_s + error.description());
    }
    // The source names the installed program, whose message table Event Viewer renders with.
    if (!uninstall && failure == FailureKind::none) {
        const QString program = m_commandLine.msiOwnedEntry
                                    ? m_host->executablePath()
                                    : joinPath(joinPath(installDir, setupFolderName),
                                               fileNameOf(m_host->executablePath()));
        warn(registerRunEventSource(program));
    }
    const RunEvent event = runEventFor({.kind = kind,
                                        .failure = failure,
                                        .reason = why,
                                        .exitCode = exitCode,
                                        .version = version,
                                        .pbxDomain = domain,
                                        .logPath = logPath});
    warn(reportRunEvent(event));
    if (uninstall && failure == FailureKind::none)
        warn(removeRunEventSource());
    return exitCode;
}

} // namespace orvak
