#include "platform/win32/code_page_decoder.h"

#include "platform/win32/windows_headers.h"

namespace orvak::win32 {

namespace {

constexpr unsigned utf8CodePage = 65001;

// The length a UTF-8 lead byte announces; 0 for a byte that cannot begin a sequence.
size_t utf8SequenceLength(unsigned char byte) {
    if (byte >= 0xC2 && byte <= 0xDF)
        return 2;
    if (byte >= 0xE0 && byte <= 0xEF)
        return 3;
    if (byte >= 0xF0 && byte <= 0xF4)
        return 4;
    return 0;
}

std::wstring toWide(unsigned codePage, std::string_view bytes) {
    if (bytes.empty())
        return std::wstring();
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::wstring(bytes.size(), L'\uFFFD');
    std::wstring text(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, text.data(), length);
    return text;
}

} // namespace

CodePageDecoder::CodePageDecoder() : CodePageDecoder(GetOEMCP()) {}

CodePageDecoder::CodePageDecoder(unsigned codePage)
    : m_codePage(codePage), m_kind(Kind::singleByte) {
    CPINFO info{};
    if (codePage == utf8CodePage)
        m_kind = Kind::utf8;
    else if (GetCPInfo(codePage, &info) && info.MaxCharSize == 2)
        m_kind = Kind::leadByteTable;
}

size_t CodePageDecoder::incompleteTail(std::string_view bytes) const {
    switch (m_kind) {
    case Kind::singleByte:
        return 0;
    case Kind::leadByteTable: {
        // A trail byte can look like a lead byte, so only a walk from a character start tells
        // whether the last byte begins a character.
        size_t i = 0;
        while (i < bytes.size()) {
            const auto byte = static_cast<BYTE>(bytes[i]);
            i += IsDBCSLeadByteEx(m_codePage, byte) ? 2 : 1;
        }
        return i > bytes.size() ? 1 : 0;
    }
    case Kind::utf8: {
        // Look back over at most three continuation bytes for the byte that starts the last
        // sequence; hold it back when fewer bytes follow it than it announces.
        const size_t lookBack = bytes.size() < 4 ? bytes.size() : 4;
        for (size_t back = 1; back <= lookBack; ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue;
            const size_t length = utf8SequenceLength(byte);
            return length > back ? back : 0;
        }
        return 0;
    }
    }
    return 0;
}

std::wstring CodePageDecoder::decode(std::string_view bytes) {
    if (bytes.empty())
        return std::wstring();
    std::string joined;
    std::string_view input = bytes;
    if (!m_held.empty()) {
        joined = m_held;
        joined.append(bytes);
        input = joined;
    }
    const size_t tail = incompleteTail(input);
    std::wstring text = toWide(m_codePage, input.substr(0, input.size() - tail));
    m_held.assign(input.substr(input.size() - tail));
    return text;
}

std::wstring CodePageDecoder::finish() {
    if (m_held.empty())
        return std::wstring();
    m_held.clear();
    return std::wstring(1, L'\uFFFD');
}

} // namespace orvak::win32
