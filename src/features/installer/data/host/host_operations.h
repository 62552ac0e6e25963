// The operating-system facilities the wizard uses: processes, files, timers, packaged assets.
// One interface, implemented on Qt for the product (QtHostOperations) and faked in tests.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace orvak {

// What a path names, looked at without following a link at its last step.
enum class PathKind { missing, file, directory, link, other };

// A failed file operation (or a missing packaged asset).
class FileSystemError : public std::exception {
public:
    FileSystemError(QString message, QString path, QString osError = QString());

    const QString &message() const { return m_message; }
    const QString &path() const { return m_path; }
    const QString &osError() const { return m_osError; }

    // "FileSystemError: <message>, path = '<path>'" then " (<os error>)" when there is one: the
    // detail for the log.
    QString description() const;
    // Why, in words for a person: the operating system's error text, else the message.
    QString reason() const { return m_osError.isEmpty() ? m_message : m_osError; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_path;
    QString m_osError;
    QByteArray m_what;
};

// A program that could not be started (not found, not executable, ...).
class ProcessStartError : public std::exception {
public:
    ProcessStartError(QString program, QString reason);

    const QString &program() const { return m_program; }
    const QString &reason() const { return m_reason; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_program;
    QString m_reason;
    QByteArray m_what;
};

// The refusal of an install folder that `owner` (an account name, or what identifies the
// account when it has no name) made before Setup.
FileSystemError foreignFolderError(const QString &path, const QString &owner);

// An item secureFolderContents took out of a folder.
struct RemovedItem {
    enum class Reason {
        link,         // a symbolic link, a junction or another reparse point
        foreignOwner, // owned by another account; a folder goes with everything in it
        hardLinked,   // a file with another name elsewhere: this name went, the other stays
    };
    QString path;
    Reason reason = Reason::link;
    QString owner = QString(); // the account, for foreignOwner
};

// A running child process. Its standard input stays open and unwritten.
class ProcessHandle {
public:
    using LineHandler = std::function<void(const QString &line)>;
    virtual ~ProcessHandle() = default;

    // Subscribes to the decoded output lines of standard output and standard error. Lines that
    // arrived before the call are handed to the handlers first, in order.
    virtual void listen(LineHandler stdoutLine, LineHandler stderrLine) = 0;
    // The exit code; never 0 for a process that was killed or crashed.
    virtual QCoro::Task<int> waitForExit() = 0;
    // Completes once both line streams have ended (every line handed over).
    virtual QCoro::Task<> waitForOutputEnd() = 0;
    // Forced, immediate termination of the process and of every process it started; no effect
    // once the process has ended. What the process leaves running when it ends is ended then too.
    virtual void kill() = 0;
};

class TimerHandle {
public:
    virtual ~TimerHandle() = default;
    virtual void cancel() = 0;          // no effect once fired
    virtual bool isPending() const = 0; // true until fired or cancelled
};

class HostOperations {
public:
    virtual ~HostOperations() = default;

    // Runs a program to its end with standard input closed, output discarded; gives its exit code.
    // With a time limit, gives nothing once the limit passes first; the program then runs on, but
    // like every child of the host it never outlives this program, nor does what it started.
    // Throws ProcessStartError.
    virtual QCoro::Task<std::optional<int>>
    runProcess(QString program, QStringList arguments,
               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) = 0;
    // runProcess with the program started in `workingDirectory` instead of the wizard's own. A
    // host that has no folders of its own (a test double) runs it like runProcess.
    virtual QCoro::Task<std::optional<int>>
    runProcessIn(QString workingDirectory, QString program, QStringList arguments,
                 std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) {
        Q_UNUSED(workingDirectory);
        return runProcess(std::move(program), std::move(arguments), timeLimit);
    }

    // What a short command printed and how it ended.
    struct CommandOutput {
        int exitCode = 0;
        QStringList lines; // standard output and standard error, decoded, in order of arrival
    };
    // runProcess with the output kept; once the limit passes the program is stopped, with what it
    // started, and nothing is given. A host that has no output to give (a test double) gives
    // runProcess's exit code and no lines. Throws ProcessStartError.
    virtual QCoro::Task<std::optional<CommandOutput>>
    runProcessForOutput(QString program, QStringList arguments,
                        std::chrono::milliseconds timeLimit) {
        const std::optional<int> code =
            co_await runProcess(std::move(program), std::move(arguments), timeLimit);
        if (!code)
            co_return std::nullopt;
        co_return CommandOutput{.exitCode = *code, .lines = {}};
    }

