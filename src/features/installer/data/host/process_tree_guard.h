// Keeps a child process's whole tree from outliving Setup, and ends that tree when asked.
#pragma once

#include <QProcess>
#include <QString>

#include <memory>

namespace orvak {

// Linux and other Unix hosts: the child leads a process group of its own, so whatever it starts
// is ended with it and the terminal's Ctrl+C reaches only Setup. A guardian process, forked before
// the child's exec, holds the read end of a pipe whose write end only Setup holds: once that end
// closes (released, or Setup ended in any way, SIGKILL included) the guardian ends the group.
// PR_SET_PDEATHSIG would end only the child, never what the child started.
// Windows: the child starts suspended in a new process group (the console's Ctrl+C reaches only
// Setup), joins a job object that ends every process in it when its last handle closes (when
// Setup ends in any way, TerminateProcess included), and only then runs.
class ProcessTreeGuard {
public:
    ProcessTreeGuard();
    ~ProcessTreeGuard();
    ProcessTreeGuard(const ProcessTreeGuard &) = delete;
    ProcessTreeGuard &operator=(const ProcessTreeGuard &) = delete;

    // Why no child can be guarded (it must then not be started); empty when it can.
    QString error() const;
    // Before the start: `process` starts its child inside the guard.
    void prepare(QProcess &process);
    // Once the child runs.
    void started(qint64 processId);
    // Ends every process of the tree at once; no effect before started() or after release().
    void terminate();
    // The child has ended: what it left running is ended too, and the guard lets go.
    void release();

private:
    struct Platform;
    std::unique_ptr<Platform> m_platform;
};

// A QProcess whose child starts inside a ProcessTreeGuard of its own: the guard lets go when the
// child ends, and ending the child ends its whole tree.
class GuardedProcess final : public QProcess {
public:
    GuardedProcess();
    ~GuardedProcess() override;

    // Why no child can be started guarded; empty when it can.
    QString guardError() const { return m_guard.error(); }
    // Ends the child and every process it started, at once; no effect once the child has ended.
    void killTree();

private:
    ProcessTreeGuard m_guard;
};

} // namespace orvak
