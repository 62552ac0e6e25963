// Decodes a child process's output from a Windows code page, one read at a time.
#pragma once

#include <string>
#include <string_view>

namespace orvak::win32 {

// Stateful bytes-to-UTF-16 decoding with MultiByteToWideChar. A character whose bytes are split
// across two reads (a DBCS lead byte at the end of one read, as code pages 932, 936, 949 and 950
// have, or part of a UTF-8 sequence) is held back and decoded whole with the next read, so the
// text is the same however the output was cut into reads.
class CodePageDecoder {
public:
    // The console's OEM code page (GetOEMCP): what Windows PowerShell writes to redirected output.
    CodePageDecoder();
    explicit CodePageDecoder(unsigned codePage);

    unsigned codePage() const { return m_codePage; }

    // The text of the complete characters read so far that earlier calls have not given.
    std::wstring decode(std::string_view bytes);
    // The output has ended: a character cut off by the end gives U+FFFD; nothing otherwise.
    std::wstring finish();

private:
    enum class Kind { singleByte, leadByteTable, utf8 };

    // How many bytes at the end of `bytes` start a character that is not complete yet.
    size_t incompleteTail(std::string_view bytes) const;

    unsigned m_codePage;
    Kind m_kind;
    std::string m_held;
};

} // namespace orvak::win32
