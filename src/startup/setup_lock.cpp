#include "startup/setup_lock.h"

#include "startup/exit_codes.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_WIN
#include "platform/win32/instance_lock.h"
#include "platform/win32/system_info.h"
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The second setup's message, without its full stop.
const QString anotherSetupRunning = u"Another Orvak Proxy Setup is running on this PC. Nothing was "
                                    u"changed; run Setup again when the other one has finished"_s;

const QString lockName = u"OrvakProxySetup"_s;

#ifndef Q_OS_WIN
// What stands at `path` when it is not a plain file, in words for the log; nothing otherwise.
std::optional<QString> notAPlainFile(const QString &path) {
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return std::nullopt;
    QString what = u"something other than a file"_s;
    if (S_ISLNK(info.st_mode))
        what = u"a symbolic link"_s;
    else if (S_ISDIR(info.st_mode))
        what = u"a folder"_s;
    else if (S_ISFIFO(info.st_mode))
        what = u"a FIFO"_s;
    else if (S_ISSOCK(info.st_mode))
        what = u"a socket"_s;
    else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode))
        what = u"a device"_s;
    return u"it is "_s + what + u", not a plain file"_s;
}
#endif

} // namespace

QString SetupLock::lockFolder() {
#ifdef Q_OS_WIN
    return QString();
#else
    // The first variable with a value wins; one that is set but empty counts as unset.
    for (const char *variable : {"ORVAK_LOCK_DIR", "XDG_RUNTIME_DIR"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (!folder.isEmpty())
            return folder;
    }
    return QDir::tempPath();
#endif
}

LockAdmission lockAdmission(bool elevated) {
    return elevated ? LockAdmission::take : LockAdmission::skipWithoutRights;
}

SetupLock::SetupLock(const QString &folder) {
#ifdef Q_OS_WIN
    Q_UNUSED(folder);
    m_location = lockName;
    if (lockAdmission(win32::processIsElevated()) != LockAdmission::take) {
        m_status = Status::notTaken;
        return;
    }
    auto lock = std::make_shared<win32::InstanceLock>(lockName.toStdWString());
    if (!lock->location().empty())
        m_location = QString::fromStdWString(lock->location());
    switch (lock->status()) {
    case win32::InstanceLock::Status::acquired:
        m_status = Status::acquired;
        m_abandoned = lock->abandoned();
        m_windowsLock = std::move(lock);
        break;
    case win32::InstanceLock::Status::heldElsewhere:
        m_status = Status::heldElsewhere;
        break;
    case win32::InstanceLock::Status::failed:
        m_error = QString::fromStdWString(win32::systemErrorText(lock->error()));
        break;
    }
#else
    m_location = QDir(folder).filePath(lockName + u".lock"_s);
    // Never a link planted in a shared folder, and never inherited by the programs setup starts:
    // one of them outliving setup would hold the lock. Non-blocking, so a FIFO in its place
    // answers at once instead of waiting for a writer.
    m_descriptor = ::open(QFile::encodeName(m_location).constData(),
                          O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (m_descriptor < 0) {
        const int error = errno;
        m_error = notAPlainFile(m_location).value_or(QString::fromLocal8Bit(std::strerror(error)));
        return;
    }
    struct stat opened {};
    if (::fstat(m_descriptor, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(m_descriptor);
        m_descriptor = -1;
        m_error = notAPlainFile(m_location).value_or(u"not a plain file"_s);
        return;
    }
    if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) {
        m_status = Status::acquired;
        return;
    }
    const int error = errno;
    ::close(m_descriptor);
    m_descriptor = -1;
    if (error == EWOULDBLOCK) {
        m_status = Status::heldElsewhere;
        return;
    }
    m_error = QString::fromLocal8Bit(std::strerror(error));
#endif
}

SetupLock::~SetupLock() {
#ifndef Q_OS_WIN
    // The file stays: removing it would race with a setup that has just opened it.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
#endif
}

QString lockReport(const SetupLock &lock) {
    switch (lock.status()) {
    case SetupLock::Status::acquired:
        return lock.abandoned() ? u"Setup lock taken: %1 (an earlier Setup ended without "
                                  u"releasing it)"_s.arg(lock.location())
                                : u"Setup lock taken: "_s + lock.location();
    case SetupLock::Status::notTaken:
        return u"Setup lock not taken: this run has no administrator rights"_s;
    case SetupLock::Status::heldElsewhere:
        return u"Setup lock held by another setup: "_s + lock.location();
    case SetupLock::Status::failed:
        break;
    }
    // A lock that cannot be made must not stop every setup for good.
    return u"The setup lock %1 could not be taken (%2); going on without it"_s.arg(lock.location(),
                                                                                   lock.error());
}

bool admitUnattendedRun(const SetupLock &lock, const std::shared_ptr<SetupReport> &log,
                        const std::function<void(const QString &)> &say) {
    report(log, lockReport(lock));
    if (lock.status() != SetupLock::Status::heldElsewhere)
        return true;
    say(anotherSetupRunningText());
    report(log, anotherSetupRunningText());
    reportExitCode(log, exitCodeFor(FailureKind::anotherSetupRunning));
    return false;
}

QString anotherSetupRunningMessage() {
    return anotherSetupRunning + u'.';
}

QString anotherSetupRunningText() {
    return anotherSetupRunning +
           u" (exit code %1)."_s.arg(int(exitCodeFor(FailureKind::anotherSetupRunning)));
}

} // namespace orvak
