// What every page shares, checked on the drawn pages: the focus on arrival, the Alt-key mnemonics
// and their underline, line heights of multi-line text, and the footer buttons lined up with the
// page content.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"
#include "features/installer/presentation/widgets/wizard_scaffold.h"
#include "support/ui_probe.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;

namespace {

// The values name states rather than screens. detailsWithMessages is the details page after one
// typed character, and finishSuccess and finishFailure share FinishScreen and differ only in the
// exit code of the run behind them. show() turns a value into a page; the data tables carry it as
// a column.
enum class Page { welcome, details, detailsWithMessages, progress, finishSuccess, finishFailure };

// Shows `page` in the harness window, reached the way the wizard reaches it.
QWidget *show(WizardHarness &wizard, Page page) {
    switch (page) {
    case Page::welcome:
        return wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    case Page::details:
        return wizard.go<DetailsScreen>(QStringLiteral("/details"));
    case Page::detailsWithMessages: {
        auto *details = wizard.go<DetailsScreen>(QStringLiteral("/details"));
        // This one character is all that sets the state apart from Page::details. The
        // domainMessage row of the line height test depends on it.
        details->domainField()->setFocus();
        QTest::keyClicks(details->domainField(), QStringLiteral("a"));
        return details;
    }
    case Page::progress:
    case Page::finishSuccess:
    case Page::finishFailure:
        break;
    }
    // The run has to be started before either page that shows it is opened.
    wizard.notifier()->start(
        InstallConfig(QStringLiteral("office.orvak.cloud"), QStringLiteral("k3y-0123456789")));
    // Returns with the run still unfinished, so a test on this page has a run left open at its
    // end.
    if (page == Page::progress)
        return wizard.go<ProgressScreen>(QStringLiteral("/progress"));
    // The output line and exit code below are meant for a script that is already running, so the
    // phase must be reached first. qWaitFor keeps the event loop turning meanwhile and gives up
    // after its default timeout.
    if (!QTest::qWaitFor([&] { return wizard.state().phase() == InstallPhase::running; }))
        return nullptr;
    // The [FAIL] line is sent for the success page too. The exit code alone, 0 or 1, decides which
    // finish page appears.
    wizard.service->line(QStringLiteral("[FAIL] Port 5060 is in use by another program"));
    wizard.service->finish(page == Page::finishSuccess ? 0 : 1);
    // The finish page is opened only after the result has arrived in the state; before that there
    // would be no outcome to show.
    if (!QTest::qWaitFor([&] { return wizard.state().isTerminal(); }))
        return nullptr;
    return wizard.go<FinishScreen>(QStringLiteral("/finish"));
}

// Searches the whole tree below the page and returns null if no widget has the name. The object
// names in the data tables must therefore match those set by the screens, and a renamed widget
// fails the check after the call.
QWidget *child(QWidget *page, const QString &objectName) {
    return page->findChild<QWidget *>(objectName);
}

} // namespace

// Lets Page travel through QTest::addColumn and QFETCH. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Page)

class TestScreenLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Applied once, before the first page is built. The line heights and the panel colour that the
    // tests compare with come from this theme.
    void initTestCase() { OrvakTheme::build().applyTo(qApp); }
    void arrivalFocusesThePagesNaturalControl_data();
    void arrivalFocusesThePagesNaturalControl();
    void buttonsShowTheirTextsAndCarryMnemonics_data();
    void buttonsShowTheirTextsAndCarryMnemonics();
    void mnemonicUnderlineShowsOnlyWhileAltIsHeld();
    void multiLineTextKeepsTheThemeLineHeight_data();
    void multiLineTextKeepsTheThemeLineHeight();
    void footerButtonsEndAtThePageContentEdge_data();
    void footerButtonsEndAtThePageContentEdge();
};

