// Console control events: the mapping, what the handler does with each kind (returns at once, or
// waits for the caller's cleanup), real events in a child with a console of its own, and the
// code page a child sharing the console writes in.
#include "platform/win32/console_control.h"
#include "win32_test.h"

#include <atomic>
#include <cstdio>
#include <thread>

using namespace orvak::win32;

namespace win32test {

namespace {

// Collects what the callback saw. The fields are atomic because record() writes them on the thread
// that runs the handler while the test reads them on its own.
struct Received {
    std::atomic<int> count{0};
    std::atomic<int> last{-1};
    std::atomic<DWORD> thread{0};
    // Auto-reset and unset at first: one successful wait uses the signal up. The Ctrl+C and
    // Ctrl+Break cases leave it set, so later cases reset it before they wait.
    HANDLE signal = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ~Received() { CloseHandle(signal); }
};

// SetEvent comes last, so a test woken by the signal finds the event, the thread and the count of
// this call already stored.
void record(ConsoleEvent event, void *context) {
    auto *received = static_cast<Received *>(context);
    received->last.store(static_cast<int>(event));
    received->thread.store(GetCurrentThreadId());
    ++received->count;
    SetEvent(received->signal);
}

// Runs the handler for `controlType` on a thread of its own, as the system would.
HANDLE dispatchOnThread(DWORD controlType) {
    // The control type travels inside the pointer argument, so nothing has to outlive this call.
    // The caller closes the handle; the thread's exit code is 1 when the handler took the event,
    // else 0.
    return CreateThread(
        nullptr, 0,
        [](void *type) -> DWORD {
            return handleConsoleControl(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(type))) ? 1
                                                                                              : 0;
        },
        reinterpret_cast<void *>(static_cast<UINT_PTR>(controlType)), 0, nullptr);
}

bool threadEndsWithin(HANDLE thread, DWORD milliseconds) {
    return WaitForSingleObject(thread, milliseconds) == WAIT_OBJECT_0;
}

// Meaningful only after threadEndsWithin() gave true: a thread still running reports STILL_ACTIVE
// (259) instead of its result.
DWORD threadResult(HANDLE thread) {
    DWORD result = 0;
    GetExitCodeThread(thread, &result);
    return result;
}

} // namespace

void testConsoleEvents() {
    struct Mapping {
        DWORD controlType;
        std::optional<ConsoleEvent> event;
    };
    // The system numbers Ctrl+C, Ctrl+Break and close 0, 1 and 2, then logoff and shutdown 5 and
    // 6. So 3 and 4 lie in the gap and 7 just past the end; none of them may map to an event.
    const Mapping mappings[] = {
        {CTRL_C_EVENT, ConsoleEvent::ctrlC},
        {CTRL_BREAK_EVENT, ConsoleEvent::ctrlBreak},
        {CTRL_CLOSE_EVENT, ConsoleEvent::close},
        {CTRL_LOGOFF_EVENT, ConsoleEvent::logoff},
        {CTRL_SHUTDOWN_EVENT, ConsoleEvent::shutdown},
        {3, std::nullopt},
        {4, std::nullopt},
        {7, std::nullopt},
    };
    for (const Mapping &mapping : mappings) {
        currentCase = "control type " + std::to_string(mapping.controlType);
        CHECK(consoleEventOf(mapping.controlType) == mapping.event);
    }

    Received received;
    CHECK_ERROR(installConsoleEventHandler(record, &received, 60000), 0UL);

    struct Immediate {
        const char *name;
        DWORD controlType;
        ConsoleEvent event;
    };
    const Immediate immediate[] = {
        {"Ctrl+C is handled at once", CTRL_C_EVENT, ConsoleEvent::ctrlC},
        {"Ctrl+Break is handled at once", CTRL_BREAK_EVENT, ConsoleEvent::ctrlBreak}};
    for (const Immediate &c : immediate) {
        currentCase = c.name;
        const int before = received.count.load();
        HANDLE thread = dispatchOnThread(c.controlType);
        // The limit given at installation is 60 s, so a handler that waited for a cleanup here
        // would miss these 5 s.
        CHECK(threadEndsWithin(thread, 5000));
        CHECK_ERROR(threadResult(thread), 1UL);
        CHECK(received.count.load() == before + 1);
        CHECK(received.last.load() == static_cast<int>(c.event));
        CHECK(received.thread.load() == GetThreadId(thread));
        CHECK(lastConsoleEvent() == c.event);
        CloseHandle(thread);
    }

    const std::pair<DWORD, ConsoleEvent> ending[] = {{CTRL_CLOSE_EVENT, ConsoleEvent::close},
                                                     {CTRL_LOGOFF_EVENT, ConsoleEvent::logoff},
                                                     {CTRL_SHUTDOWN_EVENT, ConsoleEvent::shutdown}};
    for (const auto &[controlType, event] : ending) {
        currentCase =
            "the handler waits for the cleanup after event " + std::to_string(controlType);
        // The previous turn ended with consoleCleanupDone(). If that completion still counted
        // after installing again, the handler would return at once and the 300 ms check below
        // would fail.
        CHECK_ERROR(installConsoleEventHandler(record, &received, 60000), 0UL);
        ResetEvent(received.signal);
        HANDLE thread = dispatchOnThread(controlType);
        CHECK(WaitForSingleObject(received.signal, 5000) == WAIT_OBJECT_0);
        CHECK(received.last.load() == static_cast<int>(event));
        // Windows would end the process as soon as the handler returns.
        CHECK(!threadEndsWithin(thread, 300));
        consoleCleanupDone();
        CHECK(threadEndsWithin(thread, 5000));
        CHECK_ERROR(threadResult(thread), 1UL);
        CloseHandle(thread);
    }

    currentCase = "the wait for the cleanup has a limit";
    // Nobody calls consoleCleanupDone() this time, so the 200 ms limit has to end the wait; 5 s
    // leaves room for a slow machine.
    CHECK_ERROR(installConsoleEventHandler(record, &received, 200), 0UL);
    HANDLE unattended = dispatchOnThread(CTRL_CLOSE_EVENT);
    CHECK(threadEndsWithin(unattended, 5000));
    CloseHandle(unattended);

    currentCase = "an unknown control type is left to the next handler";
    const int before = received.count.load();
    CHECK(!handleConsoleControl(9));
    CHECK(received.count.load() == before);

    currentCase = "removed handler calls nothing";
    removeConsoleEventHandler();
    HANDLE afterRemoval = dispatchOnThread(CTRL_C_EVENT);
    CHECK(threadEndsWithin(afterRemoval, 5000));
    CloseHandle(afterRemoval);
    CHECK(received.count.load() == before);
}

