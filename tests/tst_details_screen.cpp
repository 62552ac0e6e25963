// The details screen: messages only after the user changed a field, Next exactly while both values
// pass, the eye toggle, and Next handing the trimmed values to the controller.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "support/ui_probe.h"
#include "support/wizard_harness.h"

#include <QClipboard>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

using namespace orvak;
using namespace orvak::testing;

namespace {

// Must pass the domain validator and carry no surrounding white space: tests use it to make Next
// depend on the key alone, and one compares it unchanged with the value that reached the service.
const QString validDomain = QStringLiteral("office.orvak.cloud");

// Key by key, as a user types; any character, not only ASCII.
void typeInto(QLineEdit *field, const QString &text) {
    // Each UTF-16 unit goes out as its own key event carrying its text, so the screen validates
    // after every character. An empty text sends no key and only moves the focus.
    field->setFocus();
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Deletes before the cursor, which typeInto leaves at the end of the text. It does not set the
// focus itself; the events are sent straight to the given field.
void backspace(QLineEdit *field, int times = 1) {
    for (int i = 0; i < times; ++i)
        QTest::keyClick(field, Qt::Key_Backspace);
}

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase, which runs once beforehand,
// and the slots ending in _data, which supply the rows for the test of the same name. Each test
// builds its own WizardHarness on the stack, so typed values, route and recorded exit codes do not
// carry over. The screen pointer from go() is used only while that harness lives.
class TestDetailsScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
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
    void pasteThatCannotTravelIsRefusedUnderTheField_data();
    void pasteThatCannotTravelIsRefusedUnderTheField();
    void fieldMessageMarksTheFieldInvalidForAssistiveTechnology();
    void maskedKeyIsReadOutAsItsMask();
    void altMnemonicsPressButtonsAndNeverTypeIntoFields_data();
    void altMnemonicsPressButtonsAndNeverTypeIntoFields();
    void fieldTextStartsAtTheFieldPadding();
};

// Runs before the first window is created. The last test measures pixels against the theme's field
// colour, so it depends on this.
void TestDetailsScreen::initTestCase() {
    // The wizard's look, as the application root installs it.
    OrvakTheme::build().applyTo(qApp);
}

void TestDetailsScreen::firstDisplayIsEmptyFocusedAndSilent() {
    WizardHarness wizard;
    wizard.window.show();
    // QApplication::focusWidget() reports a widget only while its window is active, so without
    // this wait the focus check below could fail for reasons unrelated to the screen.
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    QVERIFY(screen);
    QTRY_COMPARE(QApplication::focusWidget(), screen->domainField());

    QVERIFY(screen->domainField()->text().isEmpty());
    QVERIFY(screen->keyField()->text().isEmpty());
    // An empty form is already invalid although both messages are hidden: whether Next is enabled
    // and whether a message shows are separate matters.
    QVERIFY(!screen->nextButton()->isEnabled());
    QVERIFY(!screen->domainMessage()->isVisible());
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->echoMode(), QLineEdit::Password);
    // The icon shows the present state, crossed out while the key is masked, but the accessible
    // name tells what a press will do. The two therefore read as opposites.
    QCOMPARE(screen->eyeButton()->property("iconName").toString(), QStringLiteral("eye_off"));
    QCOMPARE(screen->eyeButton()->accessibleName(), QStringLiteral("Show auth key"));
    QCOMPARE(screen->domainField()->placeholderText(), QStringLiteral("yourcompany.orvak.cloud"));
    QCOMPARE(screen->keyField()->placeholderText(), QStringLiteral("Paste the tunnel auth key"));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("domainLabel"))->text(),
             QStringLiteral("PBX Domain (e.g. yourcompany.orvak.cloud):"));
    QVERIFY(screen->findChild<QLabel *>(QStringLiteral("infoText"))
                ->accessibleName()
                .endsWith(QStringLiteral("Contact support if you don't have them.")));
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("scaffoldSubtitle"))->text(),
             QStringLiteral("Enter the details for this office's Orvak tunnel"));
}

