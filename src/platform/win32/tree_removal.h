// The uninstall's deletion of the install folder through handles that never follow a link, and
// the deletion at the next restart of what cannot go while Setup runs.
#pragma once

#include "platform/win32/file_security.h"

#include <string>
#include <vector>

namespace orvak::win32 {

// What is known of one item of the folder being deleted, from the listing and from its handle.
struct TreeItemFacts {
    bool listedAsReparsePoint = false; // the listing (or the path) shows a reparse point
    bool handleIsReparsePoint = false; // the handle, opened without following, leads to one
    bool directory = false;            // the handle leads to a folder
    bool insideFolder = true; // the handle's final path lies directly inside the walked folder
};

enum class TreeItemAction {
    removeAsItself, // a file, or a link or junction removed without entering it
    emptyAndRemove, // a folder: its content first, then the folder
    leave,          // not provably the listed item inside the folder: nothing is deleted
};

// A link goes as itself, and only when the handle is the link itself; anything whose handle
// leads outside the folder is left, whatever it is.
TreeItemAction decideTreeItem(const TreeItemFacts &facts);

// True when `child` names an item directly inside `folder` (one more step, compared without
// regard to case, as the file system does); both as GetFinalPathNameByHandleW gives them.
bool liesDirectlyInside(const std::wstring &child, const std::wstring &folder);

// True when `path` is `folder` or lies anywhere below it (case-insensitive).
bool liesWithin(const std::wstring &path, const std::wstring &folder);

struct TreeRemovalOptions {
    // A busy file below this folder (the Setup that waits for this copy) is moved aside instead:
    // into moveAsideFolder when that is on the folder's volume, else into a new folder beside
    // the folder being deleted; either way it is deleted at the next restart.
    std::wstring movableFolder{};
    std::wstring moveAsideFolder{};
    OwnerTrust trusted = ownerIsTrusted;
    // A name directly inside the folder (any case) that this walk leaves, and with it the folder
    // itself: the uninstaller's own folder goes in a later walk, after the entry that names it.
    std::wstring keepTopLevel{};
};

struct MovedAside {
    std::wstring from;
    std::wstring to;
    unsigned long scheduleError = 0; // 0 when its deletion at the next restart is scheduled
};

struct TreeFailure {
    std::wstring path;
    unsigned long error = 0; // ERROR_FILE_INVALID for an item left by decideTreeItem
};

struct TreeRemoval {
    enum class Status {
        removed, // the folder and everything in it are gone (or moved aside); or it was not there
        foreignOwner, // the folder's owner is not trusted: nothing was deleted
        notAFolder,   // a link, a junction or a file is at the path: nothing was deleted
        failed,       // some items stayed; see failures
    };
    Status status = Status::failed;
    std::wstring ownerSid; // the folder's owner as read from its handle
    std::vector<MovedAside> moved;
    std::vector<TreeFailure> failures;
};

// Deletes `folder` and its content. The folder is opened without following a reparse point and
// without sharing delete, and refused unless it is a folder whose owner, read from that handle,
// is trusted. Every item is opened the same way (folders without sharing delete, so none can be
// renamed or swapped while the walk is inside it), checked to lie directly inside its folder,
// judged by decideTreeItem and deleted through its own handle (FileDispositionInfoEx with POSIX
// semantics, or FileDispositionInfo), so a link or junction is removed as itself. The walk goes on
// past an item that stays (busy: ERROR_SHARING_VIOLATION or ERROR_ACCESS_DENIED, which a later
// walk may get past); the folders above it stay too.
TreeRemoval removeTreeWithoutLinks(const std::wstring &folder, const TreeRemovalOptions &options);

// Asks the system to delete `path` at the next restart (MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT, which needs an administrator). A folder goes only when it is empty
// by then. Gives 0 or the Win32 error code.
unsigned long deleteAtRestart(const std::wstring &path);

} // namespace orvak::win32
