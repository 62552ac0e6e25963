#include "features/installer/presentation/providers/run_finish.h"

namespace orvak {

FailureKind installFailureKind(const InstallState &state) {
    if (state.phase() == InstallPhase::success)
        return FailureKind::none;
    if (state.phase() == InstallPhase::failure && state.failure() != FailureKind::none)
        return state.failure();
    return FailureKind::scriptFailed;
}

} // namespace orvak
