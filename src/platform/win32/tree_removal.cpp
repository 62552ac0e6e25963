#include "platform/win32/tree_removal.h"

#include "platform/win32/enabled_privilege.h"
#include "platform/win32/install_folder.h"
#include "platform/win32/security_descriptor.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_headers.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>

namespace orvak::win32 {

namespace {

// FileDispositionInfoEx (Windows 10 1809), which MinGW-w64's headers leave out at this API level.
constexpr auto fileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

// A failure of an item whose content stayed: what stayed is reported already.
constexpr DWORD reportedInside = 0xFFFFFFFF;

constexpr DWORD noFollow = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
constexpr DWORD itemRights =
    DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE;

bool hasFlag(DWORD attributes, DWORD flag) {
    return (attributes & flag) != 0;
}

bool sameText(const wchar_t *a, const wchar_t *b, size_t length) {
    return CompareStringOrdinal(a, static_cast<int>(length), b, static_cast<int>(length), TRUE) ==
           CSTR_EQUAL;
}

std::wstring finalPathOf(HANDLE handle) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(length + 1);
    }
}

std::wstring parentOf(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring nameOf(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

std::wstring volumeOf(const std::wstring &path) {
    wchar_t volume[MAX_PATH] = {};
    return GetVolumePathNameW(path.c_str(), volume, MAX_PATH) ? std::wstring(volume)
                                                              : std::wstring();
}

// Deletes the item the handle leads to (itself, never a link's target).
DWORD deleteByHandle(HANDLE handle) {
    // POSIX semantics: the name goes at once, so the folder holding it can be removed next.
    FILE_DISPOSITION_INFO_EX dispositionEx{};
    dispositionEx.Flags = FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                          FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE;
    if (SetFileInformationByHandle(handle, fileDispositionInfoEx, &dispositionEx,
                                   sizeof dispositionEx))
        return ERROR_SUCCESS;
    // Before Windows 10 1809 (and under Wine): the plain request, which a read-only item refuses.
    FILE_BASIC_INFO basic{};
    if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) &&
        hasFlag(basic.FileAttributes, FILE_ATTRIBUTE_READONLY)) {
        basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (basic.FileAttributes == 0)
            basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)
               ? ERROR_SUCCESS
               : GetLastError();
}

// Renames the item the handle leads to (a file in use may be renamed, not deleted).
DWORD renameByHandle(HANDLE handle, const std::wstring &to) {
    const size_t bytes = sizeof(FILE_RENAME_INFO) + to.size() * sizeof(wchar_t);
    const auto buffer = std::make_unique<std::byte[]>(bytes);
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.get());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(to.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, to.c_str(), (to.size() + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(bytes))
               ? ERROR_SUCCESS
               : GetLastError();
}

struct Opened {
    UniqueHandle handle;
    DWORD error = ERROR_SUCCESS;
    FILE_ATTRIBUTE_TAG_INFO tag{};
};

// A folder is opened without sharing delete: nobody can rename or swap it while it is walked.
void openItem(const std::wstring &path, bool folder, Opened &opened) {
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | (folder ? 0 : FILE_SHARE_DELETE);
    opened.handle.reset(CreateFileW(path.c_str(), itemRights | (folder ? FILE_LIST_DIRECTORY : 0),
                                    share, nullptr, OPEN_EXISTING, noFollow, nullptr));
    if (!opened.handle.valid()) {
        opened.error = GetLastError();
        return;
    }
    opened.error = GetFileInformationByHandleEx(opened.handle.get(), FileAttributeTagInfo,
                                                &opened.tag, sizeof opened.tag)
                       ? ERROR_SUCCESS
                       : GetLastError();
}

class TreeWalk {
public:
    TreeWalk(const std::wstring &folder, const TreeRemovalOptions &options)
        : m_folder(folder), m_options(options) {}

