#include "features/installer/data/process_tree_guard.h"

#ifndef Q_OS_WIN

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace orvak {

namespace {

constexpr char guardFailure[] = "Setup could not start the guard of the install script's "
                                "processes; the script was not run.\n";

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

} // namespace

ProcessTreeGuard::ProcessTreeGuard() {
    int ends[2] = {-1, -1};
    if (pipe2(ends, O_CLOEXEC) != 0) {
        m_error = errno;
        return;
    }
    m_readEnd = ends[0];
    m_writeEnd = ends[1];
}

ProcessTreeGuard::~ProcessTreeGuard() {
    release();
    if (m_readEnd >= 0)
        close(m_readEnd);
}

void ProcessTreeGuard::prepareChild(int childEnd) noexcept {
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
            guard(childEnd, group);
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

void ProcessTreeGuard::started(pid_t child) {
    m_group = child;
    if (m_readEnd >= 0) {
        close(m_readEnd);
        m_readEnd = -1;
    }
}

void ProcessTreeGuard::terminate() {
    // Once: the group is gone with its guardian, and its id may be given to another.
    if (m_group > 0 && m_writeEnd >= 0)
        kill(-m_group, SIGKILL);
    m_group = 0;
}

void ProcessTreeGuard::release() {
    if (m_writeEnd >= 0) {
        close(m_writeEnd);
        m_writeEnd = -1;
    }
}

} // namespace orvak

#endif
