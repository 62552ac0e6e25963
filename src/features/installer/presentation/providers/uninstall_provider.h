// The uninstall controller: runs one uninstall and publishes each step as a state the uninstall
// pages show (the install's state type: phase, status line, log, error message).
#pragma once

#include "core/state/provider_container.h"
#include "core/state/state_notifier.h"
#include "features/installer/data/lifecycle/uninstall_service.h"
#include "features/installer/domain/install_state.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace orvak {

class UninstallNotifier : public StateNotifier<InstallState>, private JobSink {
    Q_OBJECT
public:
    explicit UninstallNotifier(std::shared_ptr<UninstallService> service);

    // Runs the uninstall once; completes with its end. Publishes the running state before its
    // first wait.
    QCoro::Task<> start();
    // Known once the uninstall has ended.
    const std::optional<UninstallOutcome> &outcome() const { return m_outcome; }

private:
    // The job's reports: each step as a status line of the log, and its end, which the pages show.
    void step(const JobStep &step) override;
    void finished(const JobEnd &end) override;

    std::shared_ptr<UninstallService> m_service;
    std::optional<UninstallOutcome> m_outcome;
    bool m_started = false;
};

// Built from the host and its registration with the product's settings; override it for others.
extern const Provider<UninstallService> uninstallServiceProvider;
extern const Provider<UninstallNotifier> uninstallProvider;

} // namespace orvak
