// The Apps & features entry of an installed program: its values under the Uninstall key of
// HKEY_LOCAL_MACHINE, always in the 64-bit registry view.
#pragma once

#include <optional>
#include <string>

namespace orvak::win32 {

// The key under HKEY_LOCAL_MACHINE that holds one subkey per installed program.
inline constexpr wchar_t uninstallKeyRoot[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// The entry's key path for a program: uninstallKeyRoot + "\" + name (for example "OrvakProxy").
std::wstring uninstallKeyPath(const std::wstring &name);

// The values of an entry: the strings are REG_SZ, the size and the two flags REG_DWORD.
struct UninstallEntry {
    std::wstring displayName;           // DisplayName, what Apps & features lists; never empty
    std::wstring displayVersion;        // DisplayVersion, what a detection rule compares
    std::wstring publisher;             // Publisher
    std::wstring installLocation;       // InstallLocation
    std::wstring displayIcon;           // DisplayIcon: "path" or "path,index"
    std::wstring uninstallString;       // UninstallString: what Apps & features runs
    std::wstring quietUninstallString;  // QuietUninstallString: the same without a window
    std::wstring installDate;           // InstallDate, yyyymmdd
    unsigned long estimatedSizeKiB = 0; // EstimatedSize, in KiB
    bool noModify = true;               // NoModify: no Modify button
    bool noRepair = true;               // NoRepair: no Repair button
};

// Writes the entry to `keyPath` (under HKEY_LOCAL_MACHINE), creating the key when it is missing.
// Over an existing entry (an upgrade) every value above is replaced and a value this struct does
// not know, added by someone else, is kept. An empty string deletes its value instead, so a value
// of an older version does not outlive it. DisplayVersion is written last: a detection rule that
// sees the new version sees the rest of the new entry too. Gives 0 or the Win32 error code of the
// first failure (ERROR_INVALID_PARAMETER for an empty display name, which would hide the entry).
unsigned long writeUninstallEntry(const std::wstring &keyPath, const UninstallEntry &entry);

struct UninstallEntryReading {
    unsigned long error = 0;             // 0, or the Win32 error code of a failed read
    std::optional<UninstallEntry> entry; // absent when the key does not exist
};

// Reads the entry at `keyPath`. A value that is missing or of another type reads as empty, 0 or
// false; REG_EXPAND_SZ strings are given as written, unexpanded.
UninstallEntryReading readUninstallEntry(const std::wstring &keyPath);

// Deletes the entry's key with everything in it. A key that does not exist is success (0);
// otherwise 0 or the Win32 error code.
unsigned long deleteUninstallEntry(const std::wstring &keyPath);

} // namespace orvak::win32
