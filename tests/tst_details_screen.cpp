// The details screen: messages only after the user changed a field, Next exactly while both values
// pass, the eye toggle, and Next handing the trimmed values to the controller.
#include "features/installer/presentation/screens/details_screen.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace orvak;
using namespace orvak::testing;

namespace {

const QString validDomain = QStringLiteral("office.orvak.cloud");

// Key by key, as a user types; any character, not only ASCII.
void typeInto(QLineEdit *field, const QString &text) {
    field->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

void backspace(QLineEdit *field, int times = 1) {
    for (int i = 0; i < times; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
}

} // namespace

class TestDetailsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstDisplayIsEmptyFocusedAndSilent();
    void messageAppearsOnlyAfterTheUserChangedThatField();
    void programmaticChangeShowsNoMessage();
    void nextFollowsBothValidatorsOnEveryKeystroke();
    void clearingTheDomainDisablesNextAtOnce();
    void nextStartsWithTrimmedValuesAndGoesToProgress();
    void enterInEitherFieldPressesNextOnlyWhenEnabled_data();
    void enterInEitherFieldPressesNextOnlyWhenEnabled();
    void eyeTogglesTheMaskOnly();
    void backAndCancel_data();
    void backAndCancel();
    void tabFollowsTheVisualOrder();
};

void TestDetailsScreen::firstDisplayIsEmptyFocusedAndSilent() {
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    QVERIFY(screen);
    QTRY_COMPARE(QApplication::focusWidget(), screen->domainField());

    QVERIFY(screen->domainField()->text().isEmpty());
    QVERIFY(screen->keyField()->text().isEmpty());
    QVERIFY(!screen->nextButton()->isEnabled());
    QVERIFY(!screen->domainMessage()->isVisible());
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->echoMode(), QLineEdit::Password);
    QCOMPARE(screen->eyeButton()->property("iconName").toString(), QStringLiteral("eye_off"));
    QCOMPARE(screen->eyeButton()->accessibleName(), QStringLiteral("Show auth key"));
    QCOMPARE(screen->domainField()->placeholderText(), QStringLiteral("yourcompany.orvak.cloud"));
    QCOMPARE(screen->keyField()->placeholderText(), QStringLiteral("Paste the tunnel auth key"));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("domainLabel"))->text(),
             QStringLiteral("PBX Domain (e.g. yourcompany.orvak.cloud):"));
    QVERIFY(screen->findChild<QLabel *>(QStringLiteral("infoText"))
                ->text()
                .endsWith(QStringLiteral("Contact support if you don't have them.")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("scaffoldSubtitle"))->text(),
             QStringLiteral("Enter the details for this office's Orvak tunnel"));
}

void TestDetailsScreen::messageAppearsOnlyAfterTheUserChangedThatField() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));

    typeInto(screen->domainField(), QStringLiteral("a"));
    QCOMPARE(screen->domainMessage()->text(),
             QStringLiteral("Enter a valid domain, e.g. yourcompany.orvak.cloud"));
    QVERIFY(screen->domainMessage()->isVisible());
    QCOMPARE(screen->domainField()->property("hasError").toBool(), true);
    backspace(screen->domainField());
    QCOMPARE(screen->domainMessage()->text(), QStringLiteral("PBX Domain is required"));
    QVERIFY(screen->domainMessage()->isVisible());
    // The key field was not touched: still silent.
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->property("hasError").toBool(), false);

    typeInto(screen->keyField(), QStringLiteral("1234567"));
    QCOMPARE(screen->keyMessage()->text(),
             QStringLiteral("Auth key looks too short \u2014 paste the full key"));
    QVERIFY(screen->keyMessage()->isVisible());
    typeInto(screen->keyField(), QStringLiteral("8"));
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->property("hasError").toBool(), false);
    backspace(screen->keyField(), 8);
    QCOMPARE(screen->keyMessage()->text(), QStringLiteral("Tunnel Auth Key is required"));
}

void TestDetailsScreen::programmaticChangeShowsNoMessage() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    screen->domainField()->setText(QStringLiteral("not a domain"));
    screen->keyField()->setText(QStringLiteral("short"));
    QVERIFY(!screen->domainMessage()->isVisible());
    QVERIFY(!screen->keyMessage()->isVisible());
    QVERIFY(!screen->nextButton()->isEnabled());
    // Next still follows the values themselves.
    screen->domainField()->setText(validDomain);
    screen->keyField()->setText(QStringLiteral("longenough"));
    QVERIFY(screen->nextButton()->isEnabled());
}

void TestDetailsScreen::nextFollowsBothValidatorsOnEveryKeystroke() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    QAbstractButton *next = screen->nextButton();

    typeInto(screen->domainField(), validDomain);
    QVERIFY(!next->isEnabled());
    typeInto(screen->keyField(), QStringLiteral("1234567"));
    QVERIFY(!next->isEnabled());
    typeInto(screen->keyField(), QStringLiteral("8"));
    QVERIFY(next->isEnabled());
    backspace(screen->keyField());
    QVERIFY(!next->isEnabled());
    typeInto(screen->keyField(), QStringLiteral("x"));
    QVERIFY(next->isEnabled());
    // Seven characters plus surrounding spaces are still seven.
    screen->keyField()->clear();
    typeInto(screen->keyField(), QStringLiteral("  1234567  "));
    QVERIFY(!next->isEnabled());
}

