// The wizard frame as drawn: header band, gradient strip, footer bar and its buttons, backdrop.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/branding_image.h"
#include "features/installer/presentation/widgets/orvak_backdrop.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include <memory>

using namespace orvak;

namespace {

// Draws wizard pages at 760 by 540 and compares geometry and pixels with the theme's colours and
// the widgets' own constants. Most frame tests go through showScaffold(), wait until the window is
// exposed so that the layout has settled, then grab the page or its footer into an image. The
// backdrop and branding tests work on the image widgets directly and rebuild the expected picture
// by a second route. Colour checks use distance() with a small tolerance where scaling or
// gradients round, and exact equality on flat areas. The theme has to be applied to the
// application before the first test, since fonts and colours depend on it.
const QString backdropKey = QStringLiteral(":/assets/branding/backgrounds/wizard_backdrop.png");

// Largest difference in one colour channel, with alpha left out: (10, 20, 30) against (12, 20, 25)
// gives 5.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// Resetting the ratio resamples nothing. It makes the image count in plain pixels, which match
// widget coordinates on a 1x screen.
QImage grabImage(QWidget *widget) {
    QImage image = widget->grab().toImage();
    image.setDevicePixelRatio(1);
    return image;
}

// The second text becomes the primary button and the others secondary ones, so a single action is
// secondary. The buttons start without a parent; the footer bar they are handed to adopts them.
QList<QAbstractButton *> buttons(const QStringList &texts) {
    QList<QAbstractButton *> list;
    for (qsizetype i = 0; i < texts.size(); ++i)
        list.append(i == 1 ? makePrimaryButton(texts[i]) : makeSecondaryButton(texts[i]));
    return list;
}

// A fresh empty widget stands in the body when the test does not care about it. The caller has to
// keep the returned pointer for as long as it uses parts of the page.
std::unique_ptr<WizardScaffold> showScaffold(const QStringList &actions, QWidget *body = nullptr) {
    auto page = std::make_unique<WizardScaffold>(
        QStringLiteral("PBX Connection Details"),
        QStringLiteral("Enter the details for this office's Orvak tunnel"),
        body ? body : new QWidget, buttons(actions));
    // The fixed numbers in the tests, such as 480 for the top of the footer, hold for this size
    // alone.
    page->resize(760, 540);
    page->show();
    return page;
}

} // namespace

