/*
 * Writes, reads and deletes one program's registry entry, each call opening its own key and
 * keeping nothing afterwards. Writing and reading map the struct's fields to value names through
 * small tables, so a new field must be added to both. The helpers turn a missing value into
 * success, and the first other error ends the call. Nothing is rolled back: values written or
 * deleted before a failure stay that way.
 */
#include "platform/win32/uninstall_entry.h"

#include "platform/win32/windows_headers.h"

#include <vector>

namespace orvak::win32 {

namespace {

// Uninstall is one of the keys a 32-bit process sees redirected; the 64-bit view is the one
// Apps & features and deployment tools read.
constexpr REGSAM view = KEY_WOW64_64KEY;

// Closes the key on every return path, so the functions below can leave at the first error.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (m_key)
            RegCloseKey(m_key);
    }
    RegistryKey(const RegistryKey &) = delete;
    RegistryKey &operator=(const RegistryKey &) = delete;

    // For the API's output parameter, on an object that holds no key yet: a key already held would
    // be overwritten without being closed.
    HKEY *out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

LSTATUS setString(HKEY key, const wchar_t *name, const std::wstring &value) {
    // Deleting a value that was never there already gives the wanted result, so it counts as
    // success.
    if (value.empty()) {
        const LSTATUS status = RegDeleteValueW(key, name);
        return status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status;
    }
    // The size is in bytes and includes the terminator: "1.2" has 3 characters and gives (3 + 1) *
    // 2 = 8.
    const auto bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
                          bytes);
}

LSTATUS setNumber(HKEY key, const wchar_t *name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value),
                          sizeof value);
}

// A REG_SZ or REG_EXPAND_SZ value, or an empty string when it is missing or of another type.
LSTATUS getString(HKEY key, const wchar_t *name, std::wstring &value) {
    // Both string types are accepted, and RRF_NOEXPAND leaves text such as %ProgramFiles% as it
    // is. RegGetValueW rejects RRF_RT_REG_EXPAND_SZ without it.
    constexpr DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    value.clear();
    // Room for 128 characters, or 256 bytes. If a longer value reports 402 bytes, the buffer grows
    // to 402 / 2 + 1 = 202 characters for the next try.
    std::vector<wchar_t> buffer(128);
    for (;;) {
        auto bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status =
            RegGetValueW(key, nullptr, name, flags, nullptr, buffer.data(), &bytes);
        if (status == ERROR_MORE_DATA) {
            // The value may grow between the two calls; ask again with the size it gave.
            buffer.resize(bytes / sizeof(wchar_t) + 1);
            continue;
        }
        if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE)
            return ERROR_SUCCESS;
        if (status != ERROR_SUCCESS)
            return status;
        // RegGetValueW guarantees a terminator, so the string can be taken up to the first null
        // without using the byte count.
        value.assign(buffer.data());
        return ERROR_SUCCESS;
    }
}

LSTATUS getNumber(HKEY key, const wchar_t *name, DWORD &value) {
    value = 0;
    DWORD bytes = sizeof value;
    const LSTATUS status =
        RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &bytes);
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_UNSUPPORTED_TYPE) {
        // Set again so that the result is 0 whatever the failed call left in the variable.
        value = 0;
        return ERROR_SUCCESS;
    }
    return status;
}

UninstallEntryReading readFailure(LSTATUS status) {
    return {.error = static_cast<unsigned long>(status), .entry = std::nullopt};
}

} // namespace

std::wstring uninstallKeyPath(const std::wstring &name) {
    return std::wstring(uninstallKeyRoot) + L"\\" + name;
}

