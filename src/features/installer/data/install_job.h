// The install job: the order of an installation's steps (stage the payload, run the install
// script, record the installation) and its outcome, reported through a JobSink to whichever
// front shows it; and the providers through which the program reaches the job, its service, the
// setup report and the host.
#pragma once

#include "core/state/provider_container.h"
#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/install_service.h"
#include "features/installer/data/lifecycle/job_sink.h"
#include "features/installer/data/setup_log/setup_report.h"
#include "features/installer/domain/install_config.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace orvak {

class InstallJob : public QObject {
public:
    // The steps are reported to `report` too (may be null), with the outcome's line.
    InstallJob(std::shared_ptr<InstallService> service, std::shared_ptr<SetupReport> report);

    // Runs one whole installation, reporting each step to `sink`; completes once the script's
    // event stream has ended, with the installation's end (nothing when the stream ended without
    // it), and never throws. Returns to its caller at its first wait, having reported the staging
    // step.
    QCoro::Task<std::optional<JobEnd>> run(InstallConfig config, JobSink &sink);

    const std::shared_ptr<InstallService> &service() const { return m_service; }

private:
    struct Run {
        JobSink &sink;
        InstallPhase phase;
        std::optional<JobEnd> end;
    };
    QCoro::Task<> steps(InstallConfig config, Run &run);
    // Reports the end: the outcome's line in the setup report, then the sink.
    void finish(Run &run, JobEnd end);

    std::shared_ptr<InstallService> m_service;
    std::shared_ptr<SetupReport> m_report;
};

// The status line an output line of the install script sets: a tagged line's text without its
// tag ("[OK] Service started" → "Service started"); nothing for an untagged line.
std::optional<QString> statusOfOutputLine(const InstallLogLine &line);
inline std::optional<QString> statusOfOutputLine(const QString &line) {
    return statusOfOutputLine(InstallLogLine::parse(line));
}

// The text without `tag` and the white space after it, when it begins with the tag.
QString withoutLeadingTag(const QString &text, QStringView tag);

// The setup log's line for how an installation ended.
QString outcomeLine(const JobEnd &end);

extern const Provider<HostOperations> hostOperationsProvider;
// The sink the install service reports its steps to: none unless a setup log was asked for.
extern const Provider<SetupReport> setupReportProvider;
extern const Provider<InstallService> installServiceProvider;
extern const Provider<InstallJob> installJobProvider;

} // namespace orvak
