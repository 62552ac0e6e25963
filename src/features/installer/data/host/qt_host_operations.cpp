// The real host: processes with their trees guarded, timers, assets and the program itself; its
// file operations are in qt_file_operations.cpp.
#include "features/installer/data/host/qt_host_operations.h"

#include "core/async/completion.h"
#include "core/async/timer_awaitable.h"
#include "features/installer/data/host/paths.h"
#include "features/installer/data/host/process_output.h"
#include "features/installer/data/host/process_tree_guard.h"
#include "features/installer/data/host/program_resolution.h"
#include "features/installer/data/lifecycle/product_registration.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOperatingSystemVersion>
#include <QPointer>
#include <QProcess>
#include <QThread>
#include <QTimerEvent>

#include <unordered_map>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

namespace orvak {

namespace {

// The program to start for `program`; throws ProcessStartError when there is none.
QString resolveOrThrow(const QString &program) {
    const QString resolved = resolveProgram(program, currentProgramSearchContext());
    if (resolved.isEmpty())
        throw ProcessStartError(program, u"not found"_s);
    return resolved;
}

// Qt reports a killed or crashed child as CrashExit with the signal number (or, on Windows, a
// code of its own) as exit code, which could be 0; callers rely on such a run never giving 0.
int exitCodeOf(int exitCode, QProcess::ExitStatus status) {
    return status == QProcess::CrashExit && exitCode == 0 ? 1 : exitCode;
}

struct StartResult {
    bool started = false;
    QString error = QString();
};

class QtProcessHandle final : public ProcessHandle {
public:
    explicit QtProcessHandle(const QByteArray &codePage) : m_output(codePage) {}

    ~QtProcessHandle() override {
        // Destroying a running QProcess kills it and reports its end; nobody listens any more.
        QObject::disconnect(&m_process, nullptr, nullptr, nullptr);
    }

