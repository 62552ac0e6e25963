#include "features/installer/data/setup_log.h"

#include "core/text/white_space.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// Local time with its offset from UTC, to the millisecond: lines of two processes sort by it.
QString timestamp() {
    const QDateTime now = QDateTime::currentDateTime();
    const int offsetMinutes = now.offsetFromUtc() / 60;
    const QChar sign = offsetMinutes < 0 ? u'-' : u'+';
    // Split without the sign, because division and remainder would both carry it: -210 minutes
    // gives 3 and 30, shown as "-03:30".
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
            text.replace(secret, maskedSecret);
    }
    return text;
}

SetupLog::SetupLog(QString path) : m_path(std::move(path)) {
    m_file.setFileName(m_path);
}

SetupLog::~SetupLog() = default;

std::optional<QString> SetupLog::open() {
    if (m_file.isOpen())
        return std::nullopt;
    // Text mode writes the host's line ends (CR LF on Windows).
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return m_file.errorString();
    return std::nullopt;
}

void SetupLog::step(const QString &text) {
    if (!m_file.isOpen() && open())
        return;
    const QString line = timestamp() + u" ["_s +
                         QString::number(QCoreApplication::applicationPid()) + u"] "_s +
                         asOneLine(maskSecrets(text, m_secrets)) + u'\n';
    m_file.write(line.toUtf8());
    // Flushed at once: the log must hold every step even when the process is killed next.
    m_file.flush();
}

void SetupLog::addSecret(const QString &secret) {
    if (!secret.isEmpty() && !m_secrets.contains(secret))
        m_secrets.append(secret);
    // A longer secret that contains a shorter one is masked first, leaving nothing of it.
    std::sort(m_secrets.begin(), m_secrets.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
}

void SetupLog::release() {
    m_file.close();
}

} // namespace orvak
