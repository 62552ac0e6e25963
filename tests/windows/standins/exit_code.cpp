// Starts the command line it is given, waits for it and prints its exit code on the last line
// ("exit code N"), whole: a Linux shell sees only the low eight bits of Wine's exit status.
// With ORVAK_RUN_COMMAND_LINE set it runs that command line as written instead, the way Apps &
// features runs an UninstallString. With ORVAK_RUN_IN_FOLDER set the program starts in that
// folder (a deployment tool's "start in" folder) while this runner stays where it is.
#include <windows.h>

#include <string>

int wmain() {
    // The command line after this program's own name, passed on as it was typed.
    std::wstring line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        at = line.find(L'"', 1);
        at = at == std::wstring::npos ? line.size() : at + 1;
    } else {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t')
            ++at;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t'))
        ++at;
    std::wstring command = line.substr(at);
    const DWORD size = GetEnvironmentVariableW(L"ORVAK_RUN_COMMAND_LINE", nullptr, 0);
    if (size > 0) {
        command.assign(size, L'\0');
        command.resize(GetEnvironmentVariableW(L"ORVAK_RUN_COMMAND_LINE", command.data(), size));
        SetEnvironmentVariableW(L"ORVAK_RUN_COMMAND_LINE", nullptr);
    }
    std::wstring folder(MAX_PATH, L'\0');
    folder.resize(GetEnvironmentVariableW(L"ORVAK_RUN_IN_FOLDER", folder.data(), MAX_PATH));
    SetEnvironmentVariableW(L"ORVAK_RUN_IN_FOLDER", nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &process)) {
        const std::string text = "could not start: error " + std::to_string(GetLastError()) + "\n";
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
                  &written, nullptr);
        return 127;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    const std::string text = "exit code " + std::to_string(code) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
    return 0;
}
