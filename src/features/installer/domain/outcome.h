// What a run ended with, as a value: nothing failed, or the kind of failure, set where it happens.
#pragma once

#include <QString>

#include <optional>

namespace orvak {

// The texts the person sees come with each failure; the kind is what exit codes, the log's
// state line and the wizard's pages decide by, so nothing has to compare messages.
enum class FailureKind {
    none,                 // done, or nothing was there to do
    rights,               // not elevated
    commandLine,          // refused command line or values, unreadable log or key, no one to see a window
    staging,              // the payload could not be placed in the install folder
    powerShellNotStarted, // the install script could not be started
    scriptFailed,         // the install script reported failure or ended with a non-zero code
    stoppedResponding,    // the install script said nothing for too long and was stopped
    notRecorded,          // installed, but the Apps & features entry or the copy of Setup failed
    removalIncomplete,    // uninstall: the service or a file would not go
    interrupted,          // a signal, a closing console or a logoff
    anotherSetupRunning,  // a second setup at the same time
    cancelled,            // the person left the wizard (Cancel, Close)
};

struct RunOutcome {
    FailureKind failure = FailureKind::none;
    QString message; // the text the person sees; empty on success

    bool succeeded() const { return failure == FailureKind::none; }
};

// The kind as a stable word for records that outlive the run ("succeeded" for none,
// "script-failed", "interrupted", …), and back; nothing for a word no kind has.
QString failureKindName(FailureKind kind);
std::optional<FailureKind> failureKindFromName(const QString &name);

} // namespace orvak