    TreeRemoval run() {
        using Status = TreeRemoval::Status;
        if (GetFileAttributesW(m_folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                m_result.status = Status::removed;
            else
                failure(m_folder, error);
            return std::move(m_result);
        }
        Opened top;
        openItem(m_folder, true, top);
        if (top.error != ERROR_SUCCESS) {
            failure(m_folder, top.error);
            return std::move(m_result);
        }
        const DWORD pathAttributes = GetFileAttributesW(m_folder.c_str());
        if (hasFlag(top.tag.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT) ||
            !hasFlag(top.tag.FileAttributes, FILE_ATTRIBUTE_DIRECTORY) ||
            (pathAttributes != INVALID_FILE_ATTRIBUTES &&
             hasFlag(pathAttributes, FILE_ATTRIBUTE_REPARSE_POINT))) {
            m_result.status = Status::notAFolder;
            return std::move(m_result);
        }
        const OwnerReading owner = ownerOfHandle(top.handle.get());
        m_result.ownerSid = owner.sid;
        if (owner.error != ERROR_SUCCESS || !m_options.trusted(owner.sid)) {
            m_result.status = Status::foreignOwner;
            return std::move(m_result);
        }
        const std::wstring asideVolume = volumeOf(m_options.moveAsideFolder);
        const std::wstring ownVolume = volumeOf(m_folder);
        m_sameVolumeAside = !asideVolume.empty() && asideVolume.size() == ownVolume.size() &&
                            sameText(asideVolume.c_str(), ownVolume.c_str(), ownVolume.size());
        if (empty(m_folder, top.handle.get()) && m_options.keepTopLevel.empty()) {
            const DWORD error = deleteByHandle(top.handle.get());
            if (error != ERROR_SUCCESS)
                failure(m_folder, error);
        }
        top.handle.reset();
        if (!m_besideFolder.empty())
            deleteAtRestart(m_besideFolder);
        m_result.status = m_result.failures.empty() ? Status::removed : Status::failed;
        return std::move(m_result);
    }

private:
    void failure(const std::wstring &path, DWORD error) {
        m_result.failures.push_back({path, error});
    }

    // Deletes everything inside the folder open as `handle`; true when nothing stayed.
    bool empty(const std::wstring &path, HANDLE handle) {
        const std::wstring finalPath = finalPathOf(handle);
        if (finalPath.empty()) {
            failure(path, GetLastError());
            return false;
        }
        // Listed through the held handle: the names are those of this very folder.
        std::vector<std::pair<std::wstring, DWORD>> entries;
        alignas(8) std::byte buffer[64 * 1024];
        for (bool first = true;; first = false) {
            if (!GetFileInformationByHandleEx(
                    handle, first ? FileIdBothDirectoryRestartInfo : FileIdBothDirectoryInfo,
                    buffer, sizeof buffer)) {
                const DWORD error = GetLastError();
                if (error == ERROR_NO_MORE_FILES || error == ERROR_FILE_NOT_FOUND)
                    break;
                failure(path, error);
                return false;
            }
            for (size_t offset = 0;;) {
                const auto *entry =
                    reinterpret_cast<const FILE_ID_BOTH_DIR_INFO *>(buffer + offset);
                const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
                if (name != L"." && name != L"..")
                    entries.emplace_back(name, entry->FileAttributes);
                if (entry->NextEntryOffset == 0)
                    break;
                offset += entry->NextEntryOffset;
            }
        }
        bool all = true;
        const std::wstring &keep = m_options.keepTopLevel;
        for (const auto &[name, attributes] : entries) {
            if (path == m_folder && !keep.empty() && name.size() == keep.size() &&
                sameText(name.c_str(), keep.c_str(), keep.size()))
                continue;
            all = removeItem(path + L"\\" + name, finalPath, attributes) && all;
        }
        return all;
    }

    bool removeItem(const std::wstring &path, const std::wstring &folderFinalPath,
                    DWORD listedAttributes) {
        const DWORD error = tryRemove(path, folderFinalPath, listedAttributes);
        if (error == ERROR_SUCCESS)
            return true;
        if (error != reportedInside)
            failure(path, error);
        return false;
    }

    DWORD tryRemove(const std::wstring &path, const std::wstring &folderFinalPath,
                    DWORD listedAttributes) {
        const bool listedFolder = hasFlag(listedAttributes, FILE_ATTRIBUTE_DIRECTORY) &&
                                  !hasFlag(listedAttributes, FILE_ATTRIBUTE_REPARSE_POINT);
        Opened item;
        openItem(path, listedFolder, item);
        if (item.error == ERROR_FILE_NOT_FOUND || item.error == ERROR_PATH_NOT_FOUND)
            return ERROR_SUCCESS; // gone meanwhile
        if (item.error != ERROR_SUCCESS)
            return item.error;
        const DWORD pathAttributes = GetFileAttributesW(path.c_str());
        const TreeItemFacts facts{
            .listedAsReparsePoint = hasFlag(listedAttributes, FILE_ATTRIBUTE_REPARSE_POINT) ||
                                    (pathAttributes != INVALID_FILE_ATTRIBUTES &&
                                     hasFlag(pathAttributes, FILE_ATTRIBUTE_REPARSE_POINT)),
            .handleIsReparsePoint = hasFlag(item.tag.FileAttributes, FILE_ATTRIBUTE_REPARSE_POINT),
            .directory = hasFlag(item.tag.FileAttributes, FILE_ATTRIBUTE_DIRECTORY),
            .insideFolder = liesDirectlyInside(finalPathOf(item.handle.get()), folderFinalPath),
        };
        switch (decideTreeItem(facts)) {
        case TreeItemAction::leave:
            return ERROR_FILE_INVALID;
        case TreeItemAction::emptyAndRemove:
            // Opened as a file from the listing, it may have been swapped for a folder since:
            // opened again, without sharing delete, before its content is touched.
            if (!listedFolder)
                return ERROR_FILE_INVALID;
            if (!empty(path, item.handle.get()))
                return reportedInside;
            break;
        case TreeItemAction::removeAsItself:
            break;
        }
        const DWORD error = deleteByHandle(item.handle.get());
        if (error == ERROR_SUCCESS)
            return ERROR_SUCCESS;
        if (!facts.directory && !m_options.movableFolder.empty() &&
            liesWithin(path, m_options.movableFolder) && moveAside(path, item.handle.get()))
            return ERROR_SUCCESS;
        return error;
    }

    // A running program's file can be renamed though not deleted: it goes where it is deleted at
    // the next restart. %TEMP% on another volume (a virtual desktop's) cannot take it, so a
    // folder beside the install folder, on its volume, does then.
    bool moveAside(const std::wstring &path, HANDLE handle) {
        std::wstring folder = m_sameVolumeAside ? m_options.moveAsideFolder : besideFolder();
        if (folder.empty())
            return false;
        const std::wstring to =
            folder + L"\\moved-" + std::to_wstring(++m_moved) + L"-" + nameOf(path);
        DWORD error = renameByHandle(handle, to);
        if (error == ERROR_NOT_SAME_DEVICE && m_sameVolumeAside) {
            m_sameVolumeAside = false;
            return moveAside(path, handle);
        }
        if (error != ERROR_SUCCESS)
            return false;
        m_result.moved.push_back({path, to, deleteAtRestart(to)});
        return true;
    }

    std::wstring besideFolder() {
        if (!m_besideFolder.empty())
            return m_besideFolder;
        const std::wstring parent = parentOf(m_folder);
        if (parent.empty())
            return {};
        const SecurityDescriptor descriptor(protectedFolderSddl);
        if (!descriptor.get())
            return {};
        SECURITY_ATTRIBUTES security = descriptor.attributes();
        const std::wstring base = m_folder + L".removed-" + std::to_wstring(GetCurrentProcessId());
        for (int attempt = 0; attempt < 8 && m_besideFolder.empty(); ++attempt) {
            const std::wstring candidate =
                attempt == 0 ? base : base + L"-" + std::to_wstring(attempt);
            if (CreateDirectoryW(candidate.c_str(), &security))
                m_besideFolder = candidate;
        }
        return m_besideFolder;
    }

    std::wstring m_folder;
    const TreeRemovalOptions &m_options;
    TreeRemoval m_result;
    bool m_sameVolumeAside = false;
    std::wstring m_besideFolder;
    int m_moved = 0;
};

} // namespace

