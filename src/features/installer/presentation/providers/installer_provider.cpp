// The installer controller: drives one installation through staging and the script run and
// publishes every step as a new state; and the global providers behind it.
#include "features/installer/presentation/providers/installer_provider.h"

#include "core/text/white_space.h"
#include "features/installer/data/host/qt_host_operations.h"

#include <algorithm>
#include <coroutine>
#include <stdexcept>
#include <variant>

namespace orvak {

namespace {

const QString copyFailedPrefix = QStringLiteral("Could not copy installation files: ");
const QString fallbackFailLine = QStringLiteral("Setup failed. Check the log for details.");
const QString failedStatus = QStringLiteral("Installation failed");
const QString unexpectedErrorPrefix = QStringLiteral("Setup stopped after an unexpected error: ");
const QString unexpectedErrorText = QStringLiteral("Setup stopped after an unexpected error.");

constexpr double progressPerTaggedLine = 0.06;
constexpr double progressCeiling = 0.95;

// Drops `tag` and the white space after it when `text` begins with the tag.
QString withoutLeadingTag(const QString &text, QStringView tag) {
    if (!text.startsWith(tag))
        return text;
    qsizetype end = tag.size();
    while (end < text.size() && isWhiteSpace(text[end]))
        ++end;
    return text.mid(end);
}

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

// Resumes the awaiting coroutine from the event loop, so that `start` hands control back to its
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

} // namespace

InstallerNotifier::InstallerNotifier(ProviderContainer &container)
    : StateNotifier<InstallState>(build()), m_container(container) {}

InstallState InstallerNotifier::build() {
    return InstallState::initial();
}

QCoro::Task<> InstallerNotifier::start(InstallConfig config) {
    const InstallPhase phase = state().phase();
    if (phase == InstallPhase::staging || phase == InstallPhase::running)
        co_return;

    // Nobody awaits this task: an exception escaping it would be lost and leave the wizard in a
    // phase that can be neither cancelled nor closed.
    std::optional<QString> unexpected;
    try {
        co_await install(std::move(config));
    } catch (const std::exception &error) {
        unexpected = unexpectedErrorPrefix + QString::fromLocal8Bit(error.what());
    } catch (...) {
        unexpected = unexpectedErrorText;
    }
    if (unexpected && !state().isTerminal())
        fail(*unexpected, state().phase() == InstallPhase::staging ? FailureKind::staging
                                                                   : FailureKind::scriptFailed);
}

QCoro::Task<> InstallerNotifier::install(InstallConfig config) {
    m_lastFailLine.reset();
    m_logCharacters = 0;
    m_droppedLines = 0;
    setState(InstallState::staging());
    const std::shared_ptr<InstallService> service = m_container.read(installServiceProvider);

    std::optional<QString> stagingFailure;
    try {
        QCoro::Task<> staging = service->stagePayload();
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
        co_await failAfterRollback(*service, copyFailedPrefix + *stagingFailure,
                                   FailureKind::staging);
        co_return;
    }

    setState(state().copyWith({
        .statusText = QStringLiteral("Configuring Orvak Proxy and starting the service\u2026"),
        .phase = InstallPhase::running,
        .progress = 0.1,
    }));

    const InstallEventStream stream = service->run(config);
    while (auto event = co_await stream->next()) {
        if (const auto *output = std::get_if<InstallOutputLine>(&*event)) {
            appendLine(output->line);
        } else if (const auto *finished = std::get_if<InstallFinished>(&*event);
                   finished && finished->exitCode == 0) {
            succeed(*service);
        } else if (finished) {
            co_await failAfterRollback(*service, m_lastFailLine.value_or(fallbackFailLine),
                                       FailureKind::scriptFailed, finished->exitCode);
        } else {
            const InstallError &error = std::get<InstallError>(*event);
            co_await failAfterRollback(*service, error.message, error.kind);
        }
    }
}

void InstallerNotifier::succeed(InstallService &service) {
    // The new version runs: what was kept of the previous one goes.
    service.dropPreviousVersion();
    // Recorded last: a failed or half-done installation never shows up in Apps & features or to
    // a detection rule.
    if (const std::optional<QString> problem = service.recordInstallation()) {
        fail(*problem, FailureKind::notRecorded, 0);
        return;
    }
    setState(state().copyWith({
        .statusText = QStringLiteral("Installation complete"),
        .phase = InstallPhase::success,
        .progress = 1.0,
        .exitCode = 0,
    }));
}

QCoro::Task<> InstallerNotifier::failAfterRollback(InstallService &service, QString message,
                                                   FailureKind kind, std::optional<int> exitCode) {
    // An interrupt has put the previous version back and ends Setup with its own report.
    if (service.interrupted())
        co_return;
    if (service.canRollBack()) {
        // The phase stays until the PC is as it was: a failure page is final.
        setState(state().copyWith({
            .statusText = QStringLiteral("Putting the previous version of Orvak Proxy back\u2026"),
        }));
    }
    const RollbackOutcome outcome = co_await service.rollBack();
    fail(message, kind, exitCode,
         outcome.line.isEmpty() ? std::nullopt : std::optional<QString>(outcome.line));
}

void InstallerNotifier::reset() {
    setState(build());
}

void InstallerNotifier::appendLine(const QString &line) {
    InstallLogLine record = InstallLogLine::parse(line);
    if (record.level() == LogLevel::fail)
        m_lastFailLine = line;
    const InstallState &current = state();
    if (!record.isTagged() && !m_keepsLog)
        return; // nothing of the state would change
    QString statusText = current.statusText();
    double progress = current.progress();
    if (record.isTagged()) {
        statusText = withoutLeadingTag(line, tagOf(record.level()));
        progress = std::clamp(progress + progressPerTaggedLine, 0.0, progressCeiling);
    }
    std::optional<InstallLog> log;
    if (m_keepsLog) {
        // The current log is the newest view of its buffer, so this appends without a copy.
        log = current.log().appended(std::move(record));
        m_logCharacters += line.size();
        if (log->size() > m_logLineCap || m_logCharacters > m_logCharacterCap)
            log = trimmed(*log);
    }
    setState(current.copyWith({
        .statusText = std::move(statusText),
        .log = std::move(log),
        .progress = progress,
    }));
}

InstallLog InstallerNotifier::trimmed(const InstallLog &log) {
    // An earlier heading is the oldest line: it goes, and the new one counts every dropped line.
    const qsizetype first = m_droppedLines > 0 ? 1 : 0;
    qsizetype kept = 0;
    qint64 characters = 0;
    while (kept < m_logLineCap / 2 && first + kept < log.size()) {
        const qint64 next = log[log.size() - 1 - kept].text().size();
        if (kept > 0 && characters + next > m_logCharacterCap / 2)
            break;
        characters += next;
        ++kept;
    }
    m_droppedLines += log.size() - first - kept;
    m_logCharacters = characters;
    return log.newest(kept, InstallLogLine(QStringLiteral("\u2026 %1 earlier lines left out: "
                                                          "the log keeps the newest lines, up to "
                                                          "%2.")
                                               .arg(m_droppedLines)
                                               .arg(m_logLineCap),
                                           LogLevel::plain));
}

void InstallerNotifier::fail(const QString &message, FailureKind kind, std::optional<int> exitCode,
                             std::optional<QString> rollbackLine) {
    setState(state().copyWith({
        .statusText = failedStatus,
        .phase = InstallPhase::failure,
        .errorMessage = withoutLeadingTag(message, u"[FAIL]"),
        .exitCode = exitCode,
        .failure = kind,
        .rollbackLine = std::move(rollbackLine),
    }));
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

const Provider<InstallerNotifier> installerProvider([](ProviderContainer &container) {
    return std::make_shared<InstallerNotifier>(container);
});

} // namespace orvak
