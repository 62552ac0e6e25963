#include "startup/run_frame.h"

#include "startup/console.h"
#include "startup/desktop_presence.h"
#include "startup/exit_codes.h"
#include "startup/interruption.h"

#include <QApplication>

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

std::optional<int> RunFrame::begin() {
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
    if (!m_interruptState && isUninstall(m_run))
        m_interruptState = [] { return interruptedUninstallText(UninstallProgress::notStarted); };
    m_interrupts = std::make_unique<InterruptWatcher>([this](const QString &interrupt) {
        endInterrupted(interrupt, InterruptedRun{.log = m_log,
                                                 .say = &RunFrame::say,
                                                 .host = m_host,
                                                 .state = m_interruptState});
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

} // namespace orvak