// Walks each field through its failing and passing states and checks after each step that the
// message text, its visibility and the hasError property agree. The domain goes first, so the key
// field can be shown to stay silent while its neighbour reports an error.
void TestDetailsScreen::messageAppearsOnlyAfterTheUserChangedThatField() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));

    // A single letter is not empty but is no domain either, so the format message comes first;
    // deleting it then switches to the "required" message rather than hiding it.
    typeInto(screen->domainField(), QStringLiteral("a"));
    QCOMPARE(screen->domainMessage()->accessibleName(),
             QStringLiteral("Enter a valid domain, e.g. yourcompany.orvak.cloud"));
    QVERIFY(screen->domainMessage()->isVisible());
    QCOMPARE(screen->domainField()->property("hasError").toBool(), true);
    backspace(screen->domainField());
    QCOMPARE(screen->domainMessage()->accessibleName(), QStringLiteral("PBX Domain is required"));
    QVERIFY(screen->domainMessage()->isVisible());
    // The key field was not touched: still silent.
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->property("hasError").toBool(), false);

    // Seven characters is the longest key that is still too short. The eighth, typed below, must
    // clear both the message and the error mark.
    typeInto(screen->keyField(), QStringLiteral("1234567"));
    QCOMPARE(screen->keyMessage()->accessibleName(),
             QStringLiteral("Auth key looks too short \u2014 paste the full key"));
    QVERIFY(screen->keyMessage()->isVisible());
    typeInto(screen->keyField(), QStringLiteral("8"));
    QVERIFY(!screen->keyMessage()->isVisible());
    QCOMPARE(screen->keyField()->property("hasError").toBool(), false);
    // Eight presses empty the field, passing through the too-short lengths on the way, so the last
    // message has to be the one for an empty key.
    backspace(screen->keyField(), 8);
    QCOMPARE(screen->keyMessage()->accessibleName(), QStringLiteral("Tunnel Auth Key is required"));
}

// QLineEdit emits textChanged for setText() but textEdited only for edits by the user. Messages
// must depend on the second kind of change, while Next must follow the first as well.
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
    // Ten characters, above the minimum of eight, so both values now pass without a single key
    // press.
    screen->keyField()->setText(QStringLiteral("longenough"));
    QVERIFY(screen->nextButton()->isEnabled());
}

void TestDetailsScreen::nextFollowsBothValidatorsOnEveryKeystroke() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    QAbstractButton *next = screen->nextButton();

    // A valid domain alone is not enough. The key is then moved across its limit in both
    // directions, 7, 8, 7 and 8 characters, to show that Next is re-evaluated on each change and
    // does not stay enabled once it has been.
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

    // Select all and Delete empties the field in one edit, with no shorter domains in between. It
    // goes through the key handling, unlike clear(), so it counts as a change by the user and the
    // message must appear.
    screen->domainField()->setFocus();
    QTest::keyClick(screen->domainField(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(screen->domainField(), Qt::Key_Delete);
    QVERIFY(screen->domainField()->text().isEmpty());
    QVERIFY(!screen->nextButton()->isEnabled());
    QCOMPARE(screen->domainMessage()->accessibleName(), QStringLiteral("PBX Domain is required"));
}

void TestDetailsScreen::nextStartsWithTrimmedValuesAndGoesToProgress() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    // U+3000 and U+00A0 are white space too.
    typeInto(screen->domainField(), QStringLiteral("  ") + validDomain + QStringLiteral("\u3000"));
    // The no-break space and the plain spaces around the key must go, leaving the 14 characters
    // compared at the end. The hyphen inside stays.
    typeInto(screen->keyField(), QStringLiteral("\u00A0 k3y-0123456789  "));
    QVERIFY(screen->nextButton()->isEnabled());

    // click() runs the connected slots before it returns, so the route and phase can be compared
    // at once.
    screen->nextButton()->click();
    QCOMPARE(wizard.path(), QStringLiteral("/progress"));
    // start ran up to its first wait without being awaited: staging has been published.
    QCOMPARE(wizard.state().phase(), InstallPhase::staging);
    // The configuration reaches the service only after the run has passed its first wait, so this
    // needs the event loop and a retrying check. Exactly one entry also shows that a single click
    // starts a single run.
    QTRY_COMPARE(wizard.service->configs.size(), 1);
    QCOMPARE(wizard.service->configs.first(),
             InstallConfig(validDomain, QStringLiteral("k3y-0123456789")));
}

