#include "startup/interruption.h"

#include "features/installer/data/host/qt_host_operations.h"
#include "startup/exit_codes.h"

#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include "platform/win32/console_control.h"
#include "platform/win32/windows_headers.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QPointer>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

#ifdef Q_OS_WIN
QString consoleEventName(win32::ConsoleEvent event) {
    switch (event) {
    case win32::ConsoleEvent::ctrlC:
        return u"Ctrl+C"_s;
    case win32::ConsoleEvent::ctrlBreak:
        return u"Ctrl+Break"_s;
    case win32::ConsoleEvent::close:
        return u"the console was closed"_s;
    case win32::ConsoleEvent::logoff:
        return u"logoff"_s;
    case win32::ConsoleEvent::shutdown:
        return u"shutdown"_s;
    }
    return u"a console event"_s;
}

// Runs on a thread of the system's: the event goes to the watcher's thread.
void onConsoleEvent(win32::ConsoleEvent event, void *context) {
    const QPointer<InterruptWatcher> watcher = static_cast<InterruptWatcher *>(context);
    QMetaObject::invokeMethod(
        watcher.data(),
        [watcher, event] {
            if (watcher)
                watcher->deliver(consoleEventName(event));
        },
        Qt::QueuedConnection);
}

// A program with a window learns of logoff and shutdown from the end-of-session message, and may be
// ended as soon as it has answered it: the interrupt is handled before the answer.
class EndOfSessionFilter final : public QAbstractNativeEventFilter {
public:
    explicit EndOfSessionFilter(InterruptWatcher &watcher) : m_watcher(watcher) {}

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override {
        if (eventType != "windows_generic_MSG")
            return false;
        const MSG *msg = static_cast<const MSG *>(message);
        if (msg->message == WM_ENDSESSION && msg->wParam != FALSE)
            m_watcher.deliver((msg->lParam & ENDSESSION_LOGOFF) != 0 ? u"logoff"_s : u"shutdown"_s);
        return false;
    }

private:
    InterruptWatcher &m_watcher;
};
#else
constexpr int watchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Where the handler writes each signal's number, for the event loop to read (a self-pipe).
volatile sig_atomic_t signalWriteEnd = -1;
// The watcher that reads the pipe; a wait outside the event loop hands it what came meanwhile.
InterruptWatcher *currentWatcher = nullptr;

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
#ifdef Q_OS_WIN
    // The console's Ctrl+C no longer ends Setup half-way; the script's group ignores it.
    win32::installConsoleEventHandler(onConsoleEvent, this);
    m_endOfSession = std::make_unique<EndOfSessionFilter>(*this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        dispatcher->installNativeEventFilter(m_endOfSession.get());
#else
    int ends[2] = {-1, -1};
    // Without the pipe the signals keep their default: they end Setup, and the guards of its
    // script's process tree end the tree.
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_readEnd = ends[0];
    signalWriteEnd = ends[1];
    auto *notifier = new QSocketNotifier(qintptr(m_readEnd), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
    currentWatcher = this;
    for (const int signal : watchedSignals)
        setHandler(signal, onSignal);
#endif
}

InterruptWatcher::~InterruptWatcher() {
#ifdef Q_OS_WIN
    win32::removeConsoleEventHandler();
#else
    if (m_readEnd < 0)
        return;
    for (const int signal : watchedSignals)
        setHandler(signal, SIG_DFL);
    close(signalWriteEnd);
    signalWriteEnd = -1;
    currentWatcher = nullptr;
    close(m_readEnd);
#endif
}

void InterruptWatcher::readSignals() {
#ifndef Q_OS_WIN
    char numbers[16];
    const ssize_t count = read(m_readEnd, numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i)
        deliver(signalName(numbers[i]));
#endif
}

int pendingInterruptDescriptor() {
#ifdef Q_OS_WIN
    return -1;
#else
    return currentWatcher ? currentWatcher->signalDescriptor() : -1;
#endif
}

void deliverPendingInterrupt() {
#ifndef Q_OS_WIN
    if (currentWatcher)
        currentWatcher->readSignals();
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

QString interruptedUninstallText(UninstallProgress progress) {
    switch (progress) {
    case UninstallProgress::notStarted:
        break;
    case UninstallProgress::removing:
        return u"The uninstall was stopped before it finished: Orvak Proxy may be removed only in "
               u"part. Run the uninstall again to remove the rest."_s;
    case UninstallProgress::ended:
        return u"The uninstall had already ended."_s;
    }
    return u"No removal had started: nothing was changed."_s;
}

void endInterrupted(const QString &interrupt, const InterruptedRun &run) {
    const auto tell = [&run](const QString &line) {
        report(run.log, line);
        if (run.say)
            run.say(line);
    };
    tell(u"Setup was interrupted ("_s + interrupt + u')');
    const QString state = run.state ? run.state() : interruptedStateText(std::nullopt);
    if (run.host && run.host->endProcessTrees() > 0)
        tell(u"The install script was stopped, with every process it started"_s);
    tell(state);
    const int code = reportExitCode(run.log, exitCodeFor(FailureKind::interrupted));
    std::fflush(nullptr);
    // At once, not through the event loop: the steps still awaited (a script run, a stop
    // command) would hold an orderly end back.
    std::_Exit(code);
}

} // namespace orvak
