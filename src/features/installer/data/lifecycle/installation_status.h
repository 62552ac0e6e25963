// What --status reports: what is installed, whether the service runs, how the last run ended; as
// text and as one JSON object.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/product_registration.h"
#include "features/installer/data/setup_log/last_run_record.h"

#include <QByteArray>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace orvak {

enum class ServiceState {
    missing,    // sc.exe query: the service does not exist (1060)
    running,    // STATE 4
    notRunning, // exists in any other state (stopped, starting, stopping, paused)
    unknown,    // sc.exe could not be started, did not answer in time or gave another code
};

// The state from sc.exe query's exit code and output. Elsewhere than on Windows an exit status
// keeps only the low eight bits, as the stand-ins give it.
ServiceState serviceStateFrom(int exitCode, const QStringList &output);

struct InstallationStatus {
    bool installed = false;
    QString version{};     // DisplayVersion of the entry, else of the last successful install
    QString installDate{}; // yyyy-MM-dd, from the entry; empty without one
    QString pbxDomain{};   // from the installed settings: never the key
    QString installDir{};
    bool entryFound = false;   // our Apps & features entry (absent when an MSI owns the entry)
    QString settingsProblem{}; // why the settings could not be read; empty when they were
    ServiceState service = ServiceState::unknown;
    std::optional<LastRunRecord> lastRun{};
};

struct StatusSources {
    HostOperations &host;
    ProductRegistration *registration = nullptr; // null: no entry is looked for
    QString logFolder{};                         // where the last-run record lies
    std::chrono::milliseconds serviceQueryLimit = std::chrono::seconds(30);
};

// Installed when our entry, the settings file or the service is there.
QCoro::Task<InstallationStatus> readInstallationStatus(StatusSources sources);

// Lines of "Name: value", as a person reads them.
QString statusText(const InstallationStatus &status);
// One JSON object on one line, the same facts with stable names ("service": "running", …), and
// the exit code --status ends with.
QByteArray statusJson(const InstallationStatus &status, int exitCode);

} // namespace orvak