// The field column holds an object name, which the test looks up with findChild. The last row
// differs from the second only in a key one character shorter, so Next is disabled and Return must
// leave the route alone.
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
    // typeInto left the focus in the key field, so the rows for the domain field need it moved
    // back before Return is pressed.
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QTest::keyClick(target, Qt::Key_Return);
    QCOMPARE(wizard.path(), path);
    // The phase is checked as well as the route: a run that started without leaving the screen
    // would otherwise pass the last row.
    QCOMPARE(wizard.state().phase(),
             path == QLatin1String("/progress") ? InstallPhase::staging : InstallPhase::idle);
}

// Presses the eye five times and checks after each press that only the echo mode, icon and
// accessible name have changed. The key text, Next and the hidden message must stay as they were.
void TestDetailsScreen::eyeTogglesTheMaskOnly() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), QStringLiteral("secret-key-42"));
    QVERIFY(screen->nextButton()->isEnabled());

    for (int press = 1; press <= 5; ++press) {
        screen->eyeButton()->click();
        // The key starts out masked, so odd presses reveal it and even ones hide it: press 1 gives
        // Normal, press 2 Password, and the loop ends on press 5 with the key visible.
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

// Back changes the route and records no exit code. Cancel leaves the route as it is and records
// the code 1, whether or not anything was typed.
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

// With typed set, both values are valid and Next is enabled, so a run would be possible; the
// checks on phase and configs show that neither button starts one.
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
    // Comparing the whole list also catches a second exit request from one click, which looking at
    // the last code would miss.
    QCOMPARE(wizard.host->exitCodes, exitCodes);
    QCOMPARE(wizard.state().phase(), InstallPhase::idle);
    QVERIFY(wizard.service->configs.isEmpty());
}

// Both fields are filled with valid values first because Tab skips disabled widgets: with Next
// disabled, the step from Back would land on Cancel.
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
        // Each Tab goes to whichever widget has the focus now, so every step starts where the last
        // one ended. A wrong stop ends the test there instead of shifting the rest of the order.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), expected);
    }
}

// Supplies main() with a QApplication, which widgets need. The .moc include after it is required
// because the Q_OBJECT class is declared in a .cpp file; it needs only the class declaration
// above, so the remaining test bodies can follow.
QTEST_MAIN(TestDetailsScreen)
#include "tst_details_screen.moc"

void TestDetailsScreen::pasteThatCannotTravelIsRefusedUnderTheField_data() {
    // The boolean picks the field that receives the paste: true for the key, false for the domain.
    // The rows cover unusable characters and excessive length for both.
    QTest::addColumn<bool>("keyField");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("message");
    const QString keyUnpassable = QString::fromUtf8(
        "Auth key contains a line break or control character — paste the key again");
    const QString keyTooLong = QString::fromUtf8("Auth key is too long — at most 4096 characters");
    // QString stores its length, so the NUL does not end it: the pasted key has 8 + 1 + 8 = 17
    // characters.
    QTest::newRow("key with NUL") << true
                                  << QStringLiteral("abcdefgh") + QChar(0) +
                                         QStringLiteral("ijklmnop")
                                  << keyUnpassable;
    QTest::newRow("key over two lines")
        << true << QStringLiteral("abcdefgh\r\nijklmnop") << keyUnpassable;
    QTest::newRow("mebibyte key") << true << QString(1 << 20, u'k') << keyTooLong;
    // The smallest length that must be refused, one above 4096. The row before it goes far beyond
    // with 1,048,576 characters.
    QTest::newRow("key one over the limit") << true << QString(4097, u'k') << keyTooLong;
    QTest::newRow("domain with a line separator")
        << false << QStringLiteral("office") + QChar(0x2028) + QStringLiteral(".orvak.cloud")
        << QStringLiteral("PBX Domain contains a line break or control character");
    // 250 letters plus the 6 characters of ".cloud" make 256, three over the limit of 253.
    QTest::newRow("domain too long")
        << false << QString(250, u'a') + QStringLiteral(".cloud")
        << QString::fromUtf8("PBX Domain is too long — at most 253 characters");
}

