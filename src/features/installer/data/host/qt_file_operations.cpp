// The real host's file operations: staging's copies and replaces, the install folder and its
// security, and the walk that the uninstall deletes with.
#include "features/installer/data/host/qt_host_operations.h"

#include "features/installer/data/host/folder_security.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include "platform/win32/file_operations.h"
#include "platform/win32/install_folder.h"
#include "platform/win32/system_info.h"
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString installFolderIsLink =
    u"The folder is a link (a symbolic link or junction); Setup installs only into a real folder"_s;

// Refuses a target that exists but is not a regular file: opening a FIFO would block, and
// writing to a device is never what staging means.
void refuseIfNotRegularFile(const QString &hostPath, const QString &path, const QString &message) {
    const QFileInfo info(hostPath);
    if (info.exists() && !info.isFile())
        throw FileSystemError(message, path, u"Not a regular file"_s);
}

// Writes all of `bytes`. A write that stops short is continued: only the next write fails with
// the system's reason (a full disk), where the short one would leave "Unknown error".
bool writeAll(QFileDevice &file, QByteArrayView bytes) {
    while (!bytes.isEmpty()) {
        const qint64 written = file.write(bytes.data(), bytes.size());
        if (written <= 0)
            return false;
        bytes = bytes.sliced(written);
    }
    return true;
}

// Moves `from` over `to` (host paths) in one step; throws with the system's reason for `path`,
// the target as the caller named it.
void replaceInOneStep(const QString &from, const QString &to, const QString &path) {
#ifdef Q_OS_WIN
    const unsigned long error = win32::replaceFile(QDir::toNativeSeparators(from).toStdWString(),
                                                   QDir::toNativeSeparators(to).toStdWString());
    if (error == 0)
        return;
    const QString reason = QString::fromStdWString(win32::systemErrorText(error));
#else
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return;
    const QString reason = QString::fromLocal8Bit(std::strerror(errno));
#endif
    throw FileSystemError(u"Cannot replace file"_s, path, reason);
}

// One copy of a file, written beside its target and moved over it only once complete: a failed
// or abandoned copy (a full disk, an interrupt) leaves the old target as it was. A plain file,
// not QTemporaryFile: Qt 6.4 keeps a temporary file's handle open after close(), and Windows then
// refuses the move.
class CopyBeside {
public:
    // `from` and `to` as the caller named them, for the errors; the others as the host has them.
    CopyBeside(const QString &from, const QString &to, const QString &hostFrom,
               const QString &hostTo)
        : m_from(from), m_to(to), m_target(hostTo), m_source(hostFrom) {
        refuseIfNotRegularFile(m_target, to, u"Cannot copy file"_s);
        if (!m_source.open(QIODevice::ReadOnly))
            throw FileSystemError(u"Cannot open file to copy"_s, from, m_source.errorString());
        // A random name that no file has yet; a name already taken is tried again.
        for (int attempt = 0; !m_copy.isOpen(); ++attempt) {
            m_copy.setFileName(QDir::fromNativeSeparators(m_target) + u'.' +
                               QString::number(QRandomGenerator::global()->generate(), 36));
            if (!m_copy.open(QIODevice::WriteOnly | QIODevice::NewOnly) &&
                (attempt == 10 || !m_copy.exists()))
                throw FileSystemError(u"Cannot copy file"_s, to, m_copy.errorString());
        }
    }
    ~CopyBeside() {
        if (m_done)
            return;
        m_copy.close();
        QFile::remove(m_copy.fileName());
    }
    CopyBeside(const CopyBeside &) = delete;
    CopyBeside &operator=(const CopyBeside &) = delete;

