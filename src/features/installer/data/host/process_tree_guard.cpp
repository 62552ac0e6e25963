#include "features/installer/data/host/process_tree_guard.h"

#ifdef Q_OS_WIN
#include "platform/win32/console_control.h"
#include "platform/win32/process_tree.h"
#else
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace orvak {

#ifdef Q_OS_WIN

namespace {

constexpr unsigned long createSuspended = 0x00000004; // CREATE_SUSPENDED
// What the processes of a stopped tree end with.
constexpr unsigned stoppedExitCode = 1;

} // namespace

struct ProcessTreeGuard::Platform {
    win32::ProcessTreeJob job;
    unsigned long processId = 0;
    bool inJob = false;
};

ProcessTreeGuard::ProcessTreeGuard() : m_platform(std::make_unique<Platform>()) {}

ProcessTreeGuard::~ProcessTreeGuard() = default;

// A job that cannot be made leaves the walk of the parent links for stopping the tree.
QString ProcessTreeGuard::error() const {
    return QString();
}

void ProcessTreeGuard::prepare(QProcess &process) {
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *arguments) {
        arguments->flags |= createSuspended | win32::ignoreCtrlCCreationFlag;
    });
}

void ProcessTreeGuard::started(qint64 processId) {
    Platform &platform = *m_platform;
    platform.processId = static_cast<unsigned long>(processId);
    platform.inJob = platform.job.error() == 0 && platform.job.assign(platform.processId) == 0;
    // Runs in any case: a child left suspended would never end.
    win32::resumeProcess(platform.processId);
}

void ProcessTreeGuard::terminate() {
    Platform &platform = *m_platform;
    if (platform.inJob)
        platform.job.terminate(stoppedExitCode);
    else if (platform.processId != 0)
        win32::terminateDescendants(platform.processId, stoppedExitCode);
}

void ProcessTreeGuard::release() {
    Platform &platform = *m_platform;
    if (platform.inJob)
        platform.job.terminate(stoppedExitCode);
    platform.inJob = false;
    platform.processId = 0;
}

#else

namespace {

constexpr char guardFailure[] = "Setup could not guard this program's processes, so it did "
                                "not run it.\n";

[[noreturn]] void refuseToRun() {
    // Nothing to do about a failed write on the way out.
    [[maybe_unused]] const ssize_t written =
        write(STDERR_FILENO, guardFailure, sizeof guardFailure - 1);
    _exit(127);
}

// Keeps no descriptor but its own end: not the output pipes (they would hold the script's output
// open), not Setup's end of its pipe (the guardian would keep itself waiting).
void closeAllBut(int keep) {
#ifdef SYS_close_range
    if ((keep == 0 || syscall(SYS_close_range, 0U, unsigned(keep - 1), 0U) == 0) &&
        syscall(SYS_close_range, unsigned(keep + 1), ~0U, 0U) == 0)
        return;
#endif
    rlimit limit{};
    int highest = 65535;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < rlim_t(highest))
        highest = int(limit.rlim_cur) - 1;
    for (int fd = 0; fd <= highest; ++fd) {
        if (fd != keep)
            close(fd);
    }
}

void setDisposition(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

[[noreturn]] void guard(int end, pid_t group) {
    closeAllBut(end);
    // Signals meant for the group (a terminal's hang-up) do not end the watch; SIGKILL still does.
    for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE})
        setDisposition(signal, SIG_IGN);
    char byte = 0;
    for (;;) {
        const ssize_t n = read(end, &byte, 1);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    // The guardian belongs to the group, so the group, and with it its id, exists until now.
    kill(-group, SIGKILL);
    _exit(0);
}

// Runs in the child between fork and exec, so it makes only async-signal-safe calls: a new
// process group, the guardian, SIGPIPE back to its default. When the guardian cannot be made the
// child says so on its standard error and ends with 127 rather than run unguarded.
void prepareChild(int guardEnd) noexcept {
    // Setup ignores SIGPIPE, and an ignored signal would stay ignored across exec.
    setDisposition(SIGPIPE, SIG_DFL);
    if (setpgid(0, 0) != 0)
        refuseToRun();
    const pid_t group = getpid();
    // Forked twice, so that the guardian is no child of the script, which might wait for it.
    const pid_t middle = fork();
    if (middle < 0)
        refuseToRun();
    if (middle == 0) {
        const pid_t guardian = fork();
        if (guardian == 0)
            guard(guardEnd, group);
        _exit(guardian < 0 ? 1 : 0);
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(middle, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == middle && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        refuseToRun();
}

} // namespace

struct ProcessTreeGuard::Platform {
    int readEnd = -1;
    int writeEnd = -1;
    pid_t group = 0;
    int error = 0;
};

ProcessTreeGuard::ProcessTreeGuard() : m_platform(std::make_unique<Platform>()) {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        m_platform->error = errno;
        return;
    }
    m_platform->readEnd = ends[0];
    m_platform->writeEnd = ends[1];
}

ProcessTreeGuard::~ProcessTreeGuard() {
    release();
    if (m_platform->readEnd >= 0)
        close(m_platform->readEnd);
}

QString ProcessTreeGuard::error() const {
    return m_platform->error == 0 ? QString()
                                  : QString::fromLocal8Bit(std::strerror(m_platform->error));
}

void ProcessTreeGuard::prepare(QProcess &process) {
    process.setChildProcessModifier([end = m_platform->readEnd] { prepareChild(end); });
}

void ProcessTreeGuard::started(qint64 processId) {
    Platform &platform = *m_platform;
    platform.group = pid_t(processId);
    if (platform.readEnd >= 0) {
        close(platform.readEnd);
        platform.readEnd = -1;
    }
}

void ProcessTreeGuard::terminate() {
    Platform &platform = *m_platform;
    // While Setup's end is open the guardian lives, so the group and its id exist. Once only:
    // afterwards the group is gone with its guardian, and the id may be given to another.
    if (platform.group > 0 && platform.writeEnd >= 0)
        kill(-platform.group, SIGKILL);
    platform.group = 0;
}

void ProcessTreeGuard::release() {
    Platform &platform = *m_platform;
    if (platform.writeEnd >= 0) {
        close(platform.writeEnd);
        platform.writeEnd = -1;
    }
    platform.group = 0;
}

#endif

GuardedProcess::GuardedProcess() {
    m_guard.prepare(*this);
    connect(this, &QProcess::started, this, [this] { m_guard.started(processId()); });
    // Connected first, so whoever else hears of the end finds the tree already ended.
    connect(this, &QProcess::finished, this, [this] { m_guard.release(); });
}

GuardedProcess::~GuardedProcess() {
    // The QProcess part, destroyed after the guard, may still report the child's end.
    disconnect(this, nullptr, this, nullptr);
}

void GuardedProcess::killTree() {
    m_guard.terminate();
    if (state() != QProcess::NotRunning)
        kill();
}

} // namespace orvak
