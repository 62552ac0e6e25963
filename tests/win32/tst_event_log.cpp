// The event source in the Application log: registered under a test name, read back, reported to,
// removed; and the message table this program carries (the product's own) rendering each record.
#include "platform/win32/event_log.h"
#include "win32_test.h"

#include <string>
#include <vector>

using namespace orvak::win32;

namespace win32test {

namespace {

const std::wstring testSource = L"OrvakProxySetupWin32Test";

// The text the message table of this program gives for `id`, with `strings` inserted, as Event
// Viewer renders a record; empty when the table has no such entry.
std::wstring rendered(DWORD id, const std::vector<std::wstring> &strings) {
    std::vector<DWORD_PTR> arguments;
    for (const std::wstring &text : strings)
        arguments.push_back(reinterpret_cast<DWORD_PTR>(text.c_str()));
    wchar_t *text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
            FORMAT_MESSAGE_ARGUMENT_ARRAY,
        GetModuleHandleW(nullptr), id, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list *>(arguments.data()));
    std::wstring result = length ? std::wstring(text, length) : std::wstring();
    if (text)
        LocalFree(text);
    return result;
}

} // namespace

void testEventLog() {
    currentCase = "a source that was never registered";
    CHECK_ERROR(removeEventSource(testSource), 0UL);
    CHECK_ERROR(readEventSource(testSource).error,
                static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

    currentCase = "registered with this program as its message file";
    CHECK_ERROR(registerEventSource(testSource, selfPath()), 0UL);
    {
        const EventSourceReading source = readEventSource(testSource);
        CHECK_ERROR(source.error, 0UL);
        CHECK_TEXT(source.messageFile, selfPath());
        CHECK_ERROR(source.typesSupported,
                    static_cast<unsigned long>(EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE |
                                               EVENTLOG_INFORMATION_TYPE));
    }

    currentCase = "registered again over itself (an upgrade), pointing elsewhere";
    CHECK_ERROR(registerEventSource(testSource, L"C:\\Program Files\\Orvak\\OrvakProxySetup.exe"),
                0UL);
    CHECK_TEXT(readEventSource(testSource).messageFile,
               L"C:\\Program Files\\Orvak\\OrvakProxySetup.exe");

    currentCase = "records of each type are reported";
    const std::vector<std::wstring> strings = {
        L"0",       L"2.1.0", L"pbx.example.com", L"C:\\Windows\\Logs\\OrvakProxySetup\\x.log",
        L"install", L""};
    CHECK_ERROR(reportEvent(testSource, EventType::information, 1000, strings), 0UL);
    CHECK_ERROR(reportEvent(testSource, EventType::warning, 1004, strings), 0UL);
    CHECK_ERROR(reportEvent(testSource, EventType::error, 1003, strings), 0UL);
    currentCase = "a string longer than the log takes is cut, not refused";
    CHECK_ERROR(reportEvent(testSource, EventType::error, 1003,
                            {L"1", L"2.1.0", L"pbx.example.com", std::wstring(40000, L'x'),
                             L"install", L"why"}),
                0UL);

    currentCase = "removed, and removed again";
    CHECK_ERROR(removeEventSource(testSource), 0UL);
    CHECK_ERROR(readEventSource(testSource).error,
                static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));
    CHECK_ERROR(removeEventSource(testSource), 0UL);

    // Every record's id has its text, and each text shows the strings a monitoring rule reads.
    for (DWORD id = 1000; id <= 1004; ++id) {
        currentCase = "message table entry " + std::to_string(id);
        const std::wstring text = rendered(id, {L"1602", L"2.1.0", L"pbx.example.com",
                                                L"C:\\Logs\\run.log", L"upgrade", L"Stopped."});
        CHECK(!text.empty());
        CHECK(text.find(L"2.1.0") != std::wstring::npos);
        CHECK(text.find(L"pbx.example.com") != std::wstring::npos);
        CHECK(text.find(L"C:\\Logs\\run.log") != std::wstring::npos);
        CHECK(text.find(L"1602") != std::wstring::npos);
        CHECK(text.find(L"%") == std::wstring::npos);
    }
    currentCase = "no entry beyond the five";
    CHECK(rendered(1005, {}).empty());
    CHECK(rendered(999, {}).empty());
}

} // namespace win32test
