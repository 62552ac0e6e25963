#include "features/installer/presentation/widgets/orvak_icon.h"

#include <QAbstractButton>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QIconEngine>
#include <QMap>
#include <QPainter>

#include <cmath>

namespace orvak {

namespace {

// The masks packaged for an icon, by their size in pixels; empty for an unknown icon.
const QMap<int, QString> &masksOf(const QString &name) {
    static QHash<QString, QMap<int, QString>> known;
    const auto found = known.constFind(name);
    if (found != known.constEnd())
        return *found;
    QMap<int, QString> masks;
    const QDir folder(QStringLiteral(":/assets/icons/") + name);
    for (const QString &file : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        bool ok = false;
        const int pixels = QFileInfo(file).completeBaseName().toInt(&ok);
        if (ok && pixels > 0)
            masks.insert(pixels, folder.filePath(file));
    }
    return *known.insert(name, masks);
}

// The icon's coverage as premultiplied black: the one drawn for that size, else the nearest larger
// one (or the largest of all) scaled smoothly.
QImage coverage(const QString &name, int pixels) {
    const QMap<int, QString> &masks = masksOf(name);
    if (masks.isEmpty() || pixels <= 0)
        return {};
    auto mask = masks.lowerBound(pixels);
    if (mask == masks.constEnd())
        --mask;
    const QImage grey = QImage(mask.value()).convertToFormat(QImage::Format_Grayscale8);
    // The grey levels are the alpha values (PNG has no alpha-only kind).
    QImage alpha = QImage(grey.constBits(), grey.width(), grey.height(), grey.bytesPerLine(),
                          QImage::Format_Alpha8)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (alpha.width() != pixels)
        alpha = alpha.scaled(pixels, pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return alpha;
}

// Painting the colour "source in" keeps only the coverage of the strokes.
QImage tintedImage(const QString &name, const QColor &color, QSize pixels) {
    if (pixels.isEmpty())
        return {};
    QImage image = coverage(name, std::min(pixels.width(), pixels.height()));
    if (image.isNull())
        return {};
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    return image;
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString name, QColor color) : m_name(std::move(name)), m_color(color) {}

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

    QIconEngine *clone() const override { return new TintedIconEngine(m_name, m_color); }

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
    return QIcon(new TintedIconEngine(name, color));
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
    // Loading and tinting the mask is the expensive part; repaints reuse the result.
    const qreal ratio = devicePixelRatioF();
    if (m_rendered.isNull() || m_rendered.devicePixelRatio() != ratio)
        m_rendered = renderIcon(m_name, m_color, width(), ratio);
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_rendered);
}

} // namespace orvak
