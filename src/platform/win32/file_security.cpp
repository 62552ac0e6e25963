#include "platform/win32/file_security.h"

#include "platform/win32/enabled_privilege.h"
#include "platform/win32/security_descriptor.h"
#include "platform/win32/system_info.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_headers.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace orvak::win32 {

namespace {

// What a folder gets while its content is judged, and a foreign folder before it is emptied:
// SYSTEM and Administrators only. Set directly on the handle, so it reaches nothing inside.
constexpr wchar_t closedFolderSddl[] = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

// FileDispositionInfoEx (Windows 10 1809), which MinGW-w64's headers leave out at this API level.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD noFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

bool hasFlag(DWORD attributes, DWORD flag) {
    return (attributes & flag) != 0;
}

bool pathIsReparsePoint(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           hasFlag(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
}

DWORD ownerSidOf(HANDLE handle, std::wstring &sid) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD error = GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                        nullptr, nullptr, nullptr, &descriptor);
    if (error != ERROR_SUCCESS)
        return error;
    wchar_t *text = nullptr;
    DWORD result = ERROR_SUCCESS;
    if (owner && ConvertSidToStringSidW(owner, &text)) {
        sid = text;
        LocalFree(text);
    } else {
        result = owner ? GetLastError() : static_cast<DWORD>(ERROR_INVALID_OWNER);
    }
    LocalFree(descriptor);
    return result;
}

// The SID of an allowing entry as text, "?" for one that cannot be understood.
std::wstring sidText(PSID sid) {
    wchar_t *text = nullptr;
    if (!sid || !IsValidSid(sid) || !ConvertSidToStringSidW(sid, &text))
        return L"?";
    std::wstring result = text;
    LocalFree(text);
    return result;
}

AccessListFacts accessListOf(HANDLE handle) {
    AccessListFacts facts;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                        nullptr, &descriptor) != ERROR_SUCCESS)
        return facts;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    facts.read = GetSecurityDescriptorControl(descriptor, &control, &revision) != 0;
    facts.isProtected = (control & SE_DACL_PROTECTED) != 0;
    facts.present = dacl != nullptr;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        void *raw = nullptr;
        if (!GetAce(dacl, i, &raw)) {
            facts.grantedTo.push_back(L"?");
            continue;
        }
        const BYTE type = static_cast<ACE_HEADER *>(raw)->AceType;
        if (type == ACCESS_ALLOWED_ACE_TYPE)
            facts.grantedTo.push_back(sidText(&static_cast<ACCESS_ALLOWED_ACE *>(raw)->SidStart));
        else if (type != ACCESS_DENIED_ACE_TYPE && type != SYSTEM_AUDIT_ACE_TYPE)
            facts.grantedTo.push_back(L"?");
    }
    LocalFree(descriptor);
    return facts;
}

// An item inside the folder, open without following it, and what is known of it.
struct Item {
    std::wstring path;
    UniqueHandle handle;
    BY_HANDLE_FILE_INFORMATION info{};
    ItemFacts facts;
};

// The names inside `folder`, without "." and "..", with the attributes the listing gives (which
// show a link even where the opened handle would not).
DWORD listFolder(const std::wstring &folder, std::vector<std::pair<std::wstring, DWORD>> &entries) {
    WIN32_FIND_DATAW data{};
    const HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &data,
                                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
    }
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..")
            entries.emplace_back(name, data.dwFileAttributes);
    } while (FindNextFileW(find, &data));
    const DWORD error = GetLastError();
    FindClose(find);
    return error == ERROR_NO_MORE_FILES ? ERROR_SUCCESS : error;
}

