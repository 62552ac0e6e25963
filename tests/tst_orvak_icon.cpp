// The packaged SVG icons load and are drawn in the asked colour, size and pixel ratio.
#include "features/installer/presentation/widgets/orvak_icon.h"

#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTest>

using namespace orvak;

// Checks renderIcon directly first: the colour and coverage of its pixels, its size at a higher
// pixel ratio, and the null result for an unknown name. The last two tests cover the OrvakIcon
// widget and setButtonIcon. The widget test takes renderIcon's own output as its reference, so it
// proves only that the two agree; the tint itself is proved by the pixel test, which runs once per
// icon name.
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
        QVERIFY(QFile::exists(QStringLiteral(":/assets/icons/%1.svg").arg(name)));

        const QColor tint(0x37, 0xC8, 0xF0);
        const QImage image = renderIcon(name, tint, 20, 1.0).toImage();
        QCOMPARE(image.size(), QSize(20, 20));
        int opaque = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Fainter edge pixels are skipped: a colour stored multiplied by a low alpha loses
                // precision, so a correct tint could come back more than 2 off.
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
