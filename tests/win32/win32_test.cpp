#include "win32_test.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace win32test {

int failures = 0;
std::string currentCase;
std::wstring scratch;
std::wstring linkToFolder;

void fail(const char *file, int line, const std::string &what) {
    ++failures;
    std::printf("FAIL %s:%d [%s] %s\n", file, line, currentCase.c_str(), what.c_str());
    std::fflush(stdout);
}

std::string narrow(const std::wstring &text) {
    std::string out;
    for (wchar_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char escaped[12];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
            out += escaped;
        }
    }
    return out;
}

std::wstring widen(const char *text) {
    // With -1 the length counts the terminator: "ab" gives 3 and a string of 2. An empty text
    // gives 1 and a failed conversion 0, and both end as an empty string.
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length > 0 ? length - 1 : 0), L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    return wide;
}

bool exists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isFolder(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass for a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isReadOnly(const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY);
}

// Replaces an existing file. Attributes of 0 mean a normal file; a read-only attribute binds later
// opens, not this handle, so the content can still be written.
bool writeFile(const std::wstring &path, const std::string &bytes, DWORD attributes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              attributes ? attributes : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == bytes.size();
}

// Meant for the short files of these tests: it reads once, at most 4096 bytes. A file that cannot
// be opened gives "<missing>", which differs from the empty string of an empty file.
std::string readFile(const std::wstring &path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes(4096, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    return bytes;
}

// Gives the owner and the access list as one SDDL text, so that two states can be compared as
// strings. Failures give a marker in angle brackets.
std::wstring securityOf(const std::wstring &path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return L"<unreadable>";
    wchar_t *text = nullptr;
    std::wstring result = L"<unconvertible>";
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts,
                                                             &text, nullptr)) {
        result = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

bool sameSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    BYTE buffer[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof buffer;
    return CreateWellKnownSid(type, nullptr, buffer, &size) && EqualSid(sid, buffer);
}

// Only the access list is applied; an owner named in the SDDL is ignored. Returns 0 or the Windows
// error.
unsigned long setAccessList(const std::wstring &path, const wchar_t *sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return GetLastError();
    PACL dacl = nullptr;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    const DWORD error =
        SetNamedSecurityInfoW(const_cast<wchar_t *>(path.c_str()), SE_FILE_OBJECT,
                              DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    // dacl points into the descriptor, so this has to wait until the list has been set.
    LocalFree(descriptor);
    return error;
}

// True when no allow entry gives more than reading and executing to anyone but the folder's owner,
// SYSTEM and the administrators. The owner is taken as found, not compared with a fixed account.
bool onlyAdministratorsMayChange(const std::wstring &path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    // A null list grants everyone full access, so it fails at once.
    bool onlyThem = dacl != nullptr;
    for (DWORD i = 0; onlyThem && i < dacl->AceCount; ++i) {
        void *raw = nullptr;
        if (!GetAce(dacl, i, &raw))
            onlyThem = false;
        const auto *header = static_cast<ACE_HEADER *>(raw);
        // onlyThem is tested first because raw is still null when GetAce() has failed.
        if (!onlyThem || header->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        auto *ace = static_cast<ACCESS_ALLOWED_ACE *>(raw);
        PSID sid = &ace->SidStart;
        if (EqualSid(sid, owner) || sameSid(sid, WinLocalSystemSid) ||
            sameSid(sid, WinBuiltinAdministratorsSid))
            continue;
        // Any right left after taking away read and execute counts as a change: 0x1200A9 leaves
        // nothing and passes, while full access, 0x1F01FF, leaves 0x0D0156 and fails.
        if (ace->Mask & ~static_cast<ACCESS_MASK>(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE))
            onlyThem = false;
    }
    LocalFree(descriptor);
    return onlyThem;
}

std::wstring tokenUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    BYTE buffer[256];
    DWORD size = 0;
    std::wstring sid;
    wchar_t *text = nullptr;
    // The SID lies in the same buffer behind the TOKEN_USER, so it is turned into text while the
    // buffer is still there. Any failure leaves the result empty.
    if (GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer)->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::wstring selfPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return std::wstring(self, length);
}

namespace {

constexpr wchar_t sessionManagerKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t pendingRenamesValue[] = L"PendingFileRenameOperations";

} // namespace

std::vector<std::wstring> pendingRenames() {
    std::vector<std::wstring> entries;
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, sessionManagerKey, pendingRenamesValue,
                     RRF_RT_REG_MULTI_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return entries;
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, L'\0');
    if (RegGetValueW(HKEY_LOCAL_MACHINE, sessionManagerKey, pendingRenamesValue,
                     RRF_RT_REG_MULTI_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return entries;
    // Pairs: the source, then the target (empty for a deletion); an empty source ends the list.
    const size_t count = size / sizeof(wchar_t);
    size_t start = 0;
    while (start < count) {
        const std::wstring source(buffer.data() + start);
        if (source.empty())
            break;
        start += source.size() + 1;
        const std::wstring target(start < count ? buffer.data() + start : L"");
        start += target.size() + 1;
        entries.push_back(source);
        entries.push_back(target);
    }
    return entries;
}

void setPendingRenames(const std::vector<std::wstring> &entries) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, sessionManagerKey, 0, KEY_SET_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    if (entries.empty()) {
        RegDeleteValueW(key, pendingRenamesValue);
    } else {
        std::wstring data;
        for (const std::wstring &entry : entries) {
            data += entry;
            data.push_back(L'\0');
        }
        data.push_back(L'\0');
        RegSetValueExW(key, pendingRenamesValue, 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE *>(data.data()),
                       static_cast<DWORD>(data.size() * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

ChildProcess::ChildProcess(const std::wstring &arguments, DWORD creationFlags,
                           bool inheritStandardHandles, const std::wstring &program,
                           const std::wstring &currentFolder) {
    const std::wstring self = program.empty() ? selfPath() : program;
    std::wstring commandLine = L"\"" + self + L"\" --child " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (inheritStandardHandles) {
        // The child reports its own checks on this program's output.
        HANDLE output = nullptr;
        DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_OUTPUT_HANDLE), GetCurrentProcess(),
                        &output, 0, TRUE, DUPLICATE_SAME_ACCESS);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output;
        startup.hStdError = output;
        startup.hStdInput = nullptr;
    }
    if (!CreateProcessW(self.c_str(), commandLine.data(), nullptr, nullptr,
                        inheritStandardHandles ? TRUE : FALSE, creationFlags, nullptr,
                        currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup,
                        &m_info)) {
        fail(__FILE__, __LINE__, "could not start child " + narrow(arguments));
        m_info = {};
    }
    if (startup.hStdOutput)
        CloseHandle(startup.hStdOutput);
}

ChildProcess::~ChildProcess() {
    if (!m_info.hProcess)
        return;
    // A child still running is ended and waited for, so that what it holds is released before the
    // next case starts.
    if (WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
        TerminateProcess(m_info.hProcess, 1);
        WaitForSingleObject(m_info.hProcess, 5000);
    }
    CloseHandle(m_info.hThread);
    CloseHandle(m_info.hProcess);
}

bool ChildProcess::endsWithin(DWORD milliseconds) const {
    // False both for a child that is still running and for one that never started.
    return m_info.hProcess && WaitForSingleObject(m_info.hProcess, milliseconds) == WAIT_OBJECT_0;
}

// Call it after endsWithin() has returned true; a running process reports STILL_ACTIVE, 259, in
// place of a result.
DWORD ChildProcess::exitCode() const {
    DWORD code = 0;
    GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

int runChildMode(int argc, char **argv) {
    const std::string mode = argc > 2 ? argv[2] : "";
    const std::wstring first = argc > 3 ? widen(argv[3]) : std::wstring();
    const std::wstring second = argc > 4 ? widen(argv[4]) : std::wstring();
    if (mode == "try-lock")
        return childTryLock(first);
    if (mode == "hold-lock")
        return childHoldLock(first, second);
    if (mode == "sleep")
        return childSleep(static_cast<DWORD>(std::stoul(first)));
    if (mode == "spawn-chain")
        return childSpawnChain(std::stoi(first));
    if (mode == "job-holder")
        return childJobHolder();
    if (mode == "console-events")
        return childConsoleEvents();
    if (mode == "console-code-page")
        return childConsoleCodePage();
    if (mode == "load-library")
        return childLoadLibrary(first, false);
    if (mode == "load-library-restricted")
        return childLoadLibrary(first, true);
    std::printf("unknown child mode %s\n", mode.c_str());
    return 100;
}

} // namespace win32test
