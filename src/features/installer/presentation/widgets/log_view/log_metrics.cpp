/*
 * Measures one font for the log view: row pitch, baseline and centring once at construction,
 * character widths whenever glyphWidths() is called.
 */
#include "features/installer/presentation/widgets/log_view/log_metrics.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <cmath>

namespace orvak {

LogMetrics::LogMetrics(const QFont &font) : m_font(font) {
    const QFontMetricsF metrics(m_font);
    // Rounded to a tenth of a pixel: a 12 px font gives 12 * 1.55 = 18.6.
    m_pitch = std::round(m_font.pixelSize() * lineHeight * 10) / 10;
    m_ascent = metrics.ascent();
    // Half the spare height goes above the glyphs; a font taller than the pitch gets 0 rather than
    // a negative lift.
    m_lift = std::max<qreal>(0, (m_pitch - metrics.height()) / 2);
}

LogLayout::GlyphWidths LogMetrics::glyphWidths() const {
    const QFontMetricsF metrics(m_font);
    LogLayout::GlyphWidths widths;
    widths.cell = metrics.horizontalAdvance(u'M');
    // Characters that take exactly one cell of a fixed-pitch font need no measuring.
    if (QFontInfo(m_font).fixedPitch()) {
        for (int c = 0x20; c < 0x100; ++c) {
            widths.plain[std::size_t(c)] = (c < 0x7F || c >= 0xA0) && c != 0xAD &&
                                           metrics.horizontalAdvance(QChar(c)) == widths.cell;
        }
    }
    // Captures the metrics by value, since the function outlives this call.
    widths.advance = [metrics](char32_t codePoint) {
        if (codePoint < 0x10000)
            return metrics.horizontalAdvance(QChar(char16_t(codePoint)));
        return metrics.horizontalAdvance(QString::fromUcs4(&codePoint, 1));
    };
    return widths;
}

} // namespace orvak
