// OrvakProxySetup.com: a console program that runs OrvakProxySetup.exe from its own folder with
// the same arguments, in the same console, waits for it and ends with its exit code. cmd and
// PowerShell pick a .com before an .exe of the same name, so scripts wait for Setup and get its
// code without `start /wait`.
#include "launcher/command_tail.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <string>

namespace {

constexpr wchar_t setupProgram[] = L"OrvakProxySetup.exe";
// Ends the launcher when Setup cannot be started at all (nothing was changed).
constexpr DWORD cannotStartCode = 1;

HANDLE child = nullptr;

// Setup shares this console and handles Ctrl+C and Ctrl+Break itself; the launcher stays to
// report its code. On close, logoff and shutdown Windows ends the launcher when this returns, so
// it first gives Setup the same few seconds to finish.
BOOL WINAPI onConsoleControl(DWORD type) {
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && child)
        WaitForSingleObject(child, 4500);
    return TRUE;
}

void writeError(const std::wstring &text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == nullptr || error == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(error, &mode)) {
        WriteConsoleW(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    WriteFile(error, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring ownFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Setup gets this launcher's standard handles, so output that the caller redirected lands where
// it asked, and a console shown on screen stays the one Setup writes to.
void passStandardHandle(DWORD which, HANDLE &target) {
    target = GetStdHandle(which);
    if (target != nullptr && target != INVALID_HANDLE_VALUE)
        SetHandleInformation(target, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
}

} // namespace

int main() {
    const std::wstring program = ownFolder() + setupProgram;
    std::wstring commandLine = L"\"" + program + L"\"";
    commandLine += orvak::launcher::commandTail(GetCommandLineW());

    // A handler function rather than SetConsoleCtrlHandler(nullptr, TRUE): that flag would be
    // inherited and leave Setup deaf to Ctrl+C.
    SetConsoleCtrlHandler(onConsoleControl, TRUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    passStandardHandle(STD_INPUT_HANDLE, startup.hStdInput);
    passStandardHandle(STD_OUTPUT_HANDLE, startup.hStdOutput);
    passStandardHandle(STD_ERROR_HANDLE, startup.hStdError);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        const DWORD error = GetLastError();
        wchar_t *message = nullptr;
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t *>(&message), 0, nullptr);
        writeError(
            L"Could not start " + program + L": " +
            (message ? std::wstring(message) : L"error " + std::to_wstring(error) + L"\r\n"));
        LocalFree(message);
        return static_cast<int>(cannotStartCode);
    }
    CloseHandle(process.hThread);
    child = process.hProcess;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = cannotStartCode;
    GetExitCodeProcess(process.hProcess, &code);
    ExitProcess(code);
}
