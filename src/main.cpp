// Program start: picks the mode from the command line (help or version, the unattended install,
// the uninstall, the wizard) and runs it with the real host. The two runs share start-up's pieces,
// not each other.
#include "core/state/provider_container.h"
#include "features/installer/data/host/qt_host_operations.h"
#include "features/installer/data/setup_log/setup_log.h"
#include "features/installer/presentation/providers/installer_provider.h"
#include "startup/command_line.h"
#include "startup/desktop_presence.h"
#include "startup/elevation.h"
#include "startup/interruption.h"
#include "startup/setup_lock.h"
#include "startup/silent_install.h"
#include "startup/uninstall_run.h"
#include "startup/wizard_startup.h"
#include "uninstall_app.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#ifdef Q_OS_WIN
#include "platform/win32/console.h"
#include "platform/win32/system_info.h"
#include "startup/trusted_environment.h"

#include <QProcessEnvironment>
#else
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using namespace orvak;

void writeTo(FILE *stream, const QString &text) {
#ifdef Q_OS_WIN
    if (win32::writeConsoleText(stream == stderr, text.toStdWString()))
        return;
#endif
    // A stream that fails (closed, or its reader gone) counts as no console from then on.
    static bool failed[2] = {false, false};
    bool &streamFailed = failed[stream == stderr ? 1 : 0];
    if (streamFailed)
        return;
    const QByteArray bytes = text.toUtf8();
    if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size()) ||
        std::fflush(stream) != 0)
        streamFailed = true;
}

#ifndef Q_OS_WIN
// A closed standard stream would otherwise be the next file opened (the setup log would get the
// progress lines), and a write to a pipe nobody reads would end Setup with SIGPIPE.
void prepareStandardStreams() {
    std::signal(SIGPIPE, SIG_IGN);
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    }
}
#endif

// The interrupted run's report and ending: the same for both modes.
InterruptedRun interruptedRun(const std::shared_ptr<SetupLog> &log,
                              std::shared_ptr<QtHostOperations> host,
                              std::function<ProviderContainer *()> container) {
    return InterruptedRun{.log = log,
                          .say = [](const QString &line) { writeTo(stderr, line + u'\n'); },
                          .host = std::move(host),
                          .state = [container]() -> std::optional<InstallState> {
                              if (ProviderContainer *current = container())
                                  return current->read(installerProvider)->state();
                              return std::nullopt;
                          },
                          .rollBack = [container]() -> std::optional<QString> {
                              ProviderContainer *current = container();
                              if (!current)
                                  return std::nullopt;
                              const RollbackOutcome outcome = QCoro::waitFor(
                                  current->read(installServiceProvider)->rollBackForInterrupt());
                              if (outcome.line.isEmpty())
                                  return std::nullopt;
                              return outcome.line;
                          }};
}

QStringList programArguments(int argc, char *argv[]) {
    QStringList arguments;
#ifdef Q_OS_WIN
    // argv is in the ANSI code page; the UTF-16 command line keeps every character of a path.
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    for (const std::wstring &argument : win32::commandLineArguments())
        arguments.append(QString::fromStdWString(argument));
#else
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
#endif
    return arguments;
}

// The setup log asked for on the command line, open; null when none was asked for or it cannot
// be written (then `error` says why).
std::shared_ptr<SetupLog> openLog(const CommandLine &commandLine, QString &error) {
    if (!commandLine.logPath)
        return nullptr;
    auto log = std::make_shared<SetupLog>(*commandLine.logPath);
    if (const std::optional<QString> problem = log->open()) {
        error =
            QStringLiteral("Cannot write the setup log %1: %2").arg(*commandLine.logPath, *problem);
        return nullptr;
    }
    return log;
}

QString modeName(const CommandLine &commandLine) {
    if (commandLine.mode == CommandLine::Mode::uninstall) {
        QString name = commandLine.unattended ? QStringLiteral("silent uninstall")
                                              : QStringLiteral("uninstall");
        if (commandLine.uninstallCopyOf)
            name += QStringLiteral(", temporary copy");
        if (commandLine.relaunched)
            name += QStringLiteral(", elevated relaunch");
        return name;
    }
    if (commandLine.mode != CommandLine::Mode::wizard)
        return QStringLiteral("silent install");
    return commandLine.relaunched ? QStringLiteral("wizard, elevated relaunch")
                                  : QStringLiteral("wizard");
}

