// What every run that can change the PC gets, from one place: its setup log (the one --log names,
// else a new one in the log folder; opened, its first line written, and the end of an unattended
// run that cannot write it), the refusals that end a run before anything else, the application
// object, the host, interrupt handling, the setup lock, and the records of its end (the last-run
// record, the Application log's record).
#pragma once

#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/setup_log/setup_log.h"
#include "startup/command_line.h"
#include "startup/setup_lock.h"

#include <QCoreApplication>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

class InterruptWatcher;

class RunFrame {
public:
    // `argv` outlives the frame; Qt is given the program name only.
    RunFrame(char *argv[], const CommandLine &commandLine);
    ~RunFrame();
    RunFrame(const RunFrame &) = delete;
    RunFrame &operator=(const RunFrame &) = delete;

    // Opens the log and writes its first line, then ends the run at once (with the exit code,
    // written to the log) for a refused command line, for an unattended run whose log cannot be
    // written, and for a window no one could see. Otherwise makes the application object (with
    // widgets for a window), the host and the interrupt watch, and gives nothing.
    std::optional<int> begin();

    Run run() const { return m_run; }
    const CommandLine &commandLine() const { return m_commandLine; }
    const std::shared_ptr<SetupLog> &log() const { return m_log; }
    const std::shared_ptr<QtHostOperations> &host() const { return m_host; }
    // A line for standard error.
    static void say(const QString &line);

    // The state line an interrupt writes: the run tells what it has begun to change.
    void setInterruptState(std::function<QString()> state) { m_interruptState = std::move(state); }
    // How an interrupt puts an upgrade under way back; gives its line, or nothing.
    void setInterruptRollBack(std::function<std::optional<QString>()> rollBack) {
        m_interruptRollBack = std::move(rollBack);
    }

    // For an unattended run: takes the setup lock, held until the frame ends. False when another
    // setup holds it: said, logged with the exit code, and the run ends with that code.
    bool takeLock();
    // For a window: how the copy that opens it takes the lock.
    static std::unique_ptr<SetupLock> makeLock() { return std::make_unique<SetupLock>(); }

    // Runs the event loop to the end of a run with a window; writes its exit code to the log.
    int runEventLoop();

    // Whether this copy handed the run over to another (the uninstall's temporary copy), which
    // writes the records of the end itself; false again when that copy could not run.
    void handOver(bool handedOver) { m_handedOver = handedOver; }
    // The log is the new one in the log folder, not one the command line named: a copy this one
    // starts is given it with --log.
    bool logIsDefault() const { return m_logIsDefault; }
    // The records of a run's end: the last-run record beside the run logs and, on Windows, the
    // Application log's record (after an install the event source is registered first, after an
    // uninstall removed last). Nothing for a refused run, for one that handed over, or for one
    // without administrator rights, which changed nothing. Gives `exitCode` back.
    int end(int exitCode, const QString &reason = QString());

private:
    std::optional<int> refuseEarly(const QString &message);
    // A new log in the log folder for a run that can change the PC and names no log.
    void placeDefaultLog();

    CommandLine m_commandLine;
    Run m_run;
    int m_qtArgc = 1;
    char *m_qtArgv[2];
    std::shared_ptr<SetupLog> m_log;
    std::unique_ptr<SetupLock> m_lock;
    std::unique_ptr<QCoreApplication> m_app;
    std::shared_ptr<QtHostOperations> m_host;
    std::function<QString()> m_interruptState;
    std::function<std::optional<QString>()> m_interruptRollBack;
    std::unique_ptr<InterruptWatcher> m_interrupts;
    QStringList m_removedLogs; // old run logs removed for this one's, for its log
    bool m_handedOver = false;
    bool m_logIsDefault = false;
    bool m_ended = false;
    // Read before the run changes anything: what an upgrade or an uninstall started from.
    bool m_installedBefore = false;
    QString m_versionBefore;
    QString m_domainBefore;
};

} // namespace orvak
