// Stand-in for Windows PowerShell, installed as System32\WindowsPowerShell\v1.0\powershell.exe.
// Every call is recorded in %ORVAK_TEST_ARGV%. It understands Setup's three commands:
// - Stop-Service: after ORVAK_TEST_STOP_SECONDS (none by default) stops the service for the
//   stand-in sc.exe (removes OrvakProxy.running and OrvakProxy.pending from the state folder) and
//   exits with 0; with ORVAK_TEST_SCENARIO=stop-hangs it first waits until killed.
// - The elevated relaunch (try { $p = Start-Process ... -Verb RunAs ...): with
//   ORVAK_TEST_RELAUNCH=decline it exits with 250 as a declined prompt does; otherwise it starts
//   the file with the arguments of -ArgumentList and ORVAK_TEST_ELEVATED=1, waits for it and exits
//   with its exit code. After three relaunches it declines, so a loop cannot run for ever.
// - The install script (-File S -PbxDomain D -AuthKey K, or -AuthKey:K): plays
//   ORVAK_TEST_SCENARIO: "success", "fail" (a [FAIL] line, exit code 3), "echo-key" (writes the
//   key back), "stall" (one line, then silence until killed), "hold" (waits for the file
//   "release" in the state folder, then succeeds), "hold-fail" (waits so, then fails as "fail"
//   does) or "tree" (a child of its own, then silence). A
//   successful run registers the service for the stand-in sc.exe and starts it
//   (OrvakProxy.service and OrvakProxy.running in the state folder), and writes the settings file
//   beside the script, owned by Administrators and readable by them and SYSTEM only, as the real
//   script does.
// With ORVAK_SCENARIO set it is instead the script runner's stand-in: it checks the invocation
// against ORVAK_EXPECT_SCRIPT, ORVAK_EXPECT_DOMAIN and ORVAK_EXPECT_KEY and plays that scenario.
#include "standin.h"

#include <windows.h>

#include <sddl.h>

#include <cwctype>
#include <optional>
#include <string>

