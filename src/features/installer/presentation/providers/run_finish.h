// How a page ends the run: it hands over what the run ended with, and the run that built the
// window turns that into its exit code.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/domain/install_state.h"
#include "features/installer/domain/outcome.h"

#include <functional>
#include <memory>
#include <optional>

namespace orvak {

using RunFinish = std::function<void(FailureKind)>;

// Empty until the run installs its own.
inline const Provider<RunFinish> runFinishProvider([](ProviderContainer &) {
    return std::make_shared<RunFinish>();
});

inline void finishRun(ProviderContainer &container, FailureKind failure) {
    if (const std::shared_ptr<RunFinish> finish = container.read(runFinishProvider); *finish)
        (*finish)(failure);
}

// What a finished installation failed of, from its state and the phase it failed from (when
// known); none once it succeeded.
FailureKind installFailureKind(const InstallState &state,
                               std::optional<InstallPhase> failedFrom = std::nullopt);

} // namespace orvak
