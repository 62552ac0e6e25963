// A host for tests: files in memory, virtual time, scripted commands and processes driven by the
// test. Every operation is recorded in `calls`, in order.
#pragma once

#include "features/installer/data/host/host_operations.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <chrono>
#include <coroutine>
#include <memory>
#include <vector>

namespace orvak::testing {

using namespace std::chrono_literals;

// What runProcess does for one program.
struct FakeCommand {
    enum class Kind { exits, hangs, missing };
    Kind kind = Kind::exits;
    int exitCode = 0;
};

class FakeHost;

// A started process the test drives: write lines, end the output, exit.
class FakeProcess : public ProcessHandle {
public:
    explicit FakeProcess(FakeHost &host) : m_host(host) {}

    void listen(LineHandler stdoutLine, LineHandler stderrLine) override;
    QCoro::Task<int> waitForExit() override;
    QCoro::Task<> waitForOutputEnd() override;
    void kill() override;

    void writeStdout(const QString &line);
    void writeStderr(const QString &line);
    void endOutput();
    void exit(int code);

    bool killed = false;
    // When set, kill() ends the output and exits with 1 at once, like a real killed process.
    bool exitOnKill = true;
    QString program;
    QStringList arguments;

private:
    void deliver(bool toStdout, const QString &line);

    FakeHost &m_host;
    LineHandler m_stdout;
    LineHandler m_stderr;
    QList<std::pair<bool, QString>> m_pending;
    bool m_listening = false;
    bool m_outputEnded = false;
    std::optional<int> m_exitCode;
    std::vector<std::coroutine_handle<>> m_exitWaiters;
    std::vector<std::coroutine_handle<>> m_outputWaiters;
};

class FakeHost : public HostOperations {
public:
    QCoro::Task<std::optional<int>>
    runProcess(QString program, QStringList arguments,
               std::optional<std::chrono::milliseconds> timeLimit) override;
    // Records the folder, then runs the program like runProcess.
    QCoro::Task<std::optional<int>>
    runProcessIn(QString workingDirectory, QString program, QStringList arguments,
                 std::optional<std::chrono::milliseconds> timeLimit) override {
        workingDirectories.append(workingDirectory);
        return runProcess(std::move(program), std::move(arguments), timeLimit);
    }
    QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString program,
                                                             QStringList arguments) override;

    bool fileExists(const QString &path) override;
    void deleteFile(const QString &path) override;
    void copyFile(const QString &from, const QString &to) override;
    void replaceFile(const QString &from, const QString &to) override;
    qint64 fileLength(const QString &path) override;
    QByteArray readFileBytes(const QString &path) override;
    void writeFileBytes(const QString &path, const QByteArray &bytes) override;
    void createDirectory(const QString &path) override;
    void createProtectedDirectory(const QString &path) override;
    QList<RemovedItem> secureFolderContents(const QString &folder) override;
    QStringList fileNames(const QString &folder, const QStringList &patterns) override;
    PathKind pathKind(const QString &path) override;
    QStringList directoryEntries(const QString &path) override;
    void removePath(const QString &path) override;

    QString executablePath() override { return executable; }
    QByteArray loadAsset(const QString &key) override;

    std::chrono::milliseconds monotonicClock() override { return now; }
    std::shared_ptr<TimerHandle> startTimer(std::chrono::milliseconds duration,
                                            std::function<void()> action) override;
    QCoro::Task<> pause(std::chrono::milliseconds duration) override;
    void exitApplication(int code) override;

    // Moves virtual time forward, firing due timers in order.
    void advance(std::chrono::milliseconds duration);

    // --- the scripted world ---
    QHash<QString, QByteArray> files; // path -> content
    QSet<QString> directories;
    QSet<QString> links;       // links, by their own path
    QSet<QString> lockedFiles; // deleting, replacing or moving fails with a FileSystemError
    // Deleting or replacing fails; moving works, and the program runs on from the new name.
    QSet<QString> runningPrograms;
    QSet<QString> uncreatableDirectories; // createDirectory fails
    // Folders someone else made: path -> their owner; createProtectedDirectory refuses them.
    QHash<QString, QString> foreignFolders;
    // Files secureFolderContents takes out: path -> why, and the owner for a foreign one.
    QHash<QString, RemovedItem> untrustedFiles;
    QHash<QString, QByteArray> assets;    // key -> content
    QHash<QString, FakeCommand> commands; // program -> behaviour; unknown programs are missing
    bool processStartFails = false;       // startProcess throws ProcessStartError
    QString executable = QStringLiteral("C:\\Setup\\OrvakProxySetup.exe");

    // --- what happened ---
    QStringList calls;
    QStringList workingDirectories; // of each runProcessIn, in order
    QList<int> exitCodes;
    std::chrono::milliseconds now{0};
    std::shared_ptr<FakeProcess> lastProcess;

private:
    struct Timer;
    std::vector<std::shared_ptr<Timer>> m_timers;
};

} // namespace orvak::testing
