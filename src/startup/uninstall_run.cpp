#include "startup/uninstall_run.h"

#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/program_resolution.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/lifecycle/setup_copy.h"
#include "startup/elevation.h"
#include "startup/exit_codes.h"
#include "startup/interruption.h"
#include "startup/run_frame.h"
#include "startup/trusted_environment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QRandomGenerator>

#ifdef Q_OS_WIN
#include "platform/win32/tree_removal.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString removalNeedsRights =
    u"Removing Orvak Proxy needs administrator rights: run it from an elevated prompt, or as "
    u"SYSTEM from a deployment tool."_s;

// Removes the folder of a temporary copy that has ended. What the system still holds (the waiting
// original's own program file, moved there) stays in the temporary folder, until the next restart
// on Windows.
void removeCopyFolder(HostOperations &host, const std::shared_ptr<SetupLog> &log,
                      const QString &copyFolder) {
    if (removeFolderTree(host, copyFolder))
        return;
    report(log, QStringLiteral("Left in the temporary folder: ") + copyFolder);
#ifdef Q_OS_WIN
    const QDir left(copyFolder);
    for (const QString &name :
         left.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        win32::deleteAtRestart(QDir::toNativeSeparators(left.filePath(name)).toStdWString());
    if (win32::deleteAtRestart(QDir::toNativeSeparators(copyFolder).toStdWString()) == 0)
        report(log, QStringLiteral("Deleted at the next restart: ") + copyFolder);
#endif
}

} // namespace

std::optional<QString> temporaryCopyFolder(const CommandLine &commandLine,
                                           const QString &executablePath,
                                           const QString &installFolder, const QString &tempRoot,
                                           const QString &uniquePart) {
    // A set uninstallCopyOf marks a process that is already the copy; without this test a copy
    // could be made of a copy.
    if (commandLine.mode != CommandLine::Mode::uninstall || commandLine.uninstallCopyOf)
        return std::nullopt;
    if (!isInsideFolder(executablePath, installFolder))
        return std::nullopt;
    // With the unique part "4120-z" the folder is OrvakProxySetup-uninstall-4120-z under tempRoot.
    return joinPath(tempRoot, u"OrvakProxySetup-uninstall-"_s + uniquePart);
}

// The path is made absolute and given native separators because temporaryCopyFolder compares it
// with the path of the running program.
QString hostInstallFolder() {
    const bool windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    return QDir::toNativeSeparators(QFileInfo(toHostPath(installDir, windows)).absoluteFilePath());
}

// The string, the list and the callback are taken by value, so the coroutine keeps its own copies
// across each co_await. The host is a reference and must outlive the task.
QCoro::Task<int> runTemporaryCopy(HostOperations &host, QString copyFolder, QStringList arguments,
                                  std::function<void(const QString &)> output) {
    const QString program = host.executablePath();
    const QString programName = fileNameOf(program);
    // A folder someone made beforehand could hold a library the copy would load with full rights.
    if (host.pathKind(copyFolder) != PathKind::missing)
        throw FileSystemError(u"Cannot copy Setup"_s, copyFolder, u"The folder exists already"_s);
    // The protected folder exists before the program is copied into it, so the files are never in
    // a folder with looser rights.
    host.createProtectedDirectory(copyFolder);
    copySetupProgram(host, folderOf(program), copyFolder, programName);
    const QStringList copyArguments = temporaryCopyArguments(arguments, folderOf(program));
    const std::shared_ptr<ProcessHandle> copy =
        co_await host.startProcess(joinPath(copyFolder, programName), copyArguments);
    // Both callbacks are the same function, so the caller gets a single stream of lines.
    copy->listen(output, output);
    const int exitCode = co_await copy->waitForExit();
    // A process can exit while its last lines are still on their way; waiting for the end of the
    // output as well keeps them from being lost.
    co_await copy->waitForOutputEnd();
    co_return exitCode;
}

UninstallSettings uninstallSettingsFor(const CommandLine &commandLine,
                                       const QString &executablePath) {
    UninstallSettings settings;
    settings.serviceRemovalLimit =
        shortenedLimit("ORVAK_SERVICE_REMOVAL_LIMIT_MS", settings.serviceRemovalLimit);
    if (commandLine.uninstallCopyOf) {
        settings.movableFolder = *commandLine.uninstallCopyOf;
        settings.moveAsideFolder = folderOf(executablePath);
    }
    return settings;
}

QCoro::Task<int> runSilentUninstall(std::shared_ptr<HostOperations> host, UninstallIo io,
                                    UninstallSettings settings) {
    const auto finish = [&io](FailureKind failure, const QString &message = QString()) {
        if (!message.isEmpty() && io.progress)
            io.progress(message);
        return reportExitCode(io.log, exitCodeFor(failure));
    };
    const bool elevated = co_await isElevated(*host);
    report(io.log, rightsReport(elevated));
    if (!elevated) {
        report(io.log, removalNeedsRights);
        co_return finish(FailureKind::rights, removalNeedsRights);
    }
    if (io.removalStarts)
        io.removalStarts();

    const std::shared_ptr<UninstallService> service =
        UninstallService::forProduct(host, std::move(settings), io.log);
    FunctionSink sink;
    sink.onStep = [&io](const JobStep &step) {
        if (io.progress)
            io.progress(step.status);
    };
    const UninstallOutcome outcome = co_await service->run(sink);
    // The service has logged each failure as it happened; standard error gets their summary.
    co_return finish(outcome.failure, outcome.message);
}

