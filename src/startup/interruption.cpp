#include "startup/interruption.h"

#include "features/installer/data/qt_host_operations.h"
#include "startup/command_line.h"

#include <cstdio>
#include <cstdlib>

#ifndef Q_OS_WIN
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

#ifndef Q_OS_WIN
constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the handler writes each signal's number, for the event loop to read (a self-pipe).
volatile sig_atomic_t signalWriteEnd = -1;

void onSignal(int signal) {
    const int savedErrno = errno;
    const char number = char(signal);
    // A full pipe already holds an interrupt: losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = write(signalWriteEnd, &number, 1);
    errno = savedErrno;
}

void setHandler(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

QString signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return u"SIGINT"_s;
    case SIGTERM:
        return u"SIGTERM"_s;
    case SIGHUP:
        return u"SIGHUP"_s;
    default:
        return u"signal "_s + QString::number(signal);
    }
}
#endif

} // namespace

InterruptWatcher::InterruptWatcher(Handler handler) : m_handler(std::move(handler)) {
#ifndef Q_OS_WIN
    int ends[2] = {-1, -1};
    // Without the pipe the signals keep their default: they end Setup, and the guards of its
    // script's process tree end the tree.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    signalWriteEnd = ends[1];
    auto *notifier = new QSocketNotifier(qintptr(m_readEnd), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char numbers[16];
        const ssize_t count = read(m_readEnd, numbers, sizeof numbers);
        for (ssize_t i = 0; i < count; ++i)
            deliver(signalName(numbers[i]));
    });
    for (const int signal : watchedSignals)
        setHandler(signal, onSignal);
#endif
}

InterruptWatcher::~InterruptWatcher() {
#ifndef Q_OS_WIN
    if (m_readEnd < 0)
        return;
    for (const int signal : watchedSignals)
        setHandler(signal, SIG_DFL);
    close(signalWriteEnd);
    signalWriteEnd = -1;
    close(m_readEnd);
#endif
}

void InterruptWatcher::deliver(const QString &interrupt) {
    // A second Ctrl+C while the first is handled changes nothing.
    if (m_delivered)
        return;
    m_delivered = true;
    if (m_handler)
        m_handler(interrupt);
}

QString interruptedStateText(const std::optional<InstallState> &state) {
    const InstallPhase phase = state ? state->phase() : InstallPhase::idle;
    switch (phase) {
    case InstallPhase::idle:
        break;
    case InstallPhase::staging:
        return u"Setup had begun to stop the service and copy files: the service OrvakProxy, if "
               u"it was installed, is stopped and not running. Run Setup again to install it."_s;
    case InstallPhase::running:
        return u"The install script was stopped before it finished: the service OrvakProxy may be "
               u"installed only in part and may not be running. Run Setup again to install it."_s;
    case InstallPhase::success:
        return u"The installation had completed: the service OrvakProxy runs."_s;
    case InstallPhase::failure:
        return u"The installation had already failed: "_s +
               state->errorMessage().value_or(QString());
    }
    return u"No installation had started: nothing was changed."_s;
}

void endInterrupted(const QString &interrupt, const InterruptedRun &run) {
    const auto tell = [&run](const QString &line) {
        report(run.log, line);
        if (run.say)
            run.say(line);
    };
    tell(u"Setup was interrupted ("_s + interrupt + u')');
    const std::optional<InstallState> state = run.state ? run.state() : std::nullopt;
    if (run.host && run.host->endProcessTrees() > 0)
        tell(u"The install script was stopped, with every process it started"_s);
    tell(interruptedStateText(state));
    const int code = int(SilentExitCode::interrupted);
    report(run.log, u"Exit code "_s + QString::number(code));
    std::fflush(nullptr);
    // At once, not through the event loop: the steps still awaited (a script run, a stop
    // command) would hold an orderly end back.
    std::_Exit(code);
}

} // namespace orvak
