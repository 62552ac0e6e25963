#include "platform/win32/install_folder.h"

#include "platform/win32/enabled_privilege.h"
#include "platform/win32/windows_headers.h"

#include <aclapi.h>
#include <sddl.h>

namespace orvak::win32 {

namespace {

using Status = FolderOutcome::Status;

FolderOutcome failure(DWORD error) {
    return {.status = Status::failed, .error = error};
}

// The protected security descriptor, freed with the object.
class ProtectedDescriptor {
public:
    ProtectedDescriptor() {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
                protectedFolderSddl, SDDL_REVISION_1, &m_descriptor, nullptr))
            m_error = GetLastError();
    }
    ~ProtectedDescriptor() {
        if (m_descriptor)
            LocalFree(m_descriptor);
    }
    ProtectedDescriptor(const ProtectedDescriptor &) = delete;
    ProtectedDescriptor &operator=(const ProtectedDescriptor &) = delete;

    DWORD error() const { return m_error; }
    PSECURITY_DESCRIPTOR get() const { return m_descriptor; }
    PSID owner() const {
        PSID owner = nullptr;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorOwner(m_descriptor, &owner, &defaulted);
        return owner;
    }
    PACL dacl() const {
        PACL dacl = nullptr;
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorDacl(m_descriptor, &present, &dacl, &defaulted);
        return dacl;
    }

private:
    PSECURITY_DESCRIPTOR m_descriptor = nullptr;
    DWORD m_error = 0;
};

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

// Takes over a folder that already exists. It is opened without following a reparse point and
// without sharing delete, so it can be neither swapped nor renamed between the check and the
// reset; the restore privilege lets an administrator set owner and list on a folder whose list
// shuts administrators out.
FolderOutcome resetExistingFolder(const std::wstring &path, const ProtectedDescriptor &descriptor) {
    const EnabledPrivilege restore(SE_RESTORE_NAME);
    const EnabledPrivilege takeOwnership(SE_TAKE_OWNERSHIP_NAME);
    HANDLE folder = CreateFileW(path.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return failure(GetLastError());

    FolderOutcome outcome{.status = Status::ready};
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) {
        outcome = failure(GetLastError());
    } else if (isReparsePoint(tag.FileAttributes)) {
        outcome.status = Status::reparsePoint;
    } else if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        outcome.status = Status::notAFolder;
    } else {
        const DWORD error =
            SetSecurityInfo(folder, SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                PROTECTED_DACL_SECURITY_INFORMATION,
                            descriptor.owner(), nullptr, descriptor.dacl(), nullptr);
        if (error != ERROR_SUCCESS)
            outcome = failure(error);
    }
    CloseHandle(folder);
    return outcome;
}

FolderOutcome takeOverExistingFolder(const std::wstring &path, DWORD attributes,
                                     const ProtectedDescriptor &descriptor) {
    // Checked on the path as well as on the handle: some file systems show a link to a folder as
    // a reparse point only here.
    if (isReparsePoint(attributes))
        return {.status = Status::reparsePoint};
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {.status = Status::notAFolder};
    return resetExistingFolder(path, descriptor);
}

} // namespace

FolderOutcome prepareProtectedFolder(const std::wstring &path) {
    const ProtectedDescriptor descriptor;
    if (!descriptor.get())
        return failure(descriptor.error());

    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return takeOverExistingFolder(path, attributes, descriptor);
    const DWORD lookupError = GetLastError();
    if (lookupError != ERROR_FILE_NOT_FOUND && lookupError != ERROR_PATH_NOT_FOUND)
        return failure(lookupError);

    createParents(path);
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor.get();
    security.bInheritHandle = FALSE;
    if (CreateDirectoryW(path.c_str(), &security))
        return {.status = Status::ready};
    const DWORD createError = GetLastError();
    // Someone made it between the look and the create: take it over like any existing one.
    attributes = GetFileAttributesW(path.c_str());
    if (createError == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES)
        return takeOverExistingFolder(path, attributes, descriptor);
    return failure(createError);
}

} // namespace orvak::win32
