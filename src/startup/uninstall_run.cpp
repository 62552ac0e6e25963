#include "startup/uninstall_run.h"

#include "features/installer/data/host/folder_walk.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/program_resolution.h"
#include "features/installer/data/lifecycle/setup_copy.h"
#include "startup/elevation.h"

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

SilentExitCode uninstallExitCode(const UninstallOutcome &outcome) {
    switch (outcome.result) {
    case UninstallOutcome::Result::removed:
    case UninstallOutcome::Result::notInstalled:
        return SilentExitCode::installed;
    case UninstallOutcome::Result::failed:
        break;
    }
    return SilentExitCode::scriptFailed;
}

std::optional<QString> temporaryCopyFolder(const CommandLine &commandLine,
                                           const QString &executablePath,
                                           const QString &installFolder, const QString &tempRoot,
                                           const QString &uniquePart) {
    if (commandLine.mode != CommandLine::Mode::uninstall || commandLine.uninstallCopyOf)
        return std::nullopt;
    if (!isInsideFolder(executablePath, installFolder))
        return std::nullopt;
    return joinPath(tempRoot, u"OrvakProxySetup-uninstall-"_s + uniquePart);
}

QString hostInstallFolder() {
    const bool windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
    return QDir::toNativeSeparators(QFileInfo(toHostPath(installDir, windows)).absoluteFilePath());
}

QCoro::Task<int> runTemporaryCopy(HostOperations &host, QString copyFolder, QStringList arguments,
                                  std::function<void(const QString &)> output) {
    const QString program = host.executablePath();
    const QString programName = fileNameOf(program);
    // A folder someone made beforehand could hold a library the copy would load with full rights.
    if (host.pathKind(copyFolder) != PathKind::missing)
        throw FileSystemError(u"Cannot copy Setup"_s, copyFolder, u"The folder exists already"_s);
    host.createProtectedDirectory(copyFolder);
    copySetupProgram(host, folderOf(program), copyFolder, programName);
    const QStringList copyArguments = temporaryCopyArguments(arguments, folderOf(program));
    const std::shared_ptr<ProcessHandle> copy =
        co_await host.startProcess(joinPath(copyFolder, programName), copyArguments);
    copy->listen(output, output);
    const int exitCode = co_await copy->waitForExit();
    co_await copy->waitForOutputEnd();
    co_return exitCode;
}

UninstallSettings uninstallSettingsFor(const CommandLine &commandLine,
                                       const QString &executablePath) {
    UninstallSettings settings;
    if (commandLine.uninstallCopyOf) {
        settings.movableFolder = *commandLine.uninstallCopyOf;
        settings.moveAsideFolder = folderOf(executablePath);
    }
    return settings;
}

QCoro::Task<int> runSilentUninstall(std::shared_ptr<HostOperations> host, UninstallIo io,
                                    UninstallSettings settings) {
    const auto finish = [&io](SilentExitCode code, const QString &message = QString()) {
        if (!message.isEmpty()) {
            if (io.progress)
                io.progress(message);
            report(io.log, message);
        }
        report(io.log, u"Exit code "_s + QString::number(int(code)));
        return int(code);
    };
    const bool elevated = co_await isElevated(*host);
    report(io.log, rightsReport(elevated));
    if (!elevated)
        co_return finish(SilentExitCode::notElevated,
                         u"Removing Orvak Proxy needs administrator rights: run it from an "
                         u"elevated prompt, or as SYSTEM from a deployment tool."_s);

    UninstallService service(host, makeProductRegistration(), std::move(settings));
    service.setReport(io.log);
    service.setProgress(io.progress);
    const UninstallOutcome outcome = co_await service.run();
    co_return finish(uninstallExitCode(outcome), outcome.message);
}

std::optional<int> handOverToTemporaryCopy(HostOperations &host, const CommandLine &commandLine,
                                           const QStringList &arguments,
                                           const std::shared_ptr<SetupLog> &log,
                                           const std::function<void(const QString &)> &say) {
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
        const QString message = QStringLiteral(
            "Removing Orvak Proxy needs administrator rights: run it from an elevated "
            "prompt, or as SYSTEM from a deployment tool.");
        say(message);
        report(log, message);
        report(log, QStringLiteral("Exit code 3"));
        return int(SilentExitCode::notElevated);
    }
    if (!elevated) {
        report(log, QStringLiteral("Relaunching elevated through the elevation prompt"));
        if (log)
            log->release();
        const std::optional<int> elevatedCode = QCoro::waitFor(
            relaunchElevated(host, relaunchArguments(commandLine),
                             relaunchWorkingDirectory(currentProgramSearchContext())));
        const int exitCode = elevatedCode.value_or(int(SilentExitCode::scriptFailed));
        report(log, elevatedCode ? QStringLiteral("The elevated copy ended with exit code ") +
                                       QString::number(exitCode)
                                 : QStringLiteral("The elevated start was declined or failed: "
                                                  "nothing was removed"));
        report(log, QStringLiteral("Exit code ") + QString::number(exitCode));
        return exitCode;
    }
    report(log, QStringLiteral("Setup runs from the install folder: the uninstall runs from a "
                               "temporary copy in ") +
                    *copyFolder);
    // The copy appends to the same log while this one waits.
    if (log)
        log->release();
    int exitCode = int(SilentExitCode::scriptFailed);
    try {
        exitCode = QCoro::waitFor(runTemporaryCopy(host, *copyFolder, arguments.mid(1), say));
        report(log, QStringLiteral("The temporary copy ended with exit code ") +
                        QString::number(exitCode));
        // What the system still holds (this program's own file, moved there) stays behind
        // in the temporary folder.
        if (!removeFolderTree(host, *copyFolder)) {
            report(log, QStringLiteral("Left in the temporary folder: ") + *copyFolder);
#ifdef Q_OS_WIN
            // What this program still holds goes at the next restart, then its folder.
            const QDir left(*copyFolder);
            for (const QString &name : left.entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                                      QDir::Hidden | QDir::System))
                win32::deleteAtRestart(
                    QDir::toNativeSeparators(left.filePath(name)).toStdWString());
            if (win32::deleteAtRestart(QDir::toNativeSeparators(*copyFolder).toStdWString()) == 0)
                report(log, QStringLiteral("Deleted at the next restart: ") + *copyFolder);
#endif
        }
    } catch (const FileSystemError &error) {
        say(error.description());
        report(log, QStringLiteral("Could not make the temporary copy: ") + error.description());
    } catch (const ProcessStartError &error) {
        say(error.description());
        report(log, QStringLiteral("Could not start the temporary copy: ") + error.description());
    }
    report(log, QStringLiteral("Exit code ") + QString::number(exitCode));
    return exitCode;
}

} // namespace orvak
