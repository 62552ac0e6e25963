// Holds a file open the way a running program or a virus scanner does: readable by others, but
// neither writable nor deletable nor renamable while it is held. Usage: hold_open FILE [RELEASE].
// Says "held" on standard output once the file is open, then waits until the file RELEASE
// ("release" when not given) appears in %ORVAK_TEST_STATE% (two minutes at most) and ends with 0;
// 1 when the file cannot be opened.
#include "standin.h"

#include <windows.h>

int wmain() {
    const std::vector<std::wstring> arguments = standin::arguments();
    if (arguments.empty() || arguments.size() > 2)
        return 87;
    HANDLE file = CreateFileW(arguments[0].c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        standin::say(L"cannot open " + arguments[0] + L": error " + std::to_wstring(GetLastError()),
                     true);
        return 1;
    }
    standin::say(L"held");
    const std::wstring release =
        standin::stateFile(arguments.size() == 2 ? arguments[1] : L"release");
    for (int i = 0; i < 2400 && !standin::fileExists(release); ++i)
        Sleep(50);
    CloseHandle(file);
    return 0;
}
