// The Win32 layer against the real Windows API (under Wine on Linux): token, system folder,
// code-page decoding across reads, the protected install folder, read-only files; and, in the
// files beside this one, the uninstall entry, the instance lock, the window station, process
// trees, console events and the install folder's content.
//
// Usage: tst_win32_layer <scratch folder> [<link to a folder>]
// The scratch folder is empty and writable; the link (made by the caller, since Wine cannot make
// one) points at a folder and stands for a junction planted in place of the install folder. The
// caller also makes the links tst_file_security.cpp names. "--child <mode> …" runs one of the
// child processes the tests start.
#include "platform/win32/code_page_decoder.h"
#include "platform/win32/console.h"
#include "platform/win32/file_operations.h"
#include "platform/win32/install_folder.h"
#include "platform/win32/system_info.h"
#include "win32_test.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace orvak::win32;
using namespace win32test;

namespace {

// --- command line ------------------------------------------------------------------------------

// The elevated copy's command lines as the wizard quotes them: the system splits each back into
// exactly the arguments the wizard meant.
void testCommandLine() {
    // Each line stands beside the arguments it must give. Backslashes count as escapes only in
    // front of a quote: two before the closing quote give one, five before a quote give two and a
    // literal quote, while those in \\server\share stay as they are. An empty pair of quotes is
    // still an argument.
    const std::vector<std::pair<std::wstring, std::vector<std::wstring>>> cases = {
        {L"p.exe --log C:\\Logs\\setup.log", {L"p.exe", L"--log", L"C:\\Logs\\setup.log"}},
        {L"p.exe --elevated-relaunch --log \"C:\\Users\\O'Brien\\My Logs\\setup.log\"",
         {L"p.exe", L"--elevated-relaunch", L"--log", L"C:\\Users\\O'Brien\\My Logs\\setup.log"}},
        {L"p.exe \"C:\\My Logs\\\\\"", {L"p.exe", L"C:\\My Logs\\"}},
        {L"p.exe \"a\\\\\\\\\\\"b\"", {L"p.exe", L"a\\\\\"b"}},
        {L"p.exe \\\\server\\share\\x", {L"p.exe", L"\\\\server\\share\\x"}},
        {L"p.exe \"\" x", {L"p.exe", L"", L"x"}},
        {L"p.exe \"a\tb\"", {L"p.exe", L"a\tb"}},
        {L"p.exe \"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log\"",
         {L"p.exe", L"C:\\Users\\J\u00fcrgen \u5c0f\u6797\\s.log"}},
    };
    for (const auto &[line, expected] : cases) {
        // The line itself names the case, with the tab and the non-ASCII letters escaped by
        // narrow().
        currentCase = narrow(line);
        const std::vector<std::wstring> arguments = splitCommandLine(line);
        CHECK(arguments.size() == expected.size());
        // Stops at the shorter list, so a wrong count is reported above without reading past the
        // end of either.
        for (size_t i = 0; i < arguments.size() && i < expected.size(); ++i)
            CHECK_TEXT(arguments[i], expected[i]);
    }
    currentCase = "own command line";
    const std::vector<std::wstring> own = commandLineArguments();
    // Ties the check to the program's file name: a renamed test executable fails here.
    CHECK(!own.empty() && own.front().find(L"tst_win32_layer") != std::wstring::npos);
}

// Standard input as a pipe: nothing in it waits out the time, a byte or its closing does not.
void testStandardInputWait() {
    // Kept so that the groups after this one get the real standard input back.
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    CHECK(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    // waitForStandardInput() takes only a time and no handle, so the pipe has to take the place of
    // the process's own standard input.
    CHECK(SetStdHandle(STD_INPUT_HANDLE, readEnd));
    currentCase = "empty pipe";
    // This wait runs its full 100 ms. The 5000 ms further down are only an upper limit for a slow
    // machine, since those waits should return at once.
    CHECK(!waitForStandardInput(100));
    currentCase = "a byte in the pipe";
    DWORD written = 0;
    CHECK(WriteFile(writeEnd, "k", 1, &written, nullptr) && written == 1);
    CHECK(waitForStandardInput(5000));
    char byte = 0;
    DWORD read = 0;
    // The wait must leave the byte in the pipe for the reader. Reading it here also empties the
    // pipe, so the next case can return only because of the closing.
    CHECK(ReadFile(readEnd, &byte, 1, &read, nullptr) && read == 1 && byte == 'k');
    currentCase = "pipe closed by its writer";
    CloseHandle(writeEnd);
    // With the writer gone a read would end at once, so the wait has to report input and not sit
    // out its time.
    CHECK(waitForStandardInput(5000));
    // Restored before readEnd is closed, so standard input does not name a closed handle.
    SetStdHandle(STD_INPUT_HANDLE, saved);
    CloseHandle(readEnd);
}

// --- token and system folder ------------------------------------------------------------------

void testTokenAndSystemFolder() {
    currentCase = "token";
    // Wine's user is an administrator with an elevated token, as the wizard is after the prompt.
    CHECK(processIsElevated());

    currentCase = "system folder";
    const std::wstring folder = systemFolder();
    CHECK(isFolder(folder));
    CHECK(folder.back() != L'\\');
    CHECK(exists(folder + L"\\kernel32.dll"));
    // The environment does not move it.
    SetEnvironmentVariableW(L"SystemRoot", L"Z:\\planted");
    CHECK_TEXT(systemFolder(), folder);
    SetEnvironmentVariableW(L"SystemRoot", nullptr);
    CHECK_TEXT(systemFolder(), folder);

    currentCase = "Windows folder";
    const std::wstring windows = windowsFolder();
    CHECK(isFolder(windows));
    CHECK(windows.back() != L'\\');
    CHECK(folder.size() > windows.size() && folder.compare(0, windows.size(), windows) == 0);
    SetEnvironmentVariableW(L"SystemRoot", L"Z:\\planted");
    CHECK_TEXT(windowsFolder(), windows);
    SetEnvironmentVariableW(L"SystemRoot", nullptr);

    currentCase = "error text";
    const std::wstring diskFull = systemErrorText(ERROR_DISK_FULL);
    CHECK(!diskFull.empty());
    CHECK(diskFull.back() != L'\n' && diskFull.back() != L'\r');
}

// --- decoding ----------------------------------------------------------------------------------

struct DecodeCase {
    const char *name;
    unsigned codePage;
    // What a program would write in codePage, byte for byte; the cuts in testDecoding() are
    // positions in it.
    std::string bytes;
    std::wstring text;
};

// Feeds the bytes to one decoder as if they came from several reads. The cuts are ascending
// positions no greater than the size: four bytes with cuts {1, 3} arrive as one, two and one byte,
// and {} gives a single read.
std::wstring decodeInReads(unsigned codePage, const std::string &bytes,
                           const std::vector<size_t> &cuts) {
    CodePageDecoder decoder(codePage);
    std::wstring text;
    size_t start = 0;
    for (size_t cut : cuts) {
        text += decoder.decode(std::string_view(bytes).substr(start, cut - start));
        start = cut;
    }
    text += decoder.decode(std::string_view(bytes).substr(start));
    // The result of finish() is part of the text, so a byte still held after a complete input
    // shows up as a difference.
    return text + decoder.finish();
}

void testDecoding() {
    // The same byte means different things by page: 0x81 is a whole letter in 850 and 437 but half
    // a character in 932. The literal before "A" is split because a hex escape takes every hex
    // digit that follows it, and A is one.
    const std::vector<DecodeCase> cases = {
        {"German PowerShell error, 850", 850, "Ausf\x81hrung der Skripts",
         L"Ausf\u00FChrung der Skripts"},
        {"US console, 437", 437, "\x81\x9A\xE1 [OK]", L"\u00FC\u00DC\u00DF [OK]"},
        {"Cyrillic, 866", 866, "\x8F\xE0\xA8\xA2\xA5\xE2", L"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"Cyrillic, 1251", 1251, "\xCF\xF0\xE8\xE2\xE5\xF2",
         L"\u041F\u0440\u0438\u0432\u0435\u0442"},
        {"Japanese, 932", 932, "\x82\xA0\x82\xA2\r\n[OK]", L"\u3042\u3044\r\n[OK]"},
        // 0x81 is a lead byte and, after one, a trail byte: only a walk from a character start
        // tells them apart.
        {"Japanese trail byte that looks like a lead, 932", 932,
         "\x81\x81\x81\x81"
         "A",
         L"\uFF1D\uFF1DA"},
        // The trail byte of U+30BD is a backslash.
        {"Japanese trail byte that is ASCII, 932", 932, "\x83\x5C\\", L"\u30BD\\"},
        {"Simplified Chinese, 936", 936, "\xC4\xE3\xBA\xC3\n", L"\u4F60\u597D\n"},
        {"Korean, 949", 949, "\xBE\xC8\xB3\xE7", L"\uC548\uB155"},
        {"UTF-8", 65001, "caf\xC3\xA9 \xE2\x86\x92 \xF0\x9F\x98\x80",
         L"caf\u00E9 \u2192 \U0001F600"},
    };
    for (const DecodeCase &c : cases) {
        currentCase = c.name;
        // The uncut input goes first: if it fails, the mapping is wrong; if only the cut ones
        // fail, the carrying over between reads is.
        CHECK_TEXT(decodeInReads(c.codePage, c.bytes, {}), c.text);
        // Every cut into two reads, and one read per byte, give the same text.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut)
            CHECK_TEXT(decodeInReads(c.codePage, c.bytes, {cut}), c.text);
        // Four bytes give the cuts {1, 2, 3}, so four reads of one byte. For F0 9F 98 80 the
        // decoder must hold three bytes across reads before it can give U+1F600, which takes two
        // wchar_t here.
        std::vector<size_t> everyByte;
        for (size_t cut = 1; cut < c.bytes.size(); ++cut)
            everyByte.push_back(cut);
        CHECK_TEXT(decodeInReads(c.codePage, c.bytes, everyByte), c.text);
    }

    currentCase = "a held lead byte is not given early";
    CodePageDecoder japanese(932);
    // 0x82 opens a two-byte character, so the first call gives only the text before it. The second
    // call brings 0xA0, and 82 A0 together are U+3042.
    CHECK_TEXT(japanese.decode("[OK] \x82"), L"[OK] ");
    CHECK_TEXT(japanese.decode("\xA0"), L"\u3042");

    // Input that stops in the middle of a character, as when a program is ended while writing.
    struct CutOff {
        const char *name;
        unsigned codePage;
        std::string bytes;
        std::wstring text;
    };
    // The unfinished character becomes one U+FFFD however many bytes of it arrived: E2 86 gives
    // one, not two. In 850 each byte is complete, so nothing is held and nothing replaced.
    const std::vector<CutOff> cutOff = {
        {"end after a DBCS lead byte", 932, "done \x82", L"done \uFFFD"},
        {"end inside a UTF-8 sequence", 65001, "done \xE2\x86", L"done \uFFFD"},
        {"single-byte end", 850, "done \x81", L"done \u00FC"},
    };
    for (const CutOff &c : cutOff) {
        currentCase = c.name;
        CodePageDecoder decoder(c.codePage);
        std::wstring text = decoder.decode(c.bytes);
        text += decoder.finish();
        CHECK_TEXT(text, c.text);
        // The first finish() must have dropped what was held, or the replacement character would
        // come a second time.
        CHECK_TEXT(decoder.finish(), L"");
    }

    currentCase = "OEM code page by default";
    CHECK(CodePageDecoder().codePage() == GetOEMCP());
}

// --- the install folder ------------------------------------------------------------------------

void testProtectedDescriptor() {
    currentCase = "protected descriptor";
    // Only the descriptor string is tested here, without a folder. The owner and the list found
    // below point into this one allocation, so it is freed after the last use of them, on the
    // early return too.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    CHECK(ConvertStringSecurityDescriptorToSecurityDescriptorW(protectedFolderSddl, SDDL_REVISION_1,
                                                               &descriptor, nullptr));
    if (!descriptor)
        return;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    CHECK(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // The protected flag keeps out entries inherited from the parent folder; without it the three
    // entries below would not be the whole list.
    CHECK(control & SE_DACL_PROTECTED);

    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    CHECK(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted) && owner);
    // The second test of owner keeps a null SID out of sameSid() when the check above has failed.
    CHECK(owner && sameSid(owner, WinBuiltinAdministratorsSid));

