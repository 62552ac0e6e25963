// Interrupts from outside (SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C, Ctrl+Break, the console's
// close, logoff and shutdown on Windows) and how Setup ends on one, the same in both modes.
#pragma once

#include "features/installer/data/setup_log/setup_log.h"
#include "features/installer/domain/install_state.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

class QtHostOperations;

// Watches for interrupts while it exists and hands the first, by name ("SIGTERM", "Ctrl+C"), to
// the event loop's thread. One watcher at a time. A signal that comes before the event loop runs
// waits in a pipe for it, or for a wait outside the loop that asks (deliverPendingInterrupt).
class InterruptWatcher : public QObject {
public:
    using Handler = std::function<void(const QString &interrupt)>;
    explicit InterruptWatcher(Handler handler);
    ~InterruptWatcher() override;
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

    // Hands an interrupt to the handler from the event loop, as the watch does.
    void deliver(const QString &interrupt);
    // Hands the signals that came to the handler (Linux; nothing on Windows).
    void readSignals();
    // Readable once a signal has come; -1 without one (Windows).
    int signalDescriptor() const { return m_readEnd; }

private:
    Handler m_handler;
    bool m_delivered = false;
    int m_readEnd = -1;                                         // the signals' pipe (Linux)
    std::unique_ptr<QAbstractNativeEventFilter> m_endOfSession; // the window messages (Windows)
};

// For a wait outside the event loop (the key on standard input): a descriptor that becomes
// readable when an interrupt comes (-1 where there is none, as on Windows, whose console events
// queue for the event loop), and the call that hands it to the watcher's handler at once.
int pendingInterruptDescriptor();
void deliverPendingInterrupt();

// What an interrupted Setup reports and stops.
struct InterruptedRun {
    std::shared_ptr<SetupLog> log;            // may be null
    std::function<void(const QString &)> say; // a line for standard error
    std::shared_ptr<QtHostOperations> host;   // its script's process tree is ended
    std::function<QString()> state;           // the state the interrupt leaves, for the log
};

// The state an interrupt leaves behind, from the installation's state when it came.
QString interruptedStateText(const std::optional<InstallState> &state);

// What an uninstall an interrupt stopped leaves behind: nothing changed before its removal began.
enum class UninstallProgress { notStarted, removing, ended };
QString interruptedUninstallText(UninstallProgress progress);

// Ends the install script and every process it started, writes the interruption and the state it
// leaves to the setup log and standard error, and ends this process at once as interrupted.
[[noreturn]] void endInterrupted(const QString &interrupt, const InterruptedRun &run);

} // namespace orvak
