#include "launcher/command_tail.h"

namespace orvak::launcher {

std::wstring_view commandTail(std::wstring_view commandLine) {
    bool quoted = false;
    std::size_t end = 0;
    for (; end < commandLine.size(); ++end) {
        const wchar_t c = commandLine[end];
        if (c == L'"')
            quoted = !quoted;
        else if (!quoted && (c == L' ' || c == L'\t'))
            break;
    }
    return commandLine.substr(end);
}

} // namespace orvak::launcher
