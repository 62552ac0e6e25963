#include "startup/silent_install_run.h"

#include "core/text/white_space.h"
#include "features/installer/data/host/link_free_file.h"
#include "features/installer/data/install_job.h"
#include "features/installer/data/lifecycle/installed_settings.h"
#include "features/installer/domain/install_config.h"
#include "startup/elevation.h"
#include "startup/exit_codes.h"
#include "startup/interruption.h"
#include "startup/run_frame.h"
#include "startup/trusted_environment.h"

#include <QFile>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

#ifdef Q_OS_WIN
#include "platform/win32/console.h"
#endif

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

AuthKeyReading failedReading(QString error) {
    return {.key = std::nullopt, .error = std::move(error)};
}

AuthKeyReading keyFrom(const QByteArray &bytes) {
    const auto [line, ended] = firstLine(bytes);
    // A key longer than any real one is refused, never cut.
    if (!ended && bytes.size() > maxKeyLineBytes)
        return failedReading(u"The first line of the auth key file is too long."_s);
    return {.key = trimWhiteSpace(line), .error = QString()};
}

// Whether `bytes` end with the first line's end: a line feed, or a UTF-16 one after a mark.
bool lineEnded(const QByteArray &bytes) {
    const bool littleEndian = bytes.startsWith("\xFF\xFE");
    if (littleEndian || bytes.startsWith("\xFE\xFF")) {
        if (bytes.size() < 4 || bytes.size() % 2 != 0)
            return false;
        return bytes.endsWith(littleEndian ? QByteArray("\n\0", 2) : QByteArray("\0\n", 2));
    }
    return bytes.endsWith('\n');
}

QString durationText(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0)
        return u"%1 seconds"_s.arg(limit.count() / 1000);
    return u"%1 ms"_s.arg(limit.count());
}

// Standard input is read one byte at a time up to the key's line end and no further, since
// nothing need close it after the key; each byte may take what is left of the time limit.
AuthKeyReading readStandardInputKey(const AuthKeySource &source) {
    if (!source.standardInput)
        return {.key = QString(), .error = QString()};
    const auto deadline = std::chrono::steady_clock::now() + source.inputLimit;
    QByteArray bytes;
    while (bytes.size() <= maxKeyLineBytes + 1 && !lineEnded(bytes)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (source.waitForInput &&
            !source.waitForInput(std::max(left, std::chrono::milliseconds(0))))
            return failedReading(
                u"No auth key arrived on standard input within %1. Pipe the key's line into Setup "
                u"(and end it), or give the key in a file with --auth-key-file PATH."_s.arg(
                    durationText(source.inputLimit)));
        char byte = 0;
        const qint64 read = source.standardInput->read(&byte, 1);
        if (read < 0)
            return failedReading(u"Could not read the auth key from standard input: "_s +
                                 source.standardInput->errorString());
        if (read == 0)
            break;
        bytes.append(byte);
    }
    return keyFrom(bytes);
}

} // namespace

AuthKeyReading readAuthKey(const AuthKeySource &source) {
    if (source.file == standardInputName)
        return readStandardInputKey(source);

    LinkFreeOpening opening = openWithoutLinks(source.file, FileUse::read);
    // A name that names nothing may be the key itself, pasted in the wrong place: not echoed.
    if (opening.missing)
        return failedReading(u"The file given with --auth-key-file does not exist."_s);
    if (!opening.file)
        return failedReading(
            u"Could not read the auth key file %1: %2."_s.arg(source.file, opening.refusal));
    if (source.logFile && isSameFile(*opening.file, *source.logFile))
        return failedReading(u"The auth key file %1 is the setup log: give --auth-key-file and "
                             u"--log two different files."_s.arg(source.file));
    // Read whole: a UTF-16 line end is two bytes.
    return keyFrom(opening.file->read(maxKeyLineBytes + 1));
}

bool waitForStandardInput(std::chrono::milliseconds limit) {
#ifdef Q_OS_UNIX
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // An interrupt while Setup waits here is handled at once, not after the time limit.
        pollfd waits[] = {{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0},
                          {.fd = pendingInterruptDescriptor(), .events = POLLIN, .revents = 0}};
        const int ready = ::poll(waits, 2, int(std::max<qint64>(left.count(), 0)));
        if (ready > 0 && (waits[1].revents & POLLIN) != 0) {
            deliverPendingInterrupt();
            continue;
        }
        if (ready >= 0 || errno != EINTR)
            return ready != 0; // an error shows in the read that follows
    }
#else
    return win32::waitForStandardInput(
        static_cast<unsigned long>(std::min<qint64>(limit.count(), 0x7fffffff)));
#endif
}

