// BrandingImage: one of the wizard's branding images, decoded only at the resolution it is drawn.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

namespace orvak {

// Each image comes as a 1x file under its asset key and a 2x file beside it ("name@2x.png").
// A screen of ratio 1 or less decodes only the 1x file, a quarter of the pixels; any higher ratio
// takes the 2x file and scales it down as needed, as before.
class BrandingImage {
public:
    explicit BrandingImage(QString key);

    // The file to decode for a device pixel ratio.
    static QString fileFor(const QString &key, qreal devicePixelRatio);

    // The pixels for `devicePixelRatio`, to be drawn by pixel size and pixel source rectangles (a
    // 2x file's pixmap says ratio 2); null when the image cannot be read. Decoded on first use,
    // and again only when the ratio needs the other file.
    const QPixmap &pixmapFor(qreal devicePixelRatio);

    // Starts decoding the files for `devicePixelRatio` on a thread of its own, in the order
    // given, so that the first paint finds them ready; pixmapFor waits for one that is not done
    // yet. GUI thread only.
    static void preload(const QStringList &keys, qreal devicePixelRatio);

    // The 1x size, read from the file's header without decoding it.
    QSize size() const;

private:
    QString m_key;
    QString m_loadedFile;
    QPixmap m_pixmap;
};

namespace BrandingImages {
inline const QString backdrop = QStringLiteral(":/assets/branding/backgrounds/wizard_backdrop.png");
inline const QString heroRings = QStringLiteral(":/assets/branding/backgrounds/hero_rings.png");
} // namespace BrandingImages

} // namespace orvak
