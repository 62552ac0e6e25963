#include "features/installer/data/install_job.h"

#include "core/text/white_space.h"
#include "features/installer/data/host/qt_host_operations.h"

#include <coroutine>
#include <stdexcept>
#include <variant>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString copyFailedPrefix = u"Could not copy installation files: "_s;
const QString fallbackFailLine = u"Setup failed. Check the log for details."_s;
const QString unexpectedErrorPrefix = u"Setup stopped after an unexpected error: "_s;
const QString unexpectedErrorText = u"Setup stopped after an unexpected error."_s;

QStringView tagOf(LogLevel level) {
    switch (level) {
    case LogLevel::ok:
        return u"[OK]";
    case LogLevel::fail:
        return u"[FAIL]";
    case LogLevel::info:
        return u"[INFO]";
    case LogLevel::plain:
        break;
    }
    return {};
}

// Resumes the awaiting coroutine from the event loop, so that `run` hands control back to its
// caller at its first wait even when the service finishes that step at once.
struct ResumeFromEventLoop {
    QObject *context;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const {
        QMetaObject::invokeMethod(
            context, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }
    void await_resume() const noexcept {}
};

template <typename... Handlers> struct Overloaded : Handlers... { using Handlers::operator()...; };
template <typename... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

JobEnd failed(const QString &message, FailureKind failure,
              std::optional<int> scriptExitCode = std::nullopt) {
    return JobEnd{
        .outcome = RunOutcome{.failure = failure, .message = withoutLeadingTag(message, u"[FAIL]")},
        .scriptExitCode = scriptExitCode};
}

} // namespace

QString withoutLeadingTag(const QString &text, QStringView tag) {
    if (!text.startsWith(tag))
        return text;
    qsizetype end = tag.size();
    while (end < text.size() && isWhiteSpace(text[end]))
        ++end;
    return text.mid(end);
}

std::optional<QString> statusOfOutputLine(const InstallLogLine &line) {
    if (!line.isTagged())
        return std::nullopt;
    return withoutLeadingTag(line.text(), tagOf(line.level()));
}

QString outcomeLine(const JobEnd &end) {
    QString exitCode = u"no exit code from the install script"_s;
    if (end.scriptExitCode)
        exitCode = u"install script exit code "_s + QString::number(*end.scriptExitCode);
    else if (end.outcome.failure == FailureKind::stoppedResponding)
        exitCode = u"the install script was stopped"_s;
    if (end.outcome.succeeded())
        return u"Outcome: installed ("_s + exitCode + u')';
    return u"Outcome: failed \u2014 "_s + end.outcome.message + u" ("_s + exitCode + u')';
}

InstallJob::InstallJob(std::shared_ptr<InstallService> service, std::shared_ptr<SetupReport> report)
    : m_service(std::move(service)), m_report(std::move(report)) {}

QCoro::Task<std::optional<JobEnd>> InstallJob::run(InstallConfig config, JobSink &sink) {
    Run run{.sink = sink, .phase = InstallPhase::staging, .end = std::nullopt};
    // A front that does not await this task would lose what escapes it, and stay in a phase that
    // can be neither cancelled nor closed.
    std::optional<QString> unexpected;
    try {
        co_await steps(std::move(config), run);
    } catch (const std::exception &error) {
        unexpected = unexpectedErrorPrefix + QString::fromLocal8Bit(error.what());
    } catch (...) {
        unexpected = unexpectedErrorText;
    }
    if (unexpected && !run.end)
        finish(run,
               failed(*unexpected, run.phase == InstallPhase::staging ? FailureKind::staging
                                                                      : FailureKind::scriptFailed));
    co_return run.end;
}

void InstallJob::finish(Run &run, JobEnd end) {
    run.end = std::move(end);
    report(m_report, outcomeLine(*run.end));
    run.sink.finished(*run.end);
}

QCoro::Task<> InstallJob::steps(InstallConfig config, Run &run) {
    run.sink.step(
        JobStep{.status = InstallState::staging().statusText(), .phase = InstallPhase::staging});
    std::optional<QString> stagingFailure;
    try {
        QCoro::Task<> staging = m_service->stagePayload();
        co_await ResumeFromEventLoop{this};
        co_await staging;
    } catch (const FileSystemError &error) {
        stagingFailure = error.description();
    } catch (const ProcessStartError &error) {
        stagingFailure = error.description();
    } catch (const std::logic_error &) {
        throw; // a programming error, not a failed installation
    } catch (const std::exception &error) {
        stagingFailure = QString::fromLocal8Bit(error.what());
    }
    if (stagingFailure) {
        finish(run, failed(copyFailedPrefix + *stagingFailure, FailureKind::staging));
        co_return;
    }

    run.phase = InstallPhase::running;
    run.sink.step(JobStep{.status = u"Configuring Orvak Proxy and starting the service\u2026"_s,
                          .phase = InstallPhase::running});
    const InstallEventStream stream = m_service->run(config);
    std::optional<QString> lastFailLine;
    while (auto event = co_await stream->next()) {
        std::visit(
            Overloaded{
                [&](const InstallOutputLine &output) {
                    InstallLogLine line = InstallLogLine::parse(output.line);
                    if (line.level() == LogLevel::fail)
                        lastFailLine = output.line;
                    run.sink.output(std::move(line));
                },
                [&](const InstallFinished &finished) {
                    if (finished.exitCode != 0) {
                        finish(run, failed(lastFailLine.value_or(fallbackFailLine),
                                           FailureKind::scriptFailed, finished.exitCode));
                        return;
                    }
                    // Recorded last: a failed or half-done installation never shows up in
                    // Apps & features or to a detection rule.
                    if (const std::optional<QString> problem = m_service->recordInstallation()) {
                        finish(run, failed(*problem, FailureKind::notRecorded, finished.exitCode));
                        return;
                    }
                    finish(run, JobEnd{.outcome = RunOutcome{}, .scriptExitCode = 0});
                },
                [&](const InstallError &error) { finish(run, failed(error.message, error.kind)); },
            },
            *event);
    }
}

const Provider<HostOperations>
    hostOperationsProvider([](ProviderContainer &) -> std::shared_ptr<HostOperations> {
        return std::make_shared<QtHostOperations>();
    });

const Provider<SetupReport> setupReportProvider([](ProviderContainer &) {
    return std::shared_ptr<SetupReport>();
});

const Provider<InstallService> installServiceProvider([](ProviderContainer &container) {
    const std::shared_ptr<HostOperations> host = container.read(hostOperationsProvider);
    auto service =
        std::make_shared<InstallService>(host, InstallServiceSettings{}, makeProductRegistration());
    service->setReport(container.read(setupReportProvider));
    return service;
});

const Provider<InstallJob> installJobProvider([](ProviderContainer &container) {
    return std::make_shared<InstallJob>(container.read(installServiceProvider),
                                        container.read(setupReportProvider));
});

} // namespace orvak
