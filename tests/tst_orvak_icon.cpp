// The packaged icon masks load and are drawn in the asked colour, size and pixel ratio.
#include "features/installer/presentation/widgets/orvak_icon.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cmath>

using namespace orvak;

class TestOrvakIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyIconIsPackagedAndTinted_data() {
        QTest::addColumn<QString>("name");
        for (const QString &name : {OrvakIcons::phone, OrvakIcons::arrowsVertical,
                                    OrvakIcons::cloud, OrvakIcons::info, OrvakIcons::checkCircle,
                                    OrvakIcons::errorCircle, OrvakIcons::eye, OrvakIcons::eyeOff})
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyIconIsPackagedAndTinted() {
        QFETCH(QString, name);
        QVERIFY(QFile::exists(QStringLiteral(":/assets/icons/%1/20.png").arg(name)));

        const QColor tint(0x37, 0xC8, 0xF0);
        const QImage image = renderIcon(name, tint, 20, 1.0).toImage();
        QCOMPARE(image.size(), QSize(20, 20));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() >= 128) {
                    ++opaque;
                    // Only the coverage varies; the colour is the tint (up to rounding).
                    QVERIFY(qAbs(pixel.red() - tint.red()) <= 2);
                    QVERIFY(qAbs(pixel.green() - tint.green()) <= 2);
                    QVERIFY(qAbs(pixel.blue() - tint.blue()) <= 2);
                }
            }
        }
        // Outlined strokes: some well-covered pixels, most of the square left clear.
        QVERIFY(opaque > 10);
        QVERIFY(opaque < 20 * 20 / 2);
    }

    // Every icon has a mask drawn for every size the screens use at every pixel ratio the wizard
    // meets, and tinting keeps the mask's coverage as the alpha, in exactly the tint's colour.
    void everySizeAndScaleHasItsOwnMask_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("ratio");
        for (const QString &name : QDir(QStringLiteral(":/assets/icons")).entryList(QDir::Dirs))
            for (const int size : {ORVAK_ICON_SIZES})
                for (const int percent : {ORVAK_ICON_SCALES_PERCENT})
                    QTest::addRow("%s %d@%d%%", qPrintable(name), size, percent)
                        << name << size << percent / 100.0;
    }

    void everySizeAndScaleHasItsOwnMask() {
        QFETCH(QString, name);
        QFETCH(int, size);
        QFETCH(qreal, ratio);
        const int pixels = static_cast<int>(std::ceil(size * ratio));
        const QImage mask(QStringLiteral(":/assets/icons/%1/%2.png").arg(name).arg(pixels));
        QCOMPARE(mask.size(), QSize(pixels, pixels));
        QCOMPARE(mask.format(), QImage::Format_Grayscale8);

        const QColor tint(0x37, 0xC8, 0xF0);
        const QPixmap pixmap = renderIcon(name, tint, size, ratio);
        QCOMPARE(pixmap.devicePixelRatio(), ratio);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(image.size(), mask.size());
        int covered = 0;
        for (int y = 0; y < pixels; ++y) {
            for (int x = 0; x < pixels; ++x) {
                const QRgb pixel = image.pixel(x, y);
                const int alpha = qGray(mask.pixel(x, y));
                QCOMPARE(qAlpha(pixel), alpha);
                if (alpha < 64)
                    continue; // too faint for its colour to survive premultiplication
                ++covered;
                QVERIFY(qAbs(qRed(pixel) - tint.red()) <= 4);
                QVERIFY(qAbs(qGreen(pixel) - tint.green()) <= 4);
                QVERIFY(qAbs(qBlue(pixel) - tint.blue()) <= 4);
            }
        }
        QVERIFY(covered > 0);
    }

    void sizeWithoutAMaskIsScaledFromALargerOne() {
        const QColor tint(Qt::red);
        // 19 px: nothing drawn for it; the 20 px mask scaled down, not a blur of a small one.
        const QImage scaled = renderIcon(OrvakIcons::cloud, tint, 19, 1.0).toImage();
        QCOMPARE(scaled.size(), QSize(19, 19));
        const QImage fromLarger =
            renderIcon(OrvakIcons::cloud, tint, 20, 1.0)
                .toImage()
                .scaled(19, 19, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        for (int y = 0; y < 19; ++y)
            for (int x = 0; x < 19; ++x)
                QVERIFY(qAbs(qAlpha(scaled.pixel(x, y)) - qAlpha(fromLarger.pixel(x, y))) <= 1);
        // Beyond the largest mask it is scaled up rather than missing.
        QCOMPARE(renderIcon(OrvakIcons::cloud, tint, 100, 3.0).size(), QSize(300, 300));
    }

    void highPixelRatioRendersMorePixels() {
        const QPixmap pixmap = renderIcon(OrvakIcons::eye, Qt::white, 20, 2.0);
        // size() counts device pixels, 20 * 2.0 = 40, while deviceIndependentSize() divides the
        // ratio out again.
        QCOMPARE(pixmap.size(), QSize(40, 40));
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(20, 20));
    }

    void unknownIconGivesNothing() {
        QVERIFY(renderIcon(QStringLiteral("no_such_icon"), Qt::white, 20, 1.0).toImage().isNull());
    }

    void widgetRepaintsWithANewIcon() {
        OrvakIcon widget(OrvakIcons::checkCircle, Qt::green, 24);
        const auto drawn = [&widget] {
            QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            // DrawChildren alone leaves out the window background, which would otherwise fill the
            // transparent pixels and spoil the comparison.
            widget.render(&image, {}, {}, QWidget::DrawChildren);
            return image;
        };
        QCOMPARE(drawn(), renderIcon(OrvakIcons::checkCircle, Qt::green, 24, 1.0).toImage());
        // A second draw without a change in between gives the same picture.
        QCOMPARE(drawn(), renderIcon(OrvakIcons::checkCircle, Qt::green, 24, 1.0).toImage());

        // Another icon, or the same in another colour, is drawn afresh.
        widget.setIcon(OrvakIcons::errorCircle, Qt::red);
        QCOMPARE(drawn(), renderIcon(OrvakIcons::errorCircle, Qt::red, 24, 1.0).toImage());
        widget.setIcon(OrvakIcons::errorCircle, Qt::blue);
        QCOMPARE(drawn(), renderIcon(OrvakIcons::errorCircle, Qt::blue, 24, 1.0).toImage());
    }

    void buttonRemembersItsIcon() {
        QPushButton button;
        setButtonIcon(&button, OrvakIcons::eyeOff, Qt::gray, 18);
        QCOMPARE(button.property("iconName").toString(), OrvakIcons::eyeOff);
        QCOMPARE(button.iconSize(), QSize(18, 18));
        QVERIFY(!button.icon().pixmap(QSize(18, 18), 2.0).isNull());
        // QIcon does not scale a pixmap up, so 18 * 2.0 = 36 shows that the icon can supply that
        // many pixels.
        QCOMPARE(button.icon().pixmap(QSize(18, 18), 2.0).size(), QSize(36, 36));
    }
};

QTEST_MAIN(TestOrvakIcon)
#include "tst_orvak_icon.moc"
