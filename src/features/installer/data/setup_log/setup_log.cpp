#include "features/installer/data/setup_log/setup_log.h"

#include "core/text/white_space.h"
#include "features/installer/data/host/link_free_file.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Local time with its offset from UTC, to the millisecond: lines of two processes sort by it.
QString timestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offsetMinutes = now.offsetFromUtc() / 60;
    const QChar sign = offsetMinutes < 0 ? u'-' : u'+';
    const int absolute = std::abs(offsetMinutes);
    return now.toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u' ' + sign +
           u"%1:%2"_s.arg(absolute / 60, 2, 10, QChar(u'0')).arg(absolute % 60, 2, 10, QChar(u'0'));
}

// One step is one line: line breaks inside a step's text become spaces.
QString asOneLine(QString text) {
    for (QChar &c : text) {
        if (c == u'\n' || c == u'\r' || c == u'\u2028' || c == u'\u2029' || c == u'\u0085')
            c = u' ';
    }
    return text;
}

} // namespace

QString maskSecrets(QString text, const QStringList &secrets) {
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            text.replace(secret, maskedSecret, Qt::CaseInsensitive);
    }
    return text;
}

bool maskWrappedSecret(QString &first, QString &second, const QStringList &secrets) {
    qsizetype restAt = 0;
    while (restAt < second.size() && isWhiteSpace(second[restAt]))
        ++restAt;
    const QStringView continued = QStringView(second).mid(restAt);
    for (const QString &secret : secrets) {
        for (qsizetype head = std::min(secret.size() - 1, first.size()); head > 0; --head) {
            const QStringView rest = QStringView(secret).mid(head);
            if (!first.endsWith(QStringView(secret).first(head), Qt::CaseInsensitive) ||
                !continued.startsWith(rest, Qt::CaseInsensitive))
                continue;
            first.replace(first.size() - head, head, maskedSecret);
            second.replace(restAt, rest.size(), maskedSecret);
            return true;
        }
    }
    return false;
}

bool endsWithSecretStart(const QString &line, const QStringList &secrets) {
    if (line.isEmpty())
        return false;
    // Only the places where the line's last character occurs in a secret are compared in full.
    const QChar last = line.back().toCaseFolded();
    for (const QString &secret : secrets) {
        for (qsizetype head = 1; head < secret.size() && head <= line.size(); ++head) {
            if (secret[head - 1].toCaseFolded() == last &&
                line.endsWith(QStringView(secret).first(head), Qt::CaseInsensitive))
                return true;
        }
    }
    return false;
}

SetupLog::SetupLog(QString path, qint64 scriptOutputCap)
    : m_path(std::move(path)), m_scriptOutputCap(scriptOutputCap) {}

SetupLog::~SetupLog() {
    writePending();
}

std::optional<QString> SetupLog::open() {
    if (m_file)
        return std::nullopt;
    LinkFreeOpening opening = openWithoutLinks(m_path, FileUse::append);
    if (!opening.file)
        return opening.refusal;
    m_file = std::move(opening.file);
    return std::nullopt;
}

void SetupLog::step(const QString &text) {
    writePending();
    writeLine(text);
}

void SetupLog::scriptLine(const QString &line) {
    QString current = line;
    if (m_heldScriptLine) {
        QString held = std::move(*m_heldScriptLine);
        m_heldScriptLine.reset();
        maskWrappedSecret(held, current, m_secrets);
        writeScriptLine(held);
    }
    if (endsWithSecretStart(current, m_secrets)) {
        m_heldScriptLine = std::move(current);
        return;
    }
    writeScriptLine(current);
}

void SetupLog::writeScriptLine(const QString &line) {
    if (m_scriptOutputWritten >= m_scriptOutputCap) {
        ++m_scriptLinesLeftOut;
        return;
    }
    m_scriptOutputWritten += writeLine(u"Script: "_s + line);
}

void SetupLog::writePending() {
    if (m_heldScriptLine) {
        const QString held = std::move(*m_heldScriptLine);
        m_heldScriptLine.reset();
        writeScriptLine(held);
    }
    if (m_scriptLinesLeftOut == 0)
        return;
    const QString cap = m_scriptOutputCap % (1024 * 1024) == 0
                            ? u"%1 MiB"_s.arg(m_scriptOutputCap / (1024 * 1024))
                            : u"%1 bytes"_s.arg(m_scriptOutputCap);
    const qint64 leftOut = std::exchange(m_scriptLinesLeftOut, 0);
    writeLine(u"%1 more lines of the install script's output were left out: the setup log keeps "
              u"at most %2 of it from one run"_s.arg(leftOut)
                  .arg(cap));
}

qint64 SetupLog::writeLine(const QString &text) {
    if (m_writeFailure)
        return 0;
    if (const std::optional<QString> problem = open()) {
        fail(*problem);
        return 0;
    }
    const QByteArray line =
        (timestamp() + u" ["_s + QString::number(QCoreApplication::applicationPid()) + u"] "_s +
         asOneLine(maskSecrets(text, m_secrets)) + u'\n')
            .toUtf8();
    // Flushed at once: the log must hold every step even when the process is killed next.
    if (m_file->write(line) != line.size() || !m_file->flush())
        fail(m_file->errorString());
    return line.size();
}

void SetupLog::fail(const QString &problem) {
    m_writeFailure = problem;
    if (m_onWriteFailure)
        m_onWriteFailure(problem);
}

void SetupLog::addSecret(const QString &secret) {
    if (!secret.isEmpty() && !m_secrets.contains(secret))
        m_secrets.append(secret);
    // A longer secret that contains a shorter one is masked first, leaving nothing of it.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void SetupLog::release() {
    writePending();
    m_file.reset();
}

} // namespace orvak