void TestDetailsScreen::clearingTheDomainDisablesNextAtOnce() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), QStringLiteral("12345678"));
    QVERIFY(screen->nextButton()->isEnabled());

    screen->domainField()->setFocus();
    QTest::keyClick(screen->domainField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(screen->domainField(), Qt::Key_Delete);
    QVERIFY(screen->domainField()->text().isEmpty());
    QVERIFY(!screen->nextButton()->isEnabled());
    QCOMPARE(screen->domainMessage()->text(), QStringLiteral("PBX Domain is required"));
}

void TestDetailsScreen::nextStartsWithTrimmedValuesAndGoesToProgress() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    // U+3000 and U+00A0 are white space too.
    typeInto(screen->domainField(), QStringLiteral("  ") + validDomain + QStringLiteral("\u3000"));
    typeInto(screen->keyField(), QStringLiteral("\u00A0 k3y-0123456789  "));
    QVERIFY(screen->nextButton()->isEnabled());

    screen->nextButton()->click();
    QCOMPARE(wizard.path(), QStringLiteral("/progress"));
    // start ran up to its first wait without being awaited: staging has been published.
    QCOMPARE(wizard.state().phase(), InstallPhase::staging);
    QTRY_COMPARE(wizard.service->configs.size(), 1);
    QCOMPARE(wizard.service->configs.first(),
             InstallConfig(validDomain, QStringLiteral("k3y-0123456789")));
}

void TestDetailsScreen::enterInEitherFieldPressesNextOnlyWhenEnabled_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("path");
    QTest::newRow("domain field, valid") << "domainField"
                                         << "12345678"
                                         << "/progress";
    QTest::newRow("key field, valid") << "keyField"
                                      << "12345678"
                                      << "/progress";
    QTest::newRow("key field, key too short") << "keyField"
                                              << "1234567"
                                              << "/details";
}

void TestDetailsScreen::enterInEitherFieldPressesNextOnlyWhenEnabled() {
    QFETCH(QString, field);
    QFETCH(QString, key);
    QFETCH(QString, path);
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), key);

    auto *target = screen->findChild<QLineEdit *>(field);
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(wizard.path(), path);
    QCOMPARE(wizard.state().phase(),
             path == QLatin1String("/progress") ? InstallPhase::staging : InstallPhase::idle);
}

void TestDetailsScreen::eyeTogglesTheMaskOnly() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), QStringLiteral("secret-key-42"));
    QVERIFY(screen->nextButton()->isEnabled());

    for (int press = 1; press <= 5; ++press) {
        screen->eyeButton()->click();
        const bool masked = press % 2 == 0;
        QCOMPARE(screen->keyField()->text(), QStringLiteral("secret-key-42"));
        QCOMPARE(screen->keyField()->echoMode(), masked ? QLineEdit::Password : QLineEdit::Normal);
        QCOMPARE(screen->eyeButton()->property("iconName").toString(),
                 masked ? QStringLiteral("eye_off") : QStringLiteral("eye"));
        QCOMPARE(screen->eyeButton()->accessibleName(),
                 masked ? QStringLiteral("Show auth key") : QStringLiteral("Hide auth key"));
        QVERIFY(screen->nextButton()->isEnabled());
        QVERIFY(!screen->keyMessage()->isVisible());
    }
}

void TestDetailsScreen::backAndCancel_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("typed");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::newRow("back") << "backButton" << true << "/welcome" << QList<int>{};
    QTest::newRow("cancel, nothing typed")
        << "cancelButton" << false << "/details" << QList<int>{1};
    QTest::newRow("cancel, values typed") << "cancelButton" << true << "/details" << QList<int>{1};
}

void TestDetailsScreen::backAndCancel() {
    QFETCH(QString, button);
    QFETCH(bool, typed);
    QFETCH(QString, path);
    QFETCH(QList<int>, exitCodes);
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    if (typed) {
        typeInto(screen->domainField(), validDomain);
        typeInto(screen->keyField(), QStringLiteral("12345678"));
    }
    screen->findChild<QAbstractButton *>(button)->click();
    QCOMPARE(wizard.path(), path);
    QCOMPARE(wizard.host->exitCodes, exitCodes);
    QCOMPARE(wizard.state().phase(), InstallPhase::idle);
    QVERIFY(wizard.service->configs.isEmpty());
}

void TestDetailsScreen::tabFollowsTheVisualOrder() {
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), QStringLiteral("12345678"));
    screen->domainField()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), screen->domainField());

    const QList<QWidget *> order = {screen->keyField(), screen->eyeButton(), screen->backButton(),
                                    screen->nextButton(), screen->cancelButton()};
    for (QWidget *expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

QTEST_MAIN(TestDetailsScreen)
#include "tst_details_screen.moc"
