// Decoding of code pages that Qt has no encoding of its own for (GB18030, Shift_JIS, the Windows
// and IBM code pages…), through ICU when the build has it.
#pragma once

#include "features/installer/data/host/text_decoder.h"

#include <QByteArray>

#include <memory>

namespace orvak {

#ifdef ORVAK_HAVE_ICU
// The ICU decoder for a code page that Qt has no encoding of its own for, or null.
std::unique_ptr<TextDecoder> makeIcuDecoder(const QByteArray &codePage);
#else
inline std::unique_ptr<TextDecoder> makeIcuDecoder(const QByteArray &) {
    return nullptr;
}
#endif

} // namespace orvak
