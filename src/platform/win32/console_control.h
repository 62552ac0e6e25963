// The console's control events (Ctrl+C, Ctrl+Break, the console closing, logoff, shutdown) turned
// into a callback, and what a child process that shares the console inherits from it.
#pragma once

#include <optional>

namespace orvak::win32 {

enum class ConsoleEvent { ctrlC, ctrlBreak, close, logoff, shutdown };

// The event a console control type (CTRL_C_EVENT …) stands for; absent for a type not known.
std::optional<ConsoleEvent> consoleEventOf(unsigned long controlType);

// Runs on a thread the system starts for each event, never on the installing thread, and may run
// more than once (a second Ctrl+C) and for two events at once: it must only record the event or
// post it to the event loop (for example QMetaObject::invokeMethod with Qt::QueuedConnection).
using ConsoleEventCallback = void (*)(ConsoleEvent event, void *context);

// The product's wait for the caller to clean up after close, logoff or shutdown: Windows ends
// the process about 5 s after the console's close button, whatever the handler does.
inline constexpr unsigned long defaultCleanupWaitMs = 4000;

// Installs the process's console control handler (SetConsoleCtrlHandler), replacing a callback
// installed before. On every event it records the event (lastConsoleEvent) and calls `callback`.
// Ctrl+C and Ctrl+Break: it then returns at once, telling Windows the event is handled, so the
// process is not ended and the caller decides. Close, logoff, shutdown: Windows ends the process
// as soon as the handler returns, however it returns, so it first waits until the caller calls
// consoleCleanupDone() or `cleanupWaitMs` pass. Logoff and shutdown reach a console handler only
// in a process without windows: a program with a window (any Qt GUI program) learns of them from
// WM_QUERYENDSESSION / WM_ENDSESSION instead, and a process with no console gets no event here
// at all. Gives 0 or the Win32 error code.
unsigned long installConsoleEventHandler(ConsoleEventCallback callback, void *context,
                                         unsigned long cleanupWaitMs = defaultCleanupWaitMs);

// Removes the handler; the default handling (Ctrl+C ends the process) applies again.
void removeConsoleEventHandler();

// What the installed handler does with a control type (CTRL_C_EVENT …), callable directly: true
// when the type is known (handled), false otherwise. A window procedure can send an end of
// session through it (CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT) to get the same path.
bool handleConsoleControl(unsigned long controlType);

// Lets a handler that waits after close, logoff or shutdown return now: the caller's cleanup is
// done. Safe to call from any thread, and before the event comes (the wait then ends at once);
// installing the handler again starts a new wait.
void consoleCleanupDone();

// The last event the handler received, absent before the first one.
std::optional<ConsoleEvent> lastConsoleEvent();

// The code page a child that shares this process's console writes its redirected output in: the
// console's output code page (GetConsoleOutputCP, 65001 after "chcp 65001"), or 0 when there is
// no console window. "No window" is the test QProcess makes too: then it starts the child with
// CREATE_NO_WINDOW, on a console of its own in the OEM code page (the decoder's default).
unsigned consoleOutputCodePage();

// The creation flag (CREATE_NEW_PROCESS_GROUP) that makes a child ignore Ctrl+C: the new process
// group starts with Ctrl+C disabled, so the key reaches only this process, which then stops the
// child's tree itself. Ctrl+Break and the console's close still reach a child that shares the
// console; only a console of its own (CREATE_NO_WINDOW) keeps those away too.
inline constexpr unsigned long ignoreCtrlCCreationFlag = 0x00000200;

} // namespace orvak::win32
