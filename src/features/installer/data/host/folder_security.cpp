#include "features/installer/data/host/folder_security.h"

#include "features/installer/data/host/paths.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_WIN
#include "platform/win32/file_security.h"
#include "platform/win32/system_info.h"

#include <QDir>
#else
#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>
#endif

namespace orvak {

namespace {

const QString cannotSecure =
    QStringLiteral("Cannot remove or protect an item of the install folder");

#ifdef Q_OS_WIN

std::wstring nativePath(const QString &hostPath) {
    return QDir::toNativeSeparators(QFileInfo(hostPath).absoluteFilePath()).toStdWString();
}

QString systemError(unsigned long error) {
    return QString::fromStdWString(win32::systemErrorText(error));
}

// The account's name, or its SID when this PC does not know it.
QString accountName(const std::wstring &sid) {
    const std::wstring name = win32::accountNameOf(sid);
    return QString::fromStdWString(name.empty() ? sid : name);
}

RemovedItem::Reason reasonOf(win32::ItemAction action) {
    switch (action) {
    case win32::ItemAction::removeLink:
        return RemovedItem::Reason::link;
    case win32::ItemAction::removeHardLinked:
        return RemovedItem::Reason::hardLinked;
    case win32::ItemAction::removeForeign:
    case win32::ItemAction::keep:
    case win32::ItemAction::keepOwnList:
        break;
    }
    return RemovedItem::Reason::foreignOwner;
}

// `inside` (a native path under `hostFolder`) named under `folder`, as the caller names it.
QString nameUnder(const QString &folder, const QString &hostFolder, const std::wstring &inside) {
    const QString native = QString::fromStdWString(inside);
    const QString root = QString::fromStdWString(nativePath(hostFolder));
    if (!native.startsWith(root + u'\\', Qt::CaseInsensitive))
        return native;
    QString path = folder;
    for (const QString &part : native.mid(root.size() + 1).split(u'\\'))
        path = joinPath(path, part);
    return path;
}

#else

// Root may change anything anyway; the user running Setup is who asked for the install.
bool ownerIsTrusted(uid_t owner) {
    return owner == 0 || owner == geteuid();
}

QString accountName(uid_t owner) {
    const QString number = QStringLiteral("uid ") + QString::number(owner);
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16 * 1024);
    if (getpwuid_r(owner, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return number;
    return QString::fromLocal8Bit(found->pw_name) + QStringLiteral(" (") + number + u')';
}

// Group and others may read and run what stays, never write it; no set-id bits either.
constexpr mode_t keptModeBits = 0755;

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }

private:
    int m_fd;
};

// Every path is reached from an open folder and nothing is opened through a link, so a link
// swapped in while the folder is walked leads nowhere.
class Walk {
public:
    QList<RemovedItem> run(const QString &hostPath, const QString &path) {
        const FileDescriptor top(::open(QFile::encodeName(hostPath).constData(),
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!top.valid())
            fail(path);
        // Closed to others first, so nothing new can be put in while its content is judged.
        struct stat info {};
        if (::fstat(top.get(), &info) != 0 || ::fchmod(top.get(), info.st_mode & keptModeBits) != 0)
            fail(path);
        judgeContent(top.get(), path);
        return m_removed;
    }

private:
    [[noreturn]] static void fail(const QString &path) {
        throw FileSystemError(cannotSecure, path, QString::fromLocal8Bit(std::strerror(errno)));
    }

    static std::vector<QByteArray> namesIn(int folder, const QString &path) {
        const int listing = ::dup(folder);
        if (listing < 0)
            fail(path);
        DIR *directory = ::fdopendir(listing);
        if (!directory) {
            const int error = errno;
            ::close(listing);
            errno = error;
            fail(path);
        }
        std::vector<QByteArray> names;
        ::rewinddir(directory);
        while (const dirent *entry = ::readdir(directory)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(directory);
        return names;
    }

    static FileDescriptor openFolder(int parent, const QByteArray &name, const QString &path) {
        FileDescriptor folder(
            ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder.valid())
            fail(path);
        return folder;
    }

    void judgeContent(int folder, const QString &folderPath) {
        for (const QByteArray &name : namesIn(folder, folderPath)) {
            const QString path = joinPath(folderPath, QFile::decodeName(name));
            struct stat info {};
            if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT)
                    continue; // gone meanwhile: nothing left to judge
                fail(path);
            }
            if (S_ISLNK(info.st_mode)) {
                removeName(folder, name, path, false);
                m_removed.append({.path = path, .reason = RemovedItem::Reason::link});
            } else if (!ownerIsTrusted(info.st_uid)) {
                removeTree(folder, name, path, S_ISDIR(info.st_mode));
                m_removed.append({.path = path,
                                  .reason = RemovedItem::Reason::foreignOwner,
                                  .owner = accountName(info.st_uid)});
            } else if (!S_ISDIR(info.st_mode) && info.st_nlink > 1) {
                removeName(folder, name, path, false);
                m_removed.append({.path = path, .reason = RemovedItem::Reason::hardLinked});
            } else if (S_ISDIR(info.st_mode)) {
                const FileDescriptor child = openFolder(folder, name, path);
                if (::fchmod(child.get(), info.st_mode & keptModeBits) != 0)
                    fail(path);
                judgeContent(child.get(), path);
            } else if ((info.st_mode & ~keptModeBits & 07777) != 0) {
                // The folder is closed to others by now, so the name still leads to this file.
                if (::fchmodat(folder, name.constData(), info.st_mode & keptModeBits, 0) != 0)
                    fail(path);
            }
        }
    }