// Both finish rows name the same object, so the main button takes the focus whatever the outcome.
// The progress page focuses its bar, although it has a Cancel button too.
void TestScreenLayout::arrivalFocusesThePagesNaturalControl_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("control");
    QTest::newRow("welcome") << Page::welcome << "installButton";
    QTest::newRow("details") << Page::details << "domainField";
    QTest::newRow("progress") << Page::progress << "progressBar";
    QTest::newRow("finish after success") << Page::finishSuccess << "primaryButton";
    QTest::newRow("finish after failure") << Page::finishFailure << "primaryButton";
}

void TestScreenLayout::arrivalFocusesThePagesNaturalControl() {
    // Arriving from another page, as a user does: the focus moves to the new page's control, which
    // is what makes a screen reader announce the page.
    QFETCH(Page, page);
    QFETCH(QString, control);
    WizardHarness wizard;
    wizard.window.show();
    // A window that is not active has no focus widget, so without this wait the focus checks below
    // would fail at random.
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *welcome = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    // No row expects the Cancel button, so a page that left the focus where it was could not pass,
    // not even the welcome row.
    welcome->cancelButton()->setFocus();
    QWidget *shown = show(wizard, page);
    QVERIFY(shown);
    QWidget *expected = child(shown, control);
    QVERIFY(expected);
    // Retried, because the focus may move only once the event loop has run. The accessible state
    // is then asked separately, since that is what assistive software reads.
    QTRY_COMPARE(QApplication::focusWidget(), expected);
    QVERIFY(QAccessible::queryAccessibleInterface(expected)->state().focused);
    endOpenRun(wizard);
}

// The texts are in footer order and include the two spaces before the arrow. The keys are the
// mnemonic letters joined in the same order: "BNC" stands for Alt+B, Alt+N and Alt+C.
void TestScreenLayout::buttonsShowTheirTextsAndCarryMnemonics_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("keys");
    QTest::newRow("welcome") << Page::welcome << QStringList{u"Install  \u2192"_s, u"Cancel"_s}
                             << "IC";
    QTest::newRow("details") << Page::details << QStringList{u"Back"_s, u"Next"_s, u"Cancel"_s}
                             << "BNC";
    QTest::newRow("progress") << Page::progress << QStringList{u"Cancel"_s} << "C";
    QTest::newRow("finish after success") << Page::finishSuccess << QStringList{u"Finish"_s} << "F";
    QTest::newRow("finish after failure")
        << Page::finishFailure << QStringList{u"Back"_s, u"Close"_s} << "BC";
}

void TestScreenLayout::buttonsShowTheirTextsAndCarryMnemonics() {
    QFETCH(Page, page);
    QFETCH(QStringList, texts);
    QFETCH(QString, keys);
    WizardHarness wizard;
    wizard.window.show();
    QWidget *shown = show(wizard, page);
    QVERIFY(shown);
    QStringList visible;
    QString mnemonics;
    // Hidden buttons stay in actions(), so they are skipped here. This is how the page after a
    // success comes to list Finish alone.
    for (QAbstractButton *button : shown->findChild<FooterBar *>()->actions()) {
        if (!button->isVisible())
            continue;
        visible << withoutMnemonic(button->text());
        QCOMPARE(button->accessibleName(), withoutMnemonic(button->text()).remove(u"  \u2192"_s));
        // For a text such as "&Back" the key sequence reads "Alt+B", which leaves "B". A button
        // without a mnemonic adds nothing, so the joined string comes out too short and the
        // comparison fails.
        mnemonics += QKeySequence::mnemonic(button->text()).toString().remove(u"Alt+"_s);
    }
    QCOMPARE(visible, texts);
    QCOMPARE(mnemonics, keys);
    endOpenRun(wizard);
}