QCoro::Task<int> runSilentInstall(ProviderContainer &container, CommandLine commandLine,
                                  SilentIo io) {
    QStringList secrets;
    const auto say = [&io, &secrets](const QString &text) {
        if (io.progress)
            io.progress(maskSecrets(text, secrets));
    };
    const auto finish = [&](FailureKind failure, const QString &message = QString()) {
        if (!message.isEmpty()) {
            say(message);
            report(io.log, message);
        }
        return reportExitCode(io.log, exitCodeFor(failure));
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
            co_return finish(FailureKind::rights, rightsMissing);
        const InstalledSettingsReading installed =
            readInstalledSettings(*host, makeProductRegistration().get());
        if (!installed.settings)
            co_return finish(FailureKind::commandLine,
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
        const AuthKeyReading reading = readAuthKey(AuthKeySource{
            .file = commandLine.authKeyFile.value_or(QString()),
            .standardInput = io.standardInput,
            .waitForInput = io.waitForStandardInput,
            .inputLimit = io.standardInputLimit,
            .logFile = io.log ? io.log->file() : nullptr,
        });
        if (!reading.key)
            co_return finish(FailureKind::commandLine, reading.error);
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
            co_return finish(FailureKind::commandLine, *problem);
    }

    if (!elevated)
        elevated = co_await checkRights(*host, io.log);
    if (!*elevated)
        co_return finish(FailureKind::rights, rightsMissing);

    if (io.log)
        container.overrideWith<SetupReport>(setupReportProvider, io.log);
    if (commandLine.msiOwnedEntry) {
        // The MSI's entry and files record the installation: no entry and no copy of Setup.
        auto service = std::make_shared<InstallService>(
            host, InstallServiceSettings{.entryOwnedByMsi = true}, makeProductRegistration());
        service->setReport(container.read(setupReportProvider));
        container.overrideWith<InstallService>(installServiceProvider, service);
    }
    const std::shared_ptr<InstallJob> job = container.read(installJobProvider);
    // What the wizard's pages show, as lines on standard error: each new status, and the failure.
    QString status;
    InstallState state = InstallState::initial();
    const auto show = [&](const QString &text, InstallState next) {
        if (text != status) {
            status = text;
            say(text);
        }
        state = std::move(next);
        if (io.stateChanged)
            io.stateChanged(state);
    };
    FunctionSink sink;
    sink.onStep = [&](const JobStep &step) {
        show(step.status, step.phase == InstallPhase::staging
                              ? InstallState::staging()
                              : state.copyWith({.statusText = step.status, .phase = step.phase}));
    };
    sink.onOutput = [&](const InstallLogLine &line) {
        if (const std::optional<QString> lineStatus = statusOfOutputLine(line))
            show(*lineStatus, state.copyWith({.statusText = *lineStatus}));
    };
    sink.onFinished = [&](const JobEnd &end) {
        if (end.outcome.succeeded()) {
            show(u"Installation complete"_s,
                 state.copyWith(
                     {.statusText = u"Installation complete"_s, .phase = InstallPhase::success}));
            return;
        }
        show(u"Installation failed"_s, state.copyWith({.statusText = u"Installation failed"_s,
                                                       .phase = InstallPhase::failure,
                                                       .errorMessage = end.outcome.message}));
        say(end.outcome.message);
    };

    const std::optional<JobEnd> end = co_await job->run(InstallConfig(domain, key), sink);
    // A script whose end was never seen counts as failed.
    const FailureKind failure = end ? end->outcome.failure : FailureKind::scriptFailed;
    // Where a failed upgrade left the PC; the rollback has logged it already.
    if (end && !end->rollbackLine.isEmpty())
        say(end->rollbackLine);
    co_return finish(failure);
}

int runUnattendedInstall(RunFrame &frame) {
    // Held to the end of the run; a second run ends at once, before it reads or changes anything.
    if (!frame.takeLock())
        return int(exitCodeFor(FailureKind::anotherSetupRunning));
    ProviderContainer container;
    container.overrideWith<HostOperations>(hostOperationsProvider, frame.host());
    std::optional<InstallState> state;
    frame.setInterruptState([&state] { return interruptedStateText(state); });
    frame.setInterruptRollBack(
        [&container, &state] { return rollBackForInterrupt(container, state); });
    QFile standardInput;
    // Unbuffered: the key is read up to its line end and no further.
    standardInput.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    SilentIo io{.log = frame.log(),
                .standardInput = &standardInput,
                .progress = &RunFrame::say,
                .waitForStandardInput = waitForStandardInput,
                // Tests shorten the wait for the key; nothing can lengthen it.
                .standardInputLimit =
                    shortenedLimit("ORVAK_KEY_INPUT_LIMIT_MS", defaultKeyInputLimit),
                .stateChanged = [&state](const InstallState &current) { state = current; }};
    return QCoro::waitFor(runSilentInstall(container, frame.commandLine(), std::move(io)));
}

} // namespace orvak
