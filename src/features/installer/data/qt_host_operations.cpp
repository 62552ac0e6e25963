#include "features/installer/data/qt_host_operations.h"

#include "core/async/completion.h"
#include "features/installer/data/folder_security.h"
#include "features/installer/data/process_output.h"
#include "features/installer/data/process_tree_guard.h"
#include "features/installer/data/product_registration.h"
#include "features/installer/data/program_resolution.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QOperatingSystemVersion>
#include <QPointer>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <unordered_map>

#include <QCoroTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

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

// The program to start for `program`; throws ProcessStartError when there is none.
QString resolveOrThrow(const QString &program) {
    // The search facts are gathered anew for each start, so a changed PATH counts from the next
    // program on.
    const QString resolved = resolveProgram(program, currentProgramSearchContext());
    if (resolved.isEmpty())
        throw ProcessStartError(program, u"not found"_s);
    return resolved;
}

// Qt reports a killed or crashed child as CrashExit with the signal number (or, on Windows, a
// code of its own) as exit code, which could be 0; callers rely on such a run never giving 0.
int exitCodeOf(int exitCode, QProcess::ExitStatus status) {
    // Only a crash with code 0 is altered: crash with 0 gives 1, crash with 9 stays 9, and a
    // normal exit with 0 stays 0.
    return status == QProcess::CrashExit && exitCode == 0 ? 1 : exitCode;
}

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

// What start() waits for; `error` is filled only when `started` is false.
struct StartResult {
    bool started = false;
    QString error = QString();
};

// A child whose output is read through pipes. Signals of the process become completions that
// coroutines await: one for the start, one for the end of output, one for the exit code.
class QtProcessHandle final : public ProcessHandle {
public:
    explicit QtProcessHandle(const QByteArray &codePage) : m_output(codePage) {}

    ~QtProcessHandle() override {
        // Destroying a running QProcess kills it and reports its end; nobody listens any more.
        QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
    }

    // The texts are taken by value because the coroutine suspends below and still needs `program`
    // afterwards. The handle must outlive the wait; startProcess() holds it in its own frame
    // meanwhile.
    QCoro::Task<> start(QString program, QString resolved, QStringList arguments) {
        if (const QString guardError = m_process.guardError(); !guardError.isEmpty())
            throw ProcessStartError(program, guardError);
        // All signals are connected before start(), so that nothing reported during that call is
        // missed.
        QObject::connect(&m_process, &QProcess::started, &m_process,
                         [this] { m_started.set({.started = true}); });
        QObject::connect(
            &m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
                // Other errors, a crash among them, come after a successful start and must not
                // touch its result; a crash reaches the callers through finished().
                if (error == QProcess::FailedToStart)
                    m_started.set({.started = false, .error = m_process.errorString()});
            });
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                         [this] { read(QProcess::StandardOutput); });
        QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                         [this] { read(QProcess::StandardError); });
        QObject::connect(&m_process, &QProcess::finished, &m_process,
                         [this](int exitCode, QProcess::ExitStatus status) {
                             finished(exitCodeOf(exitCode, status));
                         });
        m_process.setProgram(resolved);
        m_process.setArguments(arguments);
        m_process.start();
        const StartResult result = co_await m_started.wait();
        // QProcess sends no finished signal after a failed start, so m_exitCode would stay unset.
        // Throwing here keeps startProcess() from handing out such a handle.
        if (!result.started)
            throw ProcessStartError(program, result.error);
    }

    void listen(LineHandler stdoutLine, LineHandler stderrLine) override {
        m_output.listen(std::move(stdoutLine), std::move(stderrLine));
    }

    QCoro::Task<int> waitForExit() override { co_return co_await m_exitCode.wait(); }

    QCoro::Task<> waitForOutputEnd() override { co_await m_outputEnded.wait(); }

    // Sets no completion itself: waiters still get their exit code through the finished signal.
    void kill() override { m_process.killTree(); }

    GuardedProcess *process() { return &m_process; }

