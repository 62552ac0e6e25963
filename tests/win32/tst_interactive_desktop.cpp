// The window-station check: visible in the signed-in user's WinSta0, not in a station of its own
// such as a service or a deployment agent gets.
#include "platform/win32/interactive_desktop.h"
#include "win32_test.h"

using namespace orvak::win32;

namespace win32test {

void testInteractiveDesktop() {
    currentCase = "the user's own window station";
    CHECK(hasVisibleWindowStation());

    currentCase = "a window station nobody sees";
    const HWINSTA own = GetProcessWindowStation();
    const std::wstring name = L"OrvakWin32Test-" + std::to_wstring(GetCurrentProcessId());
    const HWINSTA hidden = CreateWindowStationW(name.c_str(), 0, WINSTA_ALL_ACCESS, nullptr);
    CHECK(hidden != nullptr);
    if (!hidden)
        return;
    CHECK(SetProcessWindowStation(hidden));
    const bool visible = hasVisibleWindowStation();
    SetProcessWindowStation(own);
    CloseWindowStation(hidden);
    CHECK(!visible);
    CHECK(hasVisibleWindowStation());
}

} // namespace win32test
