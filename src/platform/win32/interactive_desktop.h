// Whether anyone can see this process's windows: the window station it runs in.
#pragma once

namespace orvak::win32 {

// True when the process's window station is visible (UOI_FLAGS has WSF_VISIBLE): WinSta0 of a
// signed-in user. False for a non-interactive station, such as the one a service or a deployment
// agent running as SYSTEM gets, where a window would wait unseen. When the station cannot be
// asked at all, the answer is true: the caller then opens its window as it always did, rather
// than turning away a user who may well see it.
bool hasVisibleWindowStation();

} // namespace orvak::win32
