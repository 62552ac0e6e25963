// Renders assets/windows/orvak-icon.svg at the sizes of the Windows icon; see draw-windows-icon.sh.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

// Draws one SVG afresh at each of five pixel sizes rather than scaling a bitmap, and exits with 2
// on wrong usage, 1 on an unreadable icon or failed write.
int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: draw-windows-icon <icon.svg> <output folder>\n");
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    for (const int size : {16, 24, 32, 48, 256}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with uninitialised pixels, which would show wherever the icon is
        // transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, size, size));
        painter.end();
        const QString path = QString::fromLocal8Bit(argv[2]) + QStringLiteral("/icon-%1.png").arg(size);
        // Saving creates no folder, so it must already exist; sizes written before a failure stay
        // on disk.
        if (!image.save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
