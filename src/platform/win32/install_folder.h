// The install folder, created or taken over with rights that only administrators can change.
#pragma once

#include "platform/win32/file_security.h"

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
        foreignOwner, // an existing folder someone else owns: refused, nothing changed
        failed,       // a system call failed; see `error`
    };
    Status status = Status::failed;
    unsigned long error = 0; // Win32 error code when failed
    std::wstring ownerSid;   // the owner an existing folder was judged by (empty for a new one)
};

// What is known of a folder that exists already, read from one handle.
struct ExistingFolderFacts {
    bool directory = true;
    bool reparsePoint = false;
    std::wstring ownerSid{}; // empty when it could not be read
};

// Whether an existing folder is taken over: only a folder (no link) whose owner is trusted, since
// only the system or an administrator can have made it so. Status::ready means "take it over".
FolderOutcome::Status decideExistingFolder(const ExistingFolderFacts &facts,
                                           OwnerTrust trusted = ownerIsTrusted);

// Makes the folder (missing parents with their usual rights) with the protected owner and list
// from the start: it is created under a random name beside `path` and renamed into place, so no
// one can open it before it has its rights. When `path` exists (beforehand, or made by someone
// between the look and the rename), it is opened without following a reparse point and without
// sharing delete; its owner is read from that handle and judged by decideExistingFolder, and only
// then are owner and list reset through the same handle.
FolderOutcome prepareProtectedFolder(const std::wstring &path, OwnerTrust trusted = ownerIsTrusted);

} // namespace orvak::win32
