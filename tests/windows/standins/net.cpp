// Stand-in for Windows' net. "net session" succeeds when ORVAK_TEST_RIGHTS is "always", or is
// "elevated" and this is the copy the stand-in powershell.exe relaunched; otherwise access is
// denied. "net stop NAME" stops the stand-in sc.exe's service (removes NAME.running).
#include "standin.h"

#include <windows.h>

int wmain() {
    const std::vector<std::wstring> arguments = standin::arguments();
    standin::record(L"net", arguments);
    if (arguments.size() == 2 && arguments[0] == L"stop") {
        if (!standin::fileExists(standin::stateFile(arguments[1] + L".service"))) {
            standin::say(L"The service name is invalid.", true);
            return 2;
        }
        DeleteFileW(standin::stateFile(arguments[1] + L".running").c_str());
        DeleteFileW(standin::stateFile(arguments[1] + L".pending").c_str());
        standin::say(L"The " + arguments[1] + L" service was stopped successfully.");
        return 0;
    }
    const std::wstring rights = standin::environment(L"ORVAK_TEST_RIGHTS");
    if (rights == L"always" ||
        (rights == L"elevated" && standin::environment(L"ORVAK_TEST_ELEVATED") == L"1"))
        return 0;
    standin::say(L"System error 5 has occurred.", true);
    return 2;
}
