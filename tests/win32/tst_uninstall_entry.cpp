// The Apps & features entry in the registry: written, read back, written over on an upgrade,
// deleted; under a test key of the real Uninstall key, removed again at the end.
#include "platform/win32/uninstall_entry.h"
#include "win32_test.h"

#include <cstdio>

using namespace orvak::win32;

namespace win32test {

namespace {

// The path is relative to HKEY_LOCAL_MACHINE: the helpers below pass that root themselves when
// they open the key.
const std::wstring testKey = uninstallKeyPath(L"OrvakProxyWin32Test");

// The baseline entry. None of its fields is empty, zero or false, so one that gets lost in writing
// or reading shows up as a difference. Later cases copy it and change only what they test.
UninstallEntry versionOne() {
    return {
        .displayName = L"Orvak Proxy",
        .displayVersion = L"1.4.0",
        .publisher = L"Orvak",
        .installLocation = L"C:\\OrvakProxy",
        .displayIcon = L"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe,0",
        .uninstallString = L"\"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe\" --uninstall",
        .quietUninstallString =
            L"\"C:\\OrvakProxy\\setup\\OrvakProxySetup.exe\" --uninstall --silent",
        .installDate = L"20240115",
        .estimatedSizeKiB = 18432,
        .noModify = true,
        .noRepair = true,
    };
}

// Compares field by field, so a failing check points at the one field that differs. A field added
// to UninstallEntry needs a line here and in versionOne(), or its loss goes unnoticed.
void checkSame(const UninstallEntry &actual, const UninstallEntry &expected) {
    CHECK_TEXT(actual.displayName, expected.displayName);
    CHECK_TEXT(actual.displayVersion, expected.displayVersion);
    CHECK_TEXT(actual.publisher, expected.publisher);
    CHECK_TEXT(actual.installLocation, expected.installLocation);
    CHECK_TEXT(actual.displayIcon, expected.displayIcon);
    CHECK_TEXT(actual.uninstallString, expected.uninstallString);
    CHECK_TEXT(actual.quietUninstallString, expected.quietUninstallString);
    CHECK_TEXT(actual.installDate, expected.installDate);
    CHECK_ERROR(actual.estimatedSizeKiB, expected.estimatedSizeKiB);
    CHECK(actual.noModify == expected.noModify);
    CHECK(actual.noRepair == expected.noRepair);
}

// Reads the key afresh and does not rely on what the write reported. A missing entry is one
// failure, and the comparison is then skipped because there is nothing to dereference.
void checkStoredAs(const UninstallEntry &expected) {
    const std::optional<UninstallEntry> stored = readUninstallEntry(testKey).entry;
    CHECK(stored.has_value());
    if (stored)
        checkSame(*stored, expected);
}

// The type a value has in the 64-bit view, or REG_NONE when it is missing.
DWORD typeOf(const wchar_t *name) {
    HKEY key = nullptr;
    // A key that cannot be opened gives the same answer as a missing value, so REG_NONE alone does
    // not show that the key is there.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, testKey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return REG_NONE;
    DWORD type = REG_NONE;
    // Without a buffer or a size the query returns just the type.
    if (RegQueryValueExW(key, name, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS)
        type = REG_NONE;
    RegCloseKey(key);
    return type;
}

// Goes past writeUninstallEntry() to plant values it would not write itself. The key is opened,
// not created, so an entry must have been written before.
LSTATUS setRaw(const wchar_t *name, DWORD type, const std::wstring &text) {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, testKey.c_str(), 0,
                                   KEY_SET_VALUE | KEY_WOW64_64KEY, &key);
    if (status != ERROR_SUCCESS)
        return status;
    // The size is in bytes and takes in the terminator: "lots" is (4 + 1) * 2 = 10.
    status = RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE *>(text.c_str()),
                            static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return status;
}

// Takes KEY_WOW64_64KEY or KEY_WOW64_32KEY. Any failure to open counts as absent.
bool keyExistsInView(REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, testKey.c_str(), 0, KEY_QUERY_VALUE | view, &key) !=
        ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

} // namespace

// The cases share one key and build on each other: first, second, third and longer are each
// written over the one before. Moving a case changes what the next one finds.
void testUninstallEntry() {
    // Clears what an interrupted run may have left; the result does not matter here.
    deleteUninstallEntry(testKey);

    currentCase = "nothing installed";
    UninstallEntryReading nothing = readUninstallEntry(testKey);
    // A missing key is not an error: the reading has error 0 and no entry.
    CHECK_ERROR(nothing.error, 0UL);
    CHECK(!nothing.entry.has_value());
    CHECK_ERROR(deleteUninstallEntry(testKey), 0UL);

    currentCase = "first install";
    const UninstallEntry first = versionOne();
    CHECK_ERROR(writeUninstallEntry(testKey, first), 0UL);
    checkStoredAs(first);
    CHECK(keyExistsInView(KEY_WOW64_64KEY));
    // The entry must be in the 64-bit view alone, whatever the bitness of the program that wrote
    // it.
    CHECK(!keyExistsInView(KEY_WOW64_32KEY));

    currentCase = "value types";
    const std::pair<const wchar_t *, DWORD> types[] = {
        {L"DisplayName", REG_SZ},
        {L"DisplayVersion", REG_SZ},
        {L"Publisher", REG_SZ},
        {L"InstallLocation", REG_SZ},
        {L"DisplayIcon", REG_SZ},
        {L"UninstallString", REG_SZ},
        {L"QuietUninstallString", REG_SZ},
        {L"InstallDate", REG_SZ},
        {L"EstimatedSize", REG_DWORD},
        {L"NoModify", REG_DWORD},
        {L"NoRepair", REG_DWORD},
    };
    for (const auto &[name, type] : types) {
        currentCase = "value types: " + narrow(name);
        CHECK_ERROR(typeOf(name), type);
    }

    currentCase = "upgrade over the entry keeps what it does not write";
    // Stands for a value that other software put into the key; UninstallEntry has no field for it.
    CHECK_ERROR(setRaw(L"DeploymentRing", REG_SZ, L"ring-1"), 0UL);
    UninstallEntry second = versionOne();
    second.displayVersion = L"1.5.0";
    second.installDate = L"20240301";
    second.estimatedSizeKiB = 20480;
    CHECK_ERROR(writeUninstallEntry(testKey, second), 0UL);
    checkStoredAs(second);
    CHECK_ERROR(typeOf(L"DeploymentRing"), REG_SZ);

    currentCase = "an empty field removes an older value";
    UninstallEntry third = second;
    // Missing and stored-empty could both read back as an empty string, so the type is looked up
    // as well to show that the value is gone.
    third.displayIcon.clear();
    CHECK_ERROR(writeUninstallEntry(testKey, third), 0UL);
    checkStoredAs(third);
    CHECK_ERROR(typeOf(L"DisplayIcon"), REG_NONE);
    CHECK_ERROR(typeOf(L"NoModify"), REG_DWORD);

    currentCase = "an entry without a name is refused and changes nothing";
    UninstallEntry nameless = third;
    nameless.displayName.clear();
    // The new version would show up in the key if the write stored anything before refusing.
    nameless.displayVersion = L"9.9.9";
    CHECK_ERROR(writeUninstallEntry(testKey, nameless),
                static_cast<unsigned long>(ERROR_INVALID_PARAMETER));
    checkStoredAs(third);

    currentCase = "a value longer than the first read";
    UninstallEntry longer = third;
    // Makes 637 characters, 1276 bytes with the terminator, so the read has to cope with a long
    // value and not cut it.
    longer.uninstallString =
        L"\"C:\\" + std::wstring(600, L'x') + L"\\OrvakProxySetup.exe\" --uninstall";
    CHECK_ERROR(writeUninstallEntry(testKey, longer), 0UL);
    checkStoredAs(longer);

    currentCase = "values written by hand: unexpanded, or of another type";
    // The text must come back with %SystemRoot% still in it.
    CHECK_ERROR(setRaw(L"DisplayIcon", REG_EXPAND_SZ, L"%SystemRoot%\\orvak.ico"), 0UL);
    // Text where a number belongs reads as 0 and does not spoil the rest of the entry, as the
    // version check below shows.
    CHECK_ERROR(setRaw(L"EstimatedSize", REG_SZ, L"lots"), 0UL);
    UninstallEntryReading byHand = readUninstallEntry(testKey);
    CHECK_ERROR(byHand.error, 0UL);
    CHECK(byHand.entry.has_value());
    if (byHand.entry) {
        CHECK_TEXT(byHand.entry->displayIcon, L"%SystemRoot%\\orvak.ico");
        CHECK_ERROR(byHand.entry->estimatedSizeKiB, 0UL);
        CHECK_TEXT(byHand.entry->displayVersion, longer.displayVersion);
    }

    currentCase = "uninstall deletes the entry, a subkey someone added included";
    // A plain RegDeleteKey refuses a key that has subkeys, so this case needs a delete that takes
    // the whole tree.
    HKEY subkey = nullptr;
    CHECK_ERROR(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (testKey + L"\\Extra").c_str(), 0, nullptr, 0,
                                KEY_WRITE | KEY_WOW64_64KEY, nullptr, &subkey, nullptr),
                0UL);
    // Closed before the delete, since a deleted key lingers until its last handle is closed.
    if (subkey)
        RegCloseKey(subkey);
    CHECK_ERROR(deleteUninstallEntry(testKey), 0UL);
    CHECK(!keyExistsInView(KEY_WOW64_64KEY));
    CHECK(!readUninstallEntry(testKey).entry.has_value());

    currentCase = "uninstall twice";
    CHECK_ERROR(deleteUninstallEntry(testKey), 0UL);
}

} // namespace win32test
