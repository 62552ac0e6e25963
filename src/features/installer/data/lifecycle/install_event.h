// What an install script run reports: its output lines and its end, as a stream of events.
#pragma once

#include "core/async/channel.h"
#include "features/installer/domain/outcome.h"

#include <QString>

#include <memory>
#include <variant>

namespace orvak {

struct InstallOutputLine {
    QString line; // sanitized, not blank
    bool operator==(const InstallOutputLine &) const = default;
};
struct InstallFinished {
    int exitCode;
    bool operator==(const InstallFinished &) const = default;
};
struct InstallError {
    QString message;
    FailureKind kind = FailureKind::scriptFailed; // powerShellNotStarted or stoppedResponding
    bool operator==(const InstallError &) const = default;
};
using InstallEvent = std::variant<InstallOutputLine, InstallFinished, InstallError>;

// Zero or more InstallOutputLine, then exactly one InstallFinished or InstallError, then the end.
using InstallEventStream = std::shared_ptr<Channel<InstallEvent>>;

} // namespace orvak
