#include "platform/win32/event_log.h"

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

namespace {

// The event log service reads its sources from the 64-bit view.
constexpr REGSAM view = KEY_WOW64_64KEY;
// ReportEventW refuses a string longer than this (31,839 characters).
constexpr size_t maxInsertedLength = 31839;

WORD typeCode(EventType type) {
    switch (type) {
    case EventType::information:
        return EVENTLOG_INFORMATION_TYPE;
    case EventType::warning:
        return EVENTLOG_WARNING_TYPE;
    case EventType::error:
        return EVENTLOG_ERROR_TYPE;
    }
    return EVENTLOG_INFORMATION_TYPE;
}

} // namespace

std::wstring eventSourceKeyPath(const std::wstring &source) {
    return std::wstring(applicationLogSourcesKey) + L"\\" + source;
}

unsigned long registerEventSource(const std::wstring &source, const std::wstring &messageFile) {
    HKEY key = nullptr;
    LSTATUS status =
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, eventSourceKeyPath(source).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | view, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return static_cast<unsigned long>(status);
    status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                            reinterpret_cast<const BYTE *>(messageFile.c_str()),
                            static_cast<DWORD>((messageFile.size() + 1) * sizeof(wchar_t)));
    if (status == ERROR_SUCCESS) {
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                reinterpret_cast<const BYTE *>(&types), sizeof types);
    }
    RegCloseKey(key);
    return static_cast<unsigned long>(status);
}

unsigned long removeEventSource(const std::wstring &source) {
    const LSTATUS status =
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, eventSourceKeyPath(source).c_str(), view, 0);
    return status == ERROR_FILE_NOT_FOUND ? 0UL : static_cast<unsigned long>(status);
}

EventSourceReading readEventSource(const std::wstring &source) {
    EventSourceReading reading;
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, eventSourceKeyPath(source).c_str(), 0,
                                   KEY_QUERY_VALUE | view, &key);
    if (status != ERROR_SUCCESS) {
        reading.error = static_cast<unsigned long>(status);
        return reading;
    }
    wchar_t buffer[1024] = {};
    DWORD bytes = sizeof buffer - sizeof(wchar_t);
    DWORD type = REG_NONE;
    status = RegQueryValueExW(key, L"EventMessageFile", nullptr, &type,
                              reinterpret_cast<BYTE *>(buffer), &bytes);
    if (status == ERROR_SUCCESS && (type == REG_EXPAND_SZ || type == REG_SZ))
        reading.messageFile.assign(buffer, wcsnlen(buffer, bytes / sizeof(wchar_t)));
    DWORD types = 0;
    bytes = sizeof types;
    if (RegQueryValueExW(key, L"TypesSupported", nullptr, &type, reinterpret_cast<BYTE *>(&types),
                         &bytes) == ERROR_SUCCESS &&
        type == REG_DWORD)
        reading.typesSupported = types;
    RegCloseKey(key);
    reading.error = static_cast<unsigned long>(status);
    return reading;
}

unsigned long reportEvent(const std::wstring &source, EventType type, unsigned long eventId,
                          const std::vector<std::wstring> &strings) {
    const HANDLE log = RegisterEventSourceW(nullptr, source.c_str());
    if (!log)
        return GetLastError();
    std::vector<std::wstring> kept;
    kept.reserve(strings.size());
    for (const std::wstring &text : strings)
        kept.push_back(text.substr(0, maxInsertedLength));
    std::vector<LPCWSTR> pointers;
    for (const std::wstring &text : kept)
        pointers.push_back(text.c_str());
    const BOOL reported =
        ReportEventW(log, typeCode(type), 0, eventId, nullptr, static_cast<WORD>(pointers.size()),
                     0, pointers.empty() ? nullptr : pointers.data(), nullptr);
    const unsigned long error = reported ? 0UL : GetLastError();
    DeregisterEventSource(log);
    return error;
}

} // namespace orvak::win32