private:
    void read(QProcess::ProcessChannel channel) {
        const bool toStdout = channel == QProcess::StandardOutput;
        const QByteArray bytes =
            toStdout ? m_process.readAllStandardOutput() : m_process.readAllStandardError();
        // finished() reads both channels whether or not anything is left, so an empty read is
        // normal here.
        if (!bytes.isEmpty())
            m_output.feed(toStdout, bytes);
    }

    // The output ends with the process: a pipe that a left-over grandchild keeps open would
    // otherwise hold the end back for as long as that grandchild lives.
    void finished(int exitCode) {
        // The order matters: the last bytes are fed before the output is closed, and the exit code
        // comes last, so whoever sees it can count on all output having been passed on.
        read(QProcess::StandardOutput);
        read(QProcess::StandardError);
        m_output.finish();
        m_outputEnded.set(true);
        m_exitCode.set(exitCode);
    }

    ProcessOutput m_output;
    Completion<StartResult> m_started;
    Completion<int> m_exitCode;
    Completion<bool> m_outputEnded;
    // Last, so it goes first: nothing it reports can reach members already destroyed.
    GuardedProcess m_process;
};

// One-shot timers on a single object's timer ids: a QTimer object per timer would cost an
// allocation and a deferred delete each, and the script's watchdog restarts often.
class TimerRegistry final : public QObject {
public:
    // Qt gives id 0 when it cannot start a timer; then no action is stored, and a later remove(0)
    // finds nothing.
    int add(std::chrono::milliseconds duration, std::function<void()> action) {
        const int id = QObject::startTimer(duration, Qt::PreciseTimer);
        if (id != 0)
            m_actions.emplace(id, std::move(action));
        return id;
    }

    void remove(int id) {
        // Only an id still in the map is killed. Once a timer has fired, Qt may give its id to
        // another timer.
        if (m_actions.erase(id) > 0)
            killTimer(id);
    }

protected:
    void timerEvent(QTimerEvent *event) override {
        const auto found = m_actions.find(event->timerId());
        if (found == m_actions.end())
            return;
        // Qt's object timers repeat until killed; this makes them one-shot.
        killTimer(event->timerId());
        // Moved out and erased before the call: the action may add or remove timers, which changes
        // the map and would invalidate `found` or destroy the function while it runs.
        std::function<void()> action = std::move(found->second);
        m_actions.erase(found);
        action();
    }

private:
    std::unordered_map<int, std::function<void()>> m_actions;
};

class QtTimerHandle final : public TimerHandle {
public:
    // Shared by the handle and the action in the registry, so either may go first. `pending` turns
    // false once, on firing or on cancelling. The QPointer becomes null with the registry, so a
    // handle may outlive its host.
    struct State {
        bool pending = true;
        int id = 0;
        QPointer<TimerRegistry> registry;
    };

    explicit QtTimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void cancel() override {
        // Cancelling twice, or after the timer has fired, does nothing.
        if (!m_state->pending)
            return;
        m_state->pending = false;
        if (TimerRegistry *registry = m_state->registry)
            registry->remove(m_state->id);
    }

    bool isPending() const override { return m_state->pending; }

private:
    std::shared_ptr<State> m_state;
};

} // namespace

QtHostOperations::QtHostOperations(QtHostOptions options)
    : m_options(std::move(options)),
      m_windowsHost(QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows),
      m_timerOwner(std::make_unique<TimerRegistry>()) {}

// Timers still pending are dropped without running their actions. Processes are held only by
// QPointer, so those started by runProcessIn() are not deleted here.
QtHostOperations::~QtHostOperations() = default;

QString QtHostOperations::hostPath(const QString &path) const {
    return toHostPath(path, m_windowsHost);
}

QCoro::Task<std::optional<int>>
QtHostOperations::runProcess(QString program, QStringList arguments,
                             std::optional<std::chrono::milliseconds> timeLimit) {
    // The empty working directory leaves the child in the one Setup runs in.
    return runProcessIn(QString(), std::move(program), std::move(arguments), timeLimit);
}

