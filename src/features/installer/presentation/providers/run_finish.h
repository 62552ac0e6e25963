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

// What an installation's state ends the run with: none once it succeeded, the failure it holds
// once it failed; before its end (or after a reset) it counts as failed.
FailureKind installFailureKind(const InstallState &state);

} // namespace orvak