// Opens the item itself and reads its facts. WRITE_DAC and WRITE_OWNER, but not DELETE: a file
// that stays may be held open by a process that does not share deleting.
DWORD examine(const std::wstring &path, DWORD listedAttributes, Item &item) {
    item.path = path;
    item.handle.reset(CreateFileW(path.c_str(),
                                  READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                  shareAll, nullptr, OPEN_EXISTING, noFollow, nullptr));
    if (!item.handle.valid())
        return GetLastError();
    if (!GetFileInformationByHandle(item.handle.get(), &item.info))
        return GetLastError();
    const DWORD attributes = item.info.dwFileAttributes | listedAttributes;
    item.facts.directory = hasFlag(item.info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
    item.facts.reparsePoint = hasFlag(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    item.facts.linkCount = item.info.nNumberOfLinks;
    item.facts.ownerSid.clear();
    // An unreadable owner leaves the SID empty, which decideItem treats as foreign.
    ownerSidOf(item.handle.get(), item.facts.ownerSid);
    item.facts.accessList = accessListOf(item.handle.get());
    return ERROR_SUCCESS;
}

// Deletes the very item that was examined: a second handle, with DELETE, must lead to the same
// file, and to a reparse point when a link is meant. Without that proof nothing is deleted, so a
// system that opens the target of a link (Wine does) loses neither the link's target nor its data.
DWORD deleteExamined(const Item &item, bool link) {
    const UniqueHandle handle(CreateFileW(item.path.c_str(),
                                          DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                          shareAll, nullptr, OPEN_EXISTING, noFollow, nullptr));
    if (!handle.valid())
        return GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle.get(), &info))
        return GetLastError();
    if (info.dwVolumeSerialNumber != item.info.dwVolumeSerialNumber ||
        info.nFileIndexHigh != item.info.nFileIndexHigh ||
        info.nFileIndexLow != item.info.nFileIndexLow)
        return ERROR_FILE_INVALID;
    if (link && !hasFlag(info.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_NOT_A_REPARSE_POINT;

    // POSIX semantics: the name goes at once, so the folder holding it can be removed next.
    FILE_DISPOSITION_INFO_EX dispositionEx{};
    dispositionEx.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                          FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    if (SetFileInformationByHandle(handle.get(), fileDispositionInfoEx, &dispositionEx,
                                   sizeof dispositionEx))
        return ERROR_SUCCESS;
    // Before Windows 10 1809 (and under Wine): the plain request, which a read-only item refuses.
    if (hasFlag(info.dwFileAttributes, FILE_ATTRIBUTE_READONLY)) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = info.dwFileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle.get(), FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle.get(), FileDispositionInfo, &disposition,
                                      sizeof disposition)
               ? ERROR_SUCCESS
               : GetLastError();
}

class Walk {
public:
    explicit Walk(OwnerTrust trusted)
        : m_trusted(trusted), m_closed(closedFolderSddl),
          m_administratorsOnly(administratorsOnlyFileSddl) {}

    FolderCleanup run(const std::wstring &folder, const std::vector<std::wstring> &protectFirst) {
        if (!m_closed.get()) {
            fail(folder, m_closed.error());
            return std::move(m_result);
        }
        // Held without sharing delete: the folder cannot be renamed or swapped while it is walked.
        const UniqueHandle top(CreateFileW(
            folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, noFollow, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!top.valid() || !GetFileInformationByHandle(top.get(), &info)) {
            fail(folder, GetLastError());
        } else if (!hasFlag(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY) ||
                   hasFlag(info.dwFileAttributes, FILE_ATTRIBUTE_REPARSE_POINT) ||
                   pathIsReparsePoint(folder)) {
            fail(folder, ERROR_DIRECTORY);
        } else {
            for (const std::wstring &name : protectFirst)
                protectFile(folder, name);
            judgeContent(folder);
        }
        return std::move(m_result);
    }

private:
    // Only a plain file with one name, opened without following a link: a link or a second name
    // is removed by the walk anyway, and its target must not get the list.
    void protectFile(const std::wstring &folder, const std::wstring &name) {
        // A name inside the folder only: a step through a link would otherwise be followed.
        if (name.empty() || name.find_first_of(L"\\/") != std::wstring::npos)
            return;
        const std::wstring path = folder + L"\\" + name;
        Item item;
        const DWORD error = examine(path, 0, item);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return;
        if (error != ERROR_SUCCESS) {
            fail(path, error);
            return;
        }
        if (item.facts.directory || item.facts.reparsePoint || pathIsReparsePoint(path) ||
            item.facts.linkCount > 1)
            return;
        if (!m_administratorsOnly.get()) {
            fail(path, m_administratorsOnly.error());
            return;
        }
        const DWORD setError =
            SetSecurityInfo(item.handle.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, m_administratorsOnly.dacl(), nullptr);
        if (setError != ERROR_SUCCESS)
            fail(path, setError);
    }

    void fail(const std::wstring &path, DWORD error) {
        if (m_result.error != 0)
            return;
        m_result.error = error;
        m_result.failedPath = path;
    }

    // Replaces the item's access list (and with `owner`, its owner) on its handle, without
    // touching anything inside it: that is judged next.
    bool close(const Item &item, bool owner) {
        const SECURITY_INFORMATION parts =
            DACL_SECURITY_INFORMATION | (owner ? OWNER_SECURITY_INFORMATION : 0);
        if (SetKernelObjectSecurity(item.handle.get(), parts, m_closed.get()))
            return true;
        fail(item.path, GetLastError());
        return false;
    }

    // An empty list that is not protected: what the item then holds is only what it inherits.
    bool resetToInherited(const Item &item) {
        ACL empty{};
        InitializeAcl(&empty, sizeof empty, ACL_REVISION);
        const DWORD error =
            SetSecurityInfo(item.handle.get(), SE_FILE_OBJECT,
                            DACL_SECURITY_INFORMATION | UNPROTECTED_DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, &empty, nullptr);
        if (error == ERROR_SUCCESS)
            return true;
        fail(item.path, error);
        return false;
    }

    bool forEachItem(const std::wstring &folder, bool (Walk::*handle)(Item &)) {
        std::vector<std::pair<std::wstring, DWORD>> entries;
        if (const DWORD error = listFolder(folder, entries); error != ERROR_SUCCESS) {
            fail(folder, error);
            return false;
        }
        bool all = true;
        for (const auto &[name, attributes] : entries) {
            Item item;
            const DWORD error = examine(folder + L"\\" + name, attributes, item);
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                continue; // gone meanwhile: nothing left to judge
            if (error != ERROR_SUCCESS) {
                fail(item.path, error);
                all = false;
                continue;
            }
            all = (this->*handle)(item) && all;
        }
        return all;
    }

    bool judgeContent(const std::wstring &folder) { return forEachItem(folder, &Walk::judge); }

    bool judge(Item &item) {
        const ItemAction action = decideItem(item.facts, m_trusted);
        if (action == ItemAction::keepOwnList)
            return !item.facts.directory || judgeContent(item.path);
        if (action != ItemAction::keep) {
            if (!remove(item))
                return false;
            m_result.removed.push_back({item.path, action});
            return true;
        }
        if (item.facts.directory) {
            // Closed first, so nobody can add to it while it is judged. It inherits again only
            // over content that is clean by then; otherwise (a link that could not be removed)
            // it stays closed.
            if (!close(item, false) || !judgeContent(item.path))
                return false;
        }
        return resetToInherited(item);
    }

    // Removes the item; a folder (not a link) is first made ours and emptied.
    bool remove(Item &item) {
        if (!item.facts.reparsePoint && item.facts.directory) {
            if (!close(item, true) || !forEachItem(item.path, &Walk::remove))
                return false;
        }
        const DWORD error = deleteExamined(item, item.facts.reparsePoint);
        if (error == ERROR_SUCCESS)
            return true;
        fail(item.path, error);
        return false;
    }

    OwnerTrust m_trusted;
    SecurityDescriptor m_closed;
    SecurityDescriptor m_administratorsOnly;
    FolderCleanup m_result;
};

} // namespace

bool ownerIsTrusted(std::wstring_view ownerSid) {
    return ownerSid == systemSid || ownerSid == administratorsSid ||
           ownerSid == trustedInstallerSid;
}

bool ownerIsTrustedWith(std::wstring_view ownerSid, std::wstring_view runAccount) {
    if (ownerIsTrusted(ownerSid))
        return true;
    // Groups every user is in can never stand for this Setup, whatever a token says.
    static constexpr std::wstring_view everyonesGroups[] = {
        L"S-1-1-0", L"S-1-5-11", L"S-1-5-32-545", L"S-1-5-4", L"S-1-2-0", L"S-1-5-7"};
    if (runAccount.empty() ||
        std::find(std::begin(everyonesGroups), std::end(everyonesGroups), runAccount) !=
            std::end(everyonesGroups))
        return false;
    return ownerSid == runAccount;
}

std::wstring elevatedAccount() {
    if (!processIsElevated())
        return {};
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    const UniqueHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<unsigned char> buffer(size);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    const auto *user = reinterpret_cast<const TOKEN_USER *>(buffer.data());
    wchar_t *text = nullptr;
    if (!user->User.Sid || !ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    std::wstring sid(text);
    LocalFree(text);
    return sid;
}

bool ownerIsTrustedByThisRun(std::wstring_view ownerSid) {
    // The token does not change while the process runs.
    static const std::wstring account = elevatedAccount();
    return ownerIsTrustedWith(ownerSid, account);
}

bool keepsOwnAccessList(const AccessListFacts &list, OwnerTrust trusted) {
    if (!list.read || !list.present || !list.isProtected)
        return false;
    for (const std::wstring &sid : list.grantedTo) {
        if (!trusted(sid))
            return false;
    }
    return true;
}

ItemAction decideItem(const ItemFacts &facts, OwnerTrust trusted) {
    if (facts.reparsePoint)
        return ItemAction::removeLink;
    if (facts.ownerSid.empty() || !trusted(facts.ownerSid))
        return ItemAction::removeForeign;
    if (!facts.directory && facts.linkCount > 1)
        return ItemAction::removeHardLinked;
    return keepsOwnAccessList(facts.accessList, trusted) ? ItemAction::keepOwnList
                                                         : ItemAction::keep;
}

OwnerReading ownerOf(const std::wstring &path) {
    // Lets an administrator read the owner of a folder whose list shuts administrators out.
    const EnabledPrivilege backup(SE_BACKUP_NAME);
    const UniqueHandle handle(CreateFileW(path.c_str(), READ_CONTROL, shareAll, nullptr,
                                          OPEN_EXISTING, noFollow, nullptr));
    if (!handle.valid())
        return {.error = GetLastError(), .sid = {}};
    OwnerReading reading;
    reading.error = ownerSidOf(handle.get(), reading.sid);
    if (reading.error != ERROR_SUCCESS)
        reading.sid.clear();
    return reading;
}

OwnerReading ownerOfHandle(void *handle) {
    OwnerReading reading;
    reading.error = ownerSidOf(handle, reading.sid);
    if (reading.error != ERROR_SUCCESS)
        reading.sid.clear();
    return reading;
}

FolderOwnerCheck folderOwnerIsTrusted(const std::wstring &path) {
    const OwnerReading owner = ownerOf(path);
    return {.error = owner.error,
            .ownerSid = owner.sid,
            .trusted = owner.error == ERROR_SUCCESS && ownerIsTrustedByThisRun(owner.sid)};
}

std::wstring accountNameOf(const std::wstring &sid) {
    PSID binary = nullptr;
    if (!ConvertStringSidToSidW(sid.c_str(), &binary))
        return {};
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameLength = 256;
    DWORD domainLength = 256;
    SID_NAME_USE use{};
    std::wstring account;
    if (LookupAccountSidW(nullptr, binary, name, &nameLength, domain, &domainLength, &use))
        account = domainLength > 0 ? std::wstring(domain) + L"\\" + name : std::wstring(name);
    LocalFree(binary);
    return account;
}

FolderCleanup removeUntrustedItems(const std::wstring &folder, OwnerTrust trusted,
                                   const std::vector<std::wstring> &protectFirst) {
    const EnabledPrivilege backup(SE_BACKUP_NAME);
    const EnabledPrivilege restore(SE_RESTORE_NAME);
    const EnabledPrivilege takeOwnership(SE_TAKE_OWNERSHIP_NAME);
    return Walk(trusted).run(folder, protectFirst);
}

bool reparseTagIsLink(unsigned long tag) {
    return IsReparseTagNameSurrogate(tag) != 0;
}

LinkFreeFile openFileWithoutLinks(const std::wstring &path, FileAccess access) {
    using Status = LinkFreeFile::Status;
    const bool read = access == FileAccess::read;
    const DWORD rights =
        read ? GENERIC_READ : FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    UniqueHandle handle(CreateFileW(path.c_str(), rights, FILE_SHARE_READ, nullptr,
                                    read ? OPEN_EXISTING : OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid()) {
        const DWORD error = GetLastError();
        // A folder cannot be opened as a file; say what is in the way rather than "access denied".
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            hasFlag(attributes, FILE_ATTRIBUTE_REPARSE_POINT))
            return {.status = Status::reparsePoint};
        if (attributes != INVALID_FILE_ATTRIBUTES && hasFlag(attributes, FILE_ATTRIBUTE_DIRECTORY))
            return {.status = Status::notAFile};
        return {.status = Status::failed, .error = error};
    }
    if (GetFileType(handle.get()) != FILE_TYPE_DISK)
        return {.status = Status::notAFile};
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandle(handle.get(), &info) ||
        !GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return {.status = Status::failed, .error = GetLastError()};
    if (hasFlag(info.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY))
        return {.status = Status::notAFile};
    if (hasFlag(tag.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (reparseTagIsLink(tag.ReparseTag))
            return {.status = Status::reparsePoint};
        // A cloud or deduplicated file: its data comes through its filter. Opened again the
        // usual way, it must still be this file, or a link was swapped in meanwhile.
        UniqueHandle data(CreateFileW(path.c_str(), rights, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!data.valid())
            return {.status = Status::failed, .error = GetLastError()};
        if (!sameFile(handle.get(), data.get()))
            return {.status = Status::reparsePoint};
        handle.reset(data.release());
    } else if (pathIsReparsePoint(path)) {
        // Some systems (Wine) show a link only on the path.
        return {.status = Status::reparsePoint};
    }
    if (info.nNumberOfLinks > 1)
        return {.status = Status::multipleLinks};
    return {.status = Status::opened, .handle = handle.release()};
}

UnwrittenFile openDenyingWriters(const std::wstring &path) {
    UniqueHandle handle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle.valid())
        return {.error = GetLastError()};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return {.error = GetLastError()};
    if (hasFlag(tag.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT) || pathIsReparsePoint(path))
        return {.error = ERROR_CANT_RESOLVE_FILENAME};
    if (hasFlag(tag.FileAttributes, FILE_ATTRIBUTE_DIRECTORY))
        return {.error = ERROR_DIRECTORY};
    return {.handle = handle.release()};
}

void closeFile(void *handle) {
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
}

bool sameFile(void *first, void *second) {
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    if (!GetFileInformationByHandle(first, &a) || !GetFileInformationByHandle(second, &b))
        return false;
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

} // namespace orvak::win32