TreeItemAction decideTreeItem(const TreeItemFacts &facts) {
    if (!facts.insideFolder)
        return TreeItemAction::leave;
    if (facts.listedAsReparsePoint || facts.handleIsReparsePoint)
        return facts.handleIsReparsePoint ? TreeItemAction::removeAsItself : TreeItemAction::leave;
    return facts.directory ? TreeItemAction::emptyAndRemove : TreeItemAction::removeAsItself;
}

bool liesDirectlyInside(const std::wstring &child, const std::wstring &folder) {
    if (folder.empty())
        return false;
    const bool folderEndsInSlash = folder.back() == L'\\';
    if (child.size() <= folder.size() + (folderEndsInSlash ? 0 : 1) ||
        !sameText(child.c_str(), folder.c_str(), folder.size()))
        return false;
    const size_t nameStart = folder.size() + (folderEndsInSlash ? 0 : 1);
    if (!folderEndsInSlash && child[folder.size()] != L'\\')
        return false;
    return child.find(L'\\', nameStart) == std::wstring::npos;
}

bool liesWithin(const std::wstring &path, const std::wstring &folder) {
    if (folder.empty() || path.size() < folder.size() ||
        !sameText(path.c_str(), folder.c_str(), folder.size()))
        return false;
    return path.size() == folder.size() || path[folder.size()] == L'\\' || folder.back() == L'\\';
}

TreeRemoval removeTreeWithoutLinks(const std::wstring &folder, const TreeRemovalOptions &options) {
    // Lets an administrator open and delete what a planted list shuts administrators out of.
    const EnabledPrivilege backup(SE_BACKUP_NAME);
    const EnabledPrivilege restore(SE_RESTORE_NAME);
    return TreeWalk(folder, options).run();
}

unsigned long deleteAtRestart(const std::wstring &path) {
    return MoveFileExW(path.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? ERROR_SUCCESS
                                                                           : GetLastError();
}

} // namespace orvak::win32
