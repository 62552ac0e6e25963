// Reading back the files a test made or a program wrote.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace orvak::testing {

// The file's bytes, or `ifUnreadable` when it cannot be opened.
inline QByteArray readFile(const QString &path, const QByteArray &ifUnreadable = {}) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : ifUnreadable;
}

// The file's text as UTF-8; empty when it cannot be opened.
inline QString readText(const QString &path) {
    return QString::fromUtf8(readFile(path));
}

} // namespace orvak::testing