// Grabs the Back button before, during and after Alt is held and compares the pixels. The first
// and last image must be equal, and the middle one may differ only by a thin line under the first
// letter.
void TestScreenLayout::mnemonicUnderlineShowsOnlyWhileAltIsHeld() {
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *details = qobject_cast<DetailsScreen *>(show(wizard, Page::details));
    QAbstractButton *back = details->backButton();
    // The focus on arrival has to settle before the first grab, or a later focus change could
    // alter the images as well.
    QTRY_VERIFY(details->domainField()->hasFocus());
    const QImage plain = back->grab().toImage();

    QTest::keyPress(details->domainField(), Qt::Key_Alt, Qt::AltModifier);
    const QImage held = back->grab().toImage();
    QTest::keyRelease(details->domainField(), Qt::Key_Alt, Qt::NoModifier);
    const QImage released = back->grab().toImage();

    QCOMPARE(released, plain);
    QVERIFY(held != plain);
    // What changed is a line under the "B" alone, below the text.
    QImage difference(plain.size(), QImage::Format_ARGB32);
    // Changed pixels become white on black, so that the bounds measured in this image are those of
    // the underline itself.
    difference.fill(Qt::black);
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != held.pixel(x, y))
                difference.setPixel(x, y, qRgb(255, 255, 255));
    const QRect line = inkBounds(difference, QRect(), qRgb(0, 0, 0));
    const QFontMetrics metrics(back->font());
    // The outer three pixels are left out, where a drawn button edge would otherwise count as part
    // of the text.
    const QRect text = inkBounds(plain, plain.rect().adjusted(3, 3, -3, -3),
                                 QColor::fromRgba(OrvakColors::panel).rgb());
    // The limits allow two pixels for font differences. The width is held to that of a single "B",
    // so a line under the whole word "Back" would be too wide.
    QVERIFY(line.height() <= 2);
    QVERIFY(line.top() >= text.bottom() - 2);
    QVERIFY(std::abs(line.left() - text.left()) <= 2);
    QVERIFY(line.width() <= metrics.horizontalAdvance(u'B') + 2);
    endOpenRun(wizard);
}

// The expected height is the font size times the line height factor of the style: a heading gives
// 28 * 1.2 = 33.6 px, an explanation 13 * 1.5 = 19.5 px and a note 12 * 1.45 = 17.4 px.
void TestScreenLayout::multiLineTextKeepsTheThemeLineHeight_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("lineHeight");
    QTest::newRow("welcome heading") << Page::welcome << "heading" << 28 * 1.2;
    QTest::newRow("welcome explanation") << Page::welcome << "explanation" << 13 * 1.5;
    QTest::newRow("details info box") << Page::details << "infoText" << 12 * 1.45;
    QTest::newRow("details field message")
        << Page::detailsWithMessages << "domainMessage" << 12 * 1.45;
    QTest::newRow("finish heading") << Page::finishSuccess << "heading" << 28 * 1.2;
    QTest::newRow("finish success text") << Page::finishSuccess << "successText" << 13 * 1.5;
    QTest::newRow("finish failure heading") << Page::finishFailure << "heading" << 28 * 1.2;
    QTest::newRow("finish log note") << Page::finishFailure << "logNote" << 12 * 1.45;
    QTest::newRow("finish error message") << Page::finishFailure << "errorText" << 13 * 1.5;
}

