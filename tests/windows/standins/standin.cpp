#include "standin.h"

#include <windows.h>

#include <shellapi.h>

namespace standin {

std::vector<std::wstring> arguments() {
    int count = 0;
    wchar_t **list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> result;
    for (int i = 1; i < count; ++i)
        result.emplace_back(list[i]);
    LocalFree(list);
    return result;
}

std::wstring environment(const wchar_t *name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::string utf8(const std::wstring &text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
}

void record(const wchar_t *program, const std::vector<std::wstring> &arguments) {
    const std::wstring path = environment(L"ORVAK_TEST_ARGV");
    if (path.empty())
        return;
    std::wstring line = program;
    for (const std::wstring &argument : arguments)
        line += L" " + argument;
    const std::string bytes = utf8(line + L"\n");
    // Several stand-ins may append at once; FILE_APPEND_DATA writes each line whole.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring stateFile(const std::wstring &name) {
    std::wstring folder = environment(L"ORVAK_TEST_STATE");
    if (folder.empty())
        return name;
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder + name;
}

bool fileExists(const std::wstring &path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void sayBytes(const std::string &bytes, bool error) {
    HANDLE out = GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD written = 0;
    WriteFile(out, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    FlushFileBuffers(out);
}

void say(const std::wstring &text, bool error) {
    sayBytes(utf8(text + L"\r\n"), error);
}

} // namespace standin