unsigned long writeUninstallEntry(const std::wstring &keyPath, const UninstallEntry &entry) {
    // Checked before the key is created, so a refused entry leaves the registry untouched.
    if (entry.displayName.empty())
        return ERROR_INVALID_PARAMETER;
    RegistryKey key;
    // Opens the key when it exists and creates it otherwise. KEY_SET_VALUE covers both setting
    // values and deleting the empty ones.
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_SET_VALUE | view, nullptr, key.out(), nullptr);
    if (status != ERROR_SUCCESS)
        return static_cast<unsigned long>(status);

    // DisplayName comes after the other strings: on a new key, a failure before it leaves an entry
    // that Apps & features does not list.
    const std::pair<const wchar_t *, const std::wstring *> strings[] = {
        {L"UninstallString", &entry.uninstallString},
        {L"QuietUninstallString", &entry.quietUninstallString},
        {L"InstallLocation", &entry.installLocation},
        {L"DisplayIcon", &entry.displayIcon},
        {L"Publisher", &entry.publisher},
        {L"InstallDate", &entry.installDate},
        {L"DisplayName", &entry.displayName},
    };
    for (const auto &[name, value] : strings) {
        if ((status = setString(key.get(), name, *value)) != ERROR_SUCCESS)
            return static_cast<unsigned long>(status);
    }
    const std::pair<const wchar_t *, DWORD> numbers[] = {
        {L"EstimatedSize", entry.estimatedSizeKiB},
        {L"NoModify", entry.noModify ? 1u : 0u},
        {L"NoRepair", entry.noRepair ? 1u : 0u},
    };
    for (const auto &[name, value] : numbers) {
        if ((status = setNumber(key.get(), name, value)) != ERROR_SUCCESS)
            return static_cast<unsigned long>(status);
    }
    // If an earlier write failed, this is not reached and the previous version number stays in
    // place.
    return static_cast<unsigned long>(
        setString(key.get(), L"DisplayVersion", entry.displayVersion));
}

UninstallEntryReading readUninstallEntry(const std::wstring &keyPath) {
    RegistryKey key;
    LSTATUS status =
        RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | view, key.out());
    // No error and no entry: this is how a caller tells a program that is not installed from a
    // failed read.
    if (status == ERROR_FILE_NOT_FOUND)
        return {};
    if (status != ERROR_SUCCESS)
        return readFailure(status);

    UninstallEntry entry;
    const std::pair<const wchar_t *, std::wstring *> strings[] = {
        {L"DisplayName", &entry.displayName},
        {L"DisplayVersion", &entry.displayVersion},
        {L"Publisher", &entry.publisher},
        {L"InstallLocation", &entry.installLocation},
        {L"DisplayIcon", &entry.displayIcon},
        {L"UninstallString", &entry.uninstallString},
        {L"QuietUninstallString", &entry.quietUninstallString},
        {L"InstallDate", &entry.installDate},
    };
    for (const auto &[name, value] : strings) {
        // The partly filled entry is discarded, so a caller gets a complete entry or none.
        if ((status = getString(key.get(), name, *value)) != ERROR_SUCCESS)
            return readFailure(status);
    }
    DWORD size = 0;
    DWORD noModify = 0;
    DWORD noRepair = 0;
    // The chain stops at the first failure, so status still holds that call's code.
    if ((status = getNumber(key.get(), L"EstimatedSize", size)) != ERROR_SUCCESS ||
        (status = getNumber(key.get(), L"NoModify", noModify)) != ERROR_SUCCESS ||
        (status = getNumber(key.get(), L"NoRepair", noRepair)) != ERROR_SUCCESS)
        return readFailure(status);
    entry.estimatedSizeKiB = size;
    // Any nonzero number counts as true. A missing value gives false here, although the struct's
    // own default is true.
    entry.noModify = noModify != 0;
    entry.noRepair = noRepair != 0;
    return {.entry = std::move(entry)};
}

unsigned long deleteUninstallEntry(const std::wstring &keyPath) {
    {
        // The inner scope closes this handle before the key itself is deleted; Windows removes a
        // deleted key only once its last handle is closed.
        RegistryKey key;
        LSTATUS status = RegOpenKeyExW(
            HKEY_LOCAL_MACHINE, keyPath.c_str(), 0,
            DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view, key.out());
        if (status == ERROR_FILE_NOT_FOUND)
            return 0;
        if (status != ERROR_SUCCESS)
            return static_cast<unsigned long>(status);
        // A key with subkeys cannot be deleted in one call; someone may have added one.
        if ((status = RegDeleteTreeW(key.get(), nullptr)) != ERROR_SUCCESS)
            return static_cast<unsigned long>(status);
    }
    // The view is passed again because this call starts from the path, not from the handle opened
    // above.
    const LSTATUS status = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), view, 0);
    // Someone else may have removed the key in the meantime; the result is the wanted one.
    return status == ERROR_FILE_NOT_FOUND ? 0 : static_cast<unsigned long>(status);
}

} // namespace orvak::win32
