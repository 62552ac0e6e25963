// The installer controller: the wizard's front of the install job, which it shows as states; and
// the provider through which the pages reach it.
#pragma once

#include "core/state/provider_container.h"
#include "core/state/state_notifier.h"
#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/install_job.h"
#include "features/installer/data/install_service.h"
#include "features/installer/domain/install_config.h"
#include "features/installer/domain/install_state.h"

#include <QCoroTask>

namespace orvak {

class InstallerNotifier : public StateNotifier<InstallState>, private JobSink {
    Q_OBJECT
public:
    explicit InstallerNotifier(ProviderContainer &container);

    // The first state: the initial state.
    static InstallState build();

    // Runs one whole installation with the install job, publishing each of its reports as a
    // state; completes when the service's event stream has ended. Returns to its caller at its
    // first wait, having published the staging state. Does nothing while an installation is
    // staging or running.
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
    // The job's reports.
    void step(const JobStep &step) override;
    void output(InstallLogLine line) override;
    void finished(const JobEnd &end) override;
    InstallLog trimmed(const InstallLog &log);

    ProviderContainer &m_container;
    bool m_keepsLog = true;
    qsizetype m_logLineCap = defaultLogLineCap;
    qint64 m_logCharacterCap = defaultLogCharacterCap;
    qint64 m_logCharacters = 0; // in the kept log's lines
    qint64 m_droppedLines = 0;  // of this run, no longer in the kept log
};

extern const Provider<InstallerNotifier> installerProvider;

} // namespace orvak