void TestDetailsScreen::pasteThatCannotTravelIsRefusedUnderTheField() {
    // Pasted, as such keys arrive: refused with a message, never cut down to something that passes.
    QFETCH(bool, keyField);
    QFETCH(QString, pasted);
    QFETCH(QString, message);
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    // The field that is not under test gets a valid value, so a disabled Next can only be due to
    // the paste. The field under test gets an empty string and stays untouched.
    typeInto(screen->domainField(), keyField ? validDomain : QString());
    typeInto(screen->keyField(), keyField ? QString() : QStringLiteral("k3y-0123456789"));
    QLineEdit *field = keyField ? screen->keyField() : screen->domainField();
    QLabel *shown = keyField ? screen->keyMessage() : screen->domainMessage();

    // The clipboard is shared with the rest of the desktop, so its text is put back right after
    // the paste. This has to happen before the checks, since a failing QVERIFY returns from the
    // function at once.
    const QString saved = QApplication::clipboard()->text();
    QApplication::clipboard()->setText(pasted);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    QApplication::clipboard()->setText(saved);

    // Short pastes must arrive whole: the 17-character key has to leave more than 16. For the
    // mebibyte key the bound is 4096, so the field may hold less than was pasted, but never so
    // little that the rest would pass the length check.
    QVERIFY(field->text().size() > std::min<qsizetype>(pasted.size() - 1, 4096));
    QVERIFY(shown->isVisible());
    QCOMPARE(shown->accessibleName(), message);
    QCOMPARE(field->property("hasError").toBool(), true);
    QVERIFY(!screen->nextButton()->isEnabled());
}

// Looks at the domain field as a screen reader would, through its accessible interface. An error
// has to appear both as a state and as a description, and be announced by a StateChanged event
// when it comes and when it goes.
void TestDetailsScreen::fieldMessageMarksTheFieldInvalidForAssistiveTechnology() {
    AccessibilityRecorder recorder;
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(screen->domainField());
    QVERIFY(field);
    QCOMPARE(field->role(), QAccessible::EditableText);
    QCOMPARE(field->text(QAccessible::Name), QStringLiteral("PBX Domain"));
    // Qt versions without the invalid-entry state carry the error in the description alone.
    const auto invalid = [&field] {
        // invalidEntryOf() returns an optional. When it is empty, a non-empty description counts
        // as invalid, so the same checks work in both cases.
        return invalidEntryOf(field->state())
            .value_or(!field->text(QAccessible::Description).isEmpty());
    };
    QVERIFY(!invalid());

    typeInto(screen->domainField(), QStringLiteral("a"));
    QVERIFY(invalid());
    QCOMPARE(field->text(QAccessible::Description),
             QStringLiteral("Enter a valid domain, e.g. yourcompany.orvak.cloud"));
    QCOMPARE(field->text(QAccessible::Value), QStringLiteral("a"));
    QCOMPARE(recorder.of(QAccessible::StateChanged).size(), 1);
    QCOMPARE(recorder.of(QAccessible::StateChanged).first().object, screen->domainField());

    // Eight more keystrokes may add only one event, for the change from invalid to valid. An event
    // for each keystroke would push the count past two.
    typeInto(screen->domainField(), QStringLiteral(".example"));
    QVERIFY(!invalid());
    QVERIFY(field->text(QAccessible::Description).isEmpty());
    QCOMPARE(recorder.of(QAccessible::StateChanged).size(), 2);
    QVERIFY(field->textInterface());
    QCOMPARE(field->textInterface()->text(0, 9), QStringLiteral("a.example"));
}

// A screen reader must not speak a hidden key. Both ways to the text, the Value and the text
// interface, are checked while the field is masked, and then the Value again after the eye is
// pressed.
void TestDetailsScreen::maskedKeyIsReadOutAsItsMask() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->keyField(), QStringLiteral("secret-key"));
    QAccessibleInterface *key = QAccessible::queryAccessibleInterface(screen->keyField());
    QVERIFY(key->state().passwordEdit);
    QVERIFY(!key->text(QAccessible::Value).contains(QStringLiteral("secret")));
    // The mask keeps one character for each one typed, and "secret-key" has ten.
    QCOMPARE(key->text(QAccessible::Value).size(), 10);
    QVERIFY(!key->textInterface()->text(0, 10).contains(QStringLiteral("secret")));
    screen->eyeButton()->click();
    QCOMPARE(key->text(QAccessible::Value), QStringLiteral("secret-key"));
}

