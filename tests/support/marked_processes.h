// Finding the processes of a test's tree by a marker in their environment, which every process
// started from the marked one inherits, however its parents ended.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QUuid>

#include <csignal>
#include <sys/types.h>

namespace orvak::testing {

// A fresh "NAME=value" pair for one test's processes.
inline QByteArray newProcessMarker(const QByteArray &name) {
    return name + '=' + QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
}

// The running processes (zombies aside) whose environment holds `marker`, except `except`.
inline QList<qint64> markedProcesses(const QByteArray &marker, qint64 except = 0) {
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == except)
            continue;
        QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environment.open(QIODevice::ReadOnly) ||
            !environment.readAll().split('\0').contains(marker))
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        const QByteArray status = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const qsizetype nameEnd = status.lastIndexOf(')');
        if (nameEnd >= 0 && status.mid(nameEnd + 2, 1) != "Z")
            found.append(pid);
    }
    return found;
}

// Ends whatever a failed test left of its marked processes.
inline void killMarkedProcesses(const QByteArray &marker, qint64 except = 0) {
    for (const qint64 pid : markedProcesses(marker, except))
#ifdef Q_OS_WIN
        Q_UNUSED(pid); // no /proc on Windows: nothing is found
#else
        ::kill(pid_t(pid), SIGKILL);
#endif
}

} // namespace orvak::testing
