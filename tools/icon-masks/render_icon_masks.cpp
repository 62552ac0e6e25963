// Renders SVG icons to 8-bit alpha masks (grey PNGs) at given pixel sizes, for the build.
// Usage: render_icon_masks <output folder> <pixel sizes, comma-separated> <icon.svg>...
// Writes <output folder>/<icon name>/<pixels>.png for every icon and size.
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

namespace {

// The coverage of the icon's strokes, drawn exactly as the wizard once drew the SVG itself.
QImage alphaMask(QSvgRenderer &renderer, int pixels) {
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    // PNG has no alpha-only kind: the same bytes are stored as grey levels.
    return QImage(alpha.constBits(), alpha.width(), alpha.height(), alpha.bytesPerLine(),
                  QImage::Format_Grayscale8)
        .copy();
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <output folder> <pixel sizes> <icon.svg>...\n", argv[0]);
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QList<int> sizes;
    for (const QString &size : QString::fromLocal8Bit(argv[2]).split(QLatin1Char(','))) {
        bool ok = false;
        const int pixels = size.toInt(&ok);
        if (!ok || pixels <= 0) {
            std::fprintf(stderr, "not a pixel size: %s\n", qPrintable(size));
            return 2;
        }
        sizes.append(pixels);
    }
    for (int i = 3; i < argc; ++i) {
        const QString source = QString::fromLocal8Bit(argv[i]);
        QSvgRenderer renderer(source);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "cannot read the SVG %s\n", qPrintable(source));
            return 1;
        }
        const QString folder = output + QLatin1Char('/') + QFileInfo(source).completeBaseName();
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(folder));
            return 1;
        }
        for (const int pixels : sizes) {
            const QString file =
                folder + QLatin1Char('/') + QString::number(pixels) + QLatin1String(".png");
            if (!alphaMask(renderer, pixels).save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