class TestWizardFrame : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        // instance() is typed as the core application, so it is cast back to the widget
        // application that the theme needs.
        OrvakTheme::build().applyTo(qobject_cast<QApplication *>(QCoreApplication::instance()));
    }

    void brandingImagesArePackaged() {
        // Loading a missing resource gives a null pixmap rather than an error, so this is what
        // notices an image left out of the build.
        QVERIFY(!QPixmap(backdropKey).isNull());
        const QPixmap rings(QStringLiteral(":/assets/branding/backgrounds/hero_rings.png"));
        QVERIFY(!rings.isNull());
        QVERIFY(rings.hasAlphaChannel());
        // A transparent corner shows that the alpha channel is really used and the rings do not
        // bring a solid box with them.
        QCOMPARE(rings.toImage().pixelColor(0, 0).alpha(), 0);
    }

    void headerBandAndFooterBarFrameTheBody() {
        auto page = showScaffold({QStringLiteral("Back"), QStringLiteral("Next")});
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        using namespace OrvakColors;
        const QImage image = grabImage(page.get());

        QCOMPARE(page->header()->geometry(), QRect(0, 0, 760, 64));
        QCOMPARE(page->footer()->geometry(), QRect(0, 480, 760, 60));
        // The three heights fill the window without gap or overlap: 64 + 416 + 60 = 540.
        QCOMPARE(page->backdrop()->geometry(), QRect(0, 64, 760, 416));
        // Separator lines are one pixel, inside band and bar.
        QCOMPARE(image.pixelColor(5, 62), QColor::fromRgba(headerBand));
        // Row 63 is the last of the 64 header rows, so the line takes its pixel from the band and
        // not from the backdrop below.
        QCOMPARE(image.pixelColor(5, 63), QColor::fromRgba(border));
        QVERIFY(image.pixelColor(5, 64) != QColor::fromRgba(border));
        // In the footer the line is the first row instead, with the bar colour from 481 down to
        // the last row of the window.
        QCOMPARE(image.pixelColor(5, 480), QColor::fromRgba(border));
        QCOMPARE(image.pixelColor(5, 481), QColor::fromRgba(footerBar));
        QCOMPARE(image.pixelColor(5, 539), QColor::fromRgba(footerBar));

        // The body sits in the backdrop with the same margin on every side.
        const QRect body(page->body()->mapTo(page->backdrop(), QPoint(0, 0)), page->body()->size());
        const int m = WizardScaffold::bodyMargin;
        // In backdrop coordinates the body starts at (m, m) and measures 760 - 2m by 416 - 2m.
        QCOMPARE(body, page->backdrop()->rect().adjusted(m, m, -m, -m));
    }

    void gradientStripRunsFromBandToAccent() {
        auto page = showScaffold({QStringLiteral("Cancel")});
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        using namespace OrvakColors;
        const QImage image = grabImage(page.get());
        const int left = 760 - WizardScaffold::stripWidth;
        // Top, middle and last row above the separator line: equal results show that the strip
        // does not change from top to bottom.
        for (int y : {0, 31, 62}) {
            // The pixel just before the strip has to be exactly the band colour, while the strip's
            // end pixels may be off by 2 because a gradient does not reach its end colours at
            // pixel centres.
            QCOMPARE(image.pixelColor(left - 1, y), QColor::fromRgba(headerBand));
            QVERIFY(distance(image.pixelColor(left, y), QColor::fromRgba(headerBand)) <= 2);
            QVERIFY(distance(image.pixelColor(759, y), QColor::fromRgba(accent)) <= 2);
        }
        // Horizontal: the middle column is halfway between the ends, and brightness only grows.
        const QColor mid = image.pixelColor(left + WizardScaffold::stripWidth / 2, 31);
        const QColor a = QColor::fromRgba(headerBand), b = QColor::fromRgba(accent);
        // The average is cut to whole numbers and the middle pixel lies slightly off the exact
        // centre, hence the wider tolerance of 4.
        QVERIFY(distance(mid, QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                                     (a.blue() + b.blue()) / 2)) <= 4);
        // Blue stands for brightness here. Equal neighbours pass, since a slow gradient repeats
        // values; a step back fails.
        for (int x = left + 1; x < 760; ++x)
            QVERIFY(image.pixelColor(x, 31).blue() >= image.pixelColor(x - 1, 31).blue());
        // The separator line runs on beneath the strip up to the right edge.
        QCOMPARE(image.pixelColor(759, 63), QColor::fromRgba(border));
    }

    void titlePairIsLeftAlignedAndCentred() {
        auto page = showScaffold({});
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        const QRect title = page->titleLabel()->geometry();
        const QRect subtitle = page->subtitleLabel()->geometry();
        QCOMPARE(title.left(), subtitle.left());
        // QRect::bottom() is the last row inside the label, so one more is the first row below it:
        // the labels touch without a gap.
        QCOMPARE(title.bottom() + 1, subtitle.top());
        const int above = title.top();
        const int below = 63 - (subtitle.bottom() + 1); // the line is not part of the content
        // One pixel of difference is allowed because an odd remainder cannot be split evenly:
        // labels 36 high in 63 rows leave 27, which is 13 and 14.
        QVERIFY2(std::abs(above - below) <= 1,
                 qPrintable(QStringLiteral("%1 / %2").arg(above).arg(below)));
        QCOMPARE(page->titleLabel()->font().pixelSize(), 15);
        QCOMPARE(page->titleLabel()->font().weight(), QFont::DemiBold);
        QCOMPARE(page->subtitleLabel()->font().pixelSize(), 12);
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("PBX Connection Details"));
        QVERIFY(!page->titleLabel()->objectName().isEmpty());
        QVERIFY(!page->titleLabel()->accessibleName().isEmpty());
    }

    void footerButtonsStandAtTheRightWithTwelvePixelGaps_data() {
        QTest::addColumn<QStringList>("actions");
        QTest::newRow("three") << QStringList{QStringLiteral("Back"), QStringLiteral("Next"),
                                              QStringLiteral("Cancel")};
        QTest::newRow("single action alone at the right end")
            << QStringList{QStringLiteral("Cancel")};
        // With no actions the loop below does not run, and what remains checked is that the bar
        // keeps its size.
        QTest::newRow("none") << QStringList{};
    }

    void footerButtonsStandAtTheRightWithTwelvePixelGaps() {
        QFETCH(QStringList, actions);
        auto page = showScaffold(actions);
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        FooterBar *bar = page->footer();
        QCOMPARE(bar->height(), FooterBar::barHeight);
        QCOMPARE(bar->width(), 760);
        const QList<QAbstractButton *> placed = bar->actions();
        QCOMPARE(placed.size(), actions.size());
        // The bar is grabbed by itself, so image coordinates are the same as those of the buttons
        // inside it.
        const QImage image = grabImage(bar);
        // Counts as the first column after the button, which is why right() + 1 is compared with
        // it.
        int expectedRight = bar->width() - FooterBar::sideMargin;
        // The row is anchored at the right, so the walk goes from the last button to the first and
        // derives each expected edge from the button just checked.
        for (qsizetype i = placed.size() - 1; i >= 0; --i) {
            QAbstractButton *button = placed[i];
            QCOMPARE(button->parentWidget(), bar);
            QCOMPARE(button->text(), actions[i]);
            // A button keeps its preferred size, or its minimum where that is larger; the bar must
            // not stretch it.
            QCOMPARE(button->size(), button->sizeHint().expandedTo(button->minimumSize()));
            QCOMPARE(button->geometry().right() + 1, expectedRight);
            QVERIFY(std::abs(button->geometry().center().y() - bar->height() / 2) <= 1);
            expectedRight = button->geometry().left() - FooterBar::buttonGap;
            // Nothing but bar colour in the gap to the left of each button but the first.
            if (i > 0) {
                for (int x = button->geometry().left() - FooterBar::buttonGap;
                     x < button->geometry().left(); ++x)
                    QCOMPARE(image.pixelColor(x, bar->height() / 2),
                             QColor::fromRgba(OrvakColors::footerBar));
            }
        }
        // Guarded because last() must not be called on an empty list.
        if (!placed.isEmpty())
            QCOMPARE(placed.last()->geometry().right() + 1, bar->width() - FooterBar::sideMargin);
    }

    void tabGoesThroughBodyThenButtonsLeftToRight() {
        auto *body = new QWidget;
        auto *first = new QLineEdit(body);
        auto *second = new QLineEdit(body);
        // Moved down so that the two fields do not lie on top of each other.
        second->move(0, 50);
        auto page = showScaffold(
            {QStringLiteral("Back"), QStringLiteral("Next"), QStringLiteral("Cancel")}, body);
        page->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(page.get()));
        // The walk needs a known start, whatever the page focused by itself.
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QList<QWidget *> order{first};
        // Five presses from the first field reach the second, the three buttons and then the first
        // field again, so wrapping round is covered too.
        for (int i = 0; i < 5; ++i) {
            // The key goes to whichever widget has the focus now, as a real key press would.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            order.append(QApplication::focusWidget());
        }
        const QList<QAbstractButton *> &b = page->footer()->actions();
        QCOMPARE(order, (QList<QWidget *>{first, second, b[0], b[1], b[2], first}));
    }

    void footerBarStandsAloneForScreensWithoutHeader() {
        QWidget page;
        auto *bar =
            new FooterBar(buttons({QStringLiteral("Install  →"), QStringLiteral("Cancel")}), &page);
        page.resize(760, 540);
        // There is no scaffold to lay the bar out here, so the test places it where the scaffold
        // would.
        bar->setGeometry(0, 480, 760, 60);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QImage image = grabImage(bar);
        QCOMPARE(image.pixelColor(3, 0), QColor::fromRgba(OrvakColors::border));
        QCOMPARE(image.pixelColor(3, 1), QColor::fromRgba(OrvakColors::footerBar));
        // right() is the last column inside the button, hence the extra 1: a right of 99 and a
        // left of 112 leave 12 free columns.
        QCOMPARE(bar->actions()[1]->geometry().left() - bar->actions()[0]->geometry().right() - 1,
                 FooterBar::buttonGap);
    }

    void coverSourceCropsOneAxisAndStaysCentred_data() {
        QTest::addColumn<QSizeF>("image");
        QTest::addColumn<QSizeF>("area");
        QTest::addColumn<QRectF>("source");
        // The area is 5 times as wide as high, so 1520 / 5 = 304 rows stay visible and (1080 -
        // 304) / 2 = 388 are cut off at the top.
        QTest::newRow("wide area crops top and bottom")
            << QSizeF(1520, 1080) << QSizeF(1000, 200) << QRectF(0, 388, 1520, 304);
        // The width follows from the height: 1080 * 200 / 1000 = 216 columns, starting at (1520 -
        // 216) / 2 = 652.
        QTest::newRow("tall area crops the sides")
            << QSizeF(1520, 1080) << QSizeF(200, 1000) << QRectF(652, 0, 216, 1080);
        QTest::newRow("same aspect shows everything")
            << QSizeF(1520, 1080) << QSizeF(760, 540) << QRectF(0, 0, 1520, 1080);
        // The source is given in image pixels, however large the area is: half of the 100 rows,
        // starting at 25.
        QTest::newRow("larger area scales up")
            << QSizeF(100, 100) << QSizeF(400, 200) << QRectF(0, 25, 100, 50);
    }

    void coverSourceCropsOneAxisAndStaysCentred() {
        QFETCH(QSizeF, image);
        QFETCH(QSizeF, area);
        QFETCH(QRectF, source);
        const QRectF got = OrvakBackdrop::coverSource(image, area);
        QVERIFY2(std::abs(got.x() - source.x()) < 1e-6 && std::abs(got.y() - source.y()) < 1e-6 &&
                     std::abs(got.width() - source.width()) < 1e-6 &&
                     std::abs(got.height() - source.height()) < 1e-6,
                 qPrintable(QStringLiteral("%1,%2 %3x%4")
                                .arg(got.x())
                                .arg(got.y())
                                .arg(got.width())
                                .arg(got.height())));
        // Never stretched: the visible part has the area's aspect ratio.
        QVERIFY(std::abs(got.width() / got.height() - area.width() / area.height()) < 1e-9);
    }

    void backdropDrawsTheCroppedImage_data() {
        QTest::addColumn<QSize>("area");
        QTest::newRow("wide") << QSize(760, 160);
        QTest::newRow("tall") << QSize(240, 540);
        QTest::newRow("window") << QSize(760, 540);
    }

    void backdropDrawsTheCroppedImage() {
        QFETCH(QSize, area);
        auto *child = new QLabel(QStringLiteral("over the backdrop"));
        OrvakBackdrop backdrop(child);
        backdrop.resize(area);
        backdrop.show();
        QVERIFY(QTest::qWaitForWindowExposed(&backdrop));
        QCOMPARE(child->geometry(), backdrop.rect());

        // Compare against the image cropped and scaled independently, away from the label.
        const QImage original = QImage(backdropKey).convertToFormat(QImage::Format_RGB32);
        // The crop is widened to whole pixels because copy() cannot take fractions, which is one
        // reason for the tolerance below.
        const QRect source =
            OrvakBackdrop::coverSource(original.size(), QSizeF(area)).toAlignedRect();
        // The aspect ratio can be ignored since the crop already has the proportions of the area,
        // apart from rounding.
        const QImage expected =
            original.copy(source).scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The label covers the whole backdrop, and its text would otherwise be in the grabbed
        // picture.
        child->hide();
        const QImage drawn = grabImage(&backdrop);
        QCOMPARE(drawn.size(), area);
        int worst = 0;
        // Every seventh pixel is enough to notice a wrong crop. The outer two rows and columns are
        // left out, where two ways of scaling differ most.
        for (int y = 2; y < area.height() - 2; y += 7)
            for (int x = 2; x < area.width() - 2; x += 7)
                worst =
                    std::max(worst, distance(drawn.pixelColor(x, y), expected.pixelColor(x, y)));
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
    }

    void brandingImagesDecodeOnlyTheResolutionDrawn_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("drawnSize"); // the largest size a page draws, in logical pixels
        QTest::newRow("backdrop") << BrandingImages::backdrop << QSize(760, 480);
        QTest::newRow("rings") << BrandingImages::heroRings << QSize(380, 380);
    }

    void brandingImagesDecodeOnlyTheResolutionDrawn() {
        QFETCH(QString, key);
        QFETCH(QSize, drawnSize);
        BrandingImage image(key);
        // size() is in logical pixels and stays the same whichever file is drawn.
        QCOMPARE(image.size(), drawnSize);
        // A 1x screen gets the 1x file; any larger ratio the 2x file, sharp up to ratio 2.
        for (const qreal ratio : {0.5, 1.0}) {
            QCOMPARE(BrandingImage::fileFor(key, ratio), key);
            QCOMPARE(image.pixmapFor(ratio).size(), drawnSize);
        }
        // For the backdrop this is 1520 by 960. Ratio 3 gets the same file, as there is none
        // larger.
        for (const qreal ratio : {1.25, 1.5, 2.0, 3.0})
            QCOMPARE(image.pixmapFor(ratio).size(), drawnSize * 2);

        // The 1x file is the 2x file as a 1x screen used to show it: halved with smooth scaling.
        const QImage twice = image.pixmapFor(2.0).toImage();
        QImage halved(drawnSize, twice.format());
        // A new QImage holds undefined memory, and the rings are blended over whatever lies
        // beneath.
        halved.fill(Qt::transparent);
        QPainter painter(&halved);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(halved.rect()), twice, QRectF(twice.rect()));
        // Painting has to end before the image is read.
        painter.end();
        // Both sides get the same format, so that differences in storing alpha do not show up as
        // differences in colour.
        const QImage once = image.pixmapFor(1.0).toImage().convertToFormat(halved.format());
        int worst = 0;
        for (int y = 0; y < drawnSize.height(); ++y)
            for (int x = 0; x < drawnSize.width(); ++x) {
                const QColor a = once.pixelColor(x, y), b = halved.pixelColor(x, y);
                // distance() ignores alpha, so it is compared separately; a ring with the right
                // colour but the wrong transparency would pass otherwise.
                worst = std::max({worst, distance(a, b), std::abs(a.alpha() - b.alpha())});
            }
        QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
    }

    // Decoded ahead on other threads, an image is the same pixels, at the same ratio, as one
    // decoded when first drawn.
    void preloadedBrandingImagesMatchTheFiles() {
        for (const qreal ratio : {1.0, 2.0}) {
            for (const QString &key : {BrandingImages::backdrop, BrandingImages::heroRings}) {
                QPixmap plain;
                QVERIFY(plain.load(BrandingImage::fileFor(key, ratio)));
                // Comes before the image is created and drawn, so that pixmapFor() can find the
                // decoded result waiting.
                BrandingImage::preload({key}, ratio);
                BrandingImage image(key);
                const QPixmap &ahead = image.pixmapFor(ratio);
                // Checked apart from the pixels: a wrong ratio would draw the same picture at the
                // wrong size.
                QCOMPARE(ahead.devicePixelRatio(), plain.devicePixelRatio());
                // QImage treats different formats as unequal even when they look the same, so both
                // are converted first.
                QCOMPARE(ahead.toImage().convertToFormat(QImage::Format_ARGB32),
                         plain.toImage().convertToFormat(QImage::Format_ARGB32));
            }
        }
    }
};

QTEST_MAIN(TestWizardFrame)
#include "tst_wizard_frame.moc"
