// What Setup does first thing: the DLL search limited to its own folder and the system folder
// (shown with a DLL planted in the current folder and on PATH), and the system folder as the
// current one.
//
// tools/run-win32-tests.sh puts orvak_planted.dll into the scratch folder's "plant" folder.
#include "platform/win32/system_info.h"
#include "win32_test.h"

using namespace orvak::win32;

namespace win32test {

namespace {

constexpr DWORD loaded = 0;
constexpr DWORD notFound = 1;
constexpr DWORD restrictionFailed = 2;

// Loads `name` as a child does and gives its exit code.
DWORD loadInChild(const std::wstring &name, bool restricted, const std::wstring &currentFolder) {
    ChildProcess child(std::wstring(restricted ? L"load-library-restricted " : L"load-library ") +
                           name,
                       0, false, {}, currentFolder);
    if (!child.endsWithin(20000))
        return 99;
    return child.exitCode();
}

} // namespace

int childLoadLibrary(const std::wstring &name, bool restricted) {
    if (restricted && restrictDllSearch() != 0)
        return static_cast<int>(restrictionFailed);
    HMODULE module = LoadLibraryW(name.c_str());
    if (!module)
        return static_cast<int>(notFound);
    FreeLibrary(module);
    return static_cast<int>(loaded);
}

void testDllSearch() {
    const std::wstring plant = scratch + L"\\plant";
    const std::wstring dll = L"orvak_planted.dll";
    CHECK(exists(plant + L"\\" + dll));

    currentCase = "planted in the current folder: found by default, not once limited";
    CHECK_ERROR(loadInChild(dll, false, plant), loaded);
    CHECK_ERROR(loadInChild(dll, true, plant), notFound);

    currentCase = "planted on PATH: found by default, not once limited";
    wchar_t saved[32767];
    const DWORD length = GetEnvironmentVariableW(L"PATH", saved, 32767);
    SetEnvironmentVariableW(L"PATH", (plant + L";" + std::wstring(saved, length)).c_str());
    CHECK_ERROR(loadInChild(dll, false, scratch), loaded);
    CHECK_ERROR(loadInChild(dll, true, scratch), notFound);
    SetEnvironmentVariableW(L"PATH", saved);

    currentCase = "the system's own DLLs are still found";
    CHECK_ERROR(loadInChild(L"version.dll", true, plant), loaded);
}

void testCurrentFolder() {
    wchar_t saved[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, saved);
    const std::wstring startIn = scratch + L"\\start-in";
    CHECK(CreateDirectoryW(startIn.c_str(), nullptr));
    CHECK(SetCurrentDirectoryW(startIn.c_str()));

    currentCase = "the system folder becomes the current folder";
    CHECK_ERROR(enterSystemFolder(), 0UL);
    wchar_t now[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, now);
    std::wstring current(now, length);
    while (current.size() > 3 && current.back() == L'\\')
        current.pop_back();
    CHECK(CompareStringOrdinal(current.c_str(), -1, systemFolder().c_str(), -1, TRUE) ==
          CSTR_EQUAL);

    currentCase = "the folder it was started in is no longer held";
    CHECK(RemoveDirectoryW(startIn.c_str()));
    SetCurrentDirectoryW(saved);
}

} // namespace win32test
