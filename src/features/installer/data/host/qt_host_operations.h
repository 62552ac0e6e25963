// The host operations of the product, on Qt: QProcess, QFile/QDir, QTimer and the resource system.
#pragma once

#include "features/installer/data/host/host_operations.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/process_tree_guard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

namespace orvak {

struct QtHostOptions {
    // Code page of child process output; empty means, on Windows, the code page of the child's
    // console (Setup's console's output code page when the child shares it, else the OEM one), on
    // other hosts the locale's: what the product uses.
    QByteArray codePage = QByteArray();
};

// Programs are found by resolveProgram() and file paths pass through toHostPath(), so the same
// code runs on Windows and, for development, on other hosts.
class QtHostOperations : public HostOperations {
public:
    explicit QtHostOperations(QtHostOptions options = {});
    ~QtHostOperations() override;

    QCoro::Task<std::optional<int>>
    runProcess(QString program, QStringList arguments,
               std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) override;
    QCoro::Task<std::optional<int>>
    runProcessIn(QString workingDirectory, QString program, QStringList arguments,
                 std::optional<std::chrono::milliseconds> timeLimit = std::nullopt) override;
    QCoro::Task<std::optional<CommandOutput>>
    runProcessForOutput(QString program, QStringList arguments,
                        std::chrono::milliseconds timeLimit) override;
    QCoro::Task<std::shared_ptr<ProcessHandle>> startProcess(QString program,
                                                             QStringList arguments) override;

    bool fileExists(const QString &path) override;
    void deleteFile(const QString &path) override;
    void copyFile(const QString &from, const QString &to) override;
    QCoro::Task<bool> copyFileInSteps(QString from, QString to,
                                      std::function<bool()> stopped) override;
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

    QString executablePath() override;
    QByteArray loadAsset(const QString &key) override;

    std::chrono::milliseconds monotonicClock() override;
    std::shared_ptr<TimerHandle> startTimer(std::chrono::milliseconds duration,
                                            std::function<void()> action) override;
    QCoro::Task<> pause(std::chrono::milliseconds duration) override;
    QCoro::Task<> yieldToEvents() override;
    void exitApplication(int code) override;

    // Ends every process this host started that still runs, with all it started (a script, or a
    // command left to run on after its time limit); gives how many were scripts (startProcess).
    // For an interrupted Setup, which then ends.
    int endProcessTrees();

private:
    struct StartedProcess {
        QPointer<GuardedProcess> process;
        bool script = false;
    };

    QString hostPath(const QString &path) const;
    void remember(GuardedProcess *process, bool script);

    QtHostOptions m_options;
    bool m_windowsHost;
    // Runs the one-shot timers; one object for all of them, since the watchdog restarts often.
    std::unique_ptr<QObject> m_timerOwner;
    // Each child's tree is guarded: the processes are kept for ending their trees on an interrupt.
    std::vector<StartedProcess> m_processes;
};

} // namespace orvak
