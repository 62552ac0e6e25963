// The install folder, created or taken over with rights that only administrators can change.
#pragma once

#include <string>

namespace orvak::win32 {

// SYSTEM and Administrators: full control; Users: read and execute; inherited by the folder's
// files and subfolders. "P" protects the list from the rights of the parent (C:\ lets every
// signed-in user create and change folders). Well-known SIDs, so no localised account name is
// ever looked up.
inline constexpr wchar_t protectedFolderSddl[] =
    L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)";

struct FolderOutcome {
    enum class Status {
        ready,        // the folder exists with the protected owner and access list
        reparsePoint, // the path is a junction or symbolic link: refused, nothing changed
        notAFolder,   // a file is in the way
        failed,       // a system call failed; see `error`
    };
    Status status = Status::failed;
    unsigned long error = 0; // Win32 error code when failed
};

// Creates the folder (missing parents with their usual rights) with the protected access list.
// An existing folder gets its owner (Administrators) and access list reset to the protected ones
// instead, since anyone could have made it beforehand; one that is a reparse point is refused.
FolderOutcome prepareProtectedFolder(const std::wstring &path);

} // namespace orvak::win32
