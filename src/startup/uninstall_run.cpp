#include "startup/uninstall_run.h"

#include "features/installer/data/program_resolution.h"
#include "features/installer/data/setup_copy.h"
#include "startup/elevation.h"

#include <QDir>
#include <QFileInfo>
#include <QOperatingSystemVersion>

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

    UninstallService service(host, host->productRegistration(), std::move(settings));
    service.setReport(io.log);
    service.setProgress(io.progress);
    const UninstallOutcome outcome = co_await service.run();
    co_return finish(uninstallExitCode(outcome), outcome.message);
}

} // namespace orvak
