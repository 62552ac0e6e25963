// The installer controller: the install job's reports, published as states.
#include "features/installer/presentation/providers/installer_provider.h"

#include <algorithm>

namespace orvak {

namespace {

const QString failedStatus = QStringLiteral("Installation failed");

constexpr double progressPerTaggedLine = 0.06;
constexpr double progressCeiling = 0.95;
constexpr double runningProgress = 0.1;

} // namespace

// `build` is static, so it can supply the base class's first state before this object exists.
InstallerNotifier::InstallerNotifier(ProviderContainer &container)
    : StateNotifier<InstallState>(build()), m_container(container) {}

InstallState InstallerNotifier::build() {
    return InstallState::initial();
}

QCoro::Task<> InstallerNotifier::start(InstallConfig config) {
    const InstallPhase phase = state().phase();
    if (phase == InstallPhase::staging || phase == InstallPhase::running)
        co_return;
    m_logCharacters = 0;
    m_droppedLines = 0;
    const std::shared_ptr<InstallJob> job = m_container.read(installJobProvider);
    co_await job->run(std::move(config), *this);
}

void InstallerNotifier::step(const JobStep &step) {
    if (step.phase == InstallPhase::staging) {
        setState(InstallState::staging());
        return;
    }
    setState(state().copyWith({
        .statusText = step.status,
        .phase = step.phase,
        .progress = runningProgress,
    }));
}

void InstallerNotifier::finished(const JobEnd &end) {
    if (end.outcome.succeeded()) {
        setState(state().copyWith({
            .statusText = QStringLiteral("Installation complete"),
            .phase = InstallPhase::success,
            .progress = 1.0,
            .exitCode = 0,
        }));
        return;
    }
    setState(state().copyWith({
        .statusText = failedStatus,
        .phase = InstallPhase::failure,
        .errorMessage = end.outcome.message,
        .exitCode = end.scriptExitCode,
        .failure = end.outcome.failure,
    }));
}

void InstallerNotifier::reset() {
    // Only the state changes. The fail line and the counters stay until the next `install` clears
    // them.
    setState(build());
}

void InstallerNotifier::output(InstallLogLine line) {
    const InstallState &current = state();
    if (!line.isTagged() && !m_keepsLog)
        return; // nothing of the state would change
    QString statusText = current.statusText();
    double progress = current.progress();
    if (const std::optional<QString> status = statusOfOutputLine(line)) {
        statusText = *status;
        progress = std::clamp(progress + progressPerTaggedLine, 0.0, progressCeiling);
    }
    std::optional<InstallLog> log;
    if (m_keepsLog) {
        // The current log is the newest view of its buffer, so this appends without a copy.
        m_logCharacters += line.text().size();
        log = current.log().appended(std::move(line));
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
        // Walks back from the newest line. The loop condition stops short of an old heading, which
        // is therefore never kept or counted as output.
        const qint64 next = log[log.size() - 1 - kept].text().size();
        // The newest line is exempt, so a single line longer than half the character cap still
        // stays in the log.
        if (kept > 0 && characters + next > m_logCharacterCap / 2)
            break;
        characters += next;
        ++kept;
    }
    m_droppedLines += log.size() - first - kept;
    // Restarts the running count from the kept lines. The heading's own text is not included.
    m_logCharacters = characters;
    return log.newest(kept, InstallLogLine(QStringLiteral("\u2026 %1 earlier lines left out: "
                                                          "the log keeps the newest lines, up to "
                                                          "%2.")
                                               .arg(m_droppedLines)
                                               .arg(m_logLineCap),
                                           LogLevel::plain));
}

// The notifier keeps a reference to the container, which must therefore outlive it.
const Provider<InstallerNotifier> installerProvider([](ProviderContainer &container) {
    return std::make_shared<InstallerNotifier>(container);
});

} // namespace orvak