// How a copy with a window starts: the relaunch it would make, the log, and the setup lock that
// the copy which opens the window takes.
StartupOptions wizardStartupOptions(const CommandLine &commandLine,
                                    const std::shared_ptr<SetupLog> &log) {
    return StartupOptions{
        .relaunched = commandLine.relaunched,
        .relaunchArguments = relaunchArguments(commandLine),
        .relaunchWorkingDirectory = relaunchWorkingDirectory(currentProgramSearchContext()),
        .log = log,
        .takeLock = [] { return std::make_unique<SetupLock>(); },
    };
}

int runSilent(int &qtArgc, char **qtArgv, const CommandLine &commandLine,
              const std::shared_ptr<SetupLog> &log) {
    // Held to the end of the run; a second run ends at once, before it reads or changes anything.
    const SetupLock lock;
    if (!admitUnattendedRun(lock, log, [](const QString &line) { writeTo(stderr, line + u'\n'); }))
        return int(SilentExitCode::anotherSetupRunning);
    QCoreApplication app(qtArgc, qtArgv);
    ProviderContainer container;
    const auto host = std::make_shared<QtHostOperations>();
    container.overrideWith<HostOperations>(hostOperationsProvider, host);
    const InterruptWatcher interrupts([&container, log, host](const QString &interrupt) {
        endInterrupted(interrupt, interruptedRun(log, host, [&container] { return &container; }));
    });
    QFile standardInput;
    // Unbuffered: the key is read up to its line end and no further.
    standardInput.open(stdin, QIODevice::ReadOnly | QIODevice::Unbuffered);
    SilentIo io{.log = log,
                .standardInput = &standardInput,
                .progress = [](const QString &line) { writeTo(stderr, line + u'\n'); },
                .waitForStandardInput = waitForStandardInput,
                // Tests shorten the wait for the key; nothing can lengthen it.
                .standardInputLimit =
                    keyInputLimitFrom(qEnvironmentVariable("ORVAK_KEY_INPUT_LIMIT_MS"))};
    return QCoro::waitFor(runSilentInstall(container, commandLine, std::move(io)));
}

int runWizard(int &qtArgc, char **qtArgv, const CommandLine &commandLine,
              const std::shared_ptr<SetupLog> &log) {
    QApplication app(qtArgc, qtArgv);
    const auto host = std::make_shared<QtHostOperations>();
    Startup startup(host, {}, wizardStartupOptions(commandLine, log));
    const InterruptWatcher interrupts([&startup, log, host](const QString &interrupt) {
        endInterrupted(interrupt,
                       interruptedRun(log, host, [&startup] { return startup.container(); }));
    });
    // Goes on in the event loop: it waits for the elevation check and, when needed, the relaunch.
    startup.run();
    const int exitCode = app.exec();
    report(log, QStringLiteral("Exit code ") + QString::number(exitCode));
    return exitCode;
}

// The uninstall, in either look. Run from the install folder it is about to delete, it hands
// over to a temporary copy of itself and ends with that copy's exit code.
int runUninstall(int &qtArgc, char **qtArgv, const CommandLine &commandLine,
                 const QStringList &arguments, const std::shared_ptr<SetupLog> &log) {
    std::unique_ptr<QCoreApplication> app;
    if (commandLine.unattended)
        app = std::make_unique<QCoreApplication>(qtArgc, qtArgv);
    else
        app = std::make_unique<QApplication>(qtArgc, qtArgv);
    auto host = std::make_shared<QtHostOperations>();
    const auto toStandardError = [](const QString &line) { writeTo(stderr, line + u'\n'); };

    if (const std::optional<int> exitCode =
            handOverToTemporaryCopy(*host, commandLine, arguments, log, toStandardError))
        return *exitCode;

    const UninstallSettings settings = uninstallSettingsFor(commandLine, host->executablePath());
    if (commandLine.unattended) {
        // Taken here, not by a copy that only hands over: the copy that removes holds it.
        const SetupLock lock;
        if (!admitUnattendedRun(lock, log, toStandardError))
            return int(SilentExitCode::anotherSetupRunning);
        return QCoro::waitFor(runSilentUninstall(
            host, UninstallIo{.log = log, .progress = toStandardError}, settings));
    }

    Startup startup(
        host,
        [settings, log](ProviderContainer &container) -> std::unique_ptr<QWidget> {
            return std::make_unique<UninstallApp>(container, settings, log);
        },
        wizardStartupOptions(commandLine, log));
    startup.run();
    const int exitCode = app->exec();
    report(log, QStringLiteral("Exit code ") + QString::number(exitCode));
    return exitCode;
}

} // namespace

