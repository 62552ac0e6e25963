#include "features/installer/presentation/widgets/branding_image.h"

#include <QHash>
#include <QImageReader>

#include <future>

namespace orvak {

namespace {

// Files being decoded, or decoded, ahead of their first paint. Touched by the GUI thread only;
// the decoding runs on threads of its own.
QHash<QString, std::shared_future<QImage>> &preloaded() {
    static QHash<QString, std::shared_future<QImage>> files;
    return files;
}

// Decodes a file into the form a pixmap on the screen keeps, so that turning it into one and
// drawing it cost no conversion on the GUI thread.
QImage decodeForScreen(const QString &file) {
    QImage image = QImageReader(file).read();
    if (image.isNull())
        return image;
    return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                         : QImage::Format_RGB32);
}

} // namespace

void BrandingImage::preload(const QStringList &keys, qreal devicePixelRatio) {
    for (const QString &key : keys) {
        const QString file = fileFor(key, devicePixelRatio);
        if (!preloaded().contains(file))
            preloaded().insert(file, std::async(std::launch::async, decodeForScreen, file).share());
    }
}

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
        m_pixmap = QPixmap();
        if (const auto ahead = preloaded().constFind(file); ahead != preloaded().cend()) {
            // Decoded while the program started; waits for the rest if it is not done yet.
            m_pixmap = QPixmap::fromImage(ahead->get());
        }
        // QPixmap::load keeps decoded files in the pixmap cache, so pages built again reuse them.
        if (m_pixmap.isNull() && !m_pixmap.load(file))
            m_pixmap.load(m_key);
    }
    return m_pixmap;
}

QSize BrandingImage::size() const {
    return QImageReader(m_key).size();
}

} // namespace orvak
