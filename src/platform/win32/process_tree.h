// Child processes that do not outlive this one: a job object that ends every process in it when
// its last handle closes, and a walk of the parent links as the fallback for a tree outside it.
#pragma once

#include <vector>

namespace orvak::win32 {

// Owns a job object with JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE and no breakaway: a process in the
// job, and every process it starts, ends when the job's last handle closes — when this object is
// destroyed, or when this process ends in any way, TerminateProcess included. The handle is not
// inheritable, so no child can keep the job alive. Errors are Win32 codes (0 = success).
class ProcessTreeJob {
public:
    // Creates the job; error() tells whether that worked.
    ProcessTreeJob();
    // Closes the job: every process still in it ends (unless another handle to it is open).
    ~ProcessTreeJob();
    ProcessTreeJob(const ProcessTreeJob &) = delete;
    ProcessTreeJob &operator=(const ProcessTreeJob &) = delete;

    // 0 when the job exists, else why it could not be made (then every call below fails too).
    unsigned long error() const { return m_error; }

    // Puts the process in the job (OpenProcess with PROCESS_SET_QUOTA | PROCESS_TERMINATE). What
    // it starts afterwards belongs to the job; a child it started before stays outside, so start
    // the process suspended (CREATE_SUSPENDED), assign it, then resumeProcess().
    unsigned long assign(unsigned long processId);

    // Puts this process itself in the job: every child started afterwards belongs to it from its
    // first instruction, with no window for a grandchild to escape. The price: terminate() then
    // ends this process as well, and no child can outlive this process (a helper meant to finish
    // after it, such as a copy that removes the program's own folder, must be started before).
    unsigned long assignCurrentProcess();

    // Ends every process in the job with `exitCode` (TerminateJobObject). The processes are gone
    // when activeProcessCount() reaches 0, usually at once.
    unsigned long terminate(unsigned exitCode);

    // How many processes in the job are still running; 0 when it cannot be asked.
    unsigned long activeProcessCount() const;

private:
    void *m_job = nullptr;
    unsigned long m_error = 0;
};

// Resumes every thread of a process started with CREATE_SUSPENDED (for a caller, such as
// QProcess, that does not keep the thread handle). Gives 0 or the Win32 error code.
unsigned long resumeProcess(unsigned long processId);

// The running processes that descend from `processId` by their parent links (Toolhelp snapshot),
// parents before their children; empty when `processId` is unknown (it must run, or have ended
// while someone, such as QProcess, still holds a handle to it). A process created before its
// supposed parent is left out: its parent id belonged to an earlier process whose id was reused. A
// grandchild whose own parent has already ended cannot be reached this way; the job object is what
// covers it.
std::vector<unsigned long> descendantProcessIds(unsigned long processId);

struct TreeTermination {
    std::vector<unsigned long> ended; // the processes ended, parents before children
    unsigned long error = 0; // the first failure (a descendant that could not be ended), or 0
};

// Ends every descendant of `processId` with `exitCode`, not the process itself: the caller ends
// it right after (QProcess::kill). Walks again after each round of ending, since a descendant may
// have started another process before it ended, until a walk finds nothing left (at most a few
// rounds). The fallback for a tree that is not in a ProcessTreeJob.
TreeTermination terminateDescendants(unsigned long processId, unsigned exitCode);

} // namespace orvak::win32
