// Stands in for OrvakProxySetup.exe behind the console launcher: a GUI-subsystem program that joins
// the console with the product's own code, shows what it was given and ends with the code asked.
//   --exit N        ends with N
//   --read-line     echoes the first line of standard input
//   --await-ctrl-c  sends Ctrl+C to the whole console and ends with 1602 once it arrives here
#include "launcher/command_tail.h"
#include "platform/win32/console.h"
#include "platform/win32/console_control.h"

#include <windows.h>

#include <string>

namespace {

void write(DWORD which, const std::wstring &text) {
    const HANDLE handle = GetStdHandle(which);
    DWORD written = 0;
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode)) {
        WriteConsoleW(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::wstring readLine() {
    std::string line;
    char c = 0;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read == 1 &&
           c != '\n') {
        if (c != '\r')
            line += c;
    }
    return std::wstring(line.begin(), line.end());
}

} // namespace

int wmain() {
    orvak::win32::attachToParentConsole();
    const std::wstring commandLine = GetCommandLineW();
    write(STD_OUTPUT_HANDLE, L"COMMAND<" + commandLine + L">\r\n");
    write(STD_OUTPUT_HANDLE,
          L"TAIL<" + std::wstring(orvak::launcher::commandTail(commandLine)) + L">\r\n");
    write(STD_ERROR_HANDLE, L"progress on standard error\r\n");

    const auto arguments = orvak::win32::splitCommandLine(commandLine);
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        write(STD_OUTPUT_HANDLE, L"ARG<" + arguments[i] + L">\r\n");
    }
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == L"--read-line")
            write(STD_OUTPUT_HANDLE, L"READ<" + readLine() + L">\r\n");
        if (arguments[i] == L"--exit" && i + 1 < arguments.size())
            return static_cast<int>(std::stoul(arguments[i + 1]));
        if (arguments[i] == L"--await-ctrl-c") {
            orvak::win32::installConsoleEventHandler([](orvak::win32::ConsoleEvent, void *) {},
                                                     nullptr);
            if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
                return 4;
            for (int waited = 0; waited < 100 && !orvak::win32::lastConsoleEvent(); ++waited)
                Sleep(100);
            const bool interrupted =
                orvak::win32::lastConsoleEvent() == orvak::win32::ConsoleEvent::ctrlC;
            write(STD_ERROR_HANDLE, interrupted ? L"interrupted by Ctrl+C\r\n" : L"no Ctrl+C\r\n");
            return interrupted ? 1602 : 3;
        }
    }
    return 0;
}