    // Copies the next piece; true once the source has been read to its end.
    bool step() {
        constexpr qint64 pieceSize = 1 << 20;
        const QByteArray piece = m_source.read(pieceSize);
        if (piece.isEmpty()) {
            if (m_source.error() != QFileDevice::NoError)
                throw FileSystemError(u"Cannot read file to copy"_s, m_from,
                                      m_source.errorString());
            return true;
        }
        if (!writeAll(m_copy, piece))
            throw FileSystemError(u"Cannot copy file"_s, m_to, m_copy.errorString());
        return false;
    }

    // Once every piece is written: the copy takes the target's place.
    void finish() {
        if (!m_copy.flush())
            throw FileSystemError(u"Cannot copy file"_s, m_to, m_copy.errorString());
        m_copy.close();
        if (m_copy.error() != QFileDevice::NoError)
            throw FileSystemError(u"Cannot copy file"_s, m_to, m_copy.errorString());
        // Keeps the executable bit but never the read-only attribute of a payload unzipped from
        // a read-only share or run from a DVD: the next upgrade must be able to replace the copy.
        QFile::setPermissions(m_copy.fileName(), m_source.permissions() | QFileDevice::ReadOwner |
                                                     QFileDevice::WriteOwner);
        replaceInOneStep(m_copy.fileName(), m_target, m_to);
        m_done = true;
    }

private:
    QString m_from;
    QString m_to;
    QString m_target;
    QFile m_source;
    QFile m_copy;
    bool m_done = false;
};

} // namespace

bool QtHostOperations::fileExists(const QString &path) {
    return QFileInfo(hostPath(path)).isFile();
}

void QtHostOperations::deleteFile(const QString &path) {
#ifdef Q_OS_WIN
    // Windows refuses to delete a read-only file; the layer clears the attribute and tries again.
    const unsigned long error =
        win32::deleteFile(QDir::toNativeSeparators(hostPath(path)).toStdWString());
    if (error != 0)
        throw FileSystemError(u"Cannot delete file"_s, path,
                              QString::fromStdWString(win32::systemErrorText(error)));
#else
    QFile file(hostPath(path));
    if (!file.remove())
        throw FileSystemError(u"Cannot delete file"_s, path, file.errorString());
#endif
}

void QtHostOperations::copyFile(const QString &from, const QString &to) {
    CopyBeside copy(from, to, hostPath(from), hostPath(to));
    while (!copy.step()) {
    }
    copy.finish();
}

QCoro::Task<bool> QtHostOperations::copyFileInSteps(QString from, QString to,
                                                    std::function<bool()> stopped) {
    CopyBeside copy(from, to, hostPath(from), hostPath(to));
    while (!copy.step()) {
        co_await yieldToEvents();
        if (stopped && stopped())
            co_return false;
    }
    copy.finish();
    co_return true;
}

void QtHostOperations::replaceFile(const QString &from, const QString &to) {
    const QString target = hostPath(to);
    refuseIfNotRegularFile(target, to, u"Cannot replace file"_s);
    replaceInOneStep(hostPath(from), target, to);
}

qint64 QtHostOperations::fileLength(const QString &path) {
    const QFileInfo info(hostPath(path));
    if (!info.isFile())
        throw FileSystemError(u"Cannot read file length"_s, path, u"No such file"_s);
    return info.size();
}

