// Stand-in for Windows' net. "net session" succeeds when ORVAK_TEST_RIGHTS is "always", or is
// "elevated" and this is the copy the stand-in powershell.exe relaunched; otherwise access is
// denied.
#include "standin.h"

int wmain() {
    standin::record(L"net", standin::arguments());
    const std::wstring rights = standin::environment(L"ORVAK_TEST_RIGHTS");
    if (rights == L"always" ||
        (rights == L"elevated" && standin::environment(L"ORVAK_TEST_ELEVATED") == L"1"))
        return 0;
    standin::say(L"System error 5 has occurred.", true);
    return 2;
}
