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

// Through the product's console writer; redirected, as bytes (what the tests print is ASCII).
void write(DWORD which, const std::wstring &text) {
    if (orvak::win32::writeConsoleText(which == STD_ERROR_HANDLE, text))
        return;
    const std::string bytes(text.begin(), text.end());
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
              nullptr);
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
