#include "features/installer/presentation/providers/run_finish.h"

#include "features/installer/data/lifecycle/script_runner.h"

namespace orvak {

FailureKind installFailureKind(const InstallState &state, std::optional<InstallPhase> failedFrom) {
    switch (state.phase()) {
    case InstallPhase::success:
        return FailureKind::none;
    case InstallPhase::failure:
        break;
    default:
        return FailureKind::scriptFailed;
    }
    if (failedFrom == InstallPhase::staging)
        return FailureKind::staging;
    // The script's own output cannot pose as this: its failures carry its exit code.
    if (!state.exitCode() && state.errorMessage() == powerShellStartFailure)
        return FailureKind::powerShellNotStarted;
    if (!state.exitCode() && state.errorMessage() == stoppedRespondingMessage)
        return FailureKind::stoppedResponding;
    return FailureKind::scriptFailed;
}

} // namespace orvak
