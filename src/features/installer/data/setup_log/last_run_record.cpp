#include "features/installer/data/setup_log/last_run_record.h"

#include "features/installer/data/host/paths.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// A record is a few hundred bytes; anything far larger is not ours.
constexpr qint64 maxRecordBytes = 64 * 1024;

} // namespace

QByteArray lastRunRecordJson(const LastRunRecord &record) {
    const QJsonObject object{
        {u"run"_s, record.run},
        {u"outcome"_s, record.outcome},
        {u"exitCode"_s, record.exitCode},
        {u"version"_s, record.version},
        {u"pbxDomain"_s, record.pbxDomain},
        {u"logPath"_s, record.logPath},
        {u"message"_s, record.message},
        {u"finished"_s, record.finished.toUTC().toString(Qt::ISODate)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

std::optional<LastRunRecord> parseLastRunRecord(const QByteArray &bytes) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    LastRunRecord record{
        .run = object.value(u"run"_s).toString(),
        .outcome = object.value(u"outcome"_s).toString(),
        .exitCode = object.value(u"exitCode"_s).toInt(),
        .version = object.value(u"version"_s).toString(),
        .pbxDomain = object.value(u"pbxDomain"_s).toString(),
        .logPath = object.value(u"logPath"_s).toString(),
        .message = object.value(u"message"_s).toString(),
        .finished = QDateTime::fromString(object.value(u"finished"_s).toString(), Qt::ISODate),
    };
    if (record.run.isEmpty() || record.outcome.isEmpty())
        return std::nullopt;
    return record;
}

void writeLastRunRecord(HostOperations &host, const QString &folder, const LastRunRecord &record) {
    // The run's start made the folder and judged its owner; it is made here only when missing (a
    // run with --log), so a folder kept since is not judged again.
    if (host.pathKind(folder) != PathKind::directory)
        host.createProtectedDirectory(folder);
    const QString path = joinPath(folder, lastRunRecordName);
    const QString fresh = path + u".new"_s;
    host.writeFileBytes(fresh, lastRunRecordJson(record));
    host.replaceFile(fresh, path);
}

std::optional<LastRunRecord> readLastRunRecord(HostOperations &host, const QString &folder) {
    const QString path = joinPath(folder, lastRunRecordName);
    try {
        if (!host.fileExists(path) || host.fileLength(path) > maxRecordBytes)
            return std::nullopt;
        return parseLastRunRecord(host.readFileBytes(path));
    } catch (const FileSystemError &) {
        return std::nullopt;
    }
}

} // namespace orvak
