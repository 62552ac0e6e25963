#include "features/installer/data/host/link_free_file.h"

#ifdef Q_OS_WIN
#include "platform/win32/file_security.h"

#include <QDir>

#include <cstdint>
#include <fcntl.h>
#include <io.h>
#endif

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

const QString linkRefusal = u"it is a symbolic link, which Setup does not follow"_s;
const QString notAFileRefusal =
    u"it is not a regular file (a folder, a pipe or a device), which Setup does not accept"_s;
const QString hardLinkRefusal =
    u"the file has another name (a hard link), which Setup does not accept"_s;

QIODevice::OpenMode modeFor(FileUse use) {
    // Text mode writes the host's line ends (CR LF on Windows).
    return use == FileUse::read ? QIODevice::ReadOnly
                                : QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text;
}

} // namespace

#ifdef Q_OS_UNIX

LinkFreeOpening openWithoutLinks(const QString &path, FileUse use) {
    // Non-blocking: opening a FIFO must neither wait for its other end nor succeed silently.
    int flags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK;
    flags |= use == FileUse::read ? O_RDONLY : O_WRONLY | O_APPEND | O_CREAT;
    const int descriptor = ::open(QFile::encodeName(path).constData(), flags, 0644);
    if (descriptor < 0) {
        const int error = errno;
        if (error == ELOOP)
            return {.file = nullptr, .missing = false, .refusal = linkRefusal};
        if (error == ENXIO || error == EISDIR)
            return {.file = nullptr, .missing = false, .refusal = notAFileRefusal};
        return {.file = nullptr,
                .missing = error == ENOENT && use == FileUse::read,
                .refusal = QString::fromLocal8Bit(std::strerror(error))};
    }
    struct stat status {};
    QString refusal;
    if (::fstat(descriptor, &status) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    else if (!S_ISREG(status.st_mode))
        refusal = notAFileRefusal;
    else if (status.st_nlink > 1)
        refusal = hardLinkRefusal;
    else if (::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0)
        refusal = QString::fromLocal8Bit(std::strerror(errno));
    if (!refusal.isEmpty()) {
        ::close(descriptor);
        return {.file = nullptr, .missing = false, .refusal = refusal};
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(descriptor, modeFor(use), QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return {.file = nullptr, .missing = false, .refusal = file->errorString()};
    }
    return {.file = std::move(file), .missing = false, .refusal = QString()};
}

bool isSameFile(const QFile &a, const QFile &b) {
    struct stat first {};
    struct stat second {};
    return ::fstat(a.handle(), &first) == 0 && ::fstat(b.handle(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

#else

LinkFreeOpening openWithoutLinks(const QString &path, FileUse use) {
    using Status = win32::LinkFreeFile::Status;
    const win32::LinkFreeFile opened = win32::openFileWithoutLinks(
        QDir::toNativeSeparators(path).toStdWString(),
        use == FileUse::read ? win32::FileAccess::read : win32::FileAccess::append);
    switch (opened.status) {
    case Status::opened:
        break;
    case Status::reparsePoint:
        return {.file = nullptr, .missing = false, .refusal = linkRefusal};
    case Status::multipleLinks:
        return {.file = nullptr, .missing = false, .refusal = hardLinkRefusal};
    case Status::notAFile:
        return {.file = nullptr, .missing = false, .refusal = notAFileRefusal};
    case Status::failed:
        // ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND
        return {.file = nullptr,
                .missing = use == FileUse::read && (opened.error == 2 || opened.error == 3),
                .refusal = qt_error_string(int(opened.error))};
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(opened.handle),
                                           use == FileUse::read ? _O_RDONLY : _O_APPEND);
    // The path is kept for isSameFile; the file itself is the handle opened above.
    auto file = std::make_unique<QFile>(path);
    if (descriptor < 0 || !file->open(descriptor, modeFor(use), QFileDevice::AutoCloseHandle)) {
        // Only a full descriptor table fails _open_osfhandle; Setup then ends at once anyway.
        if (descriptor >= 0)
            _close(descriptor);
        return {.file = nullptr, .missing = false, .refusal = u"the file could not be opened"_s};
    }
    return {.file = std::move(file), .missing = false, .refusal = QString()};
}

bool isSameFile(const QFile &a, const QFile &b) {
    return win32::sameFile(reinterpret_cast<void *>(_get_osfhandle(a.handle())),
                           reinterpret_cast<void *>(_get_osfhandle(b.handle())));
}

#endif

} // namespace orvak
