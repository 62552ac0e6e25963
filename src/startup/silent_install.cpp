#include "startup/silent_install.h"

#include "core/text/white_space.h"
#include "features/installer/data/installed_settings.h"
#include "features/installer/data/script_runner.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "startup/elevation.h"
#include "startup/outcome_report.h"

#include <QFile>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Far more than any key; a longer first line is refused rather than cut.
constexpr qsizetype maxKeyLineBytes = 64 * 1024;

// The first line of `bytes`, untrimmed, and whether its end was seen.
std::pair<QString, bool> firstLine(const QByteArray &bytes) {
    // A key file saved by Notepad or by Windows PowerShell may be UTF-8 or UTF-16 with a mark.
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    const QString text = decoder.decode(bytes);
    qsizetype end = 0;
    while (end < text.size() && text[end] != u'\n' && text[end] != u'\r')
        ++end;
    return {text.first(end), end < text.size()};
}

// The rights check, with its line in the log.
QCoro::Task<bool> checkRights(HostOperations &host, std::shared_ptr<SetupLog> log) {
    const bool elevated = co_await isElevated(host);
    report(log, rightsReport(elevated));
    co_return elevated;
}

} // namespace

AuthKeyReading readAuthKey(const QString &file, QIODevice *standardInput) {
    const bool fromStandardInput = file == standardInputName;
    QFile keyFile(file);
    QIODevice *device = standardInput;
    if (!fromStandardInput) {
        if (!keyFile.open(QIODevice::ReadOnly))
            return {.key = std::nullopt,
                    .error = u"Could not read the auth key file %1: %2"_s.arg(
                        file, keyFile.errorString())};
        device = &keyFile;
    }
    if (!device)
        return {.key = QString(), .error = QString()};

    // A file is read whole (a UTF-16 line end is two bytes); standard input up to its first line
    // end, as nothing need close it after the key.
    const QByteArray bytes = fromStandardInput ? device->readLine(maxKeyLineBytes + 2)
                                               : device->read(maxKeyLineBytes + 1);
    const auto [line, ended] = firstLine(bytes);
    // A key longer than any real one is refused, never cut.
    if (!ended && bytes.size() > maxKeyLineBytes)
        return {.key = std::nullopt,
                .error = u"The first line of the auth key file is too long."_s};
    return {.key = trimWhiteSpace(line), .error = QString()};
}

SilentExitCode silentExitCode(const InstallState &state, InstallPhase failedFrom) {
    switch (state.phase()) {
    case InstallPhase::success:
        return SilentExitCode::installed;
    case InstallPhase::failure:
        break;
    default:
        return SilentExitCode::scriptFailed;
    }
    if (failedFrom == InstallPhase::staging)
        return SilentExitCode::stagingFailed;
    // The script's own output cannot pose as this: its failures carry its exit code.
    if (!state.exitCode() && state.errorMessage() == powerShellStartFailure)
        return SilentExitCode::powerShellNotStarted;
    return SilentExitCode::scriptFailed;
}

QCoro::Task<int> runSilentInstall(ProviderContainer &container, CommandLine commandLine,
                                  SilentIo io) {
    QStringList secrets;
    const auto say = [&io, &secrets](const QString &text) {
        if (io.progress)
            io.progress(maskSecrets(text, secrets));
    };
    const auto finish = [&](SilentExitCode code, const QString &message = QString()) {
        if (!message.isEmpty()) {
            say(message);
            report(io.log, message);
        }
        report(io.log, u"Exit code "_s + QString::number(int(code)));
        return int(code);
    };

    const std::shared_ptr<HostOperations> host = container.read(hostOperationsProvider);
    std::optional<bool> elevated;
    const QString rightsMissing = u"Setup needs administrator rights: run it from an elevated "
                                  u"prompt, or as SYSTEM from a deployment tool."_s;

    QString key;
    QString domain;
    if (commandLine.keepsInstalledSettings()) {
        // Only SYSTEM and Administrators may read the installed settings: without rights the
        // answer is "not elevated", not "nothing installed".
        elevated = co_await checkRights(*host, io.log);
        if (!*elevated)
            co_return finish(SilentExitCode::notElevated, rightsMissing);
        const InstalledSettingsReading installed = readInstalledSettings(*host);
        if (!installed.settings)
            co_return finish(SilentExitCode::badCommandLine,
                             installed.error +
                                 u" --silent needs --pbx-domain DOMAIN and --auth-key-file PATH, "
                                 u"or an installed proxy whose settings it keeps."_s);
        key = installed.settings->authKey;
        secrets.append(key);
        if (io.log)
            io.log->addSecret(key);
        domain = trimWhiteSpace(installed.settings->pbxDomain);
        report(io.log, u"PBX domain and auth key kept from the installed proxy: "_s +
                           installedSettingsPath());
    } else {
        const AuthKeyReading reading =
            readAuthKey(commandLine.authKeyFile.value_or(QString()), io.standardInput);
        if (!reading.key)
            co_return finish(SilentExitCode::badCommandLine, reading.error);
        key = *reading.key;
        secrets.append(key);
        if (io.log)
            io.log->addSecret(key);
        report(io.log, commandLine.authKeyFile == standardInputName
                           ? u"Auth key read from standard input"_s
                           : u"Auth key read from "_s + *commandLine.authKeyFile);
        domain = trimWhiteSpace(commandLine.pbxDomain.value_or(QString()));
    }

    report(io.log, u"PBX domain: "_s + domain);
    for (const std::optional<QString> &problem :
         {InstallConfig::validateDomain(domain), InstallConfig::validateAuthKey(key)}) {
        if (problem)
            co_return finish(SilentExitCode::badCommandLine, *problem);
    }

    if (!elevated)
        elevated = co_await checkRights(*host, io.log);
    if (!*elevated)
        co_return finish(SilentExitCode::notElevated, rightsMissing);

    if (io.log)
        container.overrideWith<SetupReport>(setupReportProvider, io.log);
    const std::shared_ptr<InstallerNotifier> notifier = container.read(installerProvider);
    reportOutcomes(*notifier, io.log);
    auto failedFrom = std::make_shared<InstallPhase>(InstallPhase::idle);
    QObject progressContext;
    notifier->listen(&progressContext,
                     [say, failedFrom](const InstallState *previous, const InstallState &current) {
                         if (!previous || previous->statusText() != current.statusText())
                             say(current.statusText());
                         if (current.phase() == InstallPhase::failure && previous &&
                             previous->phase() != InstallPhase::failure) {
                             *failedFrom = previous->phase();
                             say(current.errorMessage().value_or(QString()));
                         }
                     });

    co_await notifier->start(InstallConfig(domain, key));
    co_return finish(silentExitCode(notifier->state(), *failedFrom));
}

} // namespace orvak