int main(int argc, char *argv[]) {
#ifdef Q_OS_WIN
    // Before any DLL loads: none from the current folder or PATH, and no Qt plugin or platform
    // an unelevated process of this user pointed an elevated run to.
    win32::restrictDllSearch();
    if (win32::processIsElevated()) {
        for (const QString &name :
             variablesToDropWhenElevated(QProcessEnvironment::systemEnvironment().keys()))
            qunsetenv(name.toLocal8Bit().constData());
    }
#else
    prepareStandardStreams();
#endif
    const QStringList arguments = programArguments(argc, argv);
    const CommandLine commandLine = parseCommandLine(arguments, QDir::currentPath());
#ifdef Q_OS_WIN
    // Relative paths are resolved by now; no folder Setup was started in stays held by it or by
    // what it starts (a temporary copy of it among them).
    win32::enterSystemFolder();
    // Help, errors and a silent install's progress reach the console it was started from.
    if (commandLine.mode != CommandLine::Mode::wizard)
        win32::attachToParentConsole();
#endif

    switch (commandLine.mode) {
    case CommandLine::Mode::help:
        writeTo(stdout, helpText());
        return 0;
    case CommandLine::Mode::version:
        writeTo(stdout, versionText() + u'\n');
        return 0;
    case CommandLine::Mode::invalid:
    case CommandLine::Mode::wizard:
    case CommandLine::Mode::silent:
    case CommandLine::Mode::uninstall:
        break;
    }

    QString logError;
    const std::shared_ptr<SetupLog> log = openLog(commandLine, logError);
    if (!logError.isEmpty()) {
        writeTo(stderr, logError + u'\n');
        // Unattended, a missing log is a fault to report; the wizard shows what happens itself.
        if (commandLine.mode == CommandLine::Mode::silent || commandLine.unattended)
            return int(SilentExitCode::badCommandLine);
    }
    report(log, QStringLiteral("%1 started (%2); options: %3")
                    .arg(versionText(), modeName(commandLine), describeOptions(commandLine)));
    if (log && log->writeFailure()) {
        // Nothing has been changed yet: an unattended run stops rather than run without its log.
        writeTo(stderr, QStringLiteral("Cannot write the setup log %1: %2\n")
                            .arg(log->path(), *log->writeFailure()));
        if (commandLine.mode == CommandLine::Mode::silent)
            return int(SilentExitCode::badCommandLine);
    }
    if (log) {
        const QString path = log->path();
        log->onWriteFailure([path](const QString &problem) {
            writeTo(stderr, QStringLiteral("Warning: the setup log %1 can no longer be written "
                                           "(%2); Setup goes on without it.\n")
                                .arg(path, problem));
        });
    }
    if (commandLine.mode == CommandLine::Mode::invalid) {
        writeTo(stderr, commandLine.error + QStringLiteral("\nSee OrvakProxySetup --help.\n"));
        report(log, commandLine.error);
        report(log, QStringLiteral("Exit code 2"));
        return int(SilentExitCode::badCommandLine);
    }

    // A wizard no one can see would wait unseen until a deployment tool's time-out.
    const bool windowed =
        commandLine.mode == CommandLine::Mode::wizard ||
        (commandLine.mode == CommandLine::Mode::uninstall && !commandLine.unattended);
    if (windowed && !hasInteractiveDesktop()) {
#ifdef Q_OS_WIN
        win32::attachToParentConsole();
#endif
        const QString message =
            commandLine.mode == CommandLine::Mode::uninstall
                ? QStringLiteral("No one can see a window here (there is no interactive desktop), "
                                 "so the uninstall does not open one. An unattended removal is "
                                 "%1 --uninstall --silent [--log PATH].")
                      .arg(programName)
                : unattendedModeNeeded(commandLine);
        writeTo(stderr, message + u'\n');
        report(log, message);
        report(log, QStringLiteral("Exit code 2"));
        return int(SilentExitCode::badCommandLine);
    }

    // Qt is given the program name only: its own options (-reverse, -qwindowtitle, ...) would
    // change the window, and the command line's other arguments are ignored.
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    if (commandLine.mode == CommandLine::Mode::silent)
        return runSilent(qtArgc, qtArgv, commandLine, log);
    if (commandLine.mode == CommandLine::Mode::uninstall)
        return runUninstall(qtArgc, qtArgv, commandLine, arguments, log);
    return runWizard(qtArgc, qtArgv, commandLine, log);
}
