// The immutable progress snapshot of one installation and the classified output lines it holds.
#pragma once

#include "features/installer/domain/outcome.h"

#include <QString>

#include <deque>
#include <memory>
#include <optional>

namespace orvak {

enum class InstallPhase { idle, staging, running, success, failure };

enum class LogLevel { info, ok, fail, plain };

class InstallLogLine {
public:
    InstallLogLine(QString text, LogLevel level) : m_text(std::move(text)), m_level(level) {}

    // Classifies one output line by the tag at its very first character; keeps the line whole.
    static InstallLogLine parse(const QString &line);

    const QString &text() const { return m_text; }
    LogLevel level() const { return m_level; }
    bool isTagged() const { return m_level != LogLevel::plain; }

    bool operator==(const InstallLogLine &) const = default;

private:
    QString m_text;
    LogLevel m_level;
};

// An append-only list of lines whose published values never change. States share one buffer and
// each remembers how many lines it sees, so appending to the newest log costs O(1) instead of a
// copy; appending to an older, shorter log copies its prefix first. Lines are read by index.
class InstallLog {
public:
    InstallLog() = default;

    qsizetype size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }
    const InstallLogLine &operator[](qsizetype index) const;
    const InstallLogLine &last() const { return (*this)[m_size - 1]; }

    // A new log holding these lines and then `line`; this log still reads the same afterwards.
    InstallLog appended(InstallLogLine line) const;

    // A new log of `heading` and then the newest `count` lines of this one, in a buffer of its own.
    InstallLog newest(qsizetype count, InstallLogLine heading) const;

    // Whether this log begins with every line of `older`: O(1) for logs of one buffer, which is
    // how a published log grows.
    bool startsWith(const InstallLog &older) const;

    // The last line of the given level, if any; scans from the end.
    std::optional<InstallLogLine> lastOfLevel(LogLevel level) const;

    bool operator==(const InstallLog &other) const;

private:
    std::shared_ptr<std::deque<InstallLogLine>> m_lines;
    qsizetype m_size = 0;
};

// Fields a copy may replace; statusText is always given, and an absent field keeps the receiver's.
struct InstallStateChanges {
    QString statusText;
    std::optional<InstallPhase> phase = std::nullopt;
    std::optional<InstallLog> log = std::nullopt;
    std::optional<double> progress = std::nullopt;
    std::optional<QString> errorMessage = std::nullopt;
    std::optional<int> exitCode = std::nullopt;
    std::optional<FailureKind> failure = std::nullopt;
    std::optional<QString> rollbackLine = std::nullopt;
};

class InstallState {
public:
    InstallState(InstallPhase phase, InstallLog log, double progress, QString statusText,
                 std::optional<QString> errorMessage = std::nullopt,
                 std::optional<int> exitCode = std::nullopt,
                 FailureKind failure = FailureKind::none, QString rollbackLine = QString());

    // idle, empty log, 0.0, "Preparing…"
    static InstallState initial();
    // staging, empty log, 0.05, "Copying files…"
    static InstallState staging();

    InstallPhase phase() const { return m_phase; }
    const InstallLog &log() const { return m_log; }
    double progress() const { return m_progress; }
    const QString &statusText() const { return m_statusText; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const std::optional<int> &exitCode() const { return m_exitCode; }
    // What failed, set where it failed; none until then.
    FailureKind failure() const { return m_failure; }
    // After a failed upgrade, where the PC stands: the previous version runs again, was put back
    // but does not run, or could not be put back. Empty for a first install and on success.
    const QString &rollbackLine() const { return m_rollbackLine; }

    bool isTerminal() const {
        return m_phase == InstallPhase::success || m_phase == InstallPhase::failure;
    }

    // Can never clear errorMessage, exitCode, failure or rollbackLine: a state without them is
    // built afresh.
    InstallState copyWith(InstallStateChanges changes) const;

    bool operator==(const InstallState &) const = default;

private:
    InstallPhase m_phase;
    FailureKind m_failure; // beside the phase, where it takes no room of its own
    InstallLog m_log;
    double m_progress;
    QString m_statusText;
    std::optional<QString> m_errorMessage;
    std::optional<int> m_exitCode;
    QString m_rollbackLine;
};

} // namespace orvak
