// One setup at a time on the machine: a named mutex in a private namespace that only
// administrators can make, held while an InstanceLock lives.
#pragma once

#include <string>

namespace orvak::win32 {

// Tries once, without waiting, to take the mutex "<name>\<name>" in the private namespace <name>
// whose boundary is the Administrators group (CreatePrivateNamespaceW, else OpenPrivateNamespaceW
// when an elevated setup made it already); releases it when destroyed. Only a token in which
// Administrators is enabled (an elevated one) is within that boundary, so no standard user can
// make the namespace, nor the mutex in it, first. A system without private namespaces (Wine, whose
// CreateBoundaryDescriptorW does nothing) gets "Global\<name>" instead; location() tells which.
// A mutex belongs to the thread that took it: create and destroy the lock on the same thread (the
// main thread). Within that thread the mutex is recursive, so a second InstanceLock there also
// reports `acquired`; another thread or process sees `heldElsewhere`. When the holder ends without
// releasing it (a crash, TerminateProcess), Windows marks the mutex abandoned and the next lock
// takes it over, so a dead setup never blocks the next one.
class InstanceLock {
public:
    enum class Status {
        acquired,      // held by this object until it is destroyed
        heldElsewhere, // another process or thread holds it; nothing was changed
        failed,        // the mutex could not be made or waited for; see error()
    };

    // `name` without a prefix and without backslashes (else failed,
    // ERROR_INVALID_NAME). A mutex made here grants access to SYSTEM and Administrators only, so a
    // standard user can neither take nor hold it; a mutex of that name that this process may not
    // open (made by someone else with a tighter list) is reported as heldElsewhere with
    // ERROR_ACCESS_DENIED as error(), since it exists only while its maker keeps it open.
    explicit InstanceLock(const std::wstring &name);
    // Releases the mutex when it is held and closes it.
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    Status status() const { return m_status; }
    // The mutex's full name, as made or opened: "<name>\<name>" or "Global\<name>".
    const std::wstring &location() const { return m_location; }
    // True when the mutex lies in the private namespace.
    bool inPrivateNamespace() const { return m_namespace != nullptr; }
    bool acquired() const { return m_status == Status::acquired; }
    // True when acquired from a holder that ended without releasing it.
    bool abandoned() const { return m_abandoned; }
    // The Win32 error code behind `failed` (and ERROR_ACCESS_DENIED as described above); else 0.
    unsigned long error() const { return m_error; }

private:
    void *m_boundary = nullptr;
    void *m_namespace = nullptr;
    std::wstring m_location;
    void *m_mutex = nullptr;
    Status m_status = Status::failed;
    unsigned long m_error = 0;
    bool m_abandoned = false;
};

} // namespace orvak::win32
