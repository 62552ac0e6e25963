/*
 * Paints one image over the whole widget, scaled to cover it, behind a single child that the
 * layout stretches edge to edge. A repaint goes from paintEvent to scaledTo, which looks in
 * QPixmapCache first and otherwise crops and scales the part chosen by coverSource. The result
 * stays in m_scaled until the size in device pixels changes; without an image the theme's surface
 * colour is filled in instead.
 */
#include "features/installer/presentation/widgets/orvak_backdrop.h"

#include "core/theme/app_theme.h"

#include <QPainter>
#include <QPixmapCache>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace orvak {

OrvakBackdrop::OrvakBackdrop(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child),
      m_image(BrandingImages::backdrop) {
    setObjectName(QStringLiteral("orvakBackdrop"));
    // Qt no longer clears the background, so paintEvent must cover every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
}

// Takes the larger of the two scale factors, so that neither axis falls short of the area. An
// 800x600 image over 400x400 gives max(0.5, 0.667), so 600x600 of the image is used, starting at x
// 100 and y 0.
QRectF OrvakBackdrop::coverSource(const QSizeF &imageSize, const QSizeF &area) {
    if (imageSize.isEmpty() || area.isEmpty())
        return {};
    const double scale =
        std::max(area.width() / imageSize.width(), area.height() / imageSize.height());
    const QSizeF visible(area.width() / scale, area.height() / scale);
    return {(imageSize.width() - visible.width()) / 2, (imageSize.height() - visible.height()) / 2,
            visible.width(), visible.height()};
}

// Scaling once per size keeps repaints (every keystroke on the details page) cheap, and the next
// page, of the same size, takes the scaled image from the cache. Null when the image is missing.
QPixmap OrvakBackdrop::scaledTo(const QSize &pixels, qreal ratio) {
    const QString key =
        QStringLiteral("orvak-backdrop:%1x%2@%3").arg(pixels.width()).arg(pixels.height()).arg(ratio);
    QPixmap scaled;
    if (QPixmapCache::find(key, &scaled))
        return scaled;
    const QPixmap &image = m_image.pixmapFor(ratio);
    if (image.isNull() || pixels.isEmpty())
        return QPixmap();
    if (image.size() == pixels) {
        // The file is stored at the size drawn: no copy to scale.
        scaled = image;
    } else {
        const QRectF source = coverSource(image.size(), QSizeF(pixels));
        scaled = QPixmap(pixels);
        QPainter scaler(&scaled);
        scaler.setRenderHint(QPainter::SmoothPixmapTransform);
        scaler.drawPixmap(QRectF(QPointF(0, 0), QSizeF(pixels)), image, source);
    }
    // Set only after the painting above, which works in device pixels, and before the insert, so
    // that a cached copy comes back with its ratio.
    scaled.setDevicePixelRatio(ratio);
    QPixmapCache::insert(key, scaled);
    return scaled;
}

void OrvakBackdrop::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.size() != pixels)
        m_scaled = scaledTo(pixels, ratio);
    if (m_scaled.isNull())
        painter.fillRect(rect(), QColor::fromRgba(OrvakColors::surface));
    else
        painter.drawPixmap(0, 0, m_scaled);
}

void OrvakBackdrop::resizeEvent(QResizeEvent *event) {
    m_scaled = QPixmap();
    QWidget::resizeEvent(event);
}

} // namespace orvak
