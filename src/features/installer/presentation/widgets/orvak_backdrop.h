// OrvakBackdrop: the wizard's background image, scaled to cover, with one content widget over it.
#pragma once

#include "features/installer/presentation/widgets/branding_image.h"

#include <QPixmap>
#include <QWidget>

namespace orvak {

class OrvakBackdrop : public QWidget {
    Q_OBJECT
public:
    // `child` is reparented and stretched over the whole backdrop.
    explicit OrvakBackdrop(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }

    // The part of an image of `imageSize` that covers `area`: aspect kept, centred, the overflow
    // cropped on one axis.
    static QRectF coverSource(const QSizeF &imageSize, const QSizeF &area);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPixmap scaledTo(const QSize &pixels, qreal ratio);

    QWidget *m_child;
    BrandingImage m_image;
    QPixmap m_scaled; // the image already scaled for the current size, redrawn on resize
};

} // namespace orvak
