// The folder a run that can change the PC logs to when it names no log: one file per run, named
// by its time and run, the newest kept; the record of the last run lies beside them.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace orvak {

// How many run logs the folder keeps, the new one included.
inline constexpr int keptRunLogs = 20;

// %SystemRoot%\Logs\OrvakProxySetup, with the Windows folder the system names (not the
// environment's); elsewhere C:\Windows\Logs\OrvakProxySetup, which the host keeps in its sandbox
// under the working folder like the install folder.
QString defaultLogFolder();

// "2026-12-31_210501_install.log": the time in UTC, so names sort by time across a change of
// daylight saving time; `sequence` above 1 is added as "_2" for a second run in the same second.
QString runLogName(const QDateTime &time, const QString &run, int sequence = 1);

// True for names runLogName gives; other files in the folder are never removed.
bool isRunLogName(const QString &name);

// Of the names in the folder, the run logs to remove so that `keep` stay: the oldest, by name.
QStringList runLogsToRemove(const QStringList &names, int keep);

struct RunLogPlacement {
    QString path;           // the new log's path (no file is made yet); empty when failed
    QStringList removed;    // old logs removed to make room
    QStringList notRemoved; // old logs that could not be removed, each with the reason
    QString error;          // why the folder could not be made; empty when it was
};

// Makes the folder with an access list that lets only SYSTEM and Administrators write (a link in
// its place, or a folder someone else made, is refused), picks the new log's name and removes the
// oldest run logs so that `keep` remain with the new one.
RunLogPlacement placeRunLog(HostOperations &host, const QString &folder, const QString &run,
                            const QDateTime &now, int keep = keptRunLogs);

} // namespace orvak