    QCoro::Task<> start(QString program, QString resolved, QStringList arguments) {
        if (const QString guardError = m_process.guardError(); !guardError.isEmpty())
            throw ProcessStartError(program, guardError);
        QObject::connect(&m_process, &QProcess::started, &m_process,
                         [this] { m_started.set({.started = true}); });
        QObject::connect(
            &m_process, &QProcess::errorOccurred, &m_process, [this](QProcess::ProcessError error) {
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
        if (!result.started)
            throw ProcessStartError(program, result.error);
    }

    void listen(LineHandler stdoutLine, LineHandler stderrLine) override {
        m_output.listen(std::move(stdoutLine), std::move(stderrLine));
    }

    QCoro::Task<int> waitForExit() override { co_return co_await m_exitCode.wait(); }

    QCoro::Task<> waitForOutputEnd() override { co_await m_outputEnded.wait(); }

    void kill() override { m_process.killTree(); }

    GuardedProcess *process() { return &m_process; }

private:
    void read(QProcess::ProcessChannel channel) {
        const bool toStdout = channel == QProcess::StandardOutput;
        const QByteArray bytes =
            toStdout ? m_process.readAllStandardOutput() : m_process.readAllStandardError();
        if (!bytes.isEmpty())
            m_output.feed(toStdout, bytes);
    }

    // The output ends with the process: a pipe that a left-over grandchild keeps open would
    // otherwise hold the end back for as long as that grandchild lives.
    void finished(int exitCode) {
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
    int add(std::chrono::milliseconds duration, std::function<void()> action) {
        const int id = QObject::startTimer(duration, Qt::PreciseTimer);
        if (id != 0)
            m_actions.emplace(id, std::move(action));
        return id;
    }

    void remove(int id) {
        if (m_actions.erase(id) > 0)
            killTimer(id);
    }

protected:
    void timerEvent(QTimerEvent *event) override {
        const auto found = m_actions.find(event->timerId());
        if (found == m_actions.end())
            return;
        killTimer(event->timerId());
        std::function<void()> action = std::move(found->second);
        m_actions.erase(found);
        action();
    }

private:
    std::unordered_map<int, std::function<void()>> m_actions;
};

class QtTimerHandle final : public TimerHandle {
public:
    struct State {
        bool pending = true;
        int id = 0;
        QPointer<TimerRegistry> registry;
    };

    explicit QtTimerHandle(std::shared_ptr<State> state) : m_state(std::move(state)) {}

    void cancel() override {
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

QtHostOperations::~QtHostOperations() = default;

QString QtHostOperations::hostPath(const QString &path) const {
    return toHostPath(path, m_windowsHost);
}

QCoro::Task<std::optional<int>>
QtHostOperations::runProcess(QString program, QStringList arguments,
                             std::optional<std::chrono::milliseconds> timeLimit) {
    return runProcessIn(QString(), std::move(program), std::move(arguments), timeLimit);
}

QCoro::Task<std::optional<int>>
QtHostOperations::runProcessIn(QString workingDirectory, QString program, QStringList arguments,
                               std::optional<std::chrono::milliseconds> timeLimit) {
    const QString resolved = resolveOrThrow(program);

    struct Outcome {
        enum class Kind { exited, failedToStart, timedOut } kind = Kind::exited;
        int exitCode = 0;
        QString error = QString();
    };
    auto outcome = std::make_shared<Completion<Outcome>>();

    // Owns itself until it has finished: destroying a running QProcess would kill the program,
    // and a program whose time limit has passed is left to run on (while Setup runs).
    auto *process = new GuardedProcess();
    if (const QString guardError = process->guardError(); !guardError.isEmpty()) {
        delete process;
        throw ProcessStartError(program, guardError);
    }
    remember(process, false);
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, outcome](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            outcome->set({.kind = Outcome::Kind::failedToStart, .error = process->errorString()});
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

QCoro::Task<std::optional<HostOperations::CommandOutput>>
QtHostOperations::runProcessForOutput(QString program, QStringList arguments,
                                      std::chrono::milliseconds timeLimit) {
    const QString resolved = resolveOrThrow(program);
    auto handle = std::make_shared<QtProcessHandle>(m_options.codePage);
    remember(handle->process(), false);
    co_await handle->start(program, resolved, arguments);
    auto lines = std::make_shared<QStringList>();
    const auto keep = [lines](const QString &line) { lines->append(line); };
    handle->listen(keep, keep);
    auto timedOut = std::make_shared<bool>(false);
    const std::shared_ptr<TimerHandle> limit = startTimer(timeLimit, [handle, timedOut] {
        *timedOut = true;
        handle->kill();
    });
    const int exitCode = co_await handle->waitForExit();
    limit->cancel();
    co_await handle->waitForOutputEnd();
    if (*timedOut)
        co_return std::nullopt;
    co_return CommandOutput{.exitCode = exitCode, .lines = *lines};
}

QCoro::Task<std::shared_ptr<ProcessHandle>> QtHostOperations::startProcess(QString program,
                                                                           QStringList arguments) {
    const QString resolved = resolveOrThrow(program);
    auto handle = std::make_shared<QtProcessHandle>(m_options.codePage);
    remember(handle->process(), true);
    co_await handle->start(program, resolved, arguments);
    co_return handle;
}

void QtHostOperations::remember(GuardedProcess *process, bool script) {
    std::erase_if(m_processes, [](const StartedProcess &started) { return !started.process; });
    m_processes.push_back({.process = process, .script = script});
}

int QtHostOperations::endProcessTrees() {
    int scripts = 0;
    for (const StartedProcess &started : m_processes) {
        if (!started.process || started.process->state() == QProcess::NotRunning)
            continue;
        started.process->killTree();
        scripts += started.script ? 1 : 0;
    }
    return scripts;
}

QString QtHostOperations::executablePath() {
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QByteArray QtHostOperations::loadAsset(const QString &key) {
    QFile file(u":/"_s + key);
    if (!file.open(QIODevice::ReadOnly))
        throw FileSystemError(u"No packaged asset under this key"_s, key);
    return file.readAll();
}

std::chrono::milliseconds QtHostOperations::monotonicClock() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
}

std::shared_ptr<TimerHandle> QtHostOperations::startTimer(std::chrono::milliseconds duration,
                                                          std::function<void()> action) {
    auto state = std::make_shared<QtTimerHandle::State>();
    auto *registry = static_cast<TimerRegistry *>(m_timerOwner.get());
    state->registry = registry;
    state->id = registry->add(duration, [state, action = std::move(action)] {
        if (!state->pending)
            return;
        state->pending = false;
        action();
    });
    return std::make_shared<QtTimerHandle>(state);
}

QCoro::Task<> QtHostOperations::pause(std::chrono::milliseconds duration) {
    co_await async::sleepFor(duration);
}

QCoro::Task<> QtHostOperations::yieldToEvents() {
    co_await pause(std::chrono::milliseconds(0));
}

void QtHostOperations::exitApplication(int code) {
    if (!QCoreApplication::instance()) {
        std::fflush(nullptr);
        std::exit(code);
    }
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
