// Keeps a child's whole process tree from outliving Setup on Linux and other Unix hosts.
#pragma once

#include <QtGlobal>

#ifndef Q_OS_WIN

#include <sys/types.h>

namespace orvak {

// The child leads a process group of its own, so whatever it starts is stopped together with it
// and the terminal's Ctrl+C reaches only Setup. Beside the group a guardian process, forked before
// the child's exec, holds the read end of a pipe whose write end only Setup holds: once that end
// closes (released, or Setup ended in any way, SIGKILL included) the guardian ends the group.
// PR_SET_PDEATHSIG would end only the child, never what the child started.
class ProcessTreeGuard {
public:
    // Makes the pipe; isValid() tells whether that worked (else `error` is errno).
    ProcessTreeGuard();
    // release().
    ~ProcessTreeGuard();
    ProcessTreeGuard(const ProcessTreeGuard &) = delete;
    ProcessTreeGuard &operator=(const ProcessTreeGuard &) = delete;

    bool isValid() const { return m_error == 0; }
    int error() const { return m_error; }
    // The descriptor that prepareChild() is given in the child.
    int childEnd() const { return m_readEnd; }

    // Runs in the child between fork and exec, so it makes only async-signal-safe calls: a new
    // process group, the guardian, SIGPIPE back to its default. When the guardian cannot be
    // made the child says so on its standard error and ends with 127 instead of running unguarded.
    static void prepareChild(int childEnd) noexcept;

    // In Setup, once the child runs: the guardian has its end, and `child` leads the group.
    void started(pid_t child);
    // Ends every process of the group at once; no effect before started(), after release() or
    // a second time.
    void terminate();
    // Closes Setup's end: the guardian ends what is left of the group, then itself.
    void release();

private:
    int m_readEnd = -1;
    int m_writeEnd = -1;
    pid_t m_group = 0;
    int m_error = 0;
};

} // namespace orvak

#endif
