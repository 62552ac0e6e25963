// Whose files the install folder holds and files opened without following links: the decisions
// as plain functions, then the Win32 calls that read owners and act on those decisions.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvak::win32 {

// The owners only the system or an administrator can give an item, as ConvertSidToStringSidW
// writes them.
inline constexpr wchar_t systemSid[] = L"S-1-5-18";
inline constexpr wchar_t administratorsSid[] = L"S-1-5-32-544";
inline constexpr wchar_t trustedInstallerSid[] =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// True for SYSTEM, Administrators and TrustedInstaller, compared exactly; any other SID (a user,
// even one who is an administrator), an empty or a malformed string is foreign.
bool ownerIsTrusted(std::wstring_view ownerSid);

// The owner test the decisions below use: ownerIsTrusted, or another for tests.
using OwnerTrust = bool (*)(std::wstring_view ownerSid);

// What is known of an item inside the install folder.
struct ItemFacts {
    bool directory = false;
    bool reparsePoint = false;   // a junction, a symbolic link or another reparse point
    unsigned long linkCount = 1; // names of the file (directories are not judged by it)
    std::wstring ownerSid;       // empty when it could not be read
};

enum class ItemAction {
    keep,             // stays; its access list is reset to what it inherits
    removeLink,       // a reparse point: removed as itself, never what it points to
    removeForeign,    // owned by another account (or an unknown one): removed with its contents
    removeHardLinked, // a file with another name elsewhere: this name removed, the other kept
};

// The decision for one item, links first: a link is removed whoever owns it. A file with more
// than one name is removed too, since resetting or replacing it would reach the other name.
ItemAction decideItem(const ItemFacts &facts, OwnerTrust trusted = ownerIsTrusted);

struct OwnerReading {
    unsigned long error = 0; // 0, or the Win32 error code of the open or the read
    std::wstring sid;        // the owner's SID string, when error is 0
};

// The owner of `path` itself: a link or junction is not followed (CreateFileW with
// FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, GetSecurityInfo).
OwnerReading ownerOf(const std::wstring &path);

struct FolderOwnerCheck {
    unsigned long error = 0; // 0, or why the owner could not be read (then trusted is false)
    std::wstring ownerSid;
    bool trusted = false;
};

// Whether the install folder may be taken over: its owner read as ownerOf does and judged by
// ownerIsTrusted. Ask before prepareProtectedFolder, which makes Administrators the owner.
FolderOwnerCheck folderOwnerIsTrusted(const std::wstring &path);

// "DOMAIN\name" of a SID string, for a message; empty when the system does not know the SID.
std::wstring accountNameOf(const std::wstring &sid);

struct RemovedItem {
    std::wstring path;
    ItemAction reason;
};

struct FolderCleanup {
    // In the order removed; the content of a removed folder is not listed item by item.
    std::vector<RemovedItem> removed;
    std::wstring failedPath; // the first item that could not be judged, removed or reset
    unsigned long error = 0; // its Win32 error code; 0 when every item was handled
};

// Goes through everything inside `folder`, which prepareProtectedFolder has protected already,
// and applies decideItem: removes what must go, a link as itself (no link is followed, neither
// when listing nor when removing), and resets the access list of every item that stays to an
// empty, unprotected one, so that it holds only what it inherits. Each folder is closed to all
// but SYSTEM and Administrators before its content is judged, so nothing can be added meanwhile.
// An item that cannot be handled is reported in failedPath/error and the walk goes on with the
// others (a folder whose content was not all handled keeps the closed list); the caller treats
// any error as a failure. Errors of its own: ERROR_DIRECTORY when `folder` is a link or no
// folder; ERROR_NOT_A_REPARSE_POINT when a listed link opens as something else (Wine opens a
// Unix link's target) and ERROR_FILE_INVALID when an item changed between the look and the
// removal, such an item being left as it is. Uses the backup, restore and take-ownership
// privileges when the token holds them.
FolderCleanup removeUntrustedItems(const std::wstring &folder, OwnerTrust trusted = ownerIsTrusted);

enum class FileAccess {
    read,   // GENERIC_READ, the file must exist
    append, // FILE_APPEND_DATA, the file is created when missing
};

struct LinkFreeFile {
    enum class Status {
        opened,        // `handle` is open; the caller owns it
        reparsePoint,  // the path is a symbolic link, a junction or another reparse point
        multipleLinks, // the file has another name (a hard link) somewhere
        notAFile,      // a folder, a pipe, a device
        failed,        // see error
    };
    Status status = Status::failed;
    unsigned long error = 0; // the Win32 error code when failed
    void *handle = nullptr;  // the HANDLE when opened (to a CRT descriptor: _open_osfhandle)
};

// Opens a file for reading or appending without following a link at its last step
// (FILE_FLAG_OPEN_REPARSE_POINT), and refuses it, closing the handle again, unless it is a plain
// file on disk with one name. Others may read it while it is open, but not write it.
LinkFreeFile openFileWithoutLinks(const std::wstring &path, FileAccess access);

// True when both open handles are the same file on the same volume, whatever names they were
// opened by (a short name, another spelling); false when either cannot be asked.
bool sameFile(void *first, void *second);

} // namespace orvak::win32
