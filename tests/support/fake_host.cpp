#include "support/fake_host.h"

#include <QRegularExpression>

#include <algorithm>

namespace orvak::testing {

// Cancelling only clears the flag; the entry stays in m_timers, skipped, until the next advance()
// erases it.
struct FakeHost::Timer : TimerHandle {
    std::chrono::milliseconds due;
    std::function<void()> action;
    bool pending = true;
    void cancel() override { pending = false; }
    bool isPending() const override { return pending; }
};

// Lines written before this call were queued by deliver() and are replayed here in their order.
// The handlers and m_listening must be set before the loop, or deliver() would queue the lines
// again. The exchange empties the queue, so a second call does not replay them.
void FakeProcess::listen(LineHandler stdoutLine, LineHandler stderrLine) {
    m_stdout = std::move(stdoutLine);
    m_stderr = std::move(stderrLine);
    m_listening = true;
    for (const auto &[toStdout, line] : std::exchange(m_pending, {}))
        deliver(toStdout, line);
}

void FakeProcess::deliver(bool toStdout, const QString &line) {
    if (!m_listening) {
        m_pending.append({toStdout, line});
        return;
    }
    (toStdout ? m_stdout : m_stderr)(line);
}

void FakeProcess::writeStdout(const QString &line) {
    deliver(true, line);
}
void FakeProcess::writeStderr(const QString &line) {
    deliver(false, line);
}

// Resumes the waiters inside this call. The flag is set and the list moved out first, because a
// resumed coroutine may call back into this object: it then finds the output ended and cannot
// change the list being walked.
void FakeProcess::endOutput() {
    if (m_outputEnded)
        return;
    m_outputEnded = true;
    for (auto handle : std::exchange(m_outputWaiters, {}))
        handle.resume();
}

// The first exit code stands: after exit(1), exit(0) changes nothing. The output is not ended
// here, so waitForOutputEnd() stays suspended until endOutput() is called as well.
void FakeProcess::exit(int code) {
    if (m_exitCode)
        return;
    m_exitCode = code;
    for (auto handle : std::exchange(m_exitWaiters, {}))
        handle.resume();
}

// With exitOnKill the output waiters are resumed before the exit waiters, and the exit code is 1.
// Without it the process keeps running until exit() is called, and a further kill is recorded
// again.
void FakeProcess::kill() {
    if (m_exitCode)
        return;
    killed = true;
    m_host.calls.append(QStringLiteral("kill ") + program);
    if (exitOnKill) {
        endOutput();
        exit(1);
    }
}

namespace {
// Awaiter behind both waits: when `ready` is true the coroutine goes straight on, otherwise its
// handle is parked in the process's own list. That list is held by reference, so the process must
// stay alive while the handle waits in it.
struct WaitList {
    bool ready;
    std::vector<std::coroutine_handle<>> &waiters;
    bool await_ready() const noexcept { return ready; }
    void await_suspend(std::coroutine_handle<> h) { waiters.push_back(h); }
    void await_resume() const noexcept {}
};
} // namespace

QCoro::Task<int> FakeProcess::waitForExit() {
    co_await WaitList{m_exitCode.has_value(), m_exitWaiters};
    // Has a value on both ways here: either it was set before the wait, or exit() set it before
    // resuming.
    co_return *m_exitCode;
}

QCoro::Task<> FakeProcess::waitForOutputEnd() {
    co_await WaitList{m_outputEnded, m_outputWaiters};
}

QCoro::Task<std::optional<int>>
FakeHost::runProcess(QString program, QStringList arguments,
                     std::optional<std::chrono::milliseconds> timeLimit) {
    calls.append(QStringLiteral("run ") + program + u' ' + arguments.join(u' '));
    // A program without an entry in `commands` counts as missing.
    const FakeCommand command = commands.value(program, {FakeCommand::Kind::missing, 0});
    switch (command.kind) {
    case FakeCommand::Kind::missing:
        // Thrown inside a coroutine, so the caller meets it when awaiting the task, not at the
        // call.
        throw ProcessStartError(program, QStringLiteral("not found"));
    case FakeCommand::Kind::hangs:
        if (!timeLimit) {
            // Never completes: the caller stays suspended.
            struct Forever {
                bool await_ready() const noexcept { return false; }
                void await_suspend(std::coroutine_handle<>) const noexcept {}
                void await_resume() const noexcept {}
            };
            co_await Forever{};
        }
        // No real waiting: the clock jumps by the whole limit, timers due within it fire, and the
        // empty result then reports the timeout.
        advance(*timeLimit);
        co_return std::nullopt;
    case FakeCommand::Kind::exits:
        break;
    }
    co_return command.exitCode;
}

QCoro::Task<std::shared_ptr<ProcessHandle>> FakeHost::startProcess(QString program,
                                                                   QStringList arguments) {
    calls.append(QStringLiteral("start ") + program + u' ' + arguments.join(u' '));
    if (processStartFails)
        throw ProcessStartError(program, QStringLiteral("not found"));
    auto process = std::make_shared<FakeProcess>(*this);
    process->program = program;
    process->arguments = arguments;
    lastProcess = process;
    co_return process;
}

bool FakeHost::fileExists(const QString &path) {
    return files.contains(path);
}

void FakeHost::deleteFile(const QString &path) {
    calls.append(QStringLiteral("delete ") + path);
    if (lockedFiles.contains(path) || runningPrograms.contains(path))
        throw FileSystemError(QStringLiteral("Cannot delete file"), path,
                              QStringLiteral("The process cannot access the file"));
    if (!files.remove(path))
        throw FileSystemError(QStringLiteral("Cannot delete file"), path,
                              QStringLiteral("The system cannot find the file specified"));
}

void FakeHost::copyFile(const QString &from, const QString &to) {
    calls.append(QStringLiteral("copy ") + from + QStringLiteral(" -> ") + to);
    if (!files.contains(from))
        throw FileSystemError(QStringLiteral("Cannot copy file"), from);
    if (lockedFiles.contains(to))
        throw FileSystemError(QStringLiteral("Cannot copy file"), to);
    files.insert(to, files.value(from));
}

void FakeHost::replaceFile(const QString &from, const QString &to) {
    calls.append(QStringLiteral("replace ") + from + QStringLiteral(" -> ") + to);
    // A held file can be neither replaced nor moved away; a running program can be moved.
    if (lockedFiles.contains(to) || runningPrograms.contains(to) || lockedFiles.contains(from))
        throw FileSystemError(QStringLiteral("Cannot replace file"),
                              lockedFiles.contains(from) ? from : to,
                              QStringLiteral("The process cannot access the file"));
    if (!files.contains(from))
        throw FileSystemError(QStringLiteral("Cannot replace file"), from,
                              QStringLiteral("The system cannot find the file specified"));
    files.insert(to, files.take(from));
    if (runningPrograms.remove(from))
        runningPrograms.insert(to);
}

qint64 FakeHost::fileLength(const QString &path) {
    if (!files.contains(path))
        throw FileSystemError(QStringLiteral("Cannot read file length"), path);
    return files.value(path).size();
}

QByteArray FakeHost::readFileBytes(const QString &path) {
    calls.append(QStringLiteral("read ") + path);
    if (!files.contains(path))
        throw FileSystemError(QStringLiteral("Cannot read file"), path);
    return files.value(path);
}

void FakeHost::writeFileBytes(const QString &path, const QByteArray &bytes) {
    calls.append(QStringLiteral("write ") + path);
    if (lockedFiles.contains(path))
        throw FileSystemError(QStringLiteral("Cannot write file"), path);
    files.insert(path, bytes);
}

void FakeHost::createDirectory(const QString &path) {
    calls.append(QStringLiteral("mkdir ") + path);
    if (uncreatableDirectories.contains(path))
        throw FileSystemError(QStringLiteral("Cannot create directory"), path,
                              QStringLiteral("Cannot create a file when that file already exists"));
    directories.insert(path);
}

void FakeHost::createProtectedDirectory(const QString &path) {
    calls.append(QStringLiteral("mkdir (protected) ") + path);
    // Comes first, so a path in both sets is reported as foreign.
    if (foreignFolders.contains(path))
        throw foreignFolderError(path, foreignFolders.value(path));
    if (uncreatableDirectories.contains(path))
        throw FileSystemError(QStringLiteral("Cannot create directory"), path,
                              QStringLiteral("Cannot create a file when that file already exists"));
    directories.insert(path);
}

// Removes the files under the folder, at any depth, that are also listed in untrustedFiles, and
// returns them sorted by path. The entries in untrustedFiles stay, but a second call returns
// nothing for files already gone.
QList<RemovedItem> FakeHost::secureFolderContents(const QString &folder) {
    calls.append(QStringLiteral("secure ") + folder);
    QStringList paths = untrustedFiles.keys();
    paths.sort();
    QList<RemovedItem> removed;
    for (const QString &path : paths) {
        // The added separator keeps C:\App2\x out of a call for C:\App.
        if (!path.startsWith(folder + u'\\') || !files.contains(path))
            continue;
        files.remove(path);
        RemovedItem item = untrustedFiles.value(path);
        item.path = path;
        removed.append(item);
    }
    return removed;
}

QStringList FakeHost::fileNames(const QString &folder, const QStringList &patterns) {
    calls.append(QStringLiteral("list ") + folder);
    const QString prefix = folder + u'\\';
    QStringList names;
    for (auto file = files.cbegin(); file != files.cend(); ++file) {
        if (!file.key().startsWith(prefix))
            continue;
        const QString name = file.key().mid(prefix.size());
        if (name.contains(u'\\'))
            continue;
        // The converted wildcard must match the whole name, so *.log takes a.log but not
        // a.log.bak. The break lists a name once even if several patterns match; with no patterns
        // the result is empty.
        for (const QString &pattern : patterns) {
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pattern))
                    .match(name)
                    .hasMatch()) {
                names.append(name);
                break;
            }
        }
    }
    names.sort();
    return names;
}

