#include "platform/win32/install_folder.h"

#include "platform/win32/enabled_privilege.h"
#include "platform/win32/security_descriptor.h"
#include "platform/win32/unique_handle.h"
#include "platform/win32/windows_headers.h"

#include <aclapi.h>
#include <bcrypt.h>
#include <sddl.h>

#include <cstdio>

namespace orvak::win32 {

namespace {

using Status = FolderOutcome::Status;

FolderOutcome failure(DWORD error) {
    return {.status = Status::failed, .error = error, .ownerSid = {}};
}

bool isReparsePoint(DWORD attributes) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Creates the missing folders above `path`, with the rights they inherit.
void createParents(const std::wstring &path) {
    for (size_t end = path.find_first_of(L"\\/", 3); end != std::wstring::npos;
         end = path.find_first_of(L"\\/", end + 1)) {
        CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    }
}

// A name beside `path` that nobody can guess beforehand.
std::wstring randomSibling(const std::wstring &path) {
    unsigned char bytes[8] = {};
    BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    wchar_t suffix[2 * sizeof bytes + 1] = {};
    for (size_t i = 0; i < sizeof bytes; ++i)
        std::swprintf(suffix + 2 * i, 3, L"%02x", bytes[i]);
    return path + L".new-" + suffix;
}

// Takes over a folder that already exists. It is opened without following a reparse point and
// without sharing delete, so it can be neither swapped nor renamed between the check and the
// reset; its owner is read from this handle. The backup and restore privileges let an
// administrator read and set owner and list on a folder whose list shuts administrators out.
FolderOutcome takeOverExistingFolder(const std::wstring &path, OwnerTrust trusted,
                                     const SecurityDescriptor &descriptor) {
    const EnabledPrivilege backup(SE_BACKUP_NAME);
    const EnabledPrivilege restore(SE_RESTORE_NAME);
    const EnabledPrivilege takeOwnership(SE_TAKE_OWNERSHIP_NAME);
    const UniqueHandle folder(
        CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!folder.valid())
        return failure(GetLastError());

    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder.get(), FileAttributeTagInfo, &tag, sizeof tag))
        return failure(GetLastError());
    // The path is asked as well: some file systems (Wine) show a link to a folder only there.
    const DWORD pathAttributes = GetFileAttributesW(path.c_str());
    const OwnerReading owner = ownerOfHandle(folder.get());
    const ExistingFolderFacts facts{
        .directory = (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
        .reparsePoint =
            isReparsePoint(tag.FileAttributes) ||
            (pathAttributes != INVALID_FILE_ATTRIBUTES && isReparsePoint(pathAttributes)),
        .ownerSid = owner.sid,
    };
    FolderOutcome outcome{.status = decideExistingFolder(facts, trusted), .ownerSid = owner.sid};
    if (outcome.status != Status::ready)
        return outcome;
    const DWORD error = SetSecurityInfo(folder.get(), SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                            PROTECTED_DACL_SECURITY_INFORMATION,
                                        descriptor.owner(), nullptr, descriptor.dacl(), nullptr);
    if (error != ERROR_SUCCESS)
        return failure(error);
    return outcome;
}

} // namespace

FolderOutcome::Status decideExistingFolder(const ExistingFolderFacts &facts, OwnerTrust trusted) {
    if (facts.reparsePoint)
        return Status::reparsePoint;
    if (!facts.directory)
        return Status::notAFolder;
    if (facts.ownerSid.empty() || !trusted(facts.ownerSid))
        return Status::foreignOwner;
    return Status::ready;
}

FolderOutcome prepareProtectedFolder(const std::wstring &path, OwnerTrust trusted) {
    const SecurityDescriptor descriptor(protectedFolderSddl);
    if (!descriptor.get())
        return failure(descriptor.error());

    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return takeOverExistingFolder(path, trusted, descriptor);
    const DWORD lookupError = GetLastError();
    if (lookupError != ERROR_FILE_NOT_FOUND && lookupError != ERROR_PATH_NOT_FOUND)
        return failure(lookupError);

    createParents(path);
    SECURITY_ATTRIBUTES security = descriptor.attributes();
    std::wstring fresh;
    DWORD createError = ERROR_ALREADY_EXISTS;
    // Someone may hold one random name already; another one is tried then.
    for (int attempt = 0; attempt < 4 && createError == ERROR_ALREADY_EXISTS; ++attempt) {
        fresh = randomSibling(path);
        createError = CreateDirectoryW(fresh.c_str(), &security) ? ERROR_SUCCESS : GetLastError();
    }
    if (createError != ERROR_SUCCESS)
        return failure(createError);
    // No replacing: a folder that appeared meanwhile stays, and is judged like any existing one.
    if (MoveFileExW(fresh.c_str(), path.c_str(), 0))
        return {.status = Status::ready, .error = 0, .ownerSid = {}};
    const DWORD moveError = GetLastError();
    RemoveDirectoryW(fresh.c_str());
    if (moveError == ERROR_ALREADY_EXISTS || moveError == ERROR_FILE_EXISTS ||
        moveError == ERROR_ACCESS_DENIED) {
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
            return takeOverExistingFolder(path, trusted, descriptor);
    }
    return failure(moveError);
}

} // namespace orvak::win32
