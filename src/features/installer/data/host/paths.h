// Path helpers for Windows paths and host paths alike, where a folder may use either separator.
#pragma once

#include <QString>

namespace orvak {

// Joins with the separator the folder already uses: backslash for a Windows path, else slash.
QString joinPath(const QString &folder, const QString &name);

// The folder and file name of a program path ("C:\a\b.exe" → "C:\a", "b.exe").
QString folderOf(const QString &path);
QString fileNameOf(const QString &path);

// True when `path` is `folder` or lies inside it; Windows paths compare without regard to case.
bool isInsideFolder(const QString &path, const QString &folder);

// The path a file operation uses on this host. On Windows the path is unchanged. Elsewhere a
// Windows path ("C:\OrvakProxy\sipproxy.exe") becomes a relative one under the working directory
// ("C:/OrvakProxy/sipproxy.exe"), so the wizard can run in a scratch folder on a development host.
QString toHostPath(const QString &path, bool windowsHost);

} // namespace orvak