// Exit code: 0 when every event the console sent reached the callback and at least one was sent
// (Wine's console sends Ctrl+C but refuses Ctrl+Break); the count of failures otherwise.
int childConsoleEvents() {
    Received received;
    if (installConsoleEventHandler(record, &received) != 0)
        return 1;
    int failed = 0;
    int sent = 0;
    const std::pair<DWORD, ConsoleEvent> events[] = {{CTRL_C_EVENT, ConsoleEvent::ctrlC},
                                                     {CTRL_BREAK_EVENT, ConsoleEvent::ctrlBreak}};
    for (const auto &[controlType, event] : events) {
        ResetEvent(received.signal);
        // Group 0 means every process on this console, which is why the parent starts this child
        // with a console of its own: the test program would otherwise get the events too.
        if (!GenerateConsoleCtrlEvent(controlType, 0)) {
            std::printf("  (this console does not send control event %lu: error %lu)\n",
                        controlType, GetLastError());
            std::fflush(stdout);
            continue;
        }
        ++sent;
        // Still running after the event: the handler kept the default action away.
        if (WaitForSingleObject(received.signal, 5000) != WAIT_OBJECT_0 ||
            received.last.load() != static_cast<int>(event))
            ++failed;
    }
    // The handler was given a pointer to `received`, so it has to go before that object does.
    removeConsoleEventHandler();
    // A console that refuses both events proves nothing and counts as a failure. With Ctrl+C
    // received and Ctrl+Break refused, sent is 1 and failed is 0, so the child reports 0.
    return sent == 0 ? 1 : failed;
}

int childConsoleCodePage() {
    // Started without a console: nothing to share.
    return static_cast<int>(consoleOutputCodePage());
}

void testConsoleInChild() {
    currentCase = "Ctrl+C and Ctrl+Break on a real console reach the callback";
    {
        ChildProcess child(L"console-events", CREATE_NEW_CONSOLE, true);
        CHECK(child.endsWithin(15000));
        CHECK_ERROR(child.exitCode(), 0UL);
    }

    currentCase = "no console, no code page";
    {
        // The child's exit code is the code page it found. DETACHED_PROCESS gives it no console,
        // so a page such as 437 would show up here as a wrong exit code.
        ChildProcess child(L"console-code-page", DETACHED_PROCESS);
        CHECK(child.endsWithin(10000));
        CHECK_ERROR(child.exitCode(), 0UL);
    }
}

} // namespace win32test
