// Program start: parses the command line, picks the run and returns its code. Every run that can
// change the PC gets its frame (log, lock, interrupts, application, host) from RunFrame; the runs
// share that frame, not each other.
#include "app.h"
#include "startup/command_line.h"
#include "startup/console.h"
#include "startup/exit_codes.h"
#include "startup/process_start.h"
#include "startup/program_arguments.h"
#include "startup/run_frame.h"
#include "startup/silent_install_run.h"
#include "startup/status_run.h"
#include "startup/uninstall_run.h"
#include "startup/wizard_run.h"
#include "uninstall_app.h"

#include <QDir>

using namespace orvak;

int main(int argc, char *argv[]) {
    prepareProcess();
    const QStringList arguments = programArguments(argc, argv);
    const CommandLine commandLine = parseCommandLine(arguments, QDir::currentPath());
    leaveStartFolder();
    const Run run = runOf(commandLine);
    // Help, errors and an unattended run's progress reach the console it was started from.
    if (run != Run::installWindow)
        useParentConsole();

    switch (run) {
    case Run::help:
        writeTo(stdout, helpText());
        return int(exitCodeFor(FailureKind::none));
    case Run::version:
        writeTo(stdout, versionText() + u'\n');
        return int(exitCodeFor(FailureKind::none));
    case Run::status:
        return runStatus(argv, commandLine);
    default:
        break;
    }

    RunFrame frame(argv, commandLine);
    if (const std::optional<int> exitCode = frame.begin())
        return *exitCode;
    switch (run) {
    // Each run that can change the PC ends with its records: the last-run record, the Application
    // log's record.
    case Run::installWindow:
        return frame.end(
            runWizard(frame, [](ProviderContainer &container) -> std::unique_ptr<QWidget> {
                return std::make_unique<OrvakInstallerApp>(container);
            }));
    case Run::installUnattended:
        return frame.end(runUnattendedInstall(frame));
    case Run::uninstallWindow:
        return frame.end(runWindowUninstall(
            frame, arguments,
            [](ProviderContainer &container, const UninstallSettings &settings,
               std::shared_ptr<SetupLog> log) -> std::unique_ptr<QWidget> {
                return std::make_unique<UninstallApp>(container, settings, std::move(log));
            }));
    case Run::uninstallUnattended:
        return frame.end(runUnattendedUninstall(frame, arguments));
    case Run::help:
    case Run::version:
    case Run::status:
    case Run::refused:
        break;
    }
    // Not reached: begin() ends a refused run, and help and version end above.
    return int(exitCodeFor(FailureKind::commandLine));
}
