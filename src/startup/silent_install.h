// The unattended install: the same validation, staging and script run as the wizard, driven from
// the command line with no window, its progress on standard error and its outcome as exit code.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/setup_log.h"
#include "features/installer/domain/install_state.h"
#include "startup/command_line.h"

#include <QIODevice>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

// The first line of the auth key file (or of `standardInput` for "-"), trimmed like the field;
// or why it could not be read.
struct AuthKeyReading {
    std::optional<QString> key;
    QString error;
};
AuthKeyReading readAuthKey(const QString &file, QIODevice *standardInput);

// The exit code of a finished installation, from its final state and the phase it failed from.
SilentExitCode silentExitCode(const InstallState &state, InstallPhase failedFrom);

struct SilentIo {
    std::shared_ptr<SetupLog> log;                 // may be null
    QIODevice *standardInput = nullptr;            // for --auth-key-file -
    std::function<void(const QString &)> progress; // a line for standard error
};

// Runs one unattended install with the host and services of `container` (the caller may have
// overridden them; the setup report is set here) and gives its exit code.
QCoro::Task<int> runSilentInstall(ProviderContainer &container, CommandLine commandLine,
                                  SilentIo io);

} // namespace orvak
