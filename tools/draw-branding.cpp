// Draws the wizard's two branding images with QPainter; see draw-branding.sh.
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QString>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr QRgb surface = 0xFF0A162E;
constexpr QRgb headerBand = 0xFF0D1D3D;
constexpr QRgb primary = 0xFF2D7FF9;
constexpr QRgb accent = 0xFF37C8F0;

QColor withAlpha(QRgb rgb, int alpha) {
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

void glow(QPainter &p, QPointF centre, double radius, QRgb rgb, int alpha) {
    QRadialGradient g(centre, radius);
    g.setColorAt(0, withAlpha(rgb, alpha));
    g.setColorAt(0.45, withAlpha(rgb, alpha * 2 / 5));
    g.setColorAt(1, withAlpha(rgb, 0));
    p.fillRect(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius), g);
}

// Dark and quiet: a deep blue gradient, two soft glows and a few faint arcs; no text.
QImage backdrop() {
    const QSize size(1520, 1080);
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient base(0, 0, size.width() * 0.35, size.height());
    base.setColorAt(0, QColor::fromRgba(headerBand));
    base.setColorAt(0.55, QColor::fromRgba(surface));
    base.setColorAt(1, QColor(0x07, 0x10, 0x24));
    p.fillRect(image.rect(), base);

    glow(p, QPointF(size.width() * 0.86, size.height() * 0.12), 820, primary, 46);
    glow(p, QPointF(size.width() * 0.08, size.height() * 0.96), 620, accent, 22);

    const QPointF arcsCentre(size.width() * 1.02, size.height() * 0.02);
    for (int i = 0; i < 7; ++i) {
        const double r = 360 + i * 120;
        QPen pen(withAlpha(i % 2 ? accent : primary, 12 - i), 1.4);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(arcsCentre, r, r);
    }
    p.end();

    // A whisper of noise breaks the gradient's banding on 8-bit displays.
    QRandomGenerator generator(7); // fixed seed: reruns give the same file
    auto *rng = &generator;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (rng->bounded(48) != 0)
                continue;
            const int d = rng->bounded(2) ? 1 : -1;
            const QRgb c = line[x];
            line[x] = qRgb(qBound(0, qRed(c) + d, 255), qBound(0, qGreen(c) + d, 255),
                           qBound(0, qBlue(c) + d, 255));
        }
    }
    return image;
}

// Concentric rings on transparency, brighter towards the centre, with a few nodes on the orbits.
QImage heroRings() {
    const QSize size(760, 760);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF c(size.width() / 2.0, size.height() / 2.0);

    QRadialGradient core(c, 200);
    core.setColorAt(0, withAlpha(primary, 70));
    core.setColorAt(1, withAlpha(primary, 0));
    p.fillRect(image.rect(), core);

    const int rings = 6;
    for (int i = 0; i < rings; ++i) {
        const double r = 90 + i * 55;
        const int alpha = 235 - i * 30;
        QPen pen(withAlpha(i % 2 ? primary : accent, alpha), i == 0 ? 3.0 : 2.0);
        if (i == 3)
            pen.setDashPattern({4, 6});
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(c, r, r);
        // One or two nodes per orbit, at fixed angles so reruns give the same picture.
        for (int k = 0; k < 1 + i % 2; ++k) {
            const double angle = (35.0 + i * 67.0 + k * 150.0) * M_PI / 180.0;
            const QPointF node(c.x() + r * std::cos(angle), c.y() - r * std::sin(angle));
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(accent, 255));
            p.drawEllipse(node, 4.5, 4.5);
            p.setBrush(withAlpha(accent, 60));
            p.drawEllipse(node, 10, 10);
        }
    }
    p.end();
    return image;
}

// The files hold only what is drawn, at the device pixel ratios the wizard loads: the backdrop is
// never shown taller than 480 of its 540 rows (the welcome and finish pages; the other pages show a
// centred part of those), and the rings are drawn at most 380 wide. The 1x files are the 2x
// artwork scaled by half exactly as the wizard used to scale it on a 1x screen, so a 1x screen
// shows the same pixels while decoding a quarter of them.
QImage halved(const QImage &image) {
    QImage half(image.size() / 2, image.format());
    half.fill(Qt::transparent);
    QPainter p(&half);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRectF(half.rect()), image, QRectF(image.rect()));
    p.end();
    return half;
}

quint32 crc32(const QByteArray &bytes) {
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char byte : bytes)
        c = table[(c ^ quint8(byte)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void appendBigEndian(QByteArray &out, quint32 value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((value >> shift) & 0xFF));
}

void appendChunk(QByteArray &out, const char *type, const QByteArray &body) {
    appendBigEndian(out, quint32(body.size()));
    const QByteArray typed = QByteArray(type) + body;
    out.append(typed);
    appendBigEndian(out, crc32(typed));
}

// Writes the image as an 8-bit RGB (opaque) or RGBA PNG with every row unfiltered (filter type
// 0), deflated at level 9. For these smooth images the files come out about as small as with
// libpng's adaptive filtering, and they decode about a third faster: undoing the Average and
// Paeth filters took a third of the decoding time.
bool savePng(const QImage &image, const QString &path) {
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels =
        image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    const qsizetype rowBytes = qsizetype(pixels.width()) * (alpha ? 4 : 3);
    QByteArray rows;
    rows.reserve((rowBytes + 1) * pixels.height());
    for (int y = 0; y < pixels.height(); ++y) {
        rows.append('\0'); // filter type: none
        rows.append(reinterpret_cast<const char *>(pixels.constScanLine(y)), rowBytes);
    }

    QByteArray header;
    appendBigEndian(header, quint32(pixels.width()));
    appendBigEndian(header, quint32(pixels.height()));
    header.append(char(8));             // bits per channel
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, '\0');             // deflate, adaptive filtering method, no interlace
    QByteArray density;
    appendBigEndian(density, quint32(image.dotsPerMeterX()));
    appendBigEndian(density, quint32(image.dotsPerMeterY()));
    density.append(char(1)); // the unit is the metre

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    appendChunk(png, "IHDR", header);
    appendChunk(png, "pHYs", density);
    appendChunk(png, "IDAT", qCompress(rows, 9).mid(4)); // qCompress puts the size first
    appendChunk(png, "IEND", QByteArray());

    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size();
}

bool saveBoth(const QImage &twice, const QString &folder, const QString &name) {
    return savePng(twice, folder + u'/' + name + QStringLiteral("@2x.png")) &&
           savePng(halved(twice), folder + u'/' + name + QStringLiteral(".png"));
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-branding <output folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QImage art = backdrop();
    const int shownRows = 960;
    const QImage shown = art.copy(0, (art.height() - shownRows) / 2, art.width(), shownRows);
    bool ok = saveBoth(shown, folder, QStringLiteral("wizard_backdrop"));
    ok = saveBoth(heroRings(), folder, QStringLiteral("hero_rings")) && ok;
    return ok ? 0 : 1;
}