// Alt+C expects the route to stay at /details because Cancel shows up only as an exit code. Alt+X
// belongs to no button and checks that an unused combination does not type its letter either.
void TestDetailsScreen::altMnemonicsPressButtonsAndNeverTypeIntoFields_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<Qt::Key>("letter");
    QTest::addColumn<QString>("path");
    QTest::newRow("Alt+N with a valid key") << "k3y-0123456789" << Qt::Key_N << "/progress";
    QTest::newRow("Alt+N while Next is disabled") << "short" << Qt::Key_N << "/details";
    QTest::newRow("Alt+B") << "k3y-0123456789" << Qt::Key_B << "/welcome";
    QTest::newRow("Alt+C") << "short" << Qt::Key_C << "/details";
    QTest::newRow("Alt+X, no button") << "short" << Qt::Key_X << "/details";
}

void TestDetailsScreen::altMnemonicsPressButtonsAndNeverTypeIntoFields() {
    QFETCH(QString, key);
    QFETCH(Qt::Key, letter);
    QFETCH(QString, path);
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    typeInto(screen->domainField(), validDomain);
    typeInto(screen->keyField(), key);
    // A successful Alt+N or Alt+B leaves the screen, which may delete the field during the wait
    // below. QPointer turns null in that case, where a plain pointer would dangle.
    QPointer<QLineEdit> keyField = screen->keyField();

    QTest::keyClick(keyField.data(), letter, Qt::AltModifier);
    QTest::qWait(300); // a mnemonic clicks like a short animated press

    QCOMPARE(wizard.path(), path);
    // Checked only while the field still exists. An unchanged key proves that the letter was taken
    // as a shortcut or dropped, not inserted.
    if (keyField)
        QCOMPARE(keyField->text(), key);
    // Both expectations are derived from the row: exit code 1 belongs to the letter C alone, and
    // one configuration reaches the service only where the route moved on to /progress.
    QCOMPARE(wizard.host->exitCodes, letter == Qt::Key_C ? QList<int>{1} : QList<int>{});
    QCOMPARE(wizard.service->configs.size(), path == QLatin1String("/progress") ? 1 : 0);
    endOpenRun(wizard);
}

void TestDetailsScreen::fieldTextStartsAtTheFieldPadding() {
    // Measured on the drawn text: its first ink, less the glyph's own bearing, 12 px from the
    // field's outer edge, with and without the focus outline.
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    auto *screen = wizard.go<DetailsScreen>(QStringLiteral("/details"));
    screen->eyeButton()->click(); // the key in plain text, like the domain
    for (QLineEdit *field : {screen->domainField(), screen->keyField()}) {
        // setText() is no user edit, so it raises no field message. It also leaves the cursor at
        // the end, to the right of the text, where the caret cannot move the leftmost ink.
        field->setText(QStringLiteral("HHHH"));
        for (const bool focused : {false, true}) {
            // setFocus() without a reason does not select the text, as moving in with Tab would; a
            // selection background would be counted as ink.
            if (focused)
                field->setFocus();
            else
                screen->eyeButton()->setFocus();
            QTRY_COMPARE(field->hasFocus(), focused);
            const QImage image = field->grab().toImage();
            // Leaves out 3 px at the left and 8 px at top and bottom, so that the frame and focus
            // outline are not taken for text, and 43 px at the right. The search needs only the
            // left edge of the first letter.
            const QRect inner = image.rect().adjusted(3, 8, -3 - 40, -8);
            const QRect ink =
                inkBounds(image, inner, QColor::fromRgba(OrvakColors::fieldFill).rgb());
            // An invalid rectangle means that nothing was drawn in the area, and its left edge
            // would say nothing about the text.
            QVERIFY(ink.isValid());
            // A glyph's ink begins a little after its origin. With a bearing of 1, ink at 13 gives
            // a start of 12, which is the padding itself; the check below accepts 11 to 13 to
            // allow for rounding and smoothed edges.
            const int start = ink.left() - field->fontMetrics().leftBearing(u'H');
            QVERIFY2(
                std::abs(start - 12) <= 1,
                qPrintable(
                    QStringLiteral("%1: text starts at %2").arg(field->objectName()).arg(start)));
        }
    }
}
