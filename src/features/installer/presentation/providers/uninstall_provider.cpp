#include "features/installer/presentation/providers/uninstall_provider.h"

#include "features/installer/presentation/providers/installer_provider.h"

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The uninstall has about five steps; the bar moves by one with each status line.
constexpr double progressPerStep = 0.18;
// Five steps reach 0.90. A sixth would give 1.08 and is held here, so a full bar appears only on
// success.
constexpr double progressCeiling = 0.95;

} // namespace

UninstallNotifier::UninstallNotifier(std::shared_ptr<UninstallService> service)
    : StateNotifier<InstallState>(
          InstallState(InstallPhase::running, InstallLog(), 0.0, u"Preparing\u2026"_s)),
      m_service(std::move(service)) {}

QCoro::Task<> UninstallNotifier::start() {
    if (m_started)
        co_return;
    m_started = true;
    co_await m_service->run(*this);
}

void UninstallNotifier::finished(const JobEnd &end) {
    const UninstallOutcome::Result result =
        !end.outcome.succeeded()
            ? UninstallOutcome::Result::failed
            : (end.nothingToDo ? UninstallOutcome::Result::notInstalled
                               : UninstallOutcome::Result::removed);
    m_outcome = UninstallOutcome{
        .result = result, .message = end.outcome.message, .failure = end.outcome.failure};
    const InstallState &current = state();
    if (end.outcome.succeeded()) {
        setState(current.copyWith({.statusText = current.statusText(),
                                   .phase = InstallPhase::success,
                                   .progress = 1.0,
                                   .exitCode = 0}));
        return;
    }
    setState(current.copyWith({
        .statusText = u"Orvak Proxy was not removed completely"_s,
        .phase = InstallPhase::failure,
        .log = current.log().appended(InstallLogLine::parse(u"[FAIL] "_s + end.outcome.message)),
        .errorMessage = end.outcome.message,
        .failure = end.outcome.failure,
    }));
}

void UninstallNotifier::step(const JobStep &step) {
    const InstallState &current = state();
    setState(current.copyWith({
        .statusText = step.status,
        .log = current.log().appended(InstallLogLine::parse(step.status)),
        .progress = std::min(current.progress() + progressPerStep, progressCeiling),
    }));
}

// Always given by the uninstall's start, which knows its settings and log: no default service.
const Provider<UninstallService> uninstallServiceProvider([](ProviderContainer &) {
    throw std::logic_error("the uninstall service is set by the uninstall's start");
    return std::shared_ptr<UninstallService>();
});

const Provider<UninstallNotifier> uninstallProvider([](ProviderContainer &container) {
    return std::make_shared<UninstallNotifier>(container.read(uninstallServiceProvider));
});

} // namespace orvak
