#include "platform/win32/interactive_desktop.h"

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

bool hasVisibleWindowStation() {
    // The handle is the process's own: it must not be closed.
    const HWINSTA station = GetProcessWindowStation();
    if (!station)
        return true;
    USEROBJECTFLAGS flags{};
    DWORD needed = 0;
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, &needed))
        return true;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

} // namespace orvak::win32
