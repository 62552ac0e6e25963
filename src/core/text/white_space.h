// The one definition of white space that every trim in the wizard uses.
#pragma once

#include <QString>

namespace orvak {

// U+0009–U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000 and U+FEFF. QString::trimmed() differs (it misses U+FEFF, for one).
bool isWhiteSpace(QChar c);

QString trimWhiteSpace(QStringView text);
QString trimWhiteSpaceEnd(QStringView text);
// The length of `text` without its trailing white space.
qsizetype lengthWithoutWhiteSpaceEnd(QStringView text);

} // namespace orvak
