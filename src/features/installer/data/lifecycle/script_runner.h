// The script run: PowerShell on the install script, its output lines and its end as a stream of
// events, and the inactivity watchdog; with the runner's own texts and its per-line clean-up.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/install_event.h"
#include "features/installer/data/setup_log/setup_report.h"
#include "features/installer/domain/install_config.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace orvak {

inline const QString powerShellStartFailure =
    QStringLiteral("Could not start PowerShell. Ensure Windows PowerShell is installed.");
// The end of a script that the watchdog stopped, with every process it had started.
inline const QString stoppedRespondingMessage =
    QStringLiteral("The installer stopped responding and was terminated.");

// Removes U+00FF U+00FE pairs, then whole escape sequences (colours, cursor moves, window titles)
// and C0 control characters other than tab, LF and CR, then trailing white space.
// Gives the line itself back, without a copy, when there is nothing to remove.
QString sanitizeProcessLine(QString line);

class ScriptRunner {
public:
    // `watchdogTimeout`: how long the script may write nothing before it is stopped.
    ScriptRunner(std::shared_ptr<HostOperations> host, QString installDir,
                 std::chrono::milliseconds watchdogTimeout);

    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

    // Returns the event stream at once; the script starts after this returns. Never throws.
    InstallEventStream run(const InstallConfig &config);

    // The arguments handed to powershell.exe for the given script.
    static QStringList scriptArguments(const InstallConfig &config, const QString &scriptPath);

private:
    QCoro::Task<> runDirect(InstallConfig config, InstallEventStream sink);

    std::shared_ptr<HostOperations> m_host;
    QString m_installDir;
    std::chrono::milliseconds m_watchdogTimeout;
    std::shared_ptr<SetupReport> m_report;
};

} // namespace orvak
