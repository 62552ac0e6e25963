// The install service: places the payload files into the install folder and runs the install
// script through PowerShell, turning its output and end into a stream of events.
#pragma once

#include "core/async/channel.h"
#include "features/installer/data/host_operations.h"
#include "features/installer/data/setup_report.h"
#include "features/installer/domain/install_config.h"

#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <variant>

namespace orvak {

struct InstallOutputLine {
    QString line; // sanitized, not blank
    bool operator==(const InstallOutputLine &) const = default;
};
struct InstallFinished {
    int exitCode;
    bool operator==(const InstallFinished &) const = default;
};
struct InstallError {
    QString message;
    bool operator==(const InstallError &) const = default;
};
using InstallEvent = std::variant<InstallOutputLine, InstallFinished, InstallError>;

// Zero or more InstallOutputLine, then exactly one InstallFinished or InstallError, then the end.
using InstallEventStream = std::shared_ptr<Channel<InstallEvent>>;

inline const QString powerShellStartFailure =
    QStringLiteral("Could not start PowerShell. Ensure Windows PowerShell is installed.");

// Removes U+00FF U+00FE pairs, then C0 control characters other than tab, LF and CR, then
// trailing white space.
// Gives the line itself back, without a copy, when there is nothing to remove.
QString sanitizeProcessLine(QString line);

inline const QString installDir = QStringLiteral("C:\\OrvakProxy");
inline const QStringList payloadFiles = {QStringLiteral("sipproxy.exe"), QStringLiteral("nssm.exe"),
                                         QStringLiteral("install-offline.ps1"),
                                         QStringLiteral("run-elevated.ps1")};
inline const QString installScriptName = QStringLiteral("install-offline.ps1");
// The folder under "data" beside the executable that holds the application's packaged assets.
inline const QString assetRootFolder = QStringLiteral("orvak_setup");

// Joins with the separator the folder already uses: backslash for a Windows path, else slash.
QString joinPath(const QString &folder, const QString &name);
// <folder of the executable>\data\<assetRootFolder>\assets\payload
QString payloadSourceDirFor(const QString &executablePath);

// Time limits and the install folder; the defaults are the product's values, tests shorten them.
struct InstallServiceSettings {
    QString installDir = orvak::installDir;
    std::chrono::milliseconds watchdogTimeout = std::chrono::seconds(180);
    std::chrono::milliseconds stopServiceLimit = std::chrono::seconds(45);
    std::chrono::milliseconds stopProcessLimit = std::chrono::seconds(15);
    std::chrono::milliseconds deleteRetryPause = std::chrono::milliseconds(600);
};

class InstallService {
public:
    explicit InstallService(std::shared_ptr<HostOperations> host,
                            InstallServiceSettings settings = {});
    virtual ~InstallService();

    // Returns the event stream at once; the script starts after this returns. Never throws.
    virtual InstallEventStream run(const InstallConfig &config);
    // Completes once all four payload files are in place; throws the first error met.
    virtual QCoro::Task<> stagePayload();

    // The arguments handed to powershell.exe for the given script.
    static QStringList scriptArguments(const InstallConfig &config, const QString &scriptPath);

    const InstallServiceSettings &settings() const { return m_settings; }
    // Where each step is reported for the setup log; none by default.
    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

protected:
    // For test doubles that replace both operations.
    InstallService() = default;

private:
    QCoro::Task<> runDirect(InstallConfig config, InstallEventStream sink);
    QCoro::Task<> stopExistingService();
    QCoro::Task<bool> tryReplace(QString from, QString to);
    bool sameContent(const QString &a, const QString &b);
    void discard(const QString &file);

    std::shared_ptr<HostOperations> m_host;
    InstallServiceSettings m_settings;
    std::shared_ptr<SetupReport> m_report;
};

} // namespace orvak
