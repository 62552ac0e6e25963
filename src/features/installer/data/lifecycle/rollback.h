// The undo of a failed upgrade: what the service did before Setup stopped it, the installed files
// kept aside before they are replaced, and putting them back (or, after success, dropping them).
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/lifecycle/install_layout.h"
#include "features/installer/data/lifecycle/service_control.h"
#include "features/installer/data/setup_log/setup_report.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace orvak {

// Time limits and the install folder; the defaults are the product's values, tests shorten them.
struct RollbackSettings {
    QString installDir = orvak::installDir;
    std::chrono::milliseconds serviceCommandLimit = std::chrono::seconds(30); // each sc.exe run
    // From `sc.exe start` until the service reports running: as long as Windows gives a service
    // to answer the service control manager.
    std::chrono::milliseconds serviceStartLimit = std::chrono::seconds(30);
    std::chrono::milliseconds servicePollPause = std::chrono::milliseconds(500);
    std::chrono::milliseconds stopServiceLimit = std::chrono::seconds(45);
    std::chrono::milliseconds stopProcessLimit = std::chrono::seconds(15);
    int putBackAttempts = 5;
    std::chrono::milliseconds putBackRetryPause = std::chrono::milliseconds(600);
};

// The folder inside the install folder where the installed files wait while an upgrade runs.
QString keptFilesFolder(const QString &installDir);

// Where the PC stands after a failed run, in one line for the log, standard error and the
// failure page.
struct RollbackOutcome {
    enum class State {
        firstInstall,       // nothing was installed before: nothing to put back, no line
        previousRuns,       // the previous version is back and its service runs again
        previousNotRunning, // the previous version is back; its service does not run (the line
                            // says why)
        notPutBack,         // at least one file could not be put back (the line says what is
                            // where); the service is left stopped
    };
    State state = State::firstInstall;
    QString line = QString();
};

// One upgrade's undo. In the order of the run: recordService() before anything is stopped,
// keep() before each file is replaced, then either discardKept() after success or putBack()
// after any failure.
class UpgradeRollback {
public:
    explicit UpgradeRollback(std::shared_ptr<HostOperations> host, RollbackSettings settings = {});

    void setReport(std::shared_ptr<SetupReport> sink) { m_report = std::move(sink); }

    // Whether the service exists and runs, as sc.exe tells. Never throws.
    QCoro::Task<> recordService();
    const ServiceStatus &serviceBefore() const { return m_serviceBefore; }

    // Moves the installed file `name` of the install folder into keptFilesFolder(), in one
    // rename on the same volume; a missing file is noted, so that putting back removes what the
    // run put there. Throws FileSystemError when the file cannot be moved (it is then still in
    // place). A name kept once is not kept again. A file of that name an unfinished earlier run
    // left in keptFilesFolder() stays the one kept, and the installed file is left to be replaced.
    void keep(const QString &name);
    // Once staging is done: what runs from now on (the script) may start the new version, which
    // putting back then stops first.
    void noteScriptStarts() { m_scriptStarts = true; }
    // Whether putting back or dropping what was kept has begun: nothing may be kept any more.
    bool isOver() const { return m_over; }
    // Whether the run found an installation: a file kept, or the service there.
    bool foundInstallation() const;

    // After a successful run: deletes what was kept, and the folder. Never throws; what stays is
    // reported.
    void discardKept();

    // After a failure: stops the service and the proxy when the script may have started them,
    // puts every kept file back over what the run put there, removes what the run added, and
    // when the service ran before starts it and waits until it runs. Never throws.
    QCoro::Task<RollbackOutcome> putBack();

private:
    struct KeptFile {
        QString path; // in the install folder
        QString kept; // in the kept files' folder; empty when there was no file at `path`
    };

    QCoro::Task<std::optional<QString>> putBackOne(KeptFile file);
    QString whyNotStarted() const;
    void removeStaged();

    std::shared_ptr<HostOperations> m_host;
    RollbackSettings m_settings;
    std::shared_ptr<SetupReport> m_report;
    ServiceStatus m_serviceBefore;
    bool m_serviceRecorded = false;
    bool m_scriptStarts = false;
    bool m_over = false;
    QList<KeptFile> m_kept;
};

} // namespace orvak
