// The welcome screen: its texts and diagram, Install to the details screen, Cancel ending with 1.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/welcome_screen.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace orvak;
using namespace orvak::testing;

// Every test builds its own WizardHarness, so router, window, recorded exit codes and install
// state start fresh and the slots can run in any order. A test goes to the /welcome route, reaches
// child widgets by object name or through the screen's button accessors, then checks texts,
// geometry or the route and exit codes that follow a click. Tests that measure or press keys show
// the window first.
class TestWelcomeScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheProductTexts();
    void diagramHasThreeTilesAndTwoConnectors();
    void columnsShareTheWidthFiveToFour();
    void installLeadsToEmptyDetailsEveryTime();
    void cancelEndsWithOne_data();
    void cancelEndsWithOne();
};

void TestWelcomeScreen::showsTheProductTexts() {
    WizardHarness wizard;
    auto *screen = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    QVERIFY(screen);
    // The object names tie this test to the screen: findChild matches both name and type, so a
    // label renamed there, or replaced by another widget class, is no longer found here.
    auto label = [screen](const char *name) {
        return screen->findChild<QLabel *>(QString::fromLatin1(name));
    };
    QCOMPARE(label("wordmark")->accessibleName(), QStringLiteral("Orvak"));
    // Matches the end of an opening tag, the letter and the start of the next tag, so the k must
    // stand alone in its colour. The accessible name above holds the plain word without markup.
    QVERIFY(label("wordmark")->text().contains(QStringLiteral("#37c8f0\">k<")));
    QCOMPARE(label("wordmark")->font().pixelSize(), 34);
    // Can be compared exactly because -0.5 is -32/64. The tagline's 1.2 would be 76.8/64, so it is
    // stored as a neighbouring step and needs the tolerance used below.
    QCOMPARE(label("wordmark")->font().letterSpacing(), -0.5);
    QCOMPARE(label("tagline")->text(), QStringLiteral("Voice Without Borders"));
    QCOMPARE(label("tagline")->font().pixelSize(), 10);
    // Fonts keep spacing in 1/64 px.
    QVERIFY(qAbs(label("tagline")->font().letterSpacing() - 1.2) < 1.0 / 64);
    QCOMPARE(label("heading")->accessibleName(),
             QStringLiteral("Welcome to the Orvak Tunnel\nGateway Installer"));
    QCOMPARE(label("explanation")->accessibleName(),
             QStringLiteral("This wizard will install the Orvak Proxy service, which tunnels your "
                            "office IP phones to the Orvak Cloud PBX.\n\nYou will need this "
                            "office\u2019s PBX Domain and Tunnel Auth Key from the Orvak portal."));
    QCOMPARE(withoutMnemonic(screen->installButton()->text()), QStringLiteral("Install  \u2192"));
    QCOMPARE(withoutMnemonic(screen->cancelButton()->text()), QStringLiteral("Cancel"));
}

