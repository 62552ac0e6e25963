// The record of how the last run that could change the PC ended, kept beside the run logs for
// --status: one small JSON file, replaced whole by each run.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace orvak {

inline const QString lastRunRecordName = QStringLiteral("last-run.json");

struct LastRunRecord {
    QString run{};     // "install", "upgrade", "uninstall"
    QString outcome{}; // failureKindName: "succeeded", "script-failed", …
    int exitCode = 0;
    QString version{};   // of the Setup that ran
    QString pbxDomain{}; // never the key
    QString logPath{};   // empty when the run wrote no log
    QString message{};   // the failure's text; empty on success
    QDateTime finished{};

    bool operator==(const LastRunRecord &) const = default;
};

QByteArray lastRunRecordJson(const LastRunRecord &record);
// Nothing for bytes that are no such record (not JSON, not an object, no run or outcome).
std::optional<LastRunRecord> parseLastRunRecord(const QByteArray &bytes);

// Writes the record into `folder` (made as placeRunLog makes it when missing), as a new file moved
// over the old one, so a reader never sees half a record. Throws FileSystemError.
void writeLastRunRecord(HostOperations &host, const QString &folder, const LastRunRecord &record);

// The record in `folder`; nothing when there is none or it cannot be read.
std::optional<LastRunRecord> readLastRunRecord(HostOperations &host, const QString &folder);

} // namespace orvak