PathKind FakeHost::pathKind(const QString &path) {
    // Links are looked up first, so a path that is also a file or directory still counts as a
    // link.
    if (links.contains(path))
        return PathKind::link;
    if (files.contains(path))
        return PathKind::file;
    return directories.contains(path) ? PathKind::directory : PathKind::missing;
}

QStringList FakeHost::directoryEntries(const QString &path) {
    calls.append(QStringLiteral("list ") + path);
    if (!directories.contains(path))
        throw FileSystemError(QStringLiteral("Cannot list folder"), path);
    QStringList names;
    const auto collect = [&](const auto &paths) {
        for (const QString &item : paths) {
            const qsizetype separator = std::max(item.lastIndexOf(u'\\'), item.lastIndexOf(u'/'));
            // Keeps direct children only: C:\App\logs\a.txt is cut at index 11, so it is listed
            // for C:\App\logs but not for C:\App. The folder logs shows up under C:\App only if it
            // is itself in one of the three sets.
            if (separator > 0 && item.left(separator) == path)
                names.append(item.mid(separator + 1));
        }
    };
    collect(files.keys());
    collect(directories);
    collect(links);
    names.sort();
    return names;
}

void FakeHost::removePath(const QString &path) {
    calls.append(QStringLiteral("remove ") + path);
    if (lockedFiles.contains(path) || runningPrograms.contains(path))
        throw FileSystemError(QStringLiteral("Cannot delete"), path,
                              QStringLiteral("The process cannot access the file"));
    if (links.remove(path) || files.remove(path))
        return;
    if (directories.contains(path)) {
        if (!directoryEntries(path).isEmpty())
            throw FileSystemError(QStringLiteral("Cannot delete"), path,
                                  QStringLiteral("The directory is not empty"));
        directories.remove(path);
    }
}