namespace {

using standin::say;
using standin::sayBytes;

int sleepChildThenWait(DWORD seconds);

bool isSingleQuote(wchar_t c) {
    return c == L'\'' || c == 0x2018 || c == 0x2019 || c == 0x201A || c == 0x201B;
}

// Reads a PowerShell single-quoted literal at text[at]; a doubled quote stands for one.
std::optional<std::wstring> literalAt(const std::wstring &text, size_t &at) {
    if (at >= text.size() || !isSingleQuote(text[at]))
        return std::nullopt;
    std::wstring value;
    for (++at; at < text.size(); ++at) {
        if (isSingleQuote(text[at])) {
            if (at + 1 < text.size() && isSingleQuote(text[at + 1])) {
                value += text[at];
                ++at;
                continue;
            }
            ++at;
            return value;
        }
        value += text[at];
    }
    return std::nullopt;
}

bool consume(const std::wstring &text, size_t &at, const std::wstring &expected) {
    if (text.compare(at, expected.size(), expected) != 0)
        return false;
    at += expected.size();
    return true;
}

int runAndWait(const std::wstring &program, const std::wstring &arguments) {
    std::wstring commandLine = L"\"" + program + L"\"";
    if (!arguments.empty())
        commandLine += L" " + arguments;
    SetEnvironmentVariableW(L"ORVAK_TEST_ELEVATED", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return 250;
    const std::wstring relaunches = standin::environment(L"ORVAK_TEST_RELAUNCHES");
    if (!relaunches.empty()) {
        HANDLE file = CreateFileW(relaunches.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        const std::string line = std::to_string(process.dwProcessId) + "\n";
        DWORD written = 0;
        WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
        CloseHandle(file);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

size_t relaunchCount() {
    const std::wstring relaunches = standin::environment(L"ORVAK_TEST_RELAUNCHES");
    HANDLE file = CreateFileW(relaunches.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    char buffer[4096];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    size_t lines = 0;
    for (DWORD i = 0; i < read; ++i)
        lines += buffer[i] == '\n';
    return lines;
}

int relaunch(const std::wstring &command) {
    size_t at = 0;
    std::optional<std::wstring> file;
    std::optional<std::wstring> arguments = std::wstring();
    bool ok = consume(command, at, L"try { $p = Start-Process -FilePath ") &&
              (file = literalAt(command, at)).has_value();
    if (ok && consume(command, at, L" -ArgumentList "))
        ok = (arguments = literalAt(command, at)).has_value();
    const std::wstring tail =
        L" -Verb RunAs -Wait -PassThru -ErrorAction Stop } catch { exit 250 }; "
        L"if ($null -eq $p.ExitCode) { exit 1 }; exit $p.ExitCode";
    if (!ok || command.substr(at) != tail) {
        say(L"unexpected relaunch command: " + command, true);
        return 99;
    }
    if (standin::environment(L"ORVAK_TEST_RELAUNCH") == L"decline" || relaunchCount() >= 3)
        return 250;
    return runAndWait(*file, *arguments);
}

std::wstring folderOf(const std::wstring &path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The script writes its settings as an elevated administrator does: the owner is Administrators.
bool writeSettings(const std::wstring &path, const std::wstring &domain, const std::wstring &key) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAG:SYD:P(A;;FA;;;SY)(A;;FA;;;BA)", SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    DeleteFileW(path.c_str());
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const std::string bytes =
        standin::utf8(L"pbx_domain=" + domain + L"\r\nauth_key=" + key + L"\r\n");
    DWORD written = 0;
    const bool done =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size();
    CloseHandle(file);
    return done;
}

std::wstring upper(std::wstring text) {
    for (wchar_t &c : text)
        c = static_cast<wchar_t>(std::towupper(c));
    return text;
}

int install(const std::wstring &script, const std::wstring &domain, const std::wstring &key) {
    std::wstring scenario = standin::environment(L"ORVAK_TEST_SCENARIO");
    if (scenario.empty())
        scenario = L"success";
    say(L"[INFO] Installing Orvak Proxy for " + domain);
    if (scenario == L"fail") {
        say(L"[FAIL] Port 5060 is in use");
        return 3;
    }
    if (scenario == L"echo-key") {
        say(L"[INFO] The key is " + key);
        say(key + L" accepted", true);
    }
    if (scenario == L"echo-key-odd") {
        say(L"[INFO] Upper case " + upper(key));
        say(L"[INFO] Coloured " + key.substr(0, 5) + L"\x1b[31;1m" + key.substr(5) + L"\x1b[0m");
        say(L"Wrapped: " + key.substr(0, 6) + L"\r\n" + key.substr(6) + L" was rejected");
    }
    if (scenario == L"stall")
        Sleep(60000);
    // Holds the run (and Setup's lock) until the test makes the file "release" in the state folder.
    if (scenario == L"hold" || scenario == L"hold-fail")
        for (int i = 0; i < 1200 && !standin::fileExists(standin::stateFile(L"release")); ++i)
            Sleep(100);
    if (scenario == L"hold-fail") {
        say(L"[FAIL] Port 5060 is in use");
        return 3;
    }
    if (scenario == L"tree") {
        say(L"[INFO] Waiting for the service");
        return sleepChildThenWait(300);
    }
    // The service is registered and runs now: the stand-in sc.exe finds it.
    for (const wchar_t *marker : {L"OrvakProxy.service", L"OrvakProxy.running"})
        CloseHandle(CreateFileW(standin::stateFile(marker).c_str(), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!writeSettings(folderOf(script) + L"orvak-proxy.conf", domain, key)) {
        say(L"[FAIL] Could not write the settings file");
        return 4;
    }
    say(L"[OK] Service OrvakProxy is running");
    return 0;
}

// A copy of this program that only sleeps, started as a child: the job must end both.
int sleepChildThenWait(DWORD seconds) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring commandLine =
        L"\"" + std::wstring(self) + L"\" -OrvakSleep " + std::to_wstring(seconds);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
        CloseHandle(process.hThread);
        WaitForSingleObject(process.hProcess, seconds * 1000);
        CloseHandle(process.hProcess);
    }
    return 0;
}

// The script runner's scenarios, byte for byte as the Linux stand-in writes them.
int runnerScenario(const std::vector<std::wstring> &arguments) {
    const std::wstring scenario = standin::environment(L"ORVAK_SCENARIO");
    if (scenario == L"print-arguments") {
        for (const std::wstring &argument : arguments)
            sayBytes(standin::utf8(argument) + "\n");
        return 0;
    }
    if (arguments.size() != 9 || arguments[0] != L"-NoProfile" ||
        arguments[1] != L"-ExecutionPolicy" || arguments[2] != L"Bypass" ||
        arguments[3] != L"-File" || arguments[4] != standin::environment(L"ORVAK_EXPECT_SCRIPT") ||
        arguments[5] != L"-PbxDomain" ||
        arguments[6] != standin::environment(L"ORVAK_EXPECT_DOMAIN") ||
        arguments[7] != L"-AuthKey" || arguments[8] != standin::environment(L"ORVAK_EXPECT_KEY")) {
        std::string text = "[FAIL] unexpected arguments:";
        for (const std::wstring &argument : arguments)
            text += " <" + standin::utf8(argument) + ">";
        sayBytes(text + "\n");
        return 64;
    }
    using namespace std::string_literals;
    if (scenario == L"lines") {
        sayBytes("[INFO] a\nplain text\r\n[OK] Service started\n");
        return 0;
    }
    if (scenario == L"exit-code") {
        sayBytes("[INFO] Registering service\n[FAIL] Service did not start\n");
        return 3;
    }
    if (scenario == L"silent") {
        sayBytes("[INFO] Waiting for the service\n");
        Sleep(30000);
        return 0;
    }
    if (scenario == L"silent-tree") {
        sayBytes("[INFO] Waiting for the service\n");
        return sleepChildThenWait(300);
    }
    if (scenario == L"blank") {
        for (;;) {
            sayBytes("\n   \n\001\033\n\377\376\n\t \r\n");
            Sleep(50);
        }
    }
    if (scenario == L"unfinished") {
        sayBytes("first\nWorking");
        return 0;
    }
    if (scenario == L"unfinished-stall") {
        sayBytes("Working");
        Sleep(30000);
        return 0;
    }
    if (scenario == L"both-streams") {
        sayBytes("out 1\n");
        sayBytes("err 1\n", true);
        sayBytes("out 2\n");
        sayBytes("err 2\n", true);
        return 0;
    }
    if (scenario == L"control") {
        sayBytes("a\0b\n\n   \n  step\t \007\n\001\002\n\t[OK] indented\n"s);
        return 0;
    }
    if (scenario == L"ansi") {
        sayBytes("[OK] caf\351 \200 ready\n");
        return 0;
    }
    if (scenario == L"utf16") {
        sayBytes("\377\376[\000O\000K\000]\000 \000x\000\r\000\n\000"s);
        return 0;
    }
    if (scenario == L"utf8-cut") {
        sayBytes("caf\351");
        Sleep(300);
        sayBytes("\n[FAIL] Port 5060 is in use\n");
        return 1;
    }
    if (scenario == L"cut-at-end") {
        sayBytes("[INFO] ok\nlast \342\202");
        return 0;
    }
    if (scenario == L"gb18030-cut-at-end") {
        sayBytes("[INFO] \304\343\n\201\060");
        return 0;
    }
    if (scenario == L"long-line") {
        const std::string chunk(65536, 'x');
        for (int i = 0; i < 40; ++i)
            sayBytes(chunk);
        Sleep(30000);
        return 0;
    }
    if (scenario == L"burst") {
        std::string text;
        for (int i = 1; i <= 10000; ++i)
            text += "line " + std::to_string(i) + "\n";
        sayBytes(text);
        return 0;
    }
    sayBytes("[FAIL] unknown scenario " + standin::utf8(scenario) + "\n");
    return 65;
}

int stopService() {
    // "stop-hangs": the service does not answer; Setup's limit or an interrupt ends it.
    if (standin::environment(L"ORVAK_TEST_SCENARIO") == L"stop-hangs")
        Sleep(300000);
    // A service slow to stop keeps staging waiting here.
    const std::wstring seconds = standin::environment(L"ORVAK_TEST_STOP_SECONDS");
    if (!seconds.empty())
        Sleep(static_cast<DWORD>(std::stod(seconds) * 1000));
    for (const wchar_t *marker : {L"OrvakProxy.running", L"OrvakProxy.pending"})
        DeleteFileW(standin::stateFile(marker).c_str());
    return 0;
}

} // namespace

int wmain() {
    const std::vector<std::wstring> arguments = standin::arguments();
    if (arguments.size() == 2 && arguments[0] == L"-OrvakSleep") {
        Sleep(static_cast<DWORD>(std::stoul(arguments[1])) * 1000);
        return 0;
    }
    standin::record(L"powershell.exe", arguments);
    if (!standin::environment(L"ORVAK_SCENARIO").empty())
        return runnerScenario(arguments);
    if (arguments.size() == 3 && arguments[0] == L"-NoProfile" && arguments[1] == L"-Command") {
        if (arguments[2].rfind(L"Stop-Service ", 0) == 0)
            return stopService();
        return relaunch(arguments[2]);
    }
    if (arguments.size() == 9 && arguments[5] == L"-PbxDomain" && arguments[7] == L"-AuthKey")
        return install(arguments[4], arguments[6], arguments[8]);
    // A key that starts with a dash comes joined to its parameter.
    if (arguments.size() == 8 && arguments[5] == L"-PbxDomain" &&
        arguments[7].rfind(L"-AuthKey:", 0) == 0)
        return install(arguments[4], arguments[6], arguments[7].substr(9));
    say(L"unexpected arguments", true);
    return 98;
}