QByteArray QtHostOperations::readFileBytes(const QString &path) {
    QFile file(hostPath(path));
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(u"Cannot read file"_s, path, file.errorString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(u"Cannot read file"_s, path, file.errorString());
    return bytes;
}

void QtHostOperations::writeFileBytes(const QString &path, const QByteArray &bytes) {
    refuseIfNotRegularFile(hostPath(path), path, u"Cannot write file"_s);
    QFile file(hostPath(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileSystemError(u"Cannot write file"_s, path, file.errorString());
    if (!writeAll(file, bytes) || !file.flush())
        throw FileSystemError(u"Cannot write file"_s, path, file.errorString());
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw FileSystemError(u"Cannot write file"_s, path, file.errorString());
}

void QtHostOperations::createDirectory(const QString &path) {
    const QString local = hostPath(path);
    if (!QDir().mkpath(local) || !QFileInfo(local).isDir())
        throw FileSystemError(u"Cannot create directory"_s, path);
}

void QtHostOperations::createProtectedDirectory(const QString &path) {
    const QString local = hostPath(path);
    const QFileInfo info(local);
    // Whoever made the link would decide where the files that run with full rights go.
    if (info.isSymLink() || info.isJunction())
        throw FileSystemError(installFolderIsLink, path);
    refuseForeignFolder(local, path);
#ifdef Q_OS_WIN
    const win32::FolderOutcome outcome = win32::prepareProtectedFolder(
        QDir::toNativeSeparators(QFileInfo(local).absoluteFilePath()).toStdWString(),
        win32::ownerIsTrustedByThisRun);
    switch (outcome.status) {
    case win32::FolderOutcome::Status::ready:
        return;
    case win32::FolderOutcome::Status::reparsePoint:
        throw FileSystemError(installFolderIsLink, path);
    case win32::FolderOutcome::Status::notAFolder:
        throw FileSystemError(u"Cannot create directory"_s, path, u"A file is in the way"_s);
    case win32::FolderOutcome::Status::foreignOwner:
        // Made by someone else after the check above: refused the same way.
        throw foreignFolderError(path,
                                 QString::fromStdWString(win32::accountNameOf(outcome.ownerSid)));
    case win32::FolderOutcome::Status::failed:
        break;
    }
    throw FileSystemError(u"Cannot create directory"_s, path,
                          QString::fromStdWString(win32::systemErrorText(outcome.error)));
#else
    createDirectory(path);
#endif
}

QList<RemovedItem> QtHostOperations::secureFolderContents(const QString &folder) {
    return orvak::secureFolderContents(hostPath(folder), folder);
}

QStringList QtHostOperations::fileNames(const QString &folder, const QStringList &patterns) {
    return QDir(hostPath(folder))
        .entryList(patterns, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

PathKind QtHostOperations::pathKind(const QString &path) {
    const QFileInfo info(hostPath(path));
    if (info.isSymbolicLink() || info.isJunction())
        return PathKind::link;
    if (!info.exists())
        return PathKind::missing;
    if (info.isDir())
        return PathKind::directory;
    return info.isFile() ? PathKind::file : PathKind::other;
}

QStringList QtHostOperations::directoryEntries(const QString &path) {
    const QString local = hostPath(path);
    const QFileInfo info(local);
    if (!info.isDir() || info.isSymbolicLink() || info.isJunction())
        throw FileSystemError(u"Cannot list folder"_s, path, u"Not a folder"_s);
    if (!info.isReadable())
        throw FileSystemError(u"Cannot list folder"_s, path, u"Access denied"_s);
    // QDir::System lists links whose target is missing as well.
    return QDir(local).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void QtHostOperations::removePath(const QString &path) {
    const QString local = hostPath(path);
    const QFileInfo info(local);
    const bool link = info.isSymbolicLink() || info.isJunction();
    bool removed = false;
    QString reason;
    if (link) {
#ifdef Q_OS_WIN
        // A junction or a link to a folder is a folder entry of its own: removing the folder
        // entry removes the link, not what it points to.
        removed = info.isDir() || info.isJunction() ? QDir().rmdir(local) : QFile::remove(local);
#else
        // unlink() removes the link itself, whatever it points to.
        QFile file(local);
        removed = file.remove();
        reason = file.errorString();
#endif
    } else if (info.isDir()) {
        removed = QDir().rmdir(local);
#ifndef Q_OS_WIN
        if (!removed)
            reason = QString::fromLocal8Bit(std::strerror(errno));
#endif
    } else if (info.exists()) {
        deleteFile(path);
        return;
    } else {
        return;
    }
    if (!removed)
        throw FileSystemError(u"Cannot delete"_s, path, reason);
}

} // namespace orvak
