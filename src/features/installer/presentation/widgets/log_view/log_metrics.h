// LogMetrics: what the log view needs to know of its font — row pitch, baseline and glyph widths.
#pragma once

#include "features/installer/presentation/widgets/log_view/log_layout.h"

#include <QFont>

namespace orvak {

// Taken once from a font sized in pixels; rows are spaced by a fixed multiple of that size.
class LogMetrics {
public:
    // Row pitch as a multiple of the font's pixel size.
    static constexpr double lineHeight = 1.55;

    explicit LogMetrics(const QFont &font);

    const QFont &font() const { return m_font; }
    qreal pitch() const { return m_pitch; }
    qreal ascent() const { return m_ascent; } // baseline below a row's glyph top
    qreal lift() const { return m_lift; }     // space above the glyphs in a row
    // Widths for the layout; the advance function measures in this font.
    LogLayout::GlyphWidths glyphWidths() const;

private:
    QFont m_font;
    qreal m_pitch = 0;
    qreal m_ascent = 0;
    qreal m_lift = 0;
};

} // namespace orvak
