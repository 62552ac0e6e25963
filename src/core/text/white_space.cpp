#include "core/text/white_space.h"

namespace orvak {

bool isWhiteSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0009 && u <= 0x000D) || u == 0x0020 || u == 0x0085 || u == 0x00A0 ||
           u == 0x1680 || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 ||
           u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

QString trimWhiteSpace(QStringView text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text[begin]))
        ++begin;
    while (end > begin && isWhiteSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin).toString();
}

qsizetype lengthWithoutWhiteSpaceEnd(QStringView text) {
    qsizetype end = text.size();
    while (end > 0 && isWhiteSpace(text[end - 1]))
        --end;
    return end;
}

QString trimWhiteSpaceEnd(QStringView text) {
    return text.left(lengthWithoutWhiteSpaceEnd(text)).toString();
}

} // namespace orvak