    static void removeName(int folder, const QByteArray &name, const QString &path,
                           bool directory) {
        if (::unlinkat(folder, name.constData(), directory ? AT_REMOVEDIR : 0) != 0 &&
            errno != ENOENT)
            fail(path);
    }

    // Removes an item with everything in it; links inside are removed as themselves.
    static void removeTree(int folder, const QByteArray &name, const QString &path,
                           bool directory) {
        if (directory) {
            const FileDescriptor child = openFolder(folder, name, path);
            for (const QByteArray &inner : namesIn(child.get(), path)) {
                const QString innerPath = joinPath(path, QFile::decodeName(inner));
                struct stat info {};
                if (::fstatat(child.get(), inner.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                    if (errno == ENOENT)
                        continue;
                    fail(innerPath);
                }
                removeTree(child.get(), inner, innerPath, S_ISDIR(info.st_mode));
            }
        }
        removeName(folder, name, path, directory);
    }

    QList<RemovedItem> m_removed;
};

#endif

} // namespace

void refuseForeignFolder(const QString &hostPath, const QString &path) {
#ifdef Q_OS_WIN
    if (!QFileInfo::exists(hostPath))
        return; // nothing there yet: it is made anew
    const win32::FolderOwnerCheck check = win32::folderOwnerIsTrusted(nativePath(hostPath));
    if (check.error != 0)
        throw FileSystemError(QStringLiteral("Cannot read the owner of the folder"), path,
                              systemError(check.error));
    if (!check.trusted)
        throw foreignFolderError(path, accountName(check.ownerSid));
#else
    struct stat info {};
    if (::lstat(QFile::encodeName(hostPath).constData(), &info) != 0)
        return; // nothing there yet: it is made anew
    if (!ownerIsTrusted(info.st_uid))
        throw foreignFolderError(path, accountName(info.st_uid));
#endif
}

QList<RemovedItem> secureFolderContents(const QString &hostPath, const QString &path) {
#ifdef Q_OS_WIN
    // The settings file holds the key: closed to all but the administrators before anything else.
    const win32::FolderCleanup cleanup = win32::removeUntrustedItems(
        nativePath(hostPath), win32::ownerIsTrustedByThisRun, {L"orvak-proxy.conf"});
    QList<RemovedItem> removed;
    for (const win32::RemovedItem &item : cleanup.removed)
        removed.append({.path = nameUnder(path, hostPath, item.path),
                        .reason = reasonOf(item.reason),
                        .owner = QString()});
    if (cleanup.error != 0)
        throw FileSystemError(cannotSecure, nameUnder(path, hostPath, cleanup.failedPath),
                              systemError(cleanup.error));
    return removed;
#else
    return Walk().run(hostPath, path);
#endif
}

} // namespace orvak
