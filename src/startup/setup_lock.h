// One setup at a time on the machine: the lock the wizard's working copy and every unattended run
// hold for their whole run, and what a second one is told.
#pragma once

#include "features/installer/data/setup_log/setup_report.h"

#include <QString>

#include <functional>
#include <memory>

namespace orvak {

// Whether a run takes the setup lock: only one with administrator rights. A run without them ends
// at its rights check before it changes anything, and must not block every other setup meanwhile
// (while an elevation prompt or a wait for the key stays open).
enum class LockAdmission {
    take,
    skipWithoutRights,
};
LockAdmission lockAdmission(bool elevated);

// Tries once, without waiting, to take the machine-wide setup lock, and holds it until destroyed.
// On Windows a mutex in a private namespace only administrators can make, taken only by an
// elevated run (lockAdmission); elsewhere an flock on a file in lockFolder(). Both go with the
// process, so a crashed setup never blocks the next one.
class SetupLock {
public:
    enum class Status {
        acquired,      // held until this object is destroyed
        heldElsewhere, // another setup holds it; nothing was changed
        failed,        // the lock could not be made (also when anything but a plain file
                       // stands at its path); see error()
        notTaken,      // not asked for: this run has no administrator rights (lockAdmission)
    };

    // `folder` is where the lock file lies; ignored on Windows.
    explicit SetupLock(const QString &folder = lockFolder());
    ~SetupLock();
    SetupLock(const SetupLock &) = delete;
    SetupLock &operator=(const SetupLock &) = delete;

    Status status() const { return m_status; }
    QString error() const { return m_error; }
    // Where the lock is, for the log: the mutex's name or the file's path.
    QString location() const { return m_location; }
    // True when taken from an earlier setup that ended without releasing it.
    bool abandoned() const { return m_abandoned; }

    // ORVAK_LOCK_DIR when set (tests and the demo point it into their own folder), else
    // $XDG_RUNTIME_DIR, else the temporary folder. Empty on Windows.
    static QString lockFolder();

private:
    Status m_status = Status::failed;
    QString m_error;
    QString m_location;
    bool m_abandoned = false;
    int m_descriptor = -1;
    std::shared_ptr<void> m_windowsLock;
};

// The setup log's line for the lock's state.
QString lockReport(const SetupLock &lock);

// For an unattended run (install or uninstall) that has just made `lock`: logs its state and,
// when another setup holds it, says so through `say` and the log with the exit code. False then:
// the run ends as another setup running.
bool admitUnattendedRun(const SetupLock &lock, const std::shared_ptr<SetupReport> &log,
                        const std::function<void(const QString &)> &say);

// What a second setup tells the person in its window: words only, no code.
QString anotherSetupRunningMessage();
// What a second setup says on standard error and in its log: the message with its exit code.
QString anotherSetupRunningText();

} // namespace orvak
