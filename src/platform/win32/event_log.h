// The product's event source in the Application log: registered, removed, and one record reported.
#pragma once

#include <string>
#include <vector>

namespace orvak::win32 {

// The source's name, as Event Viewer shows it.
inline constexpr wchar_t eventSourceName[] = L"OrvakProxySetup";

// The key under HKEY_LOCAL_MACHINE that holds one subkey per source of the Application log.
inline constexpr wchar_t applicationLogSourcesKey[] =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application";

// applicationLogSourcesKey + "\" + source.
std::wstring eventSourceKeyPath(const std::wstring &source);

// Creates or updates the source's key: EventMessageFile (REG_EXPAND_SZ) names the program whose
// message table Event Viewer renders the records with, TypesSupported allows error, warning and
// information. Gives 0 or the Win32 error code.
unsigned long registerEventSource(const std::wstring &source, const std::wstring &messageFile);

// Deletes the source's key; one that is not there is success. Gives 0 or the Win32 error code.
unsigned long removeEventSource(const std::wstring &source);

struct EventSourceReading {
    unsigned long error = 0;  // 0, ERROR_FILE_NOT_FOUND when the source is not registered
    std::wstring messageFile; // unexpanded, as written
    unsigned long typesSupported = 0;
};

EventSourceReading readEventSource(const std::wstring &source);

enum class EventType { information, warning, error };

// Reports one record of `source` to the Application log: the message table's entry `eventId`
// with `strings` inserted for %1, %2, …. A source that is not registered still reports (Event
// Viewer then cannot render the text, only the strings). Gives 0 or the Win32 error code.
unsigned long reportEvent(const std::wstring &source, EventType type, unsigned long eventId,
                          const std::vector<std::wstring> &strings);

} // namespace orvak::win32
