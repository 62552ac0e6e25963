#include "features/installer/domain/install_state.h"

#include <algorithm>

namespace orvak {

// The match is case-sensitive and allows nothing before the tag: "[OK] done" is ok, while " [OK]
// done" and "[ok] done" stay plain.
InstallLogLine InstallLogLine::parse(const QString &line) {
    LogLevel level = LogLevel::plain;
    if (line.startsWith(u"[OK]"))
        level = LogLevel::ok;
    else if (line.startsWith(u"[FAIL]"))
        level = LogLevel::fail;
    else if (line.startsWith(u"[INFO]"))
        level = LogLevel::info;
    return InstallLogLine(line, level);
}

const InstallLogLine &InstallLog::operator[](qsizetype index) const {
    // The bound is this log's own size, since the buffer may already hold lines appended through a
    // longer log.
    Q_ASSERT(index >= 0 && index < m_size);
    return (*m_lines)[static_cast<std::size_t>(index)];
}

InstallLog InstallLog::appended(InstallLogLine line) const {
    InstallLog next;
    // With three lines in A, appending x extends the buffer to four and gives B; appending y to A
    // then finds 4 != 3 and copies A's three lines first, so B keeps x.
    if (m_lines && static_cast<qsizetype>(m_lines->size()) == m_size) {
        // This log is the longest view of its buffer: extend it in place. Shorter views keep
        // their own size and so keep reading the same lines.
        next.m_lines = m_lines;
    } else {
        next.m_lines = m_lines ? std::make_shared<std::deque<InstallLogLine>>(
                                     m_lines->begin(), m_lines->begin() + m_size)
                               : std::make_shared<std::deque<InstallLogLine>>();
    }
    next.m_lines->push_back(std::move(line));
    next.m_size = m_size + 1;
    return next;
}

InstallLog InstallLog::newest(qsizetype count, InstallLogLine heading) const {
    count = std::clamp<qsizetype>(count, 0, m_size);
    InstallLog next;
    next.m_lines = std::make_shared<std::deque<InstallLogLine>>();
    next.m_lines->push_back(std::move(heading));
    // Of ten lines and a count of 3, this copies indexes 7 to 9; the result has four lines with
    // the heading.
    next.m_lines->insert(next.m_lines->end(), m_lines->begin() + (m_size - count),
                         m_lines->begin() + m_size);
    next.m_size = count + 1;
    return next;
}

bool InstallLog::startsWith(const InstallLog &older) const {
    if (older.m_size > m_size)
        return false;
    // In one buffer the shorter log is a prefix of the longer, so the lines need no comparing.
    if (older.m_size == 0 || m_lines == older.m_lines)
        return true;
    for (qsizetype i = 0; i < older.m_size; ++i) {
        if (!((*this)[i] == older[i]))
            return false;
    }
    return true;
}

std::optional<InstallLogLine> InstallLog::lastOfLevel(LogLevel level) const {
    // The signed index lets an empty log start at -1 and skip the loop.
    for (qsizetype i = m_size - 1; i >= 0; --i) {
        if ((*this)[i].level() == level)
            return (*this)[i];
    }
    return std::nullopt;
}

bool InstallLog::operator==(const InstallLog &other) const {
    if (m_size != other.m_size)
        return false;
    if (m_lines == other.m_lines)
        return true;
    for (qsizetype i = 0; i < m_size; ++i) {
        if (!((*this)[i] == other[i]))
            return false;
    }
    return true;
}

InstallState::InstallState(InstallPhase phase, InstallLog log, double progress, QString statusText,
                           std::optional<QString> errorMessage, std::optional<int> exitCode,
                           FailureKind failure, QString rollbackLine)
    : m_phase(phase), m_failure(failure), m_log(std::move(log)), m_progress(progress),
      m_statusText(std::move(statusText)), m_errorMessage(std::move(errorMessage)),
      m_exitCode(exitCode), m_rollbackLine(std::move(rollbackLine)) {}

InstallState InstallState::initial() {
    return InstallState(InstallPhase::idle, InstallLog(), 0.0, QStringLiteral("Preparing\u2026"));
}

InstallState InstallState::staging() {
    return InstallState(InstallPhase::staging, InstallLog(), 0.05,
                        QStringLiteral("Copying files\u2026"));
}

InstallState InstallState::copyWith(InstallStateChanges changes) const {
    return InstallState(
        changes.phase.value_or(m_phase), changes.log ? std::move(*changes.log) : m_log,
        changes.progress.value_or(m_progress), std::move(changes.statusText),
        changes.errorMessage ? std::move(changes.errorMessage) : m_errorMessage,
        changes.exitCode ? changes.exitCode : m_exitCode, changes.failure.value_or(m_failure),
        changes.rollbackLine ? std::move(*changes.rollbackLine) : m_rollbackLine);
}

} // namespace orvak
