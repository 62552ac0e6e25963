#include "features/installer/presentation/widgets/branding_image.h"

#include <QImageReader>

namespace orvak {

BrandingImage::BrandingImage(QString key) : m_key(std::move(key)) {}

QString BrandingImage::fileFor(const QString &key, qreal devicePixelRatio) {
    if (devicePixelRatio <= 1.0 || !key.endsWith(QStringLiteral(".png")))
        return key;
    return key.chopped(4) + QStringLiteral("@2x.png");
}

const QPixmap &BrandingImage::pixmapFor(qreal devicePixelRatio) {
    const QString file = fileFor(m_key, devicePixelRatio);
    if (file != m_loadedFile) {
        m_loadedFile = file;
        // QPixmap::load keeps decoded files in the pixmap cache, so pages built again reuse them.
        if (!m_pixmap.load(file))
            m_pixmap.load(m_key);
    }
    return m_pixmap;
}

QSize BrandingImage::size() const {
    return QImageReader(m_key).size();
}

} // namespace orvak