// Gives the exit code, or nullopt when the time limit passes first; throws ProcessStartError when
// the program is not found, cannot be guarded or fails to start.
QCoro::Task<std::optional<int>>
QtHostOperations::runProcessIn(QString workingDirectory, QString program, QStringList arguments,
                               std::optional<std::chrono::milliseconds> timeLimit) {
    const QString resolved = resolveOrThrow(program);

    struct Outcome {
        enum class Kind { exited, failedToStart, timedOut } kind = Kind::exited;
        int exitCode = 0;
        QString error = QString();
    };
    // Shared with the slots and the timer because a program past its time limit finishes after
    // this coroutine has returned, and its slot still writes here.
    auto outcome = std::make_shared<Completion<Outcome>>();

    // Owns itself until it has finished: destroying a running QProcess would kill the program,
    // and a program whose time limit has passed is left to run on (while Setup runs).
    auto *process = new GuardedProcess();
    if (const QString guardError = process->guardError(); !guardError.isEmpty()) {
        // Deleted directly: it has neither been started nor remembered, and no signal of it is
        // being handled.
        delete process;
        throw ProcessStartError(program, guardError);
    }
    remember(process, false);
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, outcome](QProcess::ProcessError error) {
            // A crash also raises finished, which carries the exit code and releases the process;
            // acting on it here would report the wrong outcome.
            if (error != QProcess::FailedToStart)
                return;
            outcome->set({.kind = Outcome::Kind::failedToStart, .error = process->errorString()});
            // Deferred because the process is still emitting this signal. As no finished signal
            // follows a failed start, this is where it is released in that case.
            process->deleteLater();
        });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, outcome](int exitCode, QProcess::ExitStatus status) {
            outcome->set({.kind = Outcome::Kind::exited, .exitCode = exitCodeOf(exitCode, status)});
            process->deleteLater();
        });
    process->setProgram(resolved);
    process->setArguments(arguments);
    if (!workingDirectory.isEmpty())
        process->setWorkingDirectory(workingDirectory);
    // Nobody reads or answers this child: a program that asks for input gets the end of file at
    // once instead of waiting, and its output does not pile up in memory.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->start();

    std::shared_ptr<TimerHandle> limit;
    if (timeLimit) {
        limit =
            startTimer(*timeLimit, [outcome] { outcome->set({.kind = Outcome::Kind::timedOut}); });
    }
    const Outcome result = co_await outcome->wait();
    // Without this, a timer for a program that ended early would stay registered until its limit.
    // After a timeout it does nothing.
    if (limit)
        limit->cancel();

    switch (result.kind) {
    case Outcome::Kind::failedToStart:
        throw ProcessStartError(program, result.error);
    case Outcome::Kind::timedOut:
        co_return std::nullopt;
    case Outcome::Kind::exited:
        break;
    }
    co_return result.exitCode;
}

QCoro::Task<std::shared_ptr<ProcessHandle>> QtHostOperations::startProcess(QString program,
                                                                           QStringList arguments) {
    const QString resolved = resolveOrThrow(program);
    auto handle = std::make_shared<QtProcessHandle>(m_options.codePage);
    // Remembered before the start, so an interrupt during it finds the process too. If the start
    // fails, the handle goes and the entry's pointer becomes null.
    remember(handle->process(), true);
    co_await handle->start(program, resolved, arguments);
    co_return handle;
}

void QtHostOperations::remember(GuardedProcess *process, bool script) {
    // Entries whose process has been deleted are dropped here, so the list does not grow with
    // every command run.
    std::erase_if(m_processes, [](const StartedProcess &started) { return !started.process; });
    m_processes.push_back({.process = process, .script = script});
}