std::optional<int> handOverToTemporaryCopy(RunFrame &frame, const QStringList &arguments) {
    HostOperations &host = *frame.host();
    const CommandLine &commandLine = frame.commandLine();
    const std::shared_ptr<SetupLog> &log = frame.log();
    const QString uniquePart =
        QStringLiteral("%1-%2").arg(QString::number(QCoreApplication::applicationPid()),
                                    QString::number(QRandomGenerator::system()->generate64(), 36));
    const std::optional<QString> copyFolder =
        temporaryCopyFolder(commandLine, host.executablePath(), hostInstallFolder(),
                            QDir::toNativeSeparators(QDir::tempPath()), uniquePart);
    if (!copyFolder)
        return std::nullopt;

    // The copy is made with administrator rights, where only administrators can change it:
    // without them first the elevation prompt, or, unattended, exit code 3.
    const bool elevated = QCoro::waitFor(isElevated(host));
    report(log, rightsReport(elevated));
    if (!elevated && (commandLine.unattended || commandLine.relaunched)) {
        RunFrame::say(removalNeedsRights);
        report(log, removalNeedsRights);
        return reportExitCode(log, exitCodeFor(FailureKind::rights));
    }
    if (!elevated) {
        report(log, QStringLiteral("Relaunching elevated through the elevation prompt"));
        if (log)
            log->release();
        const std::optional<int> elevatedCode = QCoro::waitFor(
            relaunchElevated(host, relaunchArguments(commandLine),
                             relaunchWorkingDirectory(currentProgramSearchContext())));
        if (!elevatedCode) {
            report(log, QStringLiteral("The elevated start was declined or failed: nothing was "
                                       "removed"));
            return reportExitCode(log, exitCodeFor(FailureKind::cancelled, RunFront::window));
        }
        // The elevated copy wrote the records of the end.
        report(log, copyEndReport(QStringLiteral("The elevated copy"), *elevatedCode));
        frame.handOver(true);
        return reportExitCode(log, exitCodeOfCopy(*elevatedCode));
    }
    report(log, QStringLiteral("Setup runs from the install folder: the uninstall runs from a "
                               "temporary copy in ") +
                    *copyFolder);
    // The copy appends to the same log while this one waits.
    if (log)
        log->release();
    // From here on an interrupt stops the copy, which may have begun to remove.
    frame.setInterruptState([] { return interruptedUninstallText(UninstallProgress::removing); });
    // The copy writes its lines in UTF-8 whatever the console's code page.
    QtHostOperations copyHost(QtHostOptions{.codePage = QByteArrayLiteral("UTF-8")});
    // Interrupted, this run ends the copy at once (it would not outlive this one anyway) and leaves
    // no copy of Setup in the temporary folder; the state line says what the removal may have done.
    frame.setInterruptRollBack([&copyHost, &host, &log, &copyFolder]() -> std::optional<QString> {
        copyHost.endProcessTrees();
        removeCopyFolder(host, log, *copyFolder);
        return std::nullopt;
    });
    int exitCode = int(exitCodeFor(FailureKind::removalIncomplete));
    // The copy removes, and writes the records of the end (an interrupt reaches it too); it
    // appends to this run's log.
    frame.handOver(true);
    QStringList copyArguments = arguments.mid(1);
    if (frame.logIsDefault() && commandLine.logPath)
        copyArguments << QStringLiteral("--log") << *commandLine.logPath;
    try {
        exitCode = exitCodeOfCopy(
            QCoro::waitFor(runTemporaryCopy(copyHost, *copyFolder, copyArguments, &RunFrame::say)));
        report(log, QStringLiteral("The temporary copy ended with exit code ") +
                        QString::number(exitCode));
        removeCopyFolder(host, log, *copyFolder);
    } catch (const FileSystemError &error) {
        // The reason in words on the screen; the log keeps the error's detail.
        RunFrame::say(QStringLiteral("Nothing was removed: Setup could not copy itself to %1 (%2).")
                          .arg(*copyFolder, error.reason()));
        report(log, QStringLiteral("Could not make the temporary copy: ") + error.description());
        frame.handOver(false);
    } catch (const ProcessStartError &error) {
        RunFrame::say(
            QStringLiteral("Nothing was removed: the temporary copy of Setup in %1 could not be "
                           "started (%2).")
                .arg(*copyFolder, error.reason()));
        report(log, QStringLiteral("Could not start the temporary copy: ") + error.description());
        frame.handOver(false);
    }
    frame.setInterruptRollBack({});
    return reportExitCode(log, exitCode);
}

int runUnattendedUninstall(RunFrame &frame, const QStringList &arguments) {
    if (const std::optional<int> exitCode = handOverToTemporaryCopy(frame, arguments))
        return *exitCode;
    // Taken here, not by a copy that only hands over: the copy that removes holds it.
    if (!frame.takeLock())
        return int(exitCodeFor(FailureKind::anotherSetupRunning));
    bool removing = false;
    frame.setInterruptState([&removing] {
        return interruptedUninstallText(removing ? UninstallProgress::removing
                                                 : UninstallProgress::notStarted);
    });
    const UninstallSettings settings =
        uninstallSettingsFor(frame.commandLine(), frame.host()->executablePath());
    return QCoro::waitFor(
        runSilentUninstall(frame.host(),
                           UninstallIo{.log = frame.log(),
                                       .progress = &RunFrame::say,
                                       .removalStarts = [&removing] { removing = true; }},
                           settings));
}

} // namespace orvak
