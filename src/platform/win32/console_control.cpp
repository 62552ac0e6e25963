/*
 * Passes the system's control events to one installed callback. Each known event is recorded, the
 * callback and its context are copied under a shared lock, and the call is made outside it. For
 * events that end the process, the handler thread then blocks until cleanup is reported or the
 * wait runs out.
 */
#include "platform/win32/console_control.h"

#include "platform/win32/windows_headers.h"

#include <atomic>

namespace orvak::win32 {

// The header spells the flag as a number so that it needs no Windows header; this keeps the two
// equal.
static_assert(ignoreCtrlCCreationFlag == CREATE_NEW_PROCESS_GROUP);

namespace {

// The callback and its context are read together on the system's handler thread.
SRWLOCK callbackLock = SRWLOCK_INIT;
ConsoleEventCallback installedCallback = nullptr;
void *installedContext = nullptr;
DWORD installedCleanupWait = 0;

// Made once and never closed: a handler thread may still wait on it while the process ends.
HANDLE cleanupDoneEvent() {
    // Manual reset: one signal releases every waiting handler thread and stays set for later ones
    // until the next install resets it.
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// -1: none yet; else the ConsoleEvent's value.
std::atomic<int> lastEvent{-1};

BOOL WINAPI consoleHandler(DWORD controlType) {
    return handleConsoleControl(controlType) ? TRUE : FALSE;
}

} // namespace

std::optional<ConsoleEvent> consoleEventOf(unsigned long controlType) {
    switch (controlType) {
    case CTRL_C_EVENT:
        return ConsoleEvent::ctrlC;
    case CTRL_BREAK_EVENT:
        return ConsoleEvent::ctrlBreak;
    case CTRL_CLOSE_EVENT:
        return ConsoleEvent::close;
    case CTRL_LOGOFF_EVENT:
        return ConsoleEvent::logoff;
    case CTRL_SHUTDOWN_EVENT:
        return ConsoleEvent::shutdown;
    default:
        return std::nullopt;
    }
}

unsigned long installConsoleEventHandler(ConsoleEventCallback callback, void *context,
                                         unsigned long cleanupWaitMs) {
    // Fails before anything is stored, so a callback installed earlier stays in place.
    if (!cleanupDoneEvent())
        return GetLastError();
    AcquireSRWLockExclusive(&callbackLock);
    installedCallback = callback;
    installedContext = context;
    installedCleanupWait = cleanupWaitMs;
    ReleaseSRWLockExclusive(&callbackLock);
    ResetEvent(cleanupDoneEvent());
    // Registering the same routine twice would call it twice per event.
    SetConsoleCtrlHandler(consoleHandler, FALSE);
    return SetConsoleCtrlHandler(consoleHandler, TRUE) ? 0 : GetLastError();
}

void removeConsoleEventHandler() {
    SetConsoleCtrlHandler(consoleHandler, FALSE);
    AcquireSRWLockExclusive(&callbackLock);
    installedCallback = nullptr;
    installedContext = nullptr;
    // With no wait left, a close event passed directly to handleConsoleControl returns at once.
    installedCleanupWait = 0;
    ReleaseSRWLockExclusive(&callbackLock);
}

bool handleConsoleControl(unsigned long controlType) {
    const std::optional<ConsoleEvent> event = consoleEventOf(controlType);
    if (!event)
        return false;
    // Stored before the callback runs, so the callback can already read it through
    // lastConsoleEvent.
    lastEvent.store(static_cast<int>(*event));
    AcquireSRWLockShared(&callbackLock);
    // Copied so that the callback runs without the lock: one that installs or removes a handler
    // would otherwise deadlock. A copy taken here can still be called after removal, so the
    // context must outlive that call.
    const ConsoleEventCallback callback = installedCallback;
    void *const context = installedContext;
    const DWORD cleanupWait = installedCleanupWait;
    ReleaseSRWLockShared(&callbackLock);
    if (callback)
        callback(*event, context);
    if (*event == ConsoleEvent::close || *event == ConsoleEvent::logoff ||
        *event == ConsoleEvent::shutdown)
        WaitForSingleObject(cleanupDoneEvent(), cleanupWait);
    return true;
}

void consoleCleanupDone() {
    if (cleanupDoneEvent())
        SetEvent(cleanupDoneEvent());
}

std::optional<ConsoleEvent> lastConsoleEvent() {
    // Installing or removing a handler does not clear this, so an earlier event stays visible.
    const int event = lastEvent.load();
    if (event < 0)
        return std::nullopt;
    return static_cast<ConsoleEvent>(event);
}

unsigned consoleOutputCodePage() {
    return GetConsoleWindow() ? GetConsoleOutputCP() : 0;
}

} // namespace orvak::win32
