// Asking the service control manager about the OrvakProxy service and starting it, through
// sc.exe: what the rollback of a failed upgrade records before the stop and restores after it.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace orvak {

// What `sc.exe query OrvakProxy` tells.
struct ServiceStatus {
    enum class State {
        unknown, // sc.exe could not be run, did not answer, or answered something else
        absent,  // no such service
        stopped,
        running,
        changing, // start, stop, pause or continue pending, or paused
    };
    State state = State::unknown;
    // For `unknown` why, for `changing` the state's name (START_PENDING ...); else empty.
    QString detail = QString();
};

inline const QString serviceName = QStringLiteral("OrvakProxy");
inline const QString serviceControl = QStringLiteral("sc.exe");
// What sc.exe ends with (the Win32 error) when the service does not exist.
inline constexpr int serviceDoesNotExist = 1060;

// Whether a program ended with the Win32 error `windowsCode`. Elsewhere an exit status keeps only
// the low eight bits (1060 arrives as 36), which the stand-ins for sc.exe give.
bool endedWith(int exitCode, int windowsCode);

// A time limit as the log shows it ("30 s").
QString secondsText(std::chrono::milliseconds duration);

// What a finished `sc.exe query` said, from its exit code and output.
ServiceStatus serviceStatusFrom(int exitCode, const QStringList &lines);

// Runs `sc.exe query OrvakProxy`, stopped after `limit`. Never throws.
QCoro::Task<ServiceStatus> queryServiceStatus(HostOperations &host,
                                              std::chrono::milliseconds limit);

struct ServiceStartLimits {
    std::chrono::milliseconds command;   // each sc.exe run
    std::chrono::milliseconds untilRuns; // from the start request until it reports running
    std::chrono::milliseconds pollPause; // between two queries
};

// Runs `sc.exe start OrvakProxy`, then queries until the service runs or the limit passes. Gives
// nothing once it runs, else why not (one clause, lower case, no full stop). Never throws.
QCoro::Task<std::optional<QString>> startServiceAndWait(HostOperations &host,
                                                        std::shared_ptr<SetupReport> sink,
                                                        ServiceStartLimits limits);

} // namespace orvak
