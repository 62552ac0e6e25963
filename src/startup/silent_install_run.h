// The unattended install: the same validation, staging and script run as the wizard, driven from
// the command line with no window, its progress on standard error and its outcome as exit code.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/setup_log/setup_log.h"
#include "features/installer/domain/install_state.h"
#include "startup/command_line.h"

#include <QFile>
#include <QIODevice>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace orvak {

// How long standard input may take to bring the key's line.
inline constexpr std::chrono::milliseconds defaultKeyInputLimit = std::chrono::seconds(30);

// Where the key comes from.
struct AuthKeySource {
    QString file;                       // a path, or "-" for standard input
    QIODevice *standardInput = nullptr; // read one byte at a time, up to the key's line end
    // Waits until standard input has a byte or its end to give, at most the given time; false
    // when the time ran out. None: standard input never makes Setup wait (a buffer).
    std::function<bool(std::chrono::milliseconds)> waitForInput;
    std::chrono::milliseconds inputLimit = defaultKeyInputLimit;
    const QFile *logFile = nullptr; // the open setup log, which the key file must not be
};

// The first line of the auth key file (or of standard input for "-"), trimmed like the field;
// or why it could not be read.
struct AuthKeyReading {
    std::optional<QString> key;
    QString error;
};
AuthKeyReading readAuthKey(const AuthKeySource &source);
inline AuthKeyReading readAuthKey(const QString &file, QIODevice *standardInput) {
    AuthKeySource source;
    source.file = file;
    source.standardInput = standardInput;
    return readAuthKey(source);
}

// Waits for the process's standard input (poll(); on Windows by its kind of handle), as
// AuthKeySource::waitForInput.
bool waitForStandardInput(std::chrono::milliseconds limit);

struct SilentIo {
    std::shared_ptr<SetupLog> log;                 // may be null
    QIODevice *standardInput = nullptr;            // for --auth-key-file -
    std::function<void(const QString &)> progress; // a line for standard error
    std::function<bool(std::chrono::milliseconds)> waitForStandardInput = {}; // see AuthKeySource
    std::chrono::milliseconds standardInputLimit = defaultKeyInputLimit;
    // The installation's state as it changes, for what an interrupt reports.
    std::function<void(const InstallState &)> stateChanged = {};
};

// Runs one unattended install with the host and services of `container` (the caller may have
// overridden them; the setup report is set here) and gives its exit code.
QCoro::Task<int> runSilentInstall(ProviderContainer &container, CommandLine commandLine,
                                  SilentIo io);

class RunFrame;

// The unattended install in its run frame: the setup lock, standard input for the key, progress
// on standard error; gives its exit code.
int runUnattendedInstall(RunFrame &frame);

} // namespace orvak
