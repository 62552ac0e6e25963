/*
 * Draws a rounded rectangle over the whole widget, filling it and outlining it in one call with
 * theme colours; the corner radius is the one given at construction.
 */
#include "features/installer/presentation/widgets/panel_box.h"

#include "core/theme/app_theme.h"

#include <QPainter>

namespace orvak {

void PanelBox::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(OrvakColors::border), 1));
    painter.setBrush(QColor::fromRgba(OrvakColors::panel));
    // Half-pixel inset keeps the 1-px outline crisp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_cornerRadius,
                            m_cornerRadius);
}

} // namespace orvak
