// The uninstall's runs: the rights check, the move to a temporary copy when this program runs
// from the install folder it is about to delete, and the unattended uninstall with its exit code.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/uninstall_service.h"
#include "features/installer/data/setup_log/setup_log.h"
#include "features/installer/domain/outcome.h"
#include "startup/command_line.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

class RunFrame;

// The folder a temporary copy of this program goes to, when it must run from one: it lies inside
// the install folder and is not a temporary copy already. `installFolder` and `executablePath`
// are absolute host paths.
std::optional<QString> temporaryCopyFolder(const CommandLine &commandLine,
                                           const QString &executablePath,
                                           const QString &installFolder, const QString &tempRoot,
                                           const QString &uniquePart);

// The install folder as an absolute path on this host.
QString hostInstallFolder();

// Copies this program to `copyFolder`, a new folder that only administrators can change (the
// copy runs with their rights), runs the copy with `arguments` (the marker and the
// original folder added), hands each of its output lines to `output` and gives its exit code.
// Throws FileSystemError when the copy cannot be made (the folder exists already, too), and
// ProcessStartError when it cannot start.
QCoro::Task<int> runTemporaryCopy(HostOperations &host, QString copyFolder, QStringList arguments,
                                  std::function<void(const QString &)> output);

// Run from the install folder it is about to delete (and not a temporary copy already), the
// uninstall makes sure of administrator rights (the elevation prompt, or exit code 3 unattended),
// then runs from a temporary copy of itself and gives that copy's exit code. Nothing otherwise:
// the uninstall runs here. `arguments` start with the program.
std::optional<int> handOverToTemporaryCopy(RunFrame &frame, const QStringList &arguments);

struct UninstallIo {
    std::shared_ptr<SetupLog> log;                 // may be null
    std::function<void(const QString &)> progress; // a line for standard error
    std::function<void()> removalStarts = {};      // once the rights are there
};

// The unattended uninstall: needs administrator rights (3 without), then runs the uninstall and
// gives its exit code. The uninstall settings come from `settings` with the log set here.
QCoro::Task<int> runSilentUninstall(std::shared_ptr<HostOperations> host, UninstallIo io,
                                    UninstallSettings settings = {});

// The uninstall settings for this run. In the temporary copy, the files of the original's folder
// that the waiting original holds are moved into the copy's folder (`executablePath`'s) instead.
// ORVAK_SERVICE_REMOVAL_LIMIT_MS, when set, shortens the wait for the removed service to go.
UninstallSettings uninstallSettingsFor(const CommandLine &commandLine,
                                       const QString &executablePath);

// The unattended uninstall in its run frame, from a temporary copy when it must; its exit code.
int runUnattendedUninstall(RunFrame &frame, const QStringList &arguments);

} // namespace orvak
