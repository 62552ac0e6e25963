// The installer controller, and the global providers through which the program reaches it, the
// install service and the host operations.
#pragma once

#include "core/state/provider_container.h"
#include "core/state/state_notifier.h"
#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/install_service.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"

#include <QCoroTask>

namespace orvak {

class InstallerNotifier : public StateNotifier<InstallState> {
    Q_OBJECT
public:
    explicit InstallerNotifier(ProviderContainer &container);

    // The first state: the initial state.
    static InstallState build();

    // Runs one whole installation; completes when the service's event stream has ended. Returns to
    // its caller at its first wait, having published the staging state. Does nothing while an
    // installation is staging or running.
    QCoro::Task<> start(InstallConfig config);
    // Publishes the initial state again.
    void reset();
    // Whether the state's log keeps the script's lines (the wizard shows them). Without a window
    // nothing reads them: only the last failure line is kept, so memory stays flat however much
    // the script writes.
    void setKeepsLog(bool keepsLog) { m_keepsLog = keepsLog; }

    // The most of the script's output the kept log holds. Past either, the older half goes and a
    // first line says how many lines are left out: the newest lines in bounded memory, and a view
    // that lays the rest out again only once per half.
    static constexpr qsizetype defaultLogLineCap = 250000;
    static constexpr qint64 defaultLogCharacterCap = 50000000;
    void setLogCap(qsizetype lines, qint64 characters) {
        m_logLineCap = lines;
        m_logCharacterCap = characters;
    }

private:
    // The installation itself; `start` turns anything it throws into the failure state.
    QCoro::Task<> install(InstallConfig config);
    void appendLine(const QString &line);
    void fail(const QString &message, FailureKind kind, std::optional<int> exitCode = std::nullopt,
              std::optional<QString> rollbackLine = std::nullopt);
    // After the script's success: drops the previous version and records the installation.
    void succeed(InstallService &service);
    // Puts the previous version back when there was one, then fails with its line.
    QCoro::Task<> failAfterRollback(InstallService &service, QString message, FailureKind kind,
                                    std::optional<int> exitCode = std::nullopt);
    InstallLog trimmed(const InstallLog &log);

    ProviderContainer &m_container;
    bool m_keepsLog = true;
    // The text of the last "[FAIL]" line of the current run, for its failure message.
    std::optional<QString> m_lastFailLine;
    qsizetype m_logLineCap = defaultLogLineCap;
    qint64 m_logCharacterCap = defaultLogCharacterCap;
    qint64 m_logCharacters = 0; // in the kept log's lines
    qint64 m_droppedLines = 0;  // of this run, no longer in the kept log
};

extern const Provider<HostOperations> hostOperationsProvider;
// The sink the install service reports its steps to: none unless a setup log was asked for.
extern const Provider<SetupReport> setupReportProvider;
extern const Provider<InstallService> installServiceProvider;
extern const Provider<InstallerNotifier> installerProvider;

} // namespace orvak
