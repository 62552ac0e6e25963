#include "features/installer/data/setup_log/run_logs.h"

#include "features/installer/data/host/paths.h"

#include <QRegularExpression>

#include <algorithm>

#ifdef Q_OS_WIN
#include "platform/win32/system_info.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString logFolderInWindows = u"Logs\\OrvakProxySetup"_s;

const QRegularExpression &runLogPattern() {
    static const QRegularExpression pattern(
        uR"(^\d{4}-\d{2}-\d{2}_\d{6}_[a-z][a-z-]*(_[1-9]\d*)?\.log$)"_s);
    return pattern;
}

} // namespace

QString defaultLogFolder() {
#ifdef Q_OS_WIN
    const QString windows = QString::fromStdWString(win32::windowsFolder());
    if (!windows.isEmpty())
        return joinPath(windows, logFolderInWindows);
#endif
    return joinPath(u"C:\\Windows"_s, logFolderInWindows);
}

QString runLogName(const QDateTime &time, const QString &run, int sequence) {
    QString name = time.toUTC().toString(u"yyyy-MM-dd_HHmmss"_s) + u'_' + run;
    if (sequence > 1)
        name += u'_' + QString::number(sequence);
    return name + u".log"_s;
}

bool isRunLogName(const QString &name) {
    return runLogPattern().match(name).hasMatch();
}

QStringList runLogsToRemove(const QStringList &names, int keep) {
    QStringList logs;
    for (const QString &name : names)
        if (isRunLogName(name))
            logs.append(name);
    std::sort(logs.begin(), logs.end());
    const qsizetype excess = logs.size() - std::max(keep, 0);
    return excess > 0 ? logs.first(excess) : QStringList();
}

RunLogPlacement placeRunLog(HostOperations &host, const QString &folder, const QString &run,
                            const QDateTime &now, int keep) {
    RunLogPlacement placement;
    QStringList names;
    try {
        host.createProtectedDirectory(folder);
        names = host.fileNames(folder, {u"*.log"_s});
    } catch (const FileSystemError &error) {
        placement.error = error.description();
        return placement;
    }
    QString name;
    for (int sequence = 1;; ++sequence) {
        name = runLogName(now, run, sequence);
        if (!names.contains(name, Qt::CaseInsensitive))
            break;
    }
    placement.path = joinPath(folder, name);
    for (const QString &old : runLogsToRemove(names, keep - 1)) {
        try {
            host.removePath(joinPath(folder, old));
            placement.removed.append(old);
        } catch (const FileSystemError &error) {
            placement.notRemoved.append(old + u": "_s + error.description());
        }
    }
    return placement;
}

} // namespace orvak
