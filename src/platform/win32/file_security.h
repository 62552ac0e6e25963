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

// ownerIsTrusted, or `runAccount` when it is not empty and names no group every user belongs to:
// the account an elevated Setup runs as. What an elevated administrator makes belongs to
// Administrators by default, but to the account itself where the creator-owner policy is set
// (and under Wine, which reports every file as its user's); either way it is this Setup's own.
// Another user's items never match it.
bool ownerIsTrustedWith(std::wstring_view ownerSid, std::wstring_view runAccount);

// The account (TokenUser) of this process while it runs elevated; empty when it is not elevated
// or the token cannot be asked. SYSTEM for a deployment tool's run.
std::wstring elevatedAccount();

// The owner test of a run: ownerIsTrustedWith this process's elevatedAccount().
bool ownerIsTrustedByThisRun(std::wstring_view ownerSid);

// The owner test the decisions below use: ownerIsTrusted, or another for tests.
using OwnerTrust = bool (*)(std::wstring_view ownerSid);

// An item's access list as far as it decides whether the item keeps it.
struct AccessListFacts {
    bool read = false;        // false when it could not be read: then it counts as open to all
    bool present = true;      // false for a null list, which grants everyone everything
    bool isProtected = false; // protected from what the parent gives (SE_DACL_PROTECTED)
    // The SID of every entry that allows something, inherit-only ones included; an allowing
    // entry of a kind not understood (a callback, an object entry) is listed as "?".
    std::vector<std::wstring> grantedTo{};
};

// True when the list is protected and allows only SYSTEM, Administrators or TrustedInstaller
// (judged by `trusted`): such a list was set on purpose, as on the settings file, and is kept.
bool keepsOwnAccessList(const AccessListFacts &list, OwnerTrust trusted = ownerIsTrusted);

// What is known of an item inside the install folder.
struct ItemFacts {
    bool directory = false;
    bool reparsePoint = false;   // a junction, a symbolic link or another reparse point
    unsigned long linkCount = 1; // names of the file (directories are not judged by it)
    AccessListFacts accessList{};
    std::wstring ownerSid{}; // empty when it could not be read
};

enum class ItemAction {
    keep,             // stays; its access list is reset to what it inherits
    keepOwnList,      // stays with its protected, administrators-only list (keepsOwnAccessList)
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

// The owner of the item an open handle (with READ_CONTROL) leads to.
OwnerReading ownerOfHandle(void *handle);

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

// The list the settings file gets: SYSTEM and Administrators only, protected.
inline constexpr wchar_t administratorsOnlyFileSddl[] = L"D:P(A;;FA;;;SY)(A;;FA;;;BA)";

// Goes through everything inside `folder`, which prepareProtectedFolder has protected already,
// and applies decideItem: removes what must go, a link as itself (no link is followed, neither
// when listing nor when removing), and resets the access list of every item that stays to an
// empty, unprotected one, so that it holds only what it inherits; an item that keeps its own
// list (keepOwnList) is left as it is. Before anything else, each plain file named in
// `protectFirst` (names inside `folder`) gets administratorsOnlyFileSddl, so a secret in it is
// never readable by others while the rest is judged, nor after a failure. Each folder is closed to
// all but SYSTEM and Administrators before its content is judged, so nothing can be added
// meanwhile. An item that cannot be handled is reported in failedPath/error and the walk goes on
// with the others (a folder whose content was not all handled keeps the closed list); the caller
// treats any error as a failure. Errors of its own: ERROR_DIRECTORY when `folder` is a link or no
// folder; ERROR_NOT_A_REPARSE_POINT when a listed link opens as something else (Wine opens a
// Unix link's target) and ERROR_FILE_INVALID when an item changed between the look and the
// removal, such an item being left as it is. Uses the backup, restore and take-ownership
// privileges when the token holds them.
FolderCleanup removeUntrustedItems(const std::wstring &folder, OwnerTrust trusted = ownerIsTrusted,
                                   const std::vector<std::wstring> &protectFirst = {});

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

// True for the reparse tags that stand for another name (IsReparseTagNameSurrogate: symbolic
// links, junctions, mount points); false for those that only change how the data is kept, such
// as OneDrive's cloud files or deduplication, whose file is the one at the path.
bool reparseTagIsLink(unsigned long tag);

// Opens a file for reading or appending without following a link at its last step, and refuses
// it, closing the handle again, unless it is a file on disk with one name. A reparse point that
// is no link (reparseTagIsLink) is opened again through its filter, so that its data is read;
// that second handle must be the same file. Others may read it while it is open, but not write
// it.
LinkFreeFile openFileWithoutLinks(const std::wstring &path, FileAccess access);

struct UnwrittenFile {
    // 0; ERROR_SHARING_VIOLATION while someone holds it for writing; ERROR_CANT_RESOLVE_FILENAME
    // for a link, ERROR_DIRECTORY for a folder
    unsigned long error = 0;
    void *handle = nullptr; // read access; nobody may open it for writing while it is open
};

// Opens a file to read it while nobody can write it: the open fails while any handle with write
// access is open, and none can be opened until this one is closed. A running program's file can
// be opened so (the system holds it for reading only). A link at the last step is not followed.
UnwrittenFile openDenyingWriters(const std::wstring &path);

// Closes a handle this layer gave out.
void closeFile(void *handle);

// True when both open handles are the same file on the same volume, whatever names they were
// opened by (a short name, another spelling); false when either cannot be asked.
bool sameFile(void *first, void *second);

} // namespace orvak::win32
