// Stopping the service and the proxy process before the install folder changes: one table of
// commands, shared by payload staging and the uninstall.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace orvak {

struct StopLimits {
    std::chrono::milliseconds service; // Stop-Service
    std::chrono::milliseconds process; // taskkill of the proxy
};

// Runs each stop command in turn and reports it; exit codes and output do not matter, a command
// that cannot be started is reported, and one over its limit is left running.
QCoro::Task<> stopServiceAndProxy(HostOperations &host, std::shared_ptr<SetupReport> sink,
                                  StopLimits limits);

} // namespace orvak
