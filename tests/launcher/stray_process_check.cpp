// Runs one test program and fails it when it leaves a process behind.
//
//   stray_process_check [--grace-ms N] program [arguments...]
//
// As a child subreaper this launcher inherits every orphan of the test's process tree, so whatever
// is still its child shortly after the test has ended was left behind: it is named, killed with its
// own descendants, and the run fails. Otherwise the test's own exit status is passed on.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile sig_atomic_t testPid = 0;

void forwardSignal(int signal) {
    if (testPid > 0)
        kill(testPid, signal);
}

void reapEndedChildren() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

// A process may end while its files are read: whatever could be read, never an error.
std::string readProcFile(const std::string &path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, std::size_t(n));
    }
    close(fd);
    return text;
}

// The parent pid and state of a process from /proc/<pid>/stat; the name in it may hold spaces and
// parentheses, so the fields are read after its last ')'.
bool readStat(const std::string &pid, pid_t &parent, char &state) {
    const std::string stat = readProcFile("/proc/" + pid + "/stat");
    const auto nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return false;
    return std::sscanf(stat.c_str() + nameEnd + 1, " %c %d", &state, &parent) == 2;
}

std::vector<pid_t> liveChildren() {
    std::vector<pid_t> children;
    DIR *proc = opendir("/proc");
    if (!proc)
        return children;
    const pid_t self = getpid();
    while (const dirent *entry = readdir(proc)) {
        const std::string name = entry->d_name;
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        pid_t parent = 0;
        char state = 0;
        if (readStat(name, parent, state) && parent == self && state != 'Z')
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    closedir(proc);
    return children;
}

std::string commandLine(pid_t pid) {
    std::string text = readProcFile("/proc/" + std::to_string(pid) + "/cmdline");
    for (char &c : text)
        if (c == '\0')
            c = ' ';
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char **argv) {
    int first = 1;
    // Long enough for a process that is already ending to be gone; a test that waits for its
    // processes never needs it.
    std::chrono::milliseconds grace{2000};
    if (argc > 2 && std::strcmp(argv[1], "--grace-ms") == 0) {
        grace = std::chrono::milliseconds(std::atol(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--grace-ms N] program [arguments...]\n", argv[0]);
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("stray_process_check: prctl(PR_SET_CHILD_SUBREAPER)");
        return 2;
    }

    const pid_t test = fork();
    if (test < 0) {
        std::perror("stray_process_check: fork");
        return 2;
    }
    if (test == 0) {
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "stray_process_check: cannot run %s: %s\n", argv[first],
                     std::strerror(errno));
        _exit(127);
    }
    testPid = test;
    for (int forwarded : {SIGTERM, SIGINT, SIGHUP})
        std::signal(forwarded, forwardSignal);

    int status = 0;
    while (waitpid(test, &status, 0) < 0 && errno == EINTR) {
    }
    testPid = 0;

    const auto deadline = std::chrono::steady_clock::now() + grace;
    std::vector<pid_t> strays;
    for (;;) {
        reapEndedChildren();
        strays = liveChildren();
        if (strays.empty() || std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    // Killing a stray hands its own children to this process, so they are found in the next round.
    bool leftSomething = false;
    for (int round = 0; !strays.empty() && round < 100; ++round) {
        for (pid_t pid : strays) {
            std::fprintf(stderr, "stray_process_check: %s left a process behind: pid %d: %s\n",
                         argv[first], static_cast<int>(pid), commandLine(pid).c_str());
            kill(pid, SIGKILL);
        }
        leftSomething = true;
        for (pid_t pid : strays)
            waitpid(pid, nullptr, 0);
        reapEndedChildren();
        strays = liveChildren();
    }

    if (leftSomething) {
        std::fprintf(stderr, "stray_process_check: FAIL: the test left processes behind\n");
        return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return 1;
}