int QtHostOperations::endProcessTrees() {
    int scripts = 0;
    for (const StartedProcess &started : m_processes) {
        // A process that is still starting counts as running. With two scripts and one timed-out
        // command alive, all three trees are ended and the result is 2.
        if (!started.process || started.process->state() == QProcess::NotRunning)
            continue;
        started.process->killTree();
        scripts += started.script ? 1 : 0;
    }
    return scripts;
}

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
    const QString target = hostPath(to);
    refuseIfNotRegularFile(target, to, u"Cannot copy file"_s);
    QFile source(hostPath(from));
    if (!source.open(QIODevice::ReadOnly))
        throw FileSystemError(u"Cannot open file to copy"_s, from, source.errorString());
    // Written beside the target and moved over it only when complete: a failed copy (a full
    // disk) leaves the old file as it was.
    QTemporaryFile copy(QDir::fromNativeSeparators(target) + u".XXXXXX"_s);
    if (!copy.open())
        throw FileSystemError(u"Cannot copy file"_s, to, copy.errorString());
    // Asked while open: on Linux the file may have no name until asked for one.
    const QString copyName = copy.fileName();
    constexpr qint64 chunkSize = 1 << 20;
    for (;;) {
        const QByteArray chunk = source.read(chunkSize);
        if (chunk.isEmpty())
            break;
        if (!writeAll(copy, chunk))
            throw FileSystemError(u"Cannot copy file"_s, to, copy.errorString());
    }
    if (source.error() != QFileDevice::NoError)
        throw FileSystemError(u"Cannot read file to copy"_s, from, source.errorString());
    if (!copy.flush())
        throw FileSystemError(u"Cannot copy file"_s, to, copy.errorString());
    // Keeps the executable bit but never the read-only attribute of a payload unzipped from a
    // read-only share or run from a DVD: the next upgrade must be able to replace the copy.
    copy.setPermissions(source.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    copy.close();
    replaceInOneStep(copyName, target, to);
    copy.setAutoRemove(false);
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
        QDir::toNativeSeparators(QFileInfo(local).absoluteFilePath()).toStdWString());
    switch (outcome.status) {
    case win32::FolderOutcome::Status::ready:
        return;
    case win32::FolderOutcome::Status::reparsePoint:
        throw FileSystemError(installFolderIsLink, path);
    case win32::FolderOutcome::Status::notAFolder:
        throw FileSystemError(u"Cannot create directory"_s, path, u"A file is in the way"_s);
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

std::shared_ptr<ProductRegistration> QtHostOperations::productRegistration() {
    return makeProductRegistration();
}

QString QtHostOperations::executablePath() {
    // Qt gives the path with forward slashes; on Windows C:/Temp/setup.exe becomes
    // C:\Temp\setup.exe.
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QByteArray QtHostOperations::loadAsset(const QString &key) {
    // The prefix ":/" selects the resource system: key "a/b.txt" opens ":/a/b.txt".
    QFile file(u":/"_s + key);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(u"No packaged asset under this key"_s, key);
    return file.readAll();
}

std::chrono::milliseconds QtHostOperations::monotonicClock() {
    // Only differences between two readings mean anything; changes to the system's date or time do
    // not affect them.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<TimerHandle> QtHostOperations::startTimer(std::chrono::milliseconds duration,
                                                          std::function<void()> action) {
    auto state = std::make_shared<QtTimerHandle::State>();
    // The cast holds because the constructor puts a TimerRegistry there; the header knows it only
    // as a QObject.
    auto *registry = static_cast<TimerRegistry *>(m_timerOwner.get());
    state->registry = registry;
    // The action keeps the state alive, so dropping the returned handle does not cancel the timer;
    // only cancel() does.
    state->id = registry->add(duration, [state, action = std::move(action)] {
        if (!state->pending)
            return;
        // Cleared before the action runs, so that within it isPending() is false and cancel() has
        // no effect.
        state->pending = false;
        action();
    });
    return std::make_shared<QtTimerHandle>(state);
}

QCoro::Task<> QtHostOperations::pause(std::chrono::milliseconds duration) {
    // A coarse timer, QCoro::sleepFor's, may end a pause up to 5 % early.
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.start(duration);
    co_await timer;
}

void QtHostOperations::exitApplication(int code) {
    // Without an application object there is no event loop to leave, so the process ends right
    // here and the call does not return.
    if (!QCoreApplication::instance()) {
        std::fflush(nullptr);
        std::exit(code);
    }
    // With a loop running, the call returns to its caller, and the program ends only once control
    // is back in that loop.
    if (QThread::currentThread()->loopLevel() > 0) {
        QCoreApplication::exit(code);
        return;
    }
    // exit() only leaves loops already running; a main loop that has not begun yet ends as soon
    // as it starts.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [code] { QCoreApplication::exit(code); },
        Qt::QueuedConnection);
}

} // namespace orvak
