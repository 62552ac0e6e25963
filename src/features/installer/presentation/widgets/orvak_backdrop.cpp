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
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_child)
        layout->addWidget(m_child);
}

QRectF OrvakBackdrop::coverSource(const QSizeF &imageSize, const QSizeF &area) {
    if (imageSize.isEmpty() || area.isEmpty())
        return {};
    const double scale =
        std::max(area.width() / imageSize.width(), area.height() / imageSize.height());
    const QSizeF visible(area.width() / scale, area.height() / scale);
    return {(imageSize.width() - visible.width()) / 2, (imageSize.height() - visible.height()) / 2,
            visible.width(), visible.height()};
}

void OrvakBackdrop::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (m_scaled.size() != pixels) {
        // Scaling once per size keeps repaints (every keystroke on the details page) cheap, and
        // the next page, of the same size, takes the scaled image from the cache.
        const QString key = QStringLiteral("orvak-backdrop:%1x%2@%3")
                                .arg(pixels.width())
                                .arg(pixels.height())
                                .arg(ratio);
        if (!QPixmapCache::find(key, &m_scaled)) {
            const QPixmap &image = m_image.pixmapFor(ratio);
            if (image.isNull() || pixels.isEmpty()) {
                painter.fillRect(rect(), QColor::fromRgba(OrvakColors::surface));
                return;
            }
            if (image.size() == pixels) {
                // The file is stored at the size drawn: no copy to scale.
                m_scaled = image;
            } else {
                const QRectF source = coverSource(image.size(), QSizeF(pixels));
                m_scaled = QPixmap(pixels);
                QPainter scaler(&m_scaled);
                scaler.setRenderHint(QPainter::SmoothPixmapTransform);
                scaler.drawPixmap(QRectF(QPointF(0, 0), QSizeF(pixels)), image, source);
            }
            m_scaled.setDevicePixelRatio(ratio);
            QPixmapCache::insert(key, m_scaled);
        }
    }
    painter.drawPixmap(0, 0, m_scaled);
}

void OrvakBackdrop::resizeEvent(QResizeEvent *event) {
    m_scaled = QPixmap();
    QWidget::resizeEvent(event);
}

} // namespace orvak
