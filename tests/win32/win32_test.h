// The Win32 layer test program's own small check framework, shared helpers and test groups.
#pragma once

#include "platform/win32/windows_headers.h"

#include <string>
#include <string_view>
#include <vector>

namespace win32test {

extern int failures;
extern std::string currentCase;
// The empty, writable scratch folder the script gives, and the link to a folder it made there.
extern std::wstring scratch;
extern std::wstring linkToFolder;

void fail(const char *file, int line, const std::string &what);
std::string narrow(const std::wstring &text);
std::wstring widen(const char *text);

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition))                                                                          \
            ::win32test::fail(__FILE__, __LINE__, #condition);                                     \
    } while (false)

#define CHECK_TEXT(actual, expected)                                                               \
    do {                                                                                           \
        const std::wstring actualText = (actual);                                                  \
        const std::wstring expectedText = (expected);                                              \
        if (actualText != expectedText)                                                            \
            ::win32test::fail(__FILE__, __LINE__,                                                  \
                              std::string(#actual) + " is \"" + ::win32test::narrow(actualText) +  \
                                  "\", expected \"" + ::win32test::narrow(expectedText) + "\"");   \
    } while (false)

#define CHECK_ERROR(actual, expected)                                                              \
    do {                                                                                           \
        const unsigned long actualError = (actual);                                                \
        const unsigned long expectedError = (expected);                                            \
        if (actualError != expectedError)                                                          \
            ::win32test::fail(__FILE__, __LINE__,                                                  \
                              std::string(#actual) + " gave " + std::to_string(actualError) +      \
                                  ", expected " + std::to_string(expectedError));                  \
    } while (false)

// Owner tests for the walks: Wine gives every file its own user, so the owner is a parameter.
inline bool trustNobody(std::wstring_view) {
    return false;
}
inline bool trustEveryone(std::wstring_view) {
    return true;
}

// --- files ---------------------------------------------------------------------------------------

bool exists(const std::wstring &path);
bool isFolder(const std::wstring &path);
bool isReadOnly(const std::wstring &path);
bool writeFile(const std::wstring &path, const std::string &bytes, DWORD attributes = 0);
// The path of this test program.
std::wstring selfPath();
// The multi-string PendingFileRenameOperations value (empty when there is none), and setting it
// back (an empty list removes the value).
std::vector<std::wstring> pendingRenames();
void setPendingRenames(const std::vector<std::wstring> &entries);
std::string readFile(const std::wstring &path);
// The owner and access list of a file or folder as the system reports them, in SDDL.
std::wstring securityOf(const std::wstring &path);
bool sameSid(PSID sid, WELL_KNOWN_SID_TYPE type);
// Gives `path` an explicit access list from SDDL ("D:(A;;FA;;;WD)"); 0 or the Win32 error.
unsigned long setAccessList(const std::wstring &path, const wchar_t *sddl);
// True when nobody but SYSTEM, Administrators and the owner may do more than read and run the
// item, as far as the system tells (Wine keeps only what Unix permissions can hold).
bool onlyAdministratorsMayChange(const std::wstring &path);
// The string SID of the process token's user.
std::wstring tokenUserSid();

// --- child processes -----------------------------------------------------------------------------

// This test program started again as "--child <arguments>"; ended (if still running) and closed
// when the object goes, so a failed check leaves no process behind.
class ChildProcess {
public:
    // `program` runs instead of this one (a copy of it elsewhere), in `currentFolder` when given.
    ChildProcess(const std::wstring &arguments, DWORD creationFlags = 0,
                 bool inheritStandardHandles = false, const std::wstring &program = {},
                 const std::wstring &currentFolder = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return m_info.hProcess != nullptr; }
    HANDLE process() const { return m_info.hProcess; }
    HANDLE thread() const { return m_info.hThread; }
    DWORD id() const { return m_info.dwProcessId; }
    // True when it ended within `milliseconds`.
    bool endsWithin(DWORD milliseconds) const;
    DWORD exitCode() const;

private:
    PROCESS_INFORMATION m_info{};
};

// Waits up to `milliseconds` for `condition` to hold, asking every 50 ms.
template <typename Condition> bool eventually(Condition condition, DWORD milliseconds = 10000) {
    for (DWORD waited = 0;; waited += 50) {
        if (condition())
            return true;
        if (waited >= milliseconds)
            return false;
        Sleep(50);
    }
}

// Runs `mode` of a child ("--child <mode> …"); the exit code is the child's.
int runChildMode(int argc, char **argv);

// --- groups --------------------------------------------------------------------------------------

void testUninstallEntry();
void testEventLog();
void testInstanceLock();
void testInteractiveDesktop();
void testProcessTree();
void testConsoleEvents();
void testConsoleInChild();
void testOwnerDecisions();
void testItemDecisions();
void testOwnerOnDisk();
void testOpenWithoutLinks();
void testFolderWalk();
void testAccessListDecisions();
void testReparseTags();
void testProtectedSettingsFile();
void testOpenDenyingWriters();
void testTreeDecisions();
void testTreeRemoval();
void testDeleteAtRestart();
void testDllSearch();
void testCurrentFolder();

// Child modes, in the files of the groups that use them.
int childTryLock(const std::wstring &name);
int childHoldLock(const std::wstring &name, const std::wstring &readyEvent);
int childSleep(DWORD milliseconds);
int childSpawnChain(int depth);
int childJobHolder();
int childConsoleEvents();
int childConsoleCodePage();
int childLoadLibrary(const std::wstring &name, bool restricted);

} // namespace win32test
