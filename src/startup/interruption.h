// Interrupts from outside (SIGINT, SIGTERM and SIGHUP on Linux; Ctrl+C, Ctrl+Break, the console's
// close, logoff and shutdown on Windows) and how Setup ends on one, the same in both modes.
#pragma once

#include "features/installer/data/setup_log.h"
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
// the event loop's thread. One watcher at a time. On Linux a signal that comes before the event
// loop first runs keeps its default effect: Setup ends at once, and the guards of its children
// end their trees.
class InterruptWatcher : public QObject {
public:
    using Handler = std::function<void(const QString &interrupt)>;
    explicit InterruptWatcher(Handler handler);
    ~InterruptWatcher() override;
    InterruptWatcher(const InterruptWatcher &) = delete;
    InterruptWatcher &operator=(const InterruptWatcher &) = delete;

    // Hands an interrupt to the handler from the event loop, as the watch does.
    void deliver(const QString &interrupt);

private:
    Handler m_handler;
    bool m_delivered = false;
    int m_readEnd = -1;                                         // the signals' pipe (Linux)
    std::unique_ptr<QAbstractNativeEventFilter> m_endOfSession; // the window messages (Windows)
};

// What an interrupted Setup reports and stops.
struct InterruptedRun {
    std::shared_ptr<SetupLog> log;                      // may be null
    std::function<void(const QString &)> say;           // a line for standard error
    std::shared_ptr<QtHostOperations> host;             // its script's process tree is ended
    std::function<std::optional<InstallState>()> state; // the installation's, once one exists
};

// The state an interrupt leaves behind, from the installation's state when it came.
QString interruptedStateText(const std::optional<InstallState> &state);

// Ends the install script and every process it started, writes the interruption and the state it
// leaves to the setup log and standard error, and ends this process with exit code 1602 at once.
[[noreturn]] void endInterrupted(const QString &interrupt, const InterruptedRun &run);

} // namespace orvak