QByteArray FakeHost::loadAsset(const QString &key) {
    calls.append(QStringLiteral("asset ") + key);
    if (!assets.contains(key))
        throw FileSystemError(QStringLiteral("No packaged asset under this key"), key);
    return assets.value(key);
}

// Nothing fires until advance() is called, not even a timer with a duration of zero.
std::shared_ptr<TimerHandle> FakeHost::startTimer(std::chrono::milliseconds duration,
                                                  std::function<void()> action) {
    auto timer = std::make_shared<Timer>();
    timer->due = now + duration;
    timer->action = std::move(action);
    m_timers.push_back(timer);
    return timer;
}

// Completes without suspending, after the timers due within the duration have run.
QCoro::Task<> FakeHost::pause(std::chrono::milliseconds duration) {
    calls.append(QStringLiteral("pause %1").arg(duration.count()));
    advance(duration);
    co_return;
}

// Only records the code and returns, so the caller's code after it still runs.
void FakeHost::exitApplication(int code) {
    calls.append(QStringLiteral("exit %1").arg(code));
    exitCodes.append(code);
}

// Fires timers by due time, and those due together in the order they were started. The search
// begins anew after each action, so new timers count too: from 0, with timers due at 30 and 50 and
// the first starting another for 10 more, advance(100) fires at 30, 40 and 50 and ends at 100.
void FakeHost::advance(std::chrono::milliseconds duration) {
    const auto target = now + duration;
    for (;;) {
        std::shared_ptr<Timer> next;
        for (const auto &timer : m_timers) {
            if (timer->pending && timer->due <= target && (!next || timer->due < next->due))
                next = timer;
        }
        if (!next)
            break;
        // The action sees its own due time as the present; an overdue timer does not move the
        // clock back.
        now = std::max(now, next->due);
        // Cleared before the action runs, so that the timer is not picked again and its handle
        // already reads as no longer pending.
        next->pending = false;
        next->action();
    }
    now = target;
    std::erase_if(m_timers, [](const auto &timer) { return !timer->pending; });
}

} // namespace orvak::testing