    // Gives a handle once the process exists. Throws ProcessStartError.
    virtual QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString program,
                                                                     QStringList arguments) = 0;

    // File operations; all throw FileSystemError, with the system's reason where there is one.
    // A target that exists but is not a regular file (a folder, a FIFO, a device) is refused.
    virtual bool fileExists(const QString &path) = 0;
    // A read-only file is deleted as well.
    virtual void deleteFile(const QString &path) = 0;
    // Creates or replaces. The copy is written beside the target and replaces it only when
    // complete, so a failed copy leaves an existing target as it was. The copy is writable by its
    // owner whatever the source's attributes (the executable bit is kept).
    virtual void copyFile(const QString &from, const QString &to) = 0;
    // copyFile in pieces of about a mebibyte with the event loop running between them, so that
    // an interrupt is answered mid-copy. After each piece `stopped` is asked; once it says so the
    // copy is abandoned (its pieces removed, the target as it was) and gives false. A host
    // without an event loop of its own (a test double) copies in one step.
    virtual QCoro::Task<bool> copyFileInSteps(QString from, QString to,
                                              std::function<bool()> stopped) {
        Q_UNUSED(stopped);
        copyFile(from, to);
        co_return true;
    }
    // Moves `from` over `to` in one step; `to` may be missing or read-only.
    virtual void replaceFile(const QString &from, const QString &to) = 0;
    virtual qint64 fileLength(const QString &path) = 0;
    virtual QByteArray readFileBytes(const QString &path) = 0;
    virtual void writeFileBytes(const QString &path, const QByteArray &bytes) = 0;
    virtual void createDirectory(const QString &path) = 0; // with parents; existing is fine
    // createDirectory for a folder whose files run with full rights (the install folder): a link
    // (symbolic link or junction) in its place is refused, and on Windows the folder gets an
    // access list that only administrators can change, set anew when the folder exists. An
    // existing folder that someone else made is refused with foreignFolderError before anything
    // is changed: its owner is neither SYSTEM, Administrators nor TrustedInstaller (elsewhere:
    // neither root nor the user running Setup).
    virtual void createProtectedDirectory(const QString &path) = 0;
    // Empties a folder made by createProtectedDirectory of what others could still change: every
    // link or junction inside (the link itself, never its target), every item owned by an account
    // other than those above, and every file that has another name elsewhere. What stays gets an
    // access list that holds only what it inherits from the folder (elsewhere: nobody but its
    // owner may write it). Gives what was removed, in order; throws for an item it cannot handle.
    virtual QList<RemovedItem> secureFolderContents(const QString &folder) = 0;
    // Names of the regular files directly inside `folder` that match one of the wildcard
    // patterns (`*`, `?`), sorted; none when the folder is missing.
    virtual QStringList fileNames(const QString &folder, const QStringList &patterns) = 0;

    // Links are reported as links (symbolic links and junctions), whatever they point to.
    virtual PathKind pathKind(const QString &path) = 0;
    // The names inside a folder, hidden ones too, sorted.
    virtual QStringList directoryEntries(const QString &path) = 0;
    // Removes a file (a read-only one too), an empty folder, or a link as itself: never what the
    // link points to.
    virtual void removePath(const QString &path) = 0;

    // Full path of the running program file, in the host's native form.
    virtual QString executablePath() = 0;
    // Content of a packaged asset ("assets/…"); throws FileSystemError when there is none.
    virtual QByteArray loadAsset(const QString &key) = 0;

    // Time on a clock that only moves forward, from an arbitrary origin.
    virtual std::chrono::milliseconds monotonicClock() = 0;
    virtual std::shared_ptr<TimerHandle> startTimer(std::chrono::milliseconds duration,
                                                    std::function<void()> action) = 0;
    virtual QCoro::Task<> pause(std::chrono::milliseconds duration) = 0;
    // Lets what waits on the event loop run before going on (an interrupt, between two files of
    // staging). A host without an event loop of its own (a test double) goes on at once.
    virtual QCoro::Task<> yieldToEvents() { co_return; }
    virtual void exitApplication(int code) = 0;
};

} // namespace orvak