void TestScreenLayout::multiLineTextKeepsTheThemeLineHeight() {
    // Broken and wrapped lines alike: at a narrow width every text runs over several lines, and
    // its height is exactly that many times the style's line height.
    QFETCH(Page, page);
    QFETCH(QString, label);
    QFETCH(double, lineHeight);
    WizardHarness wizard;
    wizard.window.show();
    QWidget *shown = show(wizard, page);
    QVERIFY(shown);
    QWidget *text = child(shown, label);
    QVERIFY(text);

    // A text edit exposes its laid-out lines, so their positions can be compared directly. A label
    // gives only a total height, which is checked further down.
    if (auto *edit = qobject_cast<QTextEdit *>(text)) {
        // A fixed wrap width of 120 px forces several lines, whatever the width of the window.
        edit->setLineWrapMode(QTextEdit::FixedPixelWidth);
        edit->setLineWrapColumnOrWidth(120);
        QTextDocument *document = edit->document();
        const qreal height = document->size().height(); // lays the text out
        QList<qreal> tops;
        // A line's position is relative to its block, so the top of the block is added. Distances
        // across a paragraph break are then measured too, and extra space between paragraphs would
        // show up as a wrong step.
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            const QRectF box = document->documentLayout()->blockBoundingRect(block);
            for (int i = 0; i < block.layout()->lineCount(); ++i)
                tops << box.top() + block.layout()->lineAt(i).y();
        }
        // At least three lines give two distances to compare. The total height must then be the
        // line height times the count, which leaves no room for a document margin.
        QVERIFY(tops.size() >= 3);
        for (qsizetype i = 1; i < tops.size(); ++i)
            QCOMPARE(tops[i] - tops[i - 1], lineHeight);
        QCOMPARE(height, lineHeight * tops.size());
        return;
    }
    auto *styled = qobject_cast<QLabel *>(text);
    QVERIFY(styled);
    const QMargins margins = styled->contentsMargins();
    // 120 px makes the text wrap, while 600 px leaves mostly the breaks written into it.
    for (const int width : {120, 600}) {
        const int height = styled->heightForWidth(width) - margins.top() - margins.bottom();
        // Counted on the height itself: a page that spaced its lines any other way is off by more
        // than the pixel rounding allows.
        const int lines = int(std::lround(height / lineHeight));
        // For 17.4 px lines, a height of 53 gives 53 / 17.4 = 3.05, so 3 lines, and 53 is 0.8 away
        // from 52.2, which passes. With 14 px lines the height would be 42, counted as 2 lines,
        // and 7.2 px off.
        QVERIFY2(std::abs(height - lines * lineHeight) <= 1,
                 qPrintable(QStringLiteral("%1 lines at %2 px wide are %3 px high")
                                .arg(lines)
                                .arg(width)
                                .arg(height)));
        // A single line would say little about the spacing, so the narrow width has to produce a
        // second one.
        if (width == 120)
            QVERIFY(lines >= 2);
    }
    endOpenRun(wizard);
}

// Each content name is the widget whose right edge must line up with the last footer button.
void TestScreenLayout::footerButtonsEndAtThePageContentEdge_data() {
    QTest::addColumn<Page>("page");
    QTest::addColumn<QString>("content");
    QTest::newRow("welcome") << Page::welcome << "heroPanel";
    QTest::newRow("details") << Page::details << "detailsBody";
    QTest::newRow("progress") << Page::progress << "progressBody";
    QTest::newRow("finish") << Page::finishFailure << "ringsImage";
}

void TestScreenLayout::footerButtonsEndAtThePageContentEdge() {
    QFETCH(Page, page);
    QFETCH(QString, content);
    WizardHarness wizard;
    wizard.window.show();
    // Being exposed is enough here, since positions are compared and no focus is needed.
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    QWidget *shown = show(wizard, page);
    QVERIFY(shown);
    QWidget *body = child(shown, content);
    QVERIFY(body);
    QTRY_VERIFY(body->isVisible());
    const QAbstractButton *last = shown->findChild<FooterBar *>()->actions().last();
    // x = width() is the edge just past the last pixel, so it can be compared with the window
    // width less the margin without a correction by one. Both edges are mapped to the window
    // because the two widgets have different parents.
    const int buttonRight = last->mapTo(&wizard.window, QPoint(last->width(), 0)).x();
    const int contentRight = body->mapTo(&wizard.window, QPoint(body->width(), 0)).x();
    QCOMPARE(buttonRight, wizard.window.width() - pageMargin);
    QCOMPARE(contentRight, buttonRight);
    endOpenRun(wizard);
}

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestScreenLayout)
#include "tst_screen_layout.moc"
