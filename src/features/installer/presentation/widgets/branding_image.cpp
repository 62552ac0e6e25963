#include "features/installer/presentation/widgets/branding_image.h"

#include <QHash>
#include <QImageReader>

#include <future>
#include <memory>
#include <vector>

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
    if (!image.isNull()) {
        // In place: the pixels are four bytes each before and after.
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                : QImage::Format_RGB32);
    }
    return image;
}

} // namespace

void BrandingImage::preload(const QStringList &keys, qreal devicePixelRatio) {
    struct Job {
        QString file;
        std::promise<QImage> image;
    };
    auto jobs = std::make_shared<std::vector<Job>>();
    for (const QString &key : keys) {
        Job job{fileFor(key, devicePixelRatio), {}};
        if (preloaded().contains(job.file))
            continue;
        preloaded().insert(job.file, job.image.get_future().share());
        jobs->push_back(std::move(job));
    }
    if (jobs->empty())
        return;
    // One thread, the files in the order given: the GUI thread keeps a processor of its own on a
    // small machine. The thread is joined when the program ends.
    static std::vector<std::future<void>> threads;
    threads.push_back(std::async(std::launch::async, [jobs] {
        for (Job &job : *jobs)
            job.image.set_value(decodeForScreen(job.file));
    }));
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