void TestWelcomeScreen::diagramHasThreeTilesAndTwoConnectors() {
    WizardHarness wizard;
    // Showing the window makes Qt activate the layouts; the widths and positions checked below are
    // settled only then.
    wizard.window.show();
    auto *screen = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    // Object name and expected caption, from top to bottom. The icons list below is read with the
    // same index, so both must keep the same order and length.
    const QList<std::pair<const char *, QString>> tiles = {
        {"phonesTile", QStringLiteral("IP Phones")},
        {"proxyTile", QStringLiteral("Orvak Proxy  \u00B7  this PC")},
        {"cloudTile", QStringLiteral("Orvak Cloud PBX")}};
    const QStringList icons = {OrvakIcons::phone, OrvakIcons::arrowsVertical, OrvakIcons::cloud};
    // -1 means there is no tile above yet. With a first tile at y 0 and 40 px high this becomes
    // 40, and the next tile must start at 60. The positions are relative to the parent, so the
    // tiles must share one.
    int previousBottom = -1;
    for (qsizetype i = 0; i < tiles.size(); ++i) {
        auto *tile = screen->findChild<QWidget *>(QString::fromLatin1(tiles[i].first));
        QVERIFY(tile);
        QCOMPARE(tile->width(), 220);
        // Label and icon are looked up inside the tile, since all three tiles use the same child
        // names.
        QCOMPARE(tile->findChild<QLabel *>(QStringLiteral("tileLabel"))->text(), tiles[i].second);
        auto *icon = tile->findChild<OrvakIcon *>(QStringLiteral("tileIcon"));
        QCOMPARE(icon->iconName(), icons[i]);
        QCOMPARE(icon->width(), 20);
        // Stacked top to bottom, 20 px apart: the connector's height.
        if (previousBottom >= 0)
            QCOMPARE(tile->y() - previousBottom, 20);
        previousBottom = tile->y() + tile->height();
    }
    const auto connectors = screen->findChildren<QWidget *>(QStringLiteral("connector"));
    QCOMPARE(connectors.size(), 2);
    for (QWidget *connector : connectors)
        QCOMPARE(connector->size(), QSize(1, 20));
}

void TestWelcomeScreen::columnsShareTheWidthFiveToFour() {
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    auto *screen = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    QTRY_VERIFY(screen->isVisible());
    auto *text = screen->findChild<QWidget *>(QStringLiteral("welcomeText"));
    auto *hero = screen->findChild<QWidget *>(QStringLiteral("heroPanel"));
    // Only the two columns are added up, so margins and spacing between them do not affect the
    // ratio.
    const int shared = text->width() + hero->width();
    QVERIFY(shared > 0);
    // Multiplies before dividing, as 5 / 9 alone is 0 in integers. A shared width of 760 gives
    // 422, and 421 to 423 pass, which leaves room for the layout's rounding.
    QVERIFY(qAbs(text->width() - shared * 5 / 9) <= 1);
}

void TestWelcomeScreen::installLeadsToEmptyDetailsEveryTime() {
    WizardHarness wizard;
    wizard.window.show();
    // Each pass ends by leaving text in both fields, so the second and third passes would notice a
    // details screen that kept its earlier input. The first pass alone could not.
    for (int visit = 0; visit < 3; ++visit) {
        auto *welcome = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
        welcome->installButton()->click();
        QCOMPARE(wizard.path(), QStringLiteral("/details"));
        auto *details = qobject_cast<DetailsScreen *>(wizard.router->currentPage());
        QVERIFY(details->domainField()->text().isEmpty());
        QVERIFY(details->keyField()->text().isEmpty());
        details->domainField()->setText(QStringLiteral("office.orvak.cloud"));
        details->keyField()->setText(QStringLiteral("12345678"));
        details->backButton()->click();
        QCOMPARE(wizard.path(), QStringLiteral("/welcome"));
    }
    // Moving back and forth must neither ask the host to exit nor start an installation.
    QVERIFY(wizard.host->exitCodes.isEmpty());
    QCOMPARE(wizard.state().phase(), InstallPhase::idle);
}

void TestWelcomeScreen::cancelEndsWithOne_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Cancel button") << false;
    QTest::newRow("Esc") << true;
}

void TestWelcomeScreen::cancelEndsWithOne() {
    QFETCH(bool, byEscape);
    WizardHarness wizard;
    wizard.window.show();
    // Waits for activation rather than mere exposure, because Qt matches window shortcuts such as
    // Esc only in the active window.
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<WelcomeScreen>(QStringLiteral("/welcome"));
    if (byEscape)
        QTest::keyClick(screen, Qt::Key_Escape);
    else
        screen->cancelButton()->click();
    // Comparing the whole list also checks the count: no exit code, or a second one, fails just as
    // a wrong code does.
    QCOMPARE(wizard.host->exitCodes, QList<int>{1});
    QCOMPARE(wizard.path(), QStringLiteral("/welcome"));
}

QTEST_MAIN(TestWelcomeScreen)
#include "tst_welcome_screen.moc"
