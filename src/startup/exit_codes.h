// The program's exit codes: the codes themselves, the one mapping from a run's outcome to its
// code, the one writer of the log's "Exit code N" line, and the table --help prints.
#pragma once

#include "features/installer/data/lifecycle/installation_status.h"
#include "features/installer/data/setup_log/setup_report.h"
#include "features/installer/domain/outcome.h"

#include <QString>

#include <memory>

namespace orvak {

// The exit codes of an install or an uninstall, which deployment tools key their rules on. The
// last two are MSI's, which Intune and Configuration Manager already know.
enum class ExitCode : int {
    success = 0,        // installed, removed, nothing to remove; or help and version answered
    scriptFailed = 1,   // the install script failed or was stopped by the watchdog
    badCommandLine = 2, // also an invalid domain or auth key, or a wizard no one could see
    notElevated = 3,
    stagingFailed = 4,
    powerShellNotStarted = 5,
    interrupted = 1602, // the installer convention for "cancelled"; a Linux parent sees 66
    anotherSetupRunning = 1618,
};

// Who saw the run: a run with a window has shown its failure to the person, and ends with 1 for
// any of them; an unattended run tells a deployment tool which kind it was.
enum class RunFront { window, unattended };

// The code a run ends with.
ExitCode exitCodeFor(FailureKind failure, RunFront front = RunFront::unattended);
inline int exitCodeFor(const RunOutcome &outcome, RunFront front = RunFront::unattended) {
    return int(exitCodeFor(outcome.failure, front));
}

// Writes the log's last line of a run, "Exit code N", and gives `code` back.
int reportExitCode(const std::shared_ptr<SetupReport> &log, int code);
inline int reportExitCode(const std::shared_ptr<SetupReport> &log, ExitCode code) {
    return reportExitCode(log, int(code));
}

// The code of a copy of Setup that this one waited for, from its exit status: where a parent sees
// only the low eight bits (Linux), 66 and 82 are 1602 and 1618 again. On Windows the status is
// the whole code.
int exitCodeOfCopy(int status);
// The log's line for the end of `copy` ("The elevated copy") from its exit status: the code it
// ended with, and the status as it arrived when that was only the code's low eight bits.
QString copyEndReport(const QString &copy, int status);

// The exit codes' table of --help, with what a deployment tool should make of each.
QString exitCodeTable();

// The kind of failure an install's or uninstall's exit code stands for, for the records written
// after the run (a run with a window ends with 1 for every failure: it reads as scriptFailed, or
// removalIncomplete for an uninstall).
FailureKind failureOfExitCode(int code, bool uninstall);

// --status's own codes, apart from those above, so a detection script tells the answers apart.
enum class StatusCode : int {
    installedAndRunning = 0,
    installedNotRunning = 10, // also: the service is missing, or sc.exe gave no answer
    notInstalled = 11,
};

StatusCode statusCodeOf(const InstallationStatus &status);

// --help's table of the status codes.
QString statusExitCodeTable();

} // namespace orvak
