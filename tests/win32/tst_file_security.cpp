// The install folder's owners and content: the decisions as tables, then the Win32 calls on disk
// as far as Wine shows them. Wine gives every file the same owner (its user) and cannot change it,
// so the walks take the owner test as a parameter; it opens the target of a Unix link where
// Windows opens the link, so a link can be refused there but not removed as itself.
//
// Made by tools/run-win32-tests.sh in the scratch folder, since Wine cannot make links:
//   walk\linked-folder -> walk-link-target\   (walk-link-target\keep.txt inside)
//   walk\hard-linked.txt == kept-elsewhere.txt  (one file, two names)
//   two-names.txt == two-names-too.txt
#include "platform/win32/file_security.h"
#include "win32_test.h"

#include <algorithm>
#include <cstdio>
#include <cwctype>

using namespace orvak::win32;

namespace win32test {

namespace {

const char *nameOf(ItemAction action) {
    switch (action) {
    case ItemAction::keep:
        return "keep";
    case ItemAction::keepOwnList:
        return "keepOwnList";
    case ItemAction::removeLink:
        return "removeLink";
    case ItemAction::removeForeign:
        return "removeForeign";
    case ItemAction::removeHardLinked:
        return "removeHardLinked";
    }
    return "?";
}

const char *nameOf(LinkFreeFile::Status status) {
    using Status = LinkFreeFile::Status;
    switch (status) {
    case Status::opened:
        return "opened";
    case Status::reparsePoint:
        return "reparsePoint";
    case Status::multipleLinks:
        return "multipleLinks";
    case Status::notAFile:
        return "notAFile";
    case Status::failed:
        return "failed";
    }
    return "?";
}

// Gives the sorted names directly inside the folder, without its subfolders' content. A folder
// that cannot be listed also gives an empty result, so a caller that needs the folder to exist
// checks that separately.
std::vector<std::wstring> namesIn(const std::wstring &folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return names;
    // FindFirstFileW has already delivered the first entry, so the body runs before the next one
    // is fetched.
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

// The path must be spelled exactly as the cleanup reports it, since the comparison is
// case-sensitive. The result points into `cleanup` and is valid only as long as that object is;
// null means the item was not reported as removed.
const RemovedItem *findRemoved(const FolderCleanup &cleanup, const std::wstring &path) {
    for (const RemovedItem &item : cleanup.removed) {
        if (item.path == path)
            return &item;
    }
    return nullptr;
}

} // namespace

void testOwnerDecisions() {
    const std::pair<const wchar_t *, bool> owners[] = {
        {L"S-1-5-18", true},
        {L"S-1-5-32-544", true},
        {L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464", true},
        // The built-in Administrator account and any signed-in user: a person, not the system.
        {L"S-1-5-21-1004336348-1177238915-682003330-500", false},
        {L"S-1-5-21-1004336348-1177238915-682003330-1001", false},
        {L"S-1-5-32-545", false}, // Users
        {L"S-1-1-0", false},      // Everyone
        {L"S-1-5-19", false},     // LOCAL SERVICE
        {L"S-1-5-20", false},     // NETWORK SERVICE
        {L"S-1-5-11", false},     // Authenticated Users
        // Near misses of a trusted SID.
        {L"S-1-5-180", false},
        {L"S-1-5-32-5440", false},
        {L"S-1-5-18 ", false},
        {L"S-1-5-80-956008885-3418522649-1831038044-1853292631", false},
        {L"", false},
    };
    for (const auto &[sid, trusted] : owners) {
        currentCase = "owner " + narrow(sid);
        CHECK(ownerIsTrusted(sid) == trusted);
    }

    // The account an elevated Setup runs as owns what it made itself; no other account does, and
    // a group every user is in never stands for it.
    const std::wstring admin = L"S-1-5-21-1004336348-1177238915-682003330-500";
    const std::wstring person = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    const struct {
        std::wstring owner;
        std::wstring account;
        bool trusted;
    } created[] = {
        {L"S-1-5-32-544", L"S-1-5-32-544", true},
        {L"S-1-5-18", L"", true},
        {admin, admin, true},
        {admin, L"", false},
        {person, admin, false},
        {admin + L"0", admin, false},
        {L"S-1-1-0", L"S-1-1-0", false},
        {L"S-1-5-32-545", L"S-1-5-32-545", false},
        {L"S-1-5-11", L"S-1-5-11", false},
        {L"", L"", false},
    };
    for (const auto &[owner, account, trusted] : created) {
        currentCase = "owner " + narrow(owner) + " in a run as " + narrow(account);
        CHECK(ownerIsTrustedWith(owner, account) == trusted);
    }
}

void testItemDecisions() {
    const std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    struct Case {
        const char *name;
        ItemFacts facts;
        ItemAction action;
    };
    const Case cases[] = {
        {"file of SYSTEM", {.ownerSid = systemSid}, ItemAction::keep},
        {"file of Administrators", {.ownerSid = administratorsSid}, ItemAction::keep},
        {"file of TrustedInstaller", {.ownerSid = trustedInstallerSid}, ItemAction::keep},
        {"folder with subfolders (its link count is theirs)",
         {.directory = true, .linkCount = 4, .ownerSid = administratorsSid},
         ItemAction::keep},
        {"file a user planted", {.ownerSid = user}, ItemAction::removeForeign},
        {"folder a user planted", {.directory = true, .ownerSid = user}, ItemAction::removeForeign},
        {"owner that could not be read", {.ownerSid = L""}, ItemAction::removeForeign},
        {"junction of SYSTEM",
         {.directory = true, .reparsePoint = true, .ownerSid = systemSid},
         ItemAction::removeLink},
        {"link a user made", {.reparsePoint = true, .ownerSid = user}, ItemAction::removeLink},
        {"file with a second name",
         {.linkCount = 2, .ownerSid = systemSid},
         ItemAction::removeHardLinked},
        {"user's file with a second name",
         {.linkCount = 2, .ownerSid = user},
         ItemAction::removeForeign},
    };
    for (const Case &c : cases) {
        currentCase = c.name;
        const ItemAction action = decideItem(c.facts);
        if (action != c.action)
            fail(__FILE__, __LINE__,
                 std::string("decided ") + nameOf(action) + ", expected " + nameOf(c.action));
    }

    const AccessListFacts ownList{.read = true,
                                  .present = true,
                                  .isProtected = true,
                                  .grantedTo = {systemSid, administratorsSid}};
    const Case listCases[] = {
        {"the settings file with its own list",
         {.accessList = ownList, .ownerSid = systemSid},
         ItemAction::keepOwnList},
        {"a folder with its own list",
         {.directory = true, .accessList = ownList, .ownerSid = administratorsSid},
         ItemAction::keepOwnList},
        {"a planted file with an administrators-only list",
         {.accessList = ownList, .ownerSid = user},
         ItemAction::removeForeign},
        {"a link with an administrators-only list",
         {.reparsePoint = true, .accessList = ownList, .ownerSid = systemSid},
         ItemAction::removeLink},
        {"a second name with an administrators-only list",
         {.linkCount = 2, .accessList = ownList, .ownerSid = systemSid},
         ItemAction::removeHardLinked},
    };
    for (const Case &c : listCases) {
        currentCase = c.name;
        const ItemAction action = decideItem(c.facts);
        if (action != c.action)
            fail(__FILE__, __LINE__,
                 std::string("decided ") + nameOf(action) + ", expected " + nameOf(c.action));
    }

    currentCase = "the owner test is the caller's";
    CHECK(decideItem({.ownerSid = user}, trustEveryone) == ItemAction::keep);
    CHECK(decideItem({.ownerSid = systemSid}, trustNobody) == ItemAction::removeForeign);
    CHECK(decideItem({.reparsePoint = true, .ownerSid = user}, trustEveryone) ==
          ItemAction::removeLink);
}

void testOwnerOnDisk() {
    currentCase = "owner of a file";
    const std::wstring file = scratch + L"\\owned.txt";
    CHECK(writeFile(file, "x"));
    const OwnerReading owner = ownerOf(file);
    CHECK_ERROR(owner.error, 0UL);
    CHECK(owner.sid.rfind(L"S-1-", 0) == 0);
    std::printf("  (the system reports %s as the owner of a new file: %s)\n",
                narrow(owner.sid).c_str(), narrow(accountNameOf(owner.sid)).c_str());

    currentCase = "an elevated run trusts what it made itself";
    if (!elevatedAccount().empty())
        CHECK(ownerIsTrustedByThisRun(owner.sid));

    currentCase = "owner of the folder";
    const FolderOwnerCheck folder = folderOwnerIsTrusted(scratch);
    CHECK_ERROR(folder.error, 0UL);
    CHECK(folder.ownerSid.rfind(L"S-1-", 0) == 0);
    CHECK(folder.trusted == ownerIsTrustedByThisRun(folder.ownerSid));

    currentCase = "the owner of a link to a folder can be read";
    const OwnerReading link = ownerOf(linkToFolder);
    CHECK_ERROR(link.error, 0UL);

    currentCase = "a folder that is not there";
    const FolderOwnerCheck missing = folderOwnerIsTrusted(scratch + L"\\not-there");
    CHECK_ERROR(missing.error, static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    CHECK(!missing.trusted);
    CHECK(missing.ownerSid.empty());

    currentCase = "account names";
    CHECK(!accountNameOf(systemSid).empty());
    CHECK(!accountNameOf(administratorsSid).empty());
    CHECK(accountNameOf(L"not a SID").empty());
}

void testOpenWithoutLinks() {
    using Status = LinkFreeFile::Status;
    const std::wstring plain = scratch + L"\\key.txt";
    const std::wstring folder = scratch + L"\\a-folder";
    const std::wstring twoNames = scratch + L"\\two-names.txt";
    CHECK(writeFile(plain, "key"));
    CHECK(CreateDirectoryW(folder.c_str(), nullptr));
    // Kept to prove below that the refused attempts to append left this file's content alone.
    const std::string twoNamesBefore = readFile(twoNames);
    const std::wstring pipeName =
        L"\\\\.\\pipe\\orvak-win32-test-" + std::to_wstring(GetCurrentProcessId());
    // The pipe has to exist until the table has run, or opening it would give failed instead of
    // notAFile. Outbound means that the client end reads, which matches the FileAccess::read of
    // its case.
    HANDLE pipe = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0,
                                   0, nullptr);
    CHECK(pipe != INVALID_HANDLE_VALUE);

    struct Case {
        const char *name;
        std::wstring path;
        FileAccess access;
        Status status;
    };
    // Links, second names and folders are tried with both kinds of access, because append must
    // refuse them just as read does. A missing file appears for read only: append creates it, as a
    // later case shows.
    const Case cases[] = {
        {"a plain file to read", plain, FileAccess::read, Status::opened},
        {"a plain file to append to", plain, FileAccess::append, Status::opened},
        {"a link to a folder, read", linkToFolder, FileAccess::read, Status::reparsePoint},
        {"a link to a folder, append", linkToFolder, FileAccess::append, Status::reparsePoint},
        {"a file with two names, read", twoNames, FileAccess::read, Status::multipleLinks},
        {"a file with two names, append", twoNames, FileAccess::append, Status::multipleLinks},
        {"a folder, read", folder, FileAccess::read, Status::notAFile},
        {"a folder, append", folder, FileAccess::append, Status::notAFile},
        {"a pipe", pipeName, FileAccess::read, Status::notAFile},
        {"a missing file to read", scratch + L"\\missing.txt", FileAccess::read, Status::failed},
    };
    for (const Case &c : cases) {
        currentCase = c.name;
        const LinkFreeFile file = openFileWithoutLinks(c.path, c.access);
        if (file.status != c.status)
            fail(__FILE__, __LINE__,
                 std::string("status ") + nameOf(file.status) + ", expected " + nameOf(c.status));
        // A handle comes with Status::opened and with no other result. A refused file gives
        // nullptr, not INVALID_HANDLE_VALUE, so a plain null test decides whether there is
        // something to close.
        CHECK((file.handle != nullptr) == (file.status == Status::opened));
        if (file.handle)
            CloseHandle(file.handle);
    }
    if (pipe != INVALID_HANDLE_VALUE)
        CloseHandle(pipe);

    currentCase = "a refused file is not written";
    CHECK(readFile(twoNames) == twoNamesBefore);
    // Nothing may have been created through the link either. This needs the link's target to be
    // still empty, and testFolderWalk() puts inside.txt into link-target, so this test has to run
    // before that one.
    CHECK(namesIn(linkToFolder).empty());

    currentCase = "a missing file to read gives the system's error";
    CHECK_ERROR(openFileWithoutLinks(scratch + L"\\missing.txt", FileAccess::read).error,
                static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

    currentCase = "reading gives the file's bytes";
    LinkFreeFile reading = openFileWithoutLinks(plain, FileAccess::read);
    if (reading.handle) {
        char bytes[16] = {};
        DWORD read = 0;
        CHECK(ReadFile(reading.handle, bytes, sizeof bytes, &read, nullptr));
        CHECK(std::string(bytes, read) == "key");
        CloseHandle(reading.handle);
    }

    currentCase = "appending writes at the end, wherever the file pointer is";
    LinkFreeFile appending = openFileWithoutLinks(plain, FileAccess::append);
    if (appending.handle) {
        // Moves the pointer to the start on purpose. A write that followed it would turn "key"
        // into "+log"; one that always goes to the end gives "key+log".
        SetFilePointer(appending.handle, 0, nullptr, FILE_BEGIN);
        DWORD written = 0;
        CHECK(WriteFile(appending.handle, "+log", 4, &written, nullptr));
        CloseHandle(appending.handle);
    }
    CHECK(readFile(plain) == "key+log");

    currentCase = "appending creates a missing log";
    const std::wstring fresh = scratch + L"\\fresh.log";
    // This handle stays open past its own case, as the different file in the sameFile() comparison
    // below.
    LinkFreeFile created = openFileWithoutLinks(fresh, FileAccess::append);
    CHECK(created.status == Status::opened);
    CHECK(exists(fresh));

    currentCase = "the same file by another spelling is the same file; another file is not";
    std::wstring shouting = plain;
    // Windows file names ignore case, so the upper-case path leads to the same file. sameFile()
    // gets only the handles, so it has to recognise the file itself and not its spelling.
    for (wchar_t &ch : shouting)
        ch = static_cast<wchar_t>(towupper(ch));
    LinkFreeFile again = openFileWithoutLinks(shouting, FileAccess::read);
    LinkFreeFile first = openFileWithoutLinks(plain, FileAccess::read);
    CHECK(again.handle && first.handle);
    if (again.handle && first.handle)
        CHECK(sameFile(first.handle, again.handle));
    if (first.handle && created.handle)
        CHECK(!sameFile(first.handle, created.handle));
    for (void *handle : {again.handle, first.handle, created.handle}) {
        if (handle)
            CloseHandle(handle);
    }
}

void testFolderWalk() {
    currentCase = "everything in a folder of foreign owners goes";
    {
        const std::wstring folder = scratch + L"\\planted-content";
        CHECK(CreateDirectoryW(folder.c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs").c_str(), nullptr));
        CHECK(CreateDirectoryW((folder + L"\\logs\\deeper").c_str(), nullptr));
        CHECK(writeFile(folder + L"\\version.dll", "planted"));
        // Windows refuses to delete a file with the read-only attribute, so the cleanup has to
        // cope with it, both here and two folders further down.
        CHECK(writeFile(folder + L"\\read-only.ps1", "planted", FILE_ATTRIBUTE_READONLY));
        CHECK(writeFile(folder + L"\\logs\\service.log", "planted"));
        CHECK(writeFile(folder + L"\\logs\\deeper\\read-only.txt", "x", FILE_ATTRIBUTE_READONLY));
        const FolderCleanup cleanup = removeUntrustedItems(folder, trustNobody);
        CHECK_ERROR(cleanup.error, 0UL);
        CHECK_TEXT(cleanup.failedPath, L"");
        // Only the top items are listed: version.dll, read-only.ps1 and logs. What lay inside logs
        // goes with it and gets no entries of its own.
        CHECK(cleanup.removed.size() == 3);
        for (const wchar_t *name : {L"\\version.dll", L"\\read-only.ps1", L"\\logs"}) {
            const RemovedItem *removed = findRemoved(cleanup, folder + name);
            CHECK(removed && removed->reason == ItemAction::removeForeign);
        }
        CHECK(namesIn(folder).empty());
        // The walked folder itself stays, although trustNobody would call its owner foreign too:
        // the owner test applies to its content.
        CHECK(isFolder(folder));
    }

    currentCase = "links and second names go, the rest stays with only what it inherits";
    {
        const std::wstring folder = scratch + L"\\walk";
        const std::wstring link = folder + L"\\linked-folder";
        const std::wstring target = scratch + L"\\walk-link-target";
        const std::wstring hardLinked = folder + L"\\hard-linked.txt";
        CHECK(CreateDirectoryW((folder + L"\\sub").c_str(), nullptr));
        CHECK(writeFile(folder + L"\\sipproxy.exe", "program"));
        CHECK(writeFile(folder + L"\\sub\\inner.txt", "inner"));
        // This access list gives everyone full access, and the one for sub passes the same on to
        // what is inside. The two checks that follow confirm this open state, so that the later
        // ones can only pass through what the walk did.
        CHECK_ERROR(setAccessList(folder + L"\\sipproxy.exe", L"D:(A;;FA;;;WD)"), 0UL);
        CHECK_ERROR(setAccessList(folder + L"\\sub", L"D:(A;OICI;FA;;;WD)"), 0UL);
        CHECK(!onlyAdministratorsMayChange(folder + L"\\sipproxy.exe"));
        CHECK(!onlyAdministratorsMayChange(folder + L"\\sub"));
        // Taken before the walk, to show afterwards that resetting access lists did not reach
        // through the link into its target.
        const std::wstring targetSecurity = securityOf(target + L"\\keep.txt");

        // With every owner trusted, only the link and the second name give a reason to remove
        // something.
        const FolderCleanup cleanup = removeUntrustedItems(folder, trustEveryone);

        const RemovedItem *second = findRemoved(cleanup, hardLinked);
        CHECK(second && second->reason == ItemAction::removeHardLinked);
        CHECK(!exists(hardLinked));
        // Deleting one of a file's names leaves its content reachable under the other.
        CHECK(readFile(scratch + L"\\kept-elsewhere.txt") == "other name\n");

        // Windows removes the link itself; Wine opens its target instead, which is refused.
        const RemovedItem *linkRemoved = findRemoved(cleanup, link);
        if (linkRemoved) {
            CHECK(linkRemoved->reason == ItemAction::removeLink);
            CHECK(!exists(link));
            CHECK_ERROR(cleanup.error, 0UL);
        } else {
            CHECK_TEXT(cleanup.failedPath, link);
            // The refusal is reported as the cleanup's error together with the link's path, but it
            // does not end the walk: the checks after this branch demand the same results for the
            // other items either way.
            CHECK_ERROR(cleanup.error, static_cast<unsigned long>(ERROR_NOT_A_REPARSE_POINT));
            std::printf("  (the link was refused, not removed: this system opens its target)\n");
        }
        CHECK(readFile(target + L"\\keep.txt") == "must survive\n");
        CHECK_TEXT(securityOf(target + L"\\keep.txt"), targetSecurity);

        CHECK(readFile(folder + L"\\sipproxy.exe") == "program");
        CHECK(readFile(folder + L"\\sub\\inner.txt") == "inner");
        CHECK(onlyAdministratorsMayChange(folder + L"\\sipproxy.exe"));
        CHECK(onlyAdministratorsMayChange(folder + L"\\sub"));
        // inner.txt got no access list of its own in this test, so this shows that the walk also
        // reaches into subfolders.
        CHECK(onlyAdministratorsMayChange(folder + L"\\sub\\inner.txt"));
        // The hard-linked name always counts; the link adds a second entry only where it could be
        // removed.
        CHECK(cleanup.removed.size() == (linkRemoved ? 2u : 1u));
    }

    currentCase = "a folder that is itself a link is not walked";
    {
        const std::wstring before = securityOf(linkToFolder);
        CHECK(writeFile(scratch + L"\\link-target\\inside.txt", "x"));
        // trustNobody would have everything inside removed, so inside.txt can survive only if the
        // walk stops at the link. The unchanged security shows that the link was not touched
        // either.
        const FolderCleanup cleanup = removeUntrustedItems(linkToFolder, trustNobody);
        CHECK_ERROR(cleanup.error, static_cast<unsigned long>(ERROR_DIRECTORY));
        CHECK_TEXT(cleanup.failedPath, linkToFolder);
        CHECK(cleanup.removed.empty());
        CHECK(exists(scratch + L"\\link-target\\inside.txt"));
        CHECK_TEXT(securityOf(linkToFolder), before);
    }

    currentCase = "a folder that is not there";
    {
        const FolderCleanup cleanup = removeUntrustedItems(scratch + L"\\not-there");
        CHECK(cleanup.error != 0);
        CHECK(cleanup.removed.empty());
    }
}

} // namespace win32test

namespace win32test {

void testAccessListDecisions() {
    const std::wstring users = L"S-1-5-32-545";
    const std::wstring person = L"S-1-5-21-1004336348-1177238915-682003330-1001";
    struct Case {
        const char *name;
        AccessListFacts list;
        bool kept;
    };
    const Case cases[] = {
        {"protected, SYSTEM and Administrators",
         {.read = true,
          .present = true,
          .isProtected = true,
          .grantedTo = {systemSid, administratorsSid}},
         true},
        {"protected, TrustedInstaller only",
         {.read = true, .present = true, .isProtected = true, .grantedTo = {trustedInstallerSid}},
         true},
        {"protected and empty: nobody may open it",
         {.read = true, .present = true, .isProtected = true, .grantedTo = {}},
         true},
        {"protected, but Users may read",
         {.read = true,
          .present = true,
          .isProtected = true,
          .grantedTo = {systemSid, administratorsSid, users}},
         false},
        {"protected, but a person may change it",
         {.read = true, .present = true, .isProtected = true, .grantedTo = {person, systemSid}},
         false},
        {"protected, with an entry of a kind not understood",
         {.read = true, .present = true, .isProtected = true, .grantedTo = {systemSid, L"?"}},
         false},
        {"administrators only, but inheriting from the folder",
         {.read = true,
          .present = true,
          .isProtected = false,
          .grantedTo = {systemSid, administratorsSid}},
         false},
        {"a null list: everyone may do everything",
         {.read = true, .present = false, .isProtected = true, .grantedTo = {}},
         false},
        {"a list that could not be read",
         {.read = false, .present = true, .isProtected = true, .grantedTo = {systemSid}},
         false},
    };
    for (const Case &c : cases) {
        currentCase = c.name;
        CHECK(keepsOwnAccessList(c.list) == c.kept);
    }
    currentCase = "the trust test is the caller's";
    CHECK(keepsOwnAccessList(
        {.read = true, .present = true, .isProtected = true, .grantedTo = {person}},
        trustEveryone));
}

void testReparseTags() {
    struct Case {
        const char *name;
        unsigned long tag;
        bool link;
    };
    const Case cases[] = {
        {"symbolic link", IO_REPARSE_TAG_SYMLINK, true},
        {"junction or mount point", IO_REPARSE_TAG_MOUNT_POINT, true},
        {"app execution alias", 0x8000001BUL, false},
        {"OneDrive cloud file", 0x9000001AUL, false},
        {"OneDrive cloud file, other flavour", 0x9000101AUL, false},
        {"deduplicated file", IO_REPARSE_TAG_DEDUP, false},
        {"hierarchical storage", IO_REPARSE_TAG_HSM, false},
        {"WSL symbolic link", 0xA000001DUL, true},
        {"a third party's name surrogate", 0x20000123UL, true},
        {"a third party's data tag", 0x00000123UL, false},
    };
    for (const Case &c : cases) {
        currentCase = c.name;
        CHECK(reparseTagIsLink(c.tag) == c.link);
    }
}

void testProtectedSettingsFile() {
    const std::wstring folder = scratch + L"\\kept-lists";
    const std::wstring settings = folder + L"\\orvak-proxy.conf";
    const std::wstring ownList = folder + L"\\own-list.txt";
    const std::wstring open = folder + L"\\open.txt";
    CHECK(CreateDirectoryW(folder.c_str(), nullptr));
    CHECK(writeFile(settings, "api_key=secret"));
    CHECK(writeFile(ownList, "x"));
    CHECK(writeFile(open, "x"));
    // The settings file as a failed script may leave it: readable by everyone.
    CHECK_ERROR(setAccessList(settings, L"D:(A;;FA;;;WD)"), 0UL);
    CHECK_ERROR(setAccessList(ownList, L"D:P(A;;FA;;;SY)(A;;FA;;;BA)"), 0UL);
    CHECK_ERROR(setAccessList(open, L"D:(A;;FA;;;WD)"), 0UL);
    const std::wstring ownListBefore = securityOf(ownList);

    // Wine keeps only what Unix permissions hold: no protected flag, and owner and group are one.
    const bool keepsProtection = ownListBefore.find(L"D:P") != std::wstring::npos;

    const FolderCleanup cleanup =
        removeUntrustedItems(folder, trustEveryone, {L"orvak-proxy.conf"});
    currentCase = "the walk went through";
    CHECK_ERROR(cleanup.error, 0UL);
    CHECK(cleanup.removed.empty());

    currentCase = "the settings file is protected first, and only administrators may change it";
    CHECK(readFile(settings) == "api_key=secret");
    CHECK(onlyAdministratorsMayChange(settings));
    if (keepsProtection) {
        const std::wstring settingsSecurity = securityOf(settings);
        CHECK(settingsSecurity.find(L"D:P") != std::wstring::npos);
        CHECK(settingsSecurity.find(L";;;WD)") == std::wstring::npos);
        CHECK(settingsSecurity.find(L";;;BU)") == std::wstring::npos);

        currentCase = "a file with a protected administrators-only list keeps it";
        CHECK_TEXT(securityOf(ownList), ownListBefore);
    } else {
        std::printf(
            "  (this system keeps no protected lists: the kept lists are a check on a PC)\n");
    }

    currentCase = "a file with any other list gets only what it inherits";
    CHECK(onlyAdministratorsMayChange(open));

    currentCase = "a settings name that is a link is not followed";
    const std::wstring linkFolder = scratch + L"\\walk-link-target\\keep.txt";
    const std::wstring before = securityOf(linkFolder);
    removeUntrustedItems(scratch + L"\\walk", trustEveryone, {L"linked-folder\\keep.txt"});
    CHECK_TEXT(securityOf(linkFolder), before);
}

void testOpenDenyingWriters() {
    const std::wstring file = scratch + L"\\running.exe";
    CHECK(writeFile(file, "program"));

    currentCase = "nobody writes it: opened, and nobody can open it for writing meanwhile";
    {
        const UnwrittenFile opened = openDenyingWriters(file);
        CHECK_ERROR(opened.error, 0UL);
        CHECK(opened.handle != nullptr);
        HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        CHECK(writer == INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
        HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        CHECK(reader != INVALID_HANDLE_VALUE);
        if (reader != INVALID_HANDLE_VALUE)
            CloseHandle(reader);
        if (opened.handle)
            CloseHandle(opened.handle);
    }

    currentCase = "someone holds it for writing: refused";
    {
        HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
        CHECK(writer != INVALID_HANDLE_VALUE);
        const UnwrittenFile opened = openDenyingWriters(file);
        CHECK_ERROR(opened.error, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
        CHECK(opened.handle == nullptr);
        if (writer != INVALID_HANDLE_VALUE)
            CloseHandle(writer);
    }

    currentCase = "a folder and a missing file";
    CHECK(openDenyingWriters(scratch).error != 0);
    CHECK_ERROR(openDenyingWriters(scratch + L"\\not-there.exe").error,
                static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
}

} // namespace win32test
