// Stand-in for Windows' sc.exe, as tests/fixtures/setup/sc.exe is on Linux. The service "exists"
// while the file OrvakProxy.service lies in the state folder (the stand-in powershell.exe makes it
// when the install script succeeds) and runs while OrvakProxy.running lies there too (Stop-Service
// and "net stop" remove it). "sc.exe query" exits with 0 then and prints the state as Windows
// does, else with 1060; "sc.exe start" starts it (1056 when it already runs), unless
// ORVAK_TEST_SERVICE_START is "fail" (1053, the service did not answer) or "pending" (accepted,
// but the service stays START_PENDING); "sc.exe delete" removes it, unless
// ORVAK_TEST_SERVICE_DELETE is "denied" (5, access denied).
#include "standin.h"

#include <windows.h>

namespace {

void touch(const std::wstring &path) {
    CloseHandle(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

void printStatus(const std::wstring &name, const std::wstring &state, bool stoppable) {
    standin::say(L"");
    standin::say(L"SERVICE_NAME: " + name);
    standin::say(L"        TYPE               : 10  WIN32_OWN_PROCESS  ");
    standin::say(L"        STATE              : " + state);
    standin::say(
        stoppable
            ? L"                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)"
            : L"                                (NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)");
    standin::say(L"        WIN32_EXIT_CODE    : 0  (0x0)");
    standin::say(L"        SERVICE_EXIT_CODE  : 0  (0x0)");
    standin::say(L"        CHECKPOINT         : 0x0");
    standin::say(L"        WAIT_HINT          : 0x0");
}

} // namespace

int wmain() {
    const std::vector<std::wstring> arguments = standin::arguments();
    standin::record(L"sc.exe", arguments);
    if (arguments.size() != 2)
        return 87;
    const std::wstring &name = arguments[1];
    const std::wstring marker = standin::stateFile(name + L".service");
    const std::wstring running = standin::stateFile(name + L".running");
    const std::wstring pending = standin::stateFile(name + L".pending");
    const bool exists = standin::fileExists(marker);
    if (arguments[0] == L"query") {
        if (!exists) {
            standin::say(L"[SC] EnumQueryServicesStatus:OpenService FAILED 1060:");
            standin::say(L"");
            standin::say(L"The specified service does not exist as an installed service.");
            return 1060;
        }
        if (standin::fileExists(running))
            printStatus(name, L"4  RUNNING ", true);
        else if (standin::fileExists(pending))
            printStatus(name, L"2  START_PENDING ", false);
        else
            printStatus(name, L"1  STOPPED ", false);
        return 0;
    }
    if (arguments[0] == L"start") {
        if (!exists) {
            standin::say(L"[SC] StartService: OpenService FAILED 1060:");
            return 1060;
        }
        if (standin::fileExists(running)) {
            standin::say(L"[SC] StartService FAILED 1056:");
            standin::say(L"");
            standin::say(L"An instance of the service is already running.");
            return 1056;
        }
        const std::wstring how = standin::environment(L"ORVAK_TEST_SERVICE_START");
        if (how == L"fail") {
            standin::say(L"[SC] StartService FAILED 1053:");
            standin::say(L"");
            standin::say(L"The service did not respond to the start or control request in a "
                         L"timely fashion.");
            return 1053;
        }
        touch(how == L"pending" ? pending : running);
        printStatus(name, L"2  START_PENDING ", false);
        return 0;
    }
    if (arguments[0] == L"delete") {
        if (!exists) {
            standin::say(L"[SC] OpenService FAILED 1060:");
            return 1060;
        }
        if (standin::environment(L"ORVAK_TEST_SERVICE_DELETE") == L"denied") {
            standin::say(L"[SC] OpenService FAILED 5:");
            standin::say(L"");
            standin::say(L"Access is denied.");
            return 5;
        }
        DeleteFileW(marker.c_str());
        DeleteFileW(running.c_str());
        DeleteFileW(pending.c_str());
        standin::say(L"[SC] DeleteService SUCCESS");
        return 0;
    }
    return 87;
}
