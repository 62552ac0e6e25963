#include "platform/win32/console.h"

#include "platform/win32/windows_headers.h"

#include <shellapi.h>

#include <cstdio>

namespace orvak::win32 {

namespace {

bool leadsNowhere(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE ||
           GetFileType(handle) == FILE_TYPE_UNKNOWN;
}

} // namespace

std::vector<std::wstring> splitCommandLine(const std::wstring &commandLine) {
    std::vector<std::wstring> arguments;
    int count = 0;
    LPWSTR *list = CommandLineToArgvW(commandLine.c_str(), &count);
    // A failed split gives an empty list, without even the program's name.
    if (!list)
        return arguments;
    for (int i = 0; i < count; ++i)
        arguments.emplace_back(list[i]);
    // The array and its strings are one block, so this single call frees both, after the copies
    // are made.
    LocalFree(list);
    return arguments;
}

std::vector<std::wstring> commandLineArguments() {
    return splitCommandLine(GetCommandLineW());
}

void attachToParentConsole() {
    const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE given[3] = {};
    for (int i = 0; i < 3; ++i)
        given[i] = leadsNowhere(streams[i]) ? nullptr : GetStdHandle(streams[i]);
    // Attached even when every stream was handed over (as OrvakProxySetup.com does): only a
    // process on the console receives its Ctrl+C.
    if (!AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    for (int i = 0; i < 3; ++i) {
        if (given[i])
            SetStdHandle(streams[i], given[i]);
    }
    // The C runtime's streams were set up before the console existed.
    if (!given[1])
        std::freopen("CONOUT$", "w", stdout);
    if (!given[2])
        std::freopen("CONOUT$", "w", stderr);
}

bool writeConsoleText(bool standardError, const std::wstring &text) {
    const HANDLE handle = GetStdHandle(standardError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode))
        return false;
    // WriteConsoleW bypasses the C runtime's buffer, so text still held there must go out first to
    // keep the order.
    std::fflush(standardError ? stderr : stdout);
    DWORD written = 0;
    return WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
           0;
}

bool waitForStandardInput(unsigned long milliseconds) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return true; // the read that follows fails or ends at once
    switch (GetFileType(input)) {
    case FILE_TYPE_CHAR:
        return WaitForSingleObject(input, milliseconds) == WAIT_OBJECT_0;
    case FILE_TYPE_PIPE: {
        // A pipe's handle is always signalled: its bytes are asked for until the time runs out.
        const ULONGLONG deadline = GetTickCount64() + milliseconds;
        for (;;) {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) || available > 0)
                return true; // closed (the read gives its end) or bytes waiting
            // Checked after the peek, so a limit of 0 still looks once. With 50 the peeks come at
            // roughly 0, 20, 40 and 60 ms, the last one past the limit.
            if (GetTickCount64() >= deadline)
                return false;
            Sleep(20);
        }
    }
    default:
        return true;
    }
}

} // namespace orvak::win32
