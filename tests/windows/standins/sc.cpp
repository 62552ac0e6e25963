// Stand-in for Windows' sc.exe. The service "exists" while the file OrvakProxy.service lies in the
// state folder (the stand-in powershell.exe makes it when the install script succeeds).
// "sc.exe query" exits with 0 then, else with 1060 as Windows does; "sc.exe delete" removes it.
#include "standin.h"

#include <windows.h>

int wmain() {
    const std::vector<std::wstring> arguments = standin::arguments();
    standin::record(L"sc.exe", arguments);
    if (arguments.size() != 2)
        return 87;
    const std::wstring marker = standin::stateFile(arguments[1] + L".service");
    const bool exists = standin::fileExists(marker);
    if (arguments[0] == L"query") {
        if (exists) {
            standin::say(L"SERVICE_NAME: " + arguments[1]);
            standin::say(L"        STATE              : 1  STOPPED");
            return 0;
        }
        standin::say(L"[SC] EnumQueryServicesStatus:OpenService FAILED 1060:");
        return 1060;
    }
    if (arguments[0] == L"delete") {
        if (exists && DeleteFileW(marker.c_str())) {
            standin::say(L"[SC] DeleteService SUCCESS");
            return 0;
        }
        standin::say(L"[SC] OpenService FAILED 1060:");
        return 1060;
    }
    return 87;
}
