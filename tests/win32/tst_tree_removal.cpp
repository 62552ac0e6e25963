// The uninstall's deletion walk: its decisions as tables, then real folders under Wine, with the
// links the script makes (Wine opens a Unix link's target, so there a link is left, never
// entered), a file held open, a running program's file moved aside, and the deletion at the next
// restart as the registry records it.
//
// Made by tools/run-win32-tests.sh in the scratch folder:
//   tree\linked-folder -> tree-link-target\   (tree-link-target\keep.txt inside)
#include "platform/win32/tree_removal.h"
#include "win32_test.h"

#include <algorithm>
#include <cstdio>

using namespace orvak::win32;

namespace win32test {

namespace {

const char *nameOf(TreeItemAction action) {
    switch (action) {
    case TreeItemAction::removeAsItself:
        return "removeAsItself";
    case TreeItemAction::emptyAndRemove:
        return "emptyAndRemove";
    case TreeItemAction::leave:
        return "leave";
    }
    return "?";
}

bool pendingDeletion(const std::vector<std::wstring> &entries, const std::wstring &path) {
    for (size_t i = 0; i + 1 < entries.size(); i += 2) {
        if (entries[i] == L"\\??\\" + path && entries[i + 1].empty())
            return true;
    }
    return false;
}

// A copy of this program running from `folder`, as the waiting Setup runs from its folder.
struct RunningCopy {
    explicit RunningCopy(const std::wstring &folder)
        : path(folder + L"\\OrvakProxySetup.exe"),
          copied(CopyFileW(selfPath().c_str(), path.c_str(), TRUE) != 0),
          child(L"sleep 60000", 0, false, path) {}
    std::wstring path;
    bool copied;
    ChildProcess child;
};

} // namespace

void testTreeDecisions() {
    struct Case {
        const char *name;
        TreeItemFacts facts;
        TreeItemAction action;
    };
    const Case cases[] = {
        {"a file inside", {.insideFolder = true}, TreeItemAction::removeAsItself},
        {"a folder inside",
         {.directory = true, .insideFolder = true},
         TreeItemAction::emptyAndRemove},
        {"a junction opened as itself",
         {.listedAsReparsePoint = true, .handleIsReparsePoint = true, .directory = true},
         TreeItemAction::removeAsItself},
        {"a symbolic link to a file opened as itself",
         {.listedAsReparsePoint = true, .handleIsReparsePoint = true},
         TreeItemAction::removeAsItself},
        {"a link the handle does not show (swapped in after the listing)",
         {.handleIsReparsePoint = true, .directory = true},
         TreeItemAction::removeAsItself},
        {"a listed link whose handle leads to its target",
         {.listedAsReparsePoint = true, .directory = true},
         TreeItemAction::leave},
        {"a folder whose handle lies elsewhere",
         {.directory = true, .insideFolder = false},
         TreeItemAction::leave},
        {"a file whose handle lies elsewhere", {.insideFolder = false}, TreeItemAction::leave},
        {"a link whose handle lies elsewhere",
         {.listedAsReparsePoint = true, .handleIsReparsePoint = true, .insideFolder = false},
         TreeItemAction::leave},
    };
    for (const Case &c : cases) {
        currentCase = c.name;
        const TreeItemAction action = decideTreeItem(c.facts);
        if (action != c.action)
            fail(__FILE__, __LINE__,
                 std::string("decided ") + nameOf(action) + ", expected " + nameOf(c.action));
    }

    struct Place {
        const wchar_t *child;
        const wchar_t *folder;
        bool directly;
        bool within;
    };
    const Place places[] = {
        {L"\\\\?\\C:\\OrvakProxy\\setup", L"\\\\?\\C:\\OrvakProxy", true, true},
        {L"\\\\?\\C:\\ORVAKPROXY\\Setup", L"\\\\?\\c:\\OrvakProxy", true, true},
        {L"\\\\?\\C:\\OrvakProxy\\setup\\Qt6Core.dll", L"\\\\?\\C:\\OrvakProxy", false, true},
        {L"\\\\?\\C:\\OrvakProxyOld\\setup", L"\\\\?\\C:\\OrvakProxy", false, false},
        {L"\\\\?\\C:\\OrvakProxyOld", L"\\\\?\\C:\\OrvakProxy", false, false},
        {L"\\\\?\\C:\\OrvakProxy", L"\\\\?\\C:\\OrvakProxy", false, true},
        {L"\\\\?\\C:\\Windows\\System32", L"\\\\?\\C:\\OrvakProxy", false, false},
        {L"\\\\?\\C:\\OrvakProxy\\", L"\\\\?\\C:\\OrvakProxy", false, true},
        {L"\\\\?\\C:\\x", L"\\\\?\\C:\\", true, true},
        {L"C:\\OrvakProxy\\a", L"", false, false},
    };
    for (const Place &p : places) {
        currentCase = narrow(p.child) + " in " + narrow(p.folder);
        CHECK(liesDirectlyInside(p.child, p.folder) == p.directly);
        CHECK(liesWithin(p.child, p.folder) == p.within);
    }
}

void testTreeRemoval() {
    const TreeRemovalOptions everyone{.trusted = trustEveryone};

    currentCase = "a folder of files, read-only ones and subfolders goes entirely";
    {
        const std::wstring folder = scratch + L"\\plain-tree";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs").c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs\\old").c_str(), nullptr));
        CHECK(writeFile(folder + L"\\sipproxy.exe", "program", FILE_ATTRIBUTE_READONLY));
        CHECK(writeFile(folder + L"\\logs\\old\\a.log", "log"));
        const TreeRemoval removal = removeTreeWithoutLinks(folder, everyone);
        CHECK(removal.status == TreeRemoval::Status::removed);
        CHECK(removal.failures.empty());
        CHECK(!exists(folder));
    }

    currentCase = "a kept name at the top stays, with the folder, until a later walk";
    {
        const std::wstring folder = scratch + L"\\kept-tree";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\Setup").c_str(), nullptr));
        CHECK(writeFile(folder + L"\\Setup\\program.txt", "x"));
        CHECK(CreateDirectoryW((folder + L"\\logs").c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs\\setup").c_str(), nullptr));
        CHECK(writeFile(folder + L"\\settings.conf", "x"));
        TreeRemovalOptions keepSetup = everyone;
        keepSetup.keepTopLevel = L"setup";
        const TreeRemoval first = removeTreeWithoutLinks(folder, keepSetup);
        CHECK(first.status == TreeRemoval::Status::removed);
        CHECK(readFile(folder + L"\\Setup\\program.txt") == "x");
        CHECK(!exists(folder + L"\\settings.conf"));
        CHECK(!exists(folder + L"\\logs")); // only the top's name is kept, not one deeper
        CHECK(removeTreeWithoutLinks(folder, everyone).status == TreeRemoval::Status::removed);
        CHECK(!exists(folder));
    }

    currentCase = "a folder of a foreign owner is refused and keeps everything";
    {
        const std::wstring folder = scratch + L"\\foreign-tree";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(writeFile(folder + L"\\file.txt", "x"));
        const TreeRemoval removal = removeTreeWithoutLinks(folder, {.trusted = trustNobody});
        CHECK(removal.status == TreeRemoval::Status::foreignOwner);
        CHECK(removal.ownerSid.rfind(L"S-1-", 0) == 0);
        CHECK(readFile(folder + L"\\file.txt") == "x");
    }

    currentCase = "a link in place of the folder is refused";
    {
        CHECK(writeFile(scratch + L"\\link-target\\must-stay.txt", "x"));
        const TreeRemoval removal = removeTreeWithoutLinks(linkToFolder, everyone);
        CHECK(removal.status == TreeRemoval::Status::notAFolder);
        CHECK(exists(scratch + L"\\link-target\\must-stay.txt"));
        CHECK(exists(linkToFolder));
    }

    currentCase = "a folder that is not there is removed already";
    CHECK(removeTreeWithoutLinks(scratch + L"\\no-tree", everyone).status ==
          TreeRemoval::Status::removed);

    currentCase = "a link inside is removed as itself or left, and never entered";
    {
        const std::wstring folder = scratch + L"\\tree";
        const std::wstring link = folder + L"\\linked-folder";
        CHECK(writeFile(folder + L"\\own.txt", "x"));
        const TreeRemoval removal = removeTreeWithoutLinks(folder, everyone);
        CHECK(readFile(scratch + L"\\tree-link-target\\keep.txt") == "must survive\n");
        CHECK(!exists(folder + L"\\own.txt"));
        if (removal.status == TreeRemoval::Status::removed) {
            CHECK(!exists(folder));
        } else {
            // Wine: the link's handle leads to its target, outside the folder.
            CHECK(removal.status == TreeRemoval::Status::failed);
            CHECK(removal.failures.size() == 1);
            if (!removal.failures.empty()) {
                CHECK_TEXT(removal.failures.front().path, link);
                CHECK_ERROR(removal.failures.front().error,
                            static_cast<unsigned long>(ERROR_FILE_INVALID));
            }
            CHECK(exists(link));
            std::printf("  (the link was left, not removed: this system opens its target)\n");
        }
    }

    currentCase = "a file held open stays, with the folders above it, and goes once free";
    {
        const std::wstring folder = scratch + L"\\held-tree";
        const std::wstring held = folder + L"\\logs\\service.log";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs").c_str(), nullptr));
        CHECK(writeFile(held, "log"));
        CHECK(writeFile(folder + L"\\other.txt", "x"));
        HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        CHECK(handle != INVALID_HANDLE_VALUE);
        const TreeRemoval removal = removeTreeWithoutLinks(folder, everyone);
        CHECK(removal.status == TreeRemoval::Status::failed);
        CHECK(removal.failures.size() == 1);
        if (!removal.failures.empty()) {
            CHECK_TEXT(removal.failures.front().path, held);
            CHECK_ERROR(removal.failures.front().error,
                        static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
        }
        CHECK(exists(held));
        CHECK(!exists(folder + L"\\other.txt"));
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        CHECK(removeTreeWithoutLinks(folder, everyone).status == TreeRemoval::Status::removed);
    }

    const std::vector<std::wstring> renamesBefore = pendingRenames();
    currentCase = "a running program's file is moved aside, to be deleted at the restart";
    {
        const std::wstring folder = scratch + L"\\setup-tree";
        const std::wstring aside = scratch + L"\\aside";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\setup").c_str(), nullptr));
        CHECK(CreateDirectoryW(aside.c_str(), nullptr));
        RunningCopy running(folder + L"\\setup");
        CHECK(running.copied && running.child.started());
        const TreeRemoval removal =
            removeTreeWithoutLinks(folder, {.movableFolder = folder + L"\\setup",
                                            .moveAsideFolder = aside,
                                            .trusted = trustEveryone});
        CHECK(removal.status == TreeRemoval::Status::removed);
        CHECK(!exists(folder));
        if (removal.moved.empty()) {
            std::printf("  (this system deletes a running program's file)\n");
        } else {
            CHECK(removal.moved.size() == 1);
            const MovedAside &moved = removal.moved.front();
            CHECK_TEXT(moved.from, running.path);
            CHECK(moved.to.rfind(aside + L"\\", 0) == 0);
            CHECK(exists(moved.to));
            CHECK_ERROR(moved.scheduleError, 0UL);
            CHECK(pendingDeletion(pendingRenames(), moved.to));
        }
    }

    currentCase = "%TEMP% on another volume: moved aside beside the folder instead";
    {
        const std::wstring folder = scratch + L"\\setup-tree-2";
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        std::wstring otherVolume = temp;
        while (!otherVolume.empty() && otherVolume.back() == L'\\')
            otherVolume.pop_back();
        CHECK(towupper(otherVolume[0]) != towupper(scratch[0]));
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\setup").c_str(), nullptr));
        RunningCopy running(folder + L"\\setup");
        CHECK(running.copied && running.child.started());
        const TreeRemoval removal =
            removeTreeWithoutLinks(folder, {.movableFolder = folder + L"\\setup",
                                            .moveAsideFolder = otherVolume,
                                            .trusted = trustEveryone});
        CHECK(removal.status == TreeRemoval::Status::removed);
        CHECK(!exists(folder));
        if (!removal.moved.empty()) {
            const MovedAside &moved = removal.moved.front();
            const std::wstring beside = folder + L".removed-";
            CHECK(moved.to.rfind(beside, 0) == 0);
            CHECK(exists(moved.to));
            const std::wstring besideFolder = moved.to.substr(0, moved.to.find_last_of(L'\\'));
            CHECK(onlyAdministratorsMayChange(besideFolder));
            const std::vector<std::wstring> pending = pendingRenames();
            CHECK(pendingDeletion(pending, moved.to));
            CHECK(pendingDeletion(pending, besideFolder));
            // The file goes before its folder, or the folder would not be empty.
            const auto file = std::find(pending.begin(), pending.end(), L"\\??\\" + moved.to);
            const auto parent = std::find(pending.begin(), pending.end(), L"\\??\\" + besideFolder);
            CHECK(file < parent);
        }
    }
    setPendingRenames(renamesBefore);
}

void testDeleteAtRestart() {
    const std::vector<std::wstring> before = pendingRenames();
    const std::wstring file = scratch + L"\\leftover.dll";
    CHECK(writeFile(file, "x"));
    currentCase = "a file is scheduled for deletion at the next restart";
    CHECK_ERROR(deleteAtRestart(file), 0UL);
    CHECK(pendingDeletion(pendingRenames(), file));
    CHECK(exists(file));
    setPendingRenames(before);
    CHECK(!pendingDeletion(pendingRenames(), file));
}

} // namespace win32test