    PACL dacl = nullptr;
    BOOL present = FALSE;
    CHECK(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) && present && dacl);
    // A descriptor without an access list lets everyone do everything, and there are no entries to
    // walk.
    if (!dacl) {
        LocalFree(descriptor);
        return;
    }
    struct Expected {
        WELL_KNOWN_SID_TYPE sid;
        ACCESS_MASK mask;
    };
    // Compared by position, so the order of the entries in protectedFolderSddl matters as well as
    // their content.
    const Expected expected[] = {
        {WinLocalSystemSid, FILE_ALL_ACCESS},
        {WinBuiltinAdministratorsSid, FILE_ALL_ACCESS},
        {WinBuiltinUsersSid, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    CHECK(dacl->AceCount == 3);
    // An extra entry fails the count above; the limit of 3 keeps the loop inside expected.
    for (DWORD i = 0; i < dacl->AceCount && i < 3; ++i) {
        void *raw = nullptr;
        CHECK(GetAce(dacl, i, &raw));
        auto *ace = static_cast<ACCESS_ALLOWED_ACE *>(raw);
        CHECK(ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE);
        // Both flags are needed for files and for subfolders to inherit the entry. The exact
        // comparison also rules out inherit-only, which would leave the folder itself uncovered.
        CHECK(ace->Header.AceFlags == (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
        // Compared whole, not bit by bit, so one right too many for ordinary users fails just like
        // a missing one.
        CHECK(ace->Mask == expected[i].mask);
        CHECK(sameSid(&ace->SidStart, expected[i].sid));
    }
    LocalFree(descriptor);
}

void testInstallFolder() {
    currentCase = "new folder with a missing parent";
    const std::wstring fresh = scratch + L"\\parent\\OrvakProxy";
    CHECK(prepareProtectedFolder(fresh).status == FolderOutcome::Status::ready);
    CHECK(isFolder(fresh));
    CHECK(onlyAdministratorsMayChange(fresh));

    currentCase = "a folder made beforehand, that everyone may change, is taken over";
    const std::wstring planted = scratch + L"\\planted";
    CHECK(CreateDirectoryW(planted.c_str(), nullptr));
    CHECK_ERROR(setAccessList(planted, L"D:(A;OICI;FA;;;WD)"), 0UL);
    CHECK(writeFile(planted + L"\\install-offline.ps1", "Write-Output planted"));
    CHECK(!onlyAdministratorsMayChange(planted));
    const FolderOutcome reset = prepareProtectedFolder(planted, trustEveryone);
    CHECK(reset.status == FolderOutcome::Status::ready);
    CHECK_ERROR(reset.error, 0UL);
    CHECK(onlyAdministratorsMayChange(planted));

    currentCase = "the new folder again";
    CHECK(prepareProtectedFolder(fresh, trustEveryone).status == FolderOutcome::Status::ready);
    CHECK(onlyAdministratorsMayChange(fresh));

    currentCase = "a file in place of the folder";
    const std::wstring file = scratch + L"\\file";
    CHECK(writeFile(file, "x"));
    CHECK(prepareProtectedFolder(file).status == FolderOutcome::Status::notAFolder);
    CHECK(readFile(file) == "x");

    currentCase = "a folder whose owner is not trusted is refused, unchanged";
    {
        const std::wstring foreign = scratch + L"\\foreign-owner";
        CHECK(CreateDirectoryW(foreign.c_str(), nullptr));
        CHECK_ERROR(setAccessList(foreign, L"D:(A;OICI;FA;;;WD)"), 0UL);
        const std::wstring before = securityOf(foreign);
        const FolderOutcome refused = prepareProtectedFolder(foreign, trustNobody);
        CHECK(refused.status == FolderOutcome::Status::foreignOwner);
        CHECK(refused.ownerSid.rfind(L"S-1-", 0) == 0);
        CHECK_TEXT(securityOf(foreign), before);
    }

    currentCase = "a new folder is made under another name and renamed into place";
    {
        const std::wstring parent = scratch + L"\\rename-parent";
        const std::wstring made = parent + L"\\OrvakProxy";
        CHECK(prepareProtectedFolder(made).status == FolderOutcome::Status::ready);
        CHECK(onlyAdministratorsMayChange(made));
        WIN32_FIND_DATAW data{};
        int entries = 0;
        HANDLE find = FindFirstFileW((parent + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = data.cFileName;
                if (name != L"." && name != L"..") {
                    ++entries;
                    CHECK_TEXT(name, L"OrvakProxy");
                }
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        CHECK(entries == 1);
    }

    currentCase = "existing folders: taken over only when no link and trusted";
    {
        using S = FolderOutcome::Status;
        const std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
        struct Case {
            const char *name;
            ExistingFolderFacts facts;
            S status;
        };
        const Case cases[] = {
            {"made by SYSTEM",
             {.directory = true, .reparsePoint = false, .ownerSid = systemSid},
             S::ready},
            {"made by Administrators",
             {.directory = true, .reparsePoint = false, .ownerSid = administratorsSid},
             S::ready},
            {"made by TrustedInstaller",
             {.directory = true, .reparsePoint = false, .ownerSid = trustedInstallerSid},
             S::ready},
            {"made by a standard user",
             {.directory = true, .reparsePoint = false, .ownerSid = user},
             S::foreignOwner},
            {"owner unreadable",
             {.directory = true, .reparsePoint = false, .ownerSid = L""},
             S::foreignOwner},
            {"a junction of SYSTEM",
             {.directory = true, .reparsePoint = true, .ownerSid = systemSid},
             S::reparsePoint},
            {"a user's file",
             {.directory = false, .reparsePoint = false, .ownerSid = user},
             S::notAFolder},
        };
        for (const Case &c : cases) {
            currentCase = c.name;
            CHECK(decideExistingFolder(c.facts) == c.status);
        }
    }

    currentCase = "a link in place of the folder";
    if (linkToFolder.empty()) {
        fail(__FILE__, __LINE__, "no link given");
    } else {
        const std::wstring targetBefore = securityOf(linkToFolder);
        CHECK(prepareProtectedFolder(linkToFolder).status == FolderOutcome::Status::reparsePoint);
        CHECK_TEXT(securityOf(linkToFolder), targetBefore);
    }
}

// --- read-only files ---------------------------------------------------------------------------

void testReadOnlyFiles() {
    currentCase = "read-only file is deleted";
    const std::wstring readOnly = scratch + L"\\read-only.exe";
    CHECK(writeFile(readOnly, "old", FILE_ATTRIBUTE_READONLY));
    CHECK(isReadOnly(readOnly));
    // Windows refuses to delete a file with the read-only attribute, so success means that
    // deleteFile() dealt with the attribute first.
    CHECK_ERROR(deleteFile(readOnly), 0UL);
    CHECK(!exists(readOnly));

    currentCase = "read-only target is replaced";
    const std::wstring staged = scratch + L"\\staged.new";
    CHECK(writeFile(readOnly, "old", FILE_ATTRIBUTE_READONLY));
    CHECK(writeFile(staged, "new"));
    // The first argument moves onto the second: afterwards staged is gone, and the target has the
    // new content without the old file's read-only attribute.
    CHECK_ERROR(replaceFile(staged, readOnly), 0UL);
    CHECK(readFile(readOnly) == "new");
    CHECK(!exists(staged));
    CHECK(!isReadOnly(readOnly));

    currentCase = "replace onto a missing target";
    const std::wstring missing = scratch + L"\\missing.exe";
    // Written again because the replace above used it up.
    CHECK(writeFile(staged, "new"));
    CHECK_ERROR(replaceFile(staged, missing), 0UL);
    CHECK(readFile(missing) == "new");

    currentCase = "a file held open is not deleted";
    const std::wstring held = scratch + L"\\held.exe";
    CHECK(writeFile(held, "running"));
    // Shares reading but not deleting, so neither a delete nor a replace can get at the file while
    // the handle is open, much as with a program that is running.
    HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(handle != INVALID_HANDLE_VALUE);
    CHECK(deleteFile(held) != 0);
    CHECK(writeFile(staged, "new"));
    CHECK(replaceFile(staged, held) != 0);
    CloseHandle(handle);
    CHECK(readFile(held) == "running");
    // The same call works once the handle is closed, so it was the handle that stopped it before.
    CHECK_ERROR(deleteFile(held), 0UL);

    currentCase = "missing file";
    // Unlike deleteUninstallEntry(), which reports 0 for a key that is not there, deleteFile()
    // passes the error on.
    CHECK_ERROR(deleteFile(scratch + L"\\nothing-here"),
                static_cast<unsigned long>(ERROR_FILE_NOT_FOUND));

    currentCase = "clear read-only";
    const std::wstring flag = scratch + L"\\flag.txt";
    // The archive attribute is there to be kept: only the read-only bit may go, so 0x21 becomes
    // 0x20.
    CHECK(writeFile(flag, "x", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
    CHECK(clearReadOnly(flag));
    CHECK(!isReadOnly(flag));
    CHECK(GetFileAttributesW(flag.c_str()) & FILE_ATTRIBUTE_ARCHIVE);
    CHECK(!clearReadOnly(scratch + L"\\nothing-here"));
}

} // namespace

int main(int argc, char **argv) {
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0)
        return runChildMode(argc, argv);
    if (argc < 2) {
        std::printf("usage: tst_win32_layer <scratch folder> [<link to a folder>]\n");
        return 2;
    }
    scratch = widen(argv[1]);
    if (argc > 2)
        linkToFolder = widen(argv[2]);

    const std::vector<std::pair<const char *, std::function<void()>>> groups = {
        {"command line", testCommandLine},
        {"standard input wait", testStandardInputWait},
        {"token and system folder", testTokenAndSystemFolder},
        {"decoding", testDecoding},
        {"protected descriptor", testProtectedDescriptor},
        {"install folder", testInstallFolder},
        {"read-only files", testReadOnlyFiles},
        {"uninstall entry", testUninstallEntry},
        {"event log", testEventLog},
        {"instance lock", testInstanceLock},
        {"window station", testInteractiveDesktop},
        {"process tree", testProcessTree},
        {"console events", testConsoleEvents},
        {"console of a child", testConsoleInChild},
        {"owner decisions", testOwnerDecisions},
        {"item decisions", testItemDecisions},
        {"owner on disk", testOwnerOnDisk},
        {"open without links", testOpenWithoutLinks},
        {"folder walk", testFolderWalk},
        {"access list decisions", testAccessListDecisions},
        {"reparse tags", testReparseTags},
        {"protected settings file", testProtectedSettingsFile},
        {"open denying writers", testOpenDenyingWriters},
        {"tree decisions", testTreeDecisions},
        {"tree removal", testTreeRemoval},
        {"delete at restart", testDeleteAtRestart},
        {"DLL search", testDllSearch},
        {"current folder", testCurrentFolder},
    };
    for (const auto &[name, run] : groups) {
        const int before = failures;
        run();
        std::printf("%s %s\n", failures == before ? "PASS" : "FAIL", name);
        std::fflush(stdout);
    }
    std::printf("%s: %d failure(s)\n", failures ? "FAILED" : "PASSED", failures);
    return failures ? 1 : 0;
}
