/*
 * Turns black SVG resources into one-colour pixmaps. tintedImage renders the file and recolours
 * it; the QIcon engine and the OrvakIcon widget both draw through it, the engine afresh on each
 * request and the widget from a kept pixmap. Sizes are logical until renderIcon multiplies them by
 * the pixel ratio, while images are measured in device pixels.
 */
#include "features/installer/presentation/widgets/orvak_icon.h"

#include <QAbstractButton>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace orvak {

namespace {

QString resourcePath(const QString &name) {
    return QStringLiteral(":/assets/icons/") + name + QStringLiteral(".svg");
}

// The SVGs are drawn in black; painting the colour "source in" keeps only their strokes.
QImage tintedImage(const QString &name, const QColor &color, QSize pixels) {
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(pixels)));
    // The order matters: the colour takes on the alpha already in the image, so the drawing must
    // be there first. A pixel covered by half ends up as the colour at half its alpha.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

class TintedSvgIconEngine : public QIconEngine {
public:
    TintedSvgIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const int side = std::min(rect.width(), rect.height());
        const QPixmap pixmap = renderIcon(m_name, colorFor(mode), side, ratio);
        // The icon stays square and is centred: in a 24x16 rect the side is 16 and the icon starts
        // 4 pixels from the left.
        const QRect target(rect.x() + (rect.width() - side) / 2,
                           rect.y() + (rect.height() - side) / 2, side, side);
        painter->drawPixmap(target, pixmap);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // QIcon hands the size in device pixels here.
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The size is not multiplied by the scale again; the scale only tags the pixmap.
        const int side = std::min(size.width(), size.height());
        QPixmap pixmap = QPixmap::fromImage(tintedImage(m_name, colorFor(mode), QSize(side, side)));
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QIconEngine *clone() const override { return new TintedSvgIconEngine(m_name, m_color); }

private:
    QColor colorFor(QIcon::Mode mode) const {
        if (mode != QIcon::Disabled)
            return m_color;
        QColor faded = m_color;
        // Replaces the colour's own alpha, so a disabled icon is at 40% opacity whatever the
        // colour was given.
        faded.setAlphaF(0.4f);
        return faded;
    }

    QString m_name;
    QColor m_color;
};

} // namespace

QPixmap renderIcon(const QString &name, const QColor &color, int size, qreal devicePixelRatio) {
    // Rounds up to whole pixels: 15 at a ratio of 1.25 is 18.75 and becomes 19.
    const int pixels = static_cast<int>(std::ceil(size * devicePixelRatio));
    QPixmap pixmap = QPixmap::fromImage(tintedImage(name, color, QSize(pixels, pixels)));
    pixmap.setDevicePixelRatio(devicePixelRatio);
    return pixmap;
}

QIcon makeIcon(const QString &name, const QColor &color) {
    // The QIcon takes ownership of the engine.
    return QIcon(new TintedSvgIconEngine(name, color));
}

void setButtonIcon(QAbstractButton *button, const QString &name, const QColor &color, int size) {
    button->setIcon(makeIcon(name, color));
    button->setIconSize(QSize(size, size));
    button->setProperty("iconName", name);
}

OrvakIcon::OrvakIcon(const QString &name, const QColor &color, int size, QWidget *parent)
    : QWidget(parent), m_name(name), m_color(color) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TranslucentBackground);
}

void OrvakIcon::setIcon(const QString &name, const QColor &color) {
    if (name == m_name && color == m_color)
        return;
    m_name = name;
    m_color = color;
    // A null pixmap makes the next paintEvent render again; the early return above spares that
    // when nothing changed.
    m_rendered = QPixmap();
    update();
}

void OrvakIcon::paintEvent(QPaintEvent *) {
    // Parsing and drawing the SVG is the expensive part; repaints reuse the result.
    const qreal ratio = devicePixelRatioF();
    if (m_rendered.isNull() || m_rendered.devicePixelRatio() != ratio)
        m_rendered = renderIcon(m_name, m_color, width(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_rendered);
}

} // namespace orvak
