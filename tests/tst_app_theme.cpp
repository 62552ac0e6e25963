// The theme's look as drawn: button colours per state, field outlines, text styles, sizes.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/validated_field.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace orvak;

// Renders themed buttons, fields and labels in a real window, reads the pixels back and compares
// them with the OrvakColors constants, so it judges what is drawn rather than what was set. The
// theme is applied to the application once, before the first test, and the later tests depend on
// that. A drawing test fills a Window, waits for it to become active, sets focus or state, then
// takes the picture. Fill and outline colours are compared exactly, while text colour gets a
// tolerance. Sizes and the style table are checked without pictures.
Q_DECLARE_METATYPE(orvak::TextStyle)

namespace {

// Takes the largest difference of the red, green and blue channels and ignores alpha: (10, 20, 30)
// against (13, 20, 22) gives 8. The text checks accept up to 10, because smoothed glyph edges may
// keep even the strongest pixel from reaching the full colour.
int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

// The pixel of `area` that differs most from `background`: the core of a glyph stroke.
QColor strongestInk(const QImage &image, const QRect &area, QColor background) {
    // Starting from the background means an area with nothing drawn in it returns the background,
    // which then fails the caller's comparison with the text colour.
    QColor best = background;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (distance(c, background) > distance(best, background))
                best = c;
        }
    return best;
}

// Grabbed through the window so that what lies behind rounded corners is drawn as on screen.
QImage grabImage(QWidget *widget) {
    // mapTo gives the widget's place in window coordinates, so the grab is cut to just this
    // widget. For the window itself that place is (0, 0).
    QImage image = widget->window()
                       ->grab(QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size()))
                       .toImage();
    // Changes just the recorded ratio and resamples nothing, so offsets such as column 0 or 6 in
    // the tests count image pixels.
    image.setDevicePixelRatio(1);
    return image;
}

// A shown, active window holding the widgets under test.
struct Window {
    // Owns the whole tree: widgets added to the layout become children of this window and go with
    // it, so the tests create them with new and do not delete them. It must stay declared before
    // layout, whose initialiser uses it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QVBoxLayout *layout = new QVBoxLayout(window.get());

    // Returns false if the window is not active within the time limit, so callers wrap it in
    // QVERIFY. Keyboard focus needs an active window, which is why being visible is not enough.
    bool show() {
        window->resize(320, 200);
        window->show();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window.get());
    }
};

} // namespace

