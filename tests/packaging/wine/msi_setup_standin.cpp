// Stands in for OrvakProxySetup.exe inside the MSI under Wine: appends its arguments, as passed,
// to C:\orvak-msi-test\runs.txt and ends with the code in C:\orvak-msi-test\exit-code.txt (0 when
// missing). Like Setup, an install writes the Apps & features entry "OrvakProxy" unless told that
// the MSI owns it, and an uninstall removes it.
#include "launcher/command_tail.h"

#include <windows.h>

#include <fstream>
#include <string>

namespace {

const wchar_t entryKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\OrvakProxy";

std::string utf8(std::wstring_view text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

} // namespace

int wmain() {
    const std::wstring_view tail = orvak::launcher::commandTail(GetCommandLineW());
    CreateDirectoryW(L"C:\\orvak-msi-test", nullptr);
    std::ofstream(L"C:\\orvak-msi-test\\runs.txt", std::ios::app) << "ARGS<" << utf8(tail) << ">\n";

    const bool uninstall = tail.find(L"--uninstall") != std::wstring_view::npos;
    const bool msiOwned = tail.find(L"--msi-owned-entry") != std::wstring_view::npos;
    if (uninstall) {
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, entryKey, KEY_WOW64_64KEY, 0);
    } else if (!msiOwned) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, entryKey, 0, nullptr, 0,
                            KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            const wchar_t name[] = L"Orvak Proxy";
            RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE *>(name),
                           sizeof name);
            RegCloseKey(key);
        }
    }

    unsigned long code = 0;
    std::ifstream(L"C:\\orvak-msi-test\\exit-code.txt") >> code;
    return static_cast<int>(code);
}