// QVERIFY and QCOMPARE return from a slot at the first failure, so the lines after it are then
// skipped.
class TestAppTheme : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        OrvakTheme::build().applyTo(qobject_cast<QApplication *>(QCoreApplication::instance()));
    }

    // The rows fix which state wins: disabled beats both hovered and pressed, and pressed beats
    // hovered. A secondary button keeps the panel fill in all its rows and shows being disabled
    // through muted text alone.
    void buttonColoursFollowState_data() {
        QTest::addColumn<bool>("primary");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("hovered");
        QTest::addColumn<bool>("pressed");
        QTest::addColumn<QRgb>("background");
        QTest::addColumn<QRgb>("text");
        using namespace OrvakColors;
        QTest::newRow("primary") << true << true << false << false << primary << textPrimary;
        QTest::newRow("primary hovered")
            << true << true << true << false << primaryHover << textPrimary;
        QTest::newRow("primary pressed")
            << true << true << false << true << primaryPressed << textPrimary;
        QTest::newRow("primary pressed while hovered")
            << true << true << true << true << primaryPressed << textPrimary;
        QTest::newRow("primary disabled")
            << true << false << false << false << footerBar << textMuted;
        QTest::newRow("primary disabled, hovered")
            << true << false << true << false << footerBar << textMuted;
        QTest::newRow("primary disabled, hovered and pressed")
            << true << false << true << true << footerBar << textMuted;
        QTest::newRow("secondary") << false << true << false << false << panel << textPrimary;
        QTest::newRow("secondary hovered and pressed")
            << false << true << true << true << panel << textPrimary;
        QTest::newRow("secondary disabled")
            << false << false << false << false << panel << textMuted;
        QTest::newRow("secondary disabled, hovered and pressed")
            << false << false << true << true << panel << textMuted;
    }

    void keyboardFocusShowsARingInTheSameSize_data() {
        QTest::addColumn<bool>("primary");
        QTest::newRow("primary") << true;
        QTest::newRow("secondary") << false;
    }

    void keyboardFocusShowsARingInTheSameSize() {
        QFETCH(bool, primary);
        Window w;
        QAbstractButton *button = primary ? makePrimaryButton(QStringLiteral("Install"))
                                          : makeSecondaryButton(QStringLiteral("Install"));
        w.layout->addWidget(button, 0, Qt::AlignCenter);
        QVERIFY(w.show());
        // Showing the window may hand focus to its sole button, so it is dropped first. Otherwise
        // the check after the click could not tell whether the click had given focus.
        button->clearFocus();
        const QSize unfocused = button->size();
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(!button->hasFocus()); // a click does not draw the ring
        button->setFocus(Qt::TabFocusReason);
        QVERIFY(button->hasFocus());
        const QImage image = grabImage(button);
        // Column 1 at mid height is plain fill on an unfocused secondary button, whose outline
        // fills column 0, so the text colour found here has to come from the ring.
        QCOMPARE(image.pixelColor(1, image.height() / 2),
                 QColor::fromRgba(OrvakColors::textPrimary));
        QCOMPARE(button->size(), unfocused);
    }

    void buttonColoursFollowState() {
        QFETCH(bool, primary);
        QFETCH(bool, enabled);
        QFETCH(bool, hovered);
        QFETCH(bool, pressed);
        QFETCH(QRgb, background);
        QFETCH(QRgb, text);

        Window w;
        QAbstractButton *button = primary ? makePrimaryButton(QStringLiteral("Install"))
                                          : makeSecondaryButton(QStringLiteral("Install"));
        w.layout->addWidget(button, 0, Qt::AlignCenter);
        QVERIFY(w.show());
        button->clearFocus();
        button->setEnabled(enabled);
        if (hovered) {
            // A real pointer move where the platform delivers it, and the state it leads to.
            QTest::mouseMove(button, button->rect().center());
            button->setAttribute(Qt::WA_UnderMouse, true);
        }
        if (pressed) {
            // A disabled widget takes no mouse press, so those rows just get the down state set
            // directly, and the drawing must ignore it.
            if (enabled)
                QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
            button->setDown(true);
        }
        if (enabled)
            QCOMPARE(button->isDown(), pressed);

        const QImage image = grabImage(button);
        // Column 6 lies beyond the outline and the focus ring and well left of the text, which has
        // 24 px of padding, so it shows the bare fill.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        QCOMPARE(fill, QColor::fromRgba(background));
        // The inset keeps outline and rounded corners from passing for ink: an 88 by 36 image
        // leaves 48 by 20 in the middle.
        const QColor ink = strongestInk(image, image.rect().adjusted(20, 8, -20, -8), fill);
        QVERIFY2(distance(ink, QColor::fromRgba(text)) <= 10,
                 qPrintable(ink.name() + QStringLiteral(" vs ") + QColor::fromRgba(text).name()));

        if (primary) {
            // Rounded corners, no outline: the corner pixel is not solid button colour.
            QVERIFY(image.pixelColor(0, 0) != fill);
            QCOMPARE(image.pixelColor(0, image.height() / 2), fill);
        } else {
            // Border in column 0 and fill in column 1 together prove a left outline exactly one
            // pixel wide.
            QCOMPARE(image.pixelColor(0, image.height() / 2),
                     QColor::fromRgba(OrvakColors::border));
            QCOMPARE(image.pixelColor(image.width() / 2, 0), QColor::fromRgba(OrvakColors::border));
            QCOMPARE(image.pixelColor(1, image.height() / 2), fill);
        }
        if (pressed && enabled)
            QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
    }

    void buttonsShareSizeAndPadding_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("short text keeps the minimum width") << QStringLiteral("OK");
        QTest::newRow("long text adds 24 px each side") << QStringLiteral("Install  →");
    }

    void buttonsShareSizeAndPadding() {
        QFETCH(QString, text);
        std::unique_ptr<QAbstractButton> primary(makePrimaryButton(text));
        std::unique_ptr<QAbstractButton> secondary(makeSecondaryButton(text));
        // These buttons are never shown, so they are polished by hand. A font that the style sets
        // at that point is then in place when size and font are read.
        primary->ensurePolished();
        secondary->ensurePolished();
        const QSize size = primary->sizeHint().expandedTo(primary->minimumSize());
        QCOMPARE(secondary->sizeHint().expandedTo(secondary->minimumSize()), size);
        QVERIFY(size.width() >= 88);
        QVERIFY(size.height() >= 36);

        QFont font(uiFontFamily);
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        const int textWidth = QFontMetrics(font).horizontalAdvance(text);
        // The text width is measured independently with the expected font. A text 20 px wide needs
        // 68 and gets the minimum of 88, while one 60 px wide gets 108.
        QCOMPARE(size.width(), std::max(88, textWidth + 48));
        QCOMPARE(primary->font().pixelSize(), 13);
        QCOMPARE(primary->font().weight(), QFont::DemiBold);
        QCOMPARE(primary->accessibleName(), text);
    }

    // Focus and error act on separate things: focus sets the width, 2 px against 1, and error
    // overrides the colour. With both, the outline has the error colour at the focused width.
    void fieldOutlineFollowsFocusAndError_data() {
        QTest::addColumn<bool>("focused");
        QTest::addColumn<bool>("hasError");
        QTest::addColumn<QRgb>("outline");
        QTest::addColumn<int>("width");
        using namespace OrvakColors;
        QTest::newRow("normal") << false << false << border << 1;
        QTest::newRow("focused") << true << false << primary << 2;
        QTest::newRow("error") << false << true << error << 1;
        QTest::newRow("focused with error") << true << true << error << 2;
    }

    void fieldOutlineFollowsFocusAndError() {
        QFETCH(bool, focused);
        QFETCH(bool, hasError);
        QFETCH(QRgb, outline);
        QFETCH(int, width);

        Window w;
        auto *field = new ValidatedField;
        auto *other = new ValidatedField;
        w.layout->addWidget(field);
        w.layout->addWidget(other);
        QVERIFY(w.show());
        // Recorded before focus and error are set. The field is empty, so the cursor rectangle
        // stands for where its text would start.
        const QRect textPlace = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        (focused ? field : other)->setFocus();
        // Focus may arrive through the event loop, so this retries instead of checking once. In
        // the unfocused rows the other field holds it.
        QTRY_COMPARE(field->hasFocus(), focused);
        setFieldError(field, hasError);

        const QImage image = grabImage(field);
        const int midY = image.height() / 2;
        const int midX = image.width() / 2;
        const QColor fill = QColor::fromRgba(OrvakColors::fieldFill);
        // Walks inwards from all four sides at once. With width 2 it reads the first two and last
        // two columns, and the same rows; mid-side points keep clear of the corners.
        for (int i = 0; i < width; ++i) {
            QCOMPARE(image.pixelColor(i, midY), QColor::fromRgba(outline));
            QCOMPARE(image.pixelColor(image.width() - 1 - i, midY), QColor::fromRgba(outline));
            QCOMPARE(image.pixelColor(midX, i), QColor::fromRgba(outline));
            QCOMPARE(image.pixelColor(midX, image.height() - 1 - i), QColor::fromRgba(outline));
        }
        QCOMPARE(image.pixelColor(width, midY), fill);
        QCOMPARE(image.pixelColor(midX, width), fill);
        // The wider outline takes its room from the padding: the text does not move.
        QCOMPARE(field->inputMethodQuery(Qt::ImCursorRectangle).toRect(), textPlace);

        setFieldError(field, false);
        QCOMPARE(grabImage(field).pixelColor(0, midY),
                 QColor::fromRgba(focused ? OrvakColors::primary : OrvakColors::border));
    }

    void fieldTextAndHintColours() {
        Window w;
        auto *field = new ValidatedField;
        field->setPlaceholderText(QStringLiteral("Paste the tunnel auth key"));
        auto *focused = new ValidatedField; // keeps the text cursor out of the measured field
        w.layout->addWidget(field);
        w.layout->addWidget(focused);
        QVERIFY(w.show());
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        const QColor fill = QColor::fromRgba(OrvakColors::fieldFill);
        const QRect inside = field->rect().adjusted(4, 4, -4, -4);

        QColor hint = strongestInk(grabImage(field), inside, fill);
        QVERIFY2(distance(hint, QColor::fromRgba(OrvakColors::textMuted)) <= 10,
                 qPrintable(hint.name()));
        field->setText(QStringLiteral("WWWW"));
        QColor typed = strongestInk(grabImage(field), inside, fill);
        QVERIFY2(distance(typed, QColor::fromRgba(OrvakColors::textPrimary)) <= 10,
                 qPrintable(typed.name()));
        QCOMPARE(field->font().pixelSize(), 13);
    }

    void textStylesMatchTheTable_data() {
        QTest::addColumn<TextStyle>("style");
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("lineHeight");
        QTest::addColumn<double>("letterSpacing");
        QTest::addColumn<QRgb>("color");
        using namespace OrvakColors;
        const OrvakTheme t = OrvakTheme::build();
        // The one row with letter spacing. -0.2 falls between -13/64 (-0.203) and -12/64
        // (-0.1875), so the comparison allows a deviation of 1/64 instead of asking for equality.
        QTest::newRow("headline") << t.headline << 28 << 300 << 1.2 << -0.2 << textPrimary;
        QTest::newRow("large title") << t.titleLarge << 20 << 600 << 1.25 << 0.0 << textPrimary;
        QTest::newRow("medium title") << t.titleMedium << 15 << 600 << 1.3 << 0.0 << textPrimary;
        QTest::newRow("medium body") << t.bodyMedium << 13 << 400 << 1.5 << 0.0 << textPrimary;
        QTest::newRow("small body") << t.bodySmall << 12 << 400 << 1.45 << 0.0 << textSecondary;
        QTest::newRow("large label") << t.labelLarge << 13 << 600 << 1.3 << 0.0 << textPrimary;
        QTest::newRow("field hint") << t.fieldHint << 13 << 400 << 1.5 << 0.0 << textMuted;
        QTest::newRow("field error") << t.fieldError << 12 << 400 << 1.45 << 0.0 << error;
    }

    void textStylesMatchTheTable() {
        QFETCH(TextStyle, style);
        QFETCH(int, pixelSize);
        QFETCH(int, weight);
        QFETCH(double, lineHeight);
        QFETCH(double, letterSpacing);
        QFETCH(QRgb, color);
        QCOMPARE(style.font.family(), QStringLiteral("Segoe UI"));
        QCOMPARE(style.font.pixelSize(), pixelSize);
        QCOMPARE(int(style.font.weight()), weight);
        QCOMPARE(style.lineHeight, lineHeight);
        // QFont keeps spacing in 1/64 px.
        QVERIFY(std::abs(style.font.letterSpacing() - letterSpacing) <= 1.0 / 64);
        if (letterSpacing != 0)
            QCOMPARE(style.font.letterSpacingType(), QFont::AbsoluteSpacing);
        QCOMPARE(style.color, QColor::fromRgba(color));
    }

    void applicationGetsTheDarkScheme() {
        const QPalette palette = QApplication::palette();
        QCOMPARE(palette.color(QPalette::Window), QColor::fromRgba(OrvakColors::surface));
        QCOMPARE(palette.color(QPalette::WindowText), QColor::fromRgba(OrvakColors::textPrimary));
        QCOMPARE(palette.color(QPalette::Highlight), QColor::fromRgba(OrvakColors::primary));
        QCOMPARE(QApplication::font().family(), QStringLiteral("Segoe UI"));

        // A page with no colour of its own shows the surface.
        Window w;
        QVERIFY(w.show());
        QCOMPARE(grabImage(w.window.get()).pixelColor(5, 5),
                 QColor::fromRgba(OrvakColors::surface));
    }

    void labelTakesStyleColourAndLineHeight() {
        const OrvakTheme theme = OrvakTheme::build();
        Window w;
        auto *label = new QLabel(QStringLiteral("Enter the details"));
        w.layout->addWidget(label);
        applyTextStyle(label, theme.bodySmall);
        QVERIFY(w.show());
        QCOMPARE(label->font().pixelSize(), 12);
        const QColor ink =
            strongestInk(grabImage(label), label->rect(), QColor::fromRgba(OrvakColors::surface));
        QVERIFY2(distance(ink, QColor::fromRgba(OrvakColors::textSecondary)) <= 10,
                 qPrintable(ink.name()));
        const int lineBox = label->contentsMargins().top() + label->fontMetrics().height() +
                            label->contentsMargins().bottom();
        // Margins make up what the font's own height lacks. 12 × 1.45 is 17.4, rounded to 17: a
        // font height of 15 px needs 2 px of margin, and one of 18 px stays as it is with none.
        QCOMPARE(lineBox, std::max(label->fontMetrics().height(), qRound(12 * 1.45)));
    }
};

QTEST_MAIN(TestAppTheme)
#include "tst_app_theme.moc"
