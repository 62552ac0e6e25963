// The finish screen: success and failure layouts, the message or its fallback, the copyable
// service-log path, exit codes, and Back leading to a fresh details screen and a second run.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "support/ui_probe.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

using namespace Qt::StringLiterals;
using namespace orvak;
using namespace orvak::testing;

namespace {

// The first run of every test that starts an installation uses this domain and key;
// secondRunStartsFromIdle then enters different ones, so the two runs can be told apart.
const InstallConfig config(QStringLiteral("office.orvak.cloud"), QStringLiteral("k3y-0123456789"));

// The ways a run can end: the script exits with 0, the script exits with another code, the event
// stream reports an error, or staging fails before the script runs.
enum class Ending { success, failedScript, scriptError, stagingFailed };

// Runs one installation through the controller to its end.
void runToEnd(WizardHarness &wizard, Ending ending) {
    // The error has to be in place before start(), since staging begins with it.
    if (ending == Ending::stagingFailed)
        wizard.service->stagingError = QStringLiteral("Access is denied");
    wizard.notifier()->start(config);
    // After a staging error the running phase never comes, so waiting for it or feeding script
    // output would only time out.
    if (ending != Ending::stagingFailed) {
        // QTRY macros leave the enclosing function with a plain return when they fail. That is why
        // this helper returns void, and why finishWith checks the state again before it goes on.
        QTRY_COMPARE_WITH_TIMEOUT(wizard.state().phase(), InstallPhase::running, 5000);
        // Two failure lines, so the tests can tell which one is shown: the screen's message is the
        // last, "Port 5060 is in use", without its tag and indentation.
        wizard.service->line(QStringLiteral("[FAIL] Service did not start"));
        wizard.service->line(QStringLiteral("[FAIL]   Port 5060 is in use"));
        // The error event ends the run in place of an exit code, and closing the stream tells the
        // reader that nothing more follows.
        if (ending == Ending::scriptError) {
            wizard.service->stream->push(InstallError{QStringLiteral("No output for 180 seconds")});
            wizard.service->stream->close();
        } else {
            // 3 rather than 1, so that a test can see that the script's code is not passed on as
            // the wizard's own exit code.
            wizard.service->finish(ending == Ending::success ? 0 : 3);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(wizard.state().isTerminal(), 5000);
}

// ... and shows the finish screen.
FinishScreen *finishWith(WizardHarness &wizard, Ending ending) {
    runToEnd(wizard, ending);
    // A run that did not end has already been recorded as a failure in runToEnd; the null pointer
    // then stops the calling test at its QVERIFY(screen).
    if (!wizard.state().isTerminal())
        return nullptr;
    return wizard.go<FinishScreen>(QStringLiteral("/finish"));
}

// A failure whose message is `message`, on the finish screen.
FinishScreen *failWith(WizardHarness &wizard, const QString &message) {
    // Unlike runToEnd, this sends no script lines, so the message comes from the error event
    // alone. It uses qWaitFor because the QTRY macros' plain return does not compile in a function
    // that returns a pointer.
    wizard.notifier()->start(config);
    if (!QTest::qWaitFor([&] { return wizard.state().phase() == InstallPhase::running; }))
        return nullptr;
    wizard.service->stream->push(InstallError{message});
    wizard.service->stream->close();
    if (!QTest::qWaitFor([&] { return wizard.state().isTerminal(); }))
        return nullptr;
    return wizard.go<FinishScreen>(QStringLiteral("/finish"));
}

// Gives a widget's rectangle in the ancestor's coordinates, so that widgets with different direct
// parents can be compared. The ancestor must really be a parent, at any depth, or mapTo has no
// valid answer.
QRect geometryIn(QWidget *widget, QWidget *ancestor) {
    return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
}

} // namespace

// Makes Ending usable as a test data column. The macro has to stand outside any namespace, which
// is why it follows the unnamed one.
Q_DECLARE_METATYPE(Ending)

class TestFinishScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheOutcome_data();
    void showsTheOutcome();
    void failureWithoutMessageShowsTheFallback();
    void rollbackLineStandsBelowTheMessage_data();
    void rollbackLineStandsBelowTheMessage();
    void logPathIsSelectableMonospaceText();
    void primaryButtonEndsWithTheOutcomeCode_data();
    void primaryButtonEndsWithTheOutcomeCode();
    void backResetsAndShowsEmptyDetails();
    void secondRunStartsFromIdle();
    void errorMessageIsSelectableAndCopyableWithoutACaret();
    void longMessageStaysWhollyReadableInTheColumn_data();
    void longMessageStaysWhollyReadableInTheColumn();
    void outcomeIsAnnouncedAndReachable_data();
    void outcomeIsAnnouncedAndReachable();
    void mnemonicsPressTheFooterButtons_data();
    void mnemonicsPressTheFooterButtons();
    void outcomeColumnIsCentred_data();
    void outcomeColumnIsCentred();
};

// The message of the success row is a placeholder; the test compares it for failures only.
void TestFinishScreen::showsTheOutcome_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << Ending::success << QString();
    QTest::newRow("script failed") << Ending::failedScript << "Port 5060 is in use";
    // The service's "Access is denied" reaches the user inside a longer text that says what was
    // being done and with which file.
    QTest::newRow("staging failed")
        << Ending::stagingFailed
        << "Could not copy installation files: FileSystemError: Access is denied, path = "
           "'C:\\OrvakProxy\\sipproxy.exe'";
}

// The window is shown first because isVisible() is false for every child of a hidden window, which
// would make the layout checks below meaningless.
void TestFinishScreen::showsTheOutcome() {
    QFETCH(Ending, ending);
    QFETCH(QString, message);
    WizardHarness wizard;
    wizard.window.show();
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);
    const bool succeeded = ending == Ending::success;
    QCOMPARE(screen->succeeded(), succeeded);

    QCOMPARE(screen->statusIcon()->iconName(),
             succeeded ? OrvakIcons::checkCircle : OrvakIcons::errorCircle);
    QCOMPARE(screen->statusIcon()->color(),
             QColor::fromRgba(succeeded ? OrvakColors::success : OrvakColors::error));
    QCOMPARE(screen->statusIcon()->width(), 56);
    QCOMPARE(screen->heading()->accessibleName(),
             succeeded ? QStringLiteral("Completing the Orvak Proxy Setup Wizard")
                       : QStringLiteral("Orvak Proxy setup did not complete"));
    QCOMPARE(screen->successText()->isVisible(), succeeded);
    // Checked for failures too: the success text keeps its content and is merely hidden.
    QCOMPARE(screen->successText()->accessibleName(),
             QStringLiteral("Setup has finished installing Orvak Proxy on your computer.\nThe "
                            "tunnel service is running and will start automatically with "
                            "Windows.\n\nClick Finish to exit Setup."));
    QCOMPARE(screen->errorText()->isVisible(), !succeeded);
    QCOMPARE(screen->logNote()->isVisible(), !succeeded);
    QCOMPARE(screen->logPath()->isVisible(), !succeeded);
    if (!succeeded) {
        QCOMPARE(screen->errorText()->toPlainText(), message);
        QCOMPARE(screen->logNote()->accessibleName(),
                 QStringLiteral("For details, see the service log:"));
        QCOMPARE(screen->logPath()->text(), QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
    }
    // Back is offered after a failure only, as there is nothing to correct after a success.
    QCOMPARE(screen->backButton()->isVisible(), !succeeded);
    // The mnemonic marker is removed before comparing, so the label is tested here and the Alt
    // keys in mnemonicsPressTheFooterButtons.
    QCOMPARE(withoutMnemonic(screen->primaryButton()->text()),
             succeeded ? QStringLiteral("Finish") : QStringLiteral("Close"));
}

void TestFinishScreen::rollbackLineStandsBelowTheMessage_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("line"); // empty: a first install, nothing to put back
    const QString back = QStringLiteral("The previous version of Orvak Proxy was put back, and "
                                        "its service OrvakProxy runs again.");
    QTest::newRow("script failed, put back")
        << Ending::failedScript << "Port 5060 is in use" << back;
    QTest::newRow("staging failed, not started")
        << Ending::stagingFailed
        << "Could not copy installation files: FileSystemError: Access is denied, path = "
           "'C:\\OrvakProxy\\sipproxy.exe'"
        << QStringLiteral("The previous version of Orvak Proxy was put back, but its service "
                          "OrvakProxy is not running: sc.exe start ended with exit code 1053.");
    QTest::newRow("first install") << Ending::failedScript << "Port 5060 is in use" << QString();
}

void TestFinishScreen::rollbackLineStandsBelowTheMessage() {
    QFETCH(Ending, ending);
    QFETCH(QString, message);
    QFETCH(QString, line);
    WizardHarness wizard;
    if (!line.isEmpty())
        wizard.service->rollbackLine = line;
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    QCOMPARE(wizard.service->rollBacks, 1);

    // The message as before, the line below it; the outcome is read out with both.
    QCOMPARE(screen->errorText()->toPlainText(), message);
    QCOMPARE(screen->rollbackText()->isVisible(), !line.isEmpty());
    QCOMPARE(screen->outcome()->accessibleDescription(),
             line.isEmpty() ? message : message + u'\n' + line);
    if (line.isEmpty())
        return;
    QCOMPARE(screen->rollbackText()->accessibleName(), line);
    QWidget *page = screen;
    const QRect error = geometryIn(screen->errorText(), page);
    const QRect rollback = geometryIn(screen->rollbackText(), page);
    QVERIFY(rollback.top() >= error.bottom());
    QVERIFY(rollback.bottom() < geometryIn(screen->logNote(), page).top());
    QVERIFY(page->rect().contains(rollback));
    // Wrapped, never cut: its lines fit the column.
    QCOMPARE(rollback.height(), screen->rollbackText()->heightForWidth(rollback.width()));
    if (const QString folder = qEnvironmentVariable("ORVAK_SCREENSHOT_DIR"); !folder.isEmpty())
        wizard.window.grab().save(folder + u"/finish-rolled-back-"_s +
                                  QString::fromUtf8(QTest::currentDataTag()) + u".png"_s);
}

void TestFinishScreen::failureWithoutMessageShowsTheFallback() {
    // The controller gives every failure a message; a state without one (here the idle state)
    // still gets the failure layout, with the fallback text.
    WizardHarness wizard;
    // No installation is started, so the state is still the initial one when the screen opens.
    wizard.window.show();
    auto *screen = wizard.go<FinishScreen>(QStringLiteral("/finish"));
    QVERIFY(!screen->succeeded());
    QCOMPARE(screen->errorText()->toPlainText(), QStringLiteral("An unknown error occurred."));
    QVERIFY(screen->backButton()->isVisible());
    QCOMPARE(withoutMnemonic(screen->primaryButton()->text()), QStringLiteral("Close"));
}

void TestFinishScreen::logPathIsSelectableMonospaceText() {
    WizardHarness wizard;
    wizard.window.show();
    // Keyboard focus is given only to a widget in the active window; without this wait the focus
    // check below could fail by timing.
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    FinishScreen *screen = finishWith(wizard, Ending::failedScript);
    QVERIFY(screen);
    QLineEdit *path = screen->logPath();
    QVERIFY(path->isReadOnly());
    // family() returns the name asked for, not the font finally drawn, so this holds on machines
    // where Cascadia Mono is not installed.
    QCOMPARE(path->font().family(), QStringLiteral("Cascadia Mono"));
    QCOMPARE(path->font().pixelSize(), 12);
    QCOMPARE(screen->errorText()->palette().color(QPalette::WindowText),
             QColor::fromRgba(OrvakColors::error));

    // Reachable by keyboard, selected and copied without a mouse; typing changes nothing.
    path->setFocus();
    // Focus may arrive through the event loop, so it is waited for; keys sent earlier would test
    // less than a real user does.
    QTRY_VERIFY(path->hasFocus());
    QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
    // The whole path is still selected here, so in an editable field the letter would replace it
    // and Backspace would delete it.
    QTest::keyClicks(path, QStringLiteral("x"));
    QTest::keyClick(path, Qt::Key_Backspace);
    QCOMPARE(path->text(), QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
}

// Each failure ends with 1, whatever its cause: the failed script itself exited with 3.
void TestFinishScreen::primaryButtonEndsWithTheOutcomeCode_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("finish after success") << Ending::success << 0;
    QTest::newRow("close after a failed script") << Ending::failedScript << 1;
    QTest::newRow("close after an error event") << Ending::scriptError << 1;
    QTest::newRow("close after failed staging") << Ending::stagingFailed << 1;
}

void TestFinishScreen::primaryButtonEndsWithTheOutcomeCode() {
    QFETCH(Ending, ending);
    QFETCH(int, exitCode);
    WizardHarness wizard;
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);
    // click() works without the window being shown, so this test needs no visible window.
    screen->primaryButton()->click();
    // The fake host records the code instead of ending the process. Comparing the whole list also
    // proves that the exit was requested once and not twice.
    QCOMPARE(wizard.host->exitCodes, QList<int>{exitCode});
    QCOMPARE(wizard.path(), QStringLiteral("/finish"));
}

// Going back must leave nothing of the failed run behind, neither in the shared installation state
// nor in the fields, and must not end the wizard.
void TestFinishScreen::backResetsAndShowsEmptyDetails() {
    WizardHarness wizard;
    wizard.window.show();
    FinishScreen *screen = finishWith(wizard, Ending::failedScript);
    QVERIFY(screen);
    screen->backButton()->click();

    QCOMPARE(wizard.path(), QStringLiteral("/details"));
    // The whole state is compared, not just its phase, so leftovers such as an old message or log
    // lines would show.
    QCOMPARE(wizard.state(), InstallState::initial());
    auto *details = qobject_cast<DetailsScreen *>(wizard.router->currentPage());
    QVERIFY(details);
    QVERIFY(details->domainField()->text().isEmpty());
    QVERIFY(details->keyField()->text().isEmpty());
    // The new key field hides its input from the start.
    QCOMPARE(details->keyField()->echoMode(), QLineEdit::Password);
    // Both fields are empty, so the user cannot go on yet.
    QVERIFY(!details->nextButton()->isEnabled());
    QVERIFY(wizard.host->exitCodes.isEmpty());
}

// Fails once, goes back and starts again with other details, to show that the controller can be
// used for more than one run.
void TestFinishScreen::secondRunStartsFromIdle() {
    WizardHarness wizard;
    wizard.window.show();
    FinishScreen *screen = finishWith(wizard, Ending::failedScript);
    QVERIFY(screen);
    screen->backButton()->click();
    auto *details = qobject_cast<DetailsScreen *>(wizard.router->currentPage());
    details->domainField()->setText(QStringLiteral("second.orvak.cloud"));
    details->keyField()->setText(QStringLiteral("another-key"));
    details->nextButton()->click();

    QCOMPARE(wizard.path(), QStringLiteral("/progress"));
    // Read straight after the click, without waiting: the state has already left idle when the
    // progress page appears.
    QCOMPARE(wizard.state().phase(), InstallPhase::staging);
    // The service receives the configuration later, so this is waited for. The count is 2 because
    // the failed first run handed over its own, and the last entry must hold the new domain and
    // key.
    QTRY_COMPARE(wizard.service->configs.size(), 2);
    QCOMPARE(wizard.service->configs.last(),
             InstallConfig(QStringLiteral("second.orvak.cloud"), QStringLiteral("another-key")));
    // The files are staged again; the second run does not rely on what the first one copied.
    QCOMPARE(wizard.service->stagings, 2);
    // The two failure lines of the first run are gone before the second one writes anything.
    QVERIFY(wizard.state().log().isEmpty());
}

// Covers the three ways to the text: reading it, copying it by keyboard and selecting it with the
// mouse, all in a field that cannot be edited and shows no caret.
void TestFinishScreen::errorMessageIsSelectableAndCopyableWithoutACaret() {
    // The script's own text asks the user to send it to support.
    const QString message = QStringLiteral(
        "Service OrvakProxy stopped right after it started. Send this text to support.");
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    FinishScreen *screen = failWith(wizard, message);
    QVERIFY(screen);
    MessageText *text = screen->errorText();
    QCOMPARE(text->toPlainText(), message);
    QVERIFY(text->isReadOnly());

    // Keyboard: reached with Tab from nowhere else than the page, selected and copied.
    QVERIFY(text->focusPolicy() & Qt::TabFocus);
    text->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(text->hasFocus());
    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), message);
    // As with the log path, the text is fully selected at this point, so one accepted key would
    // destroy it.
    QTest::keyClicks(text, QStringLiteral("x"));
    QTest::keyClick(text, Qt::Key_Backspace);
    QCOMPARE(text->toPlainText(), message);

    // No caret: with the focus and nothing selected it draws exactly as without the focus.
    QTest::keyClick(text, Qt::Key_Home, Qt::ControlModifier);
    // Ctrl+Home has dropped the selection made by Ctrl+A; a selection left over could make the two
    // pictures differ for a reason other than the caret.
    QVERIFY(!text->textCursor().hasSelection());
    // Taken while the text has the focus. The second picture follows once the focus has moved to
    // the button, and any caret or focus mark would make them unequal.
    const QImage focused = text->grab().toImage();
    screen->primaryButton()->setFocus();
    QTRY_VERIFY(!text->hasFocus());
    QCOMPARE(text->grab().toImage(), focused);

    // Mouse: a drag over the first line selects it.
    QWidget *viewport = text->viewport();
    // Waits until the text has a usable height, because y is worked out from it once and used for
    // the whole drag.
    QTRY_VERIFY(viewport->height() >= 19);
    // A quarter of the way down is inside the first line as long as the text fills at most three:
    // with two lines of 20 px, 40 / 4 gives 10.
    const int y = viewport->height() / 4;
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(1, y));
    // Built by hand because a drag needs the left button reported as held during the move, and
    // QTest::mouseMove has no parameter for it.
    QMouseEvent move(QEvent::MouseMove, QPointF(viewport->width() - 2, y),
                     viewport->mapToGlobal(QPointF(viewport->width() - 2, y)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(viewport->width() - 2, y));
    // Only the beginning is compared, since where the first line wraps depends on the font and the
    // width.
    QVERIFY(text->textCursor().selectedText().startsWith(QStringLiteral("Service OrvakProxy")));
}

// The ordinary rows must fit without scrolling; the other two are too wide or too long for that
// and must still be readable.
void TestFinishScreen::longMessageStaysWhollyReadableInTheColumn_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("ordinary");
    // Starts with 13 characters and grows by 32 at a time, so it stops at 429, the first length
    // not below 400. There is no space in it at which a line could wrap.
    QString path = QStringLiteral("C:\\OrvakProxy");
    while (path.size() < 400)
        path += QStringLiteral("\\VeryLongFolderNameWithoutSpaces");
    // The sentence has 68 characters with its final space, so the loop ends after 31 copies with
    // 2108.
    QString words;
    while (words.size() < 2100)
        words +=
            QStringLiteral("The service could not be registered because NSSM reported an error. ");
    QTest::newRow("one line") << QStringLiteral("Port 5060 is in use") << true;
    QTest::newRow("three lines")
        << QStringLiteral("Service OrvakProxy stopped right after it started (status Paused). "
                          "Check the PBX domain and auth key, and see the service log.")
        << true;
    QTest::newRow("a path wider than the column")
        << QStringLiteral("Cannot write ") + path + QStringLiteral(": access denied") << false;
    QTest::newRow("2,100 characters") << words << false;
}

void TestFinishScreen::longMessageStaysWhollyReadableInTheColumn() {
    QFETCH(QString, message);
    QFETCH(bool, ordinary);
    WizardHarness wizard;
    wizard.window.show();
    // Exposed is enough here, as the test measures the layout and needs no keyboard focus.
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    FinishScreen *screen = failWith(wizard, message);
    QVERIFY(screen);
    MessageText *text = screen->errorText();
    QTRY_VERIFY(text->isVisible());
    QTest::qWait(50); // the height follows the wrapped text after the first layout

    // No line is wider than the column: a token that does not fit breaks anywhere.
    QTextDocument *document = text->document();
    // Goes through each paragraph and each of its wrapped lines. naturalTextWidth() is the width
    // the text really takes, so a token sticking out past the edge is caught even where the line
    // itself was given the column's width.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (int i = 0; i < block.layout()->lineCount(); ++i)
            QVERIFY(block.layout()->lineAt(i).naturalTextWidth() <= text->viewport()->width());
    // The whole text can be brought into view.
    QVERIFY(text->verticalScrollBar()->maximum() + text->viewport()->height() >=
            int(document->size().height()));
    // And everything of the column stays inside the column, the service-log path included.
    const QRect column = screen->outcome()->rect();
    // The column's own rect starts at 0,0, the same coordinates that geometryIn returns for its
    // children.
    QVERIFY(column.contains(geometryIn(text, screen->outcome())));
    QVERIFY(column.contains(geometryIn(screen->logPath(), screen->outcome())));
    // bottom() is the last pixel row inside the heading, so "less than" means that the two do not
    // share a row.
    QVERIFY(geometryIn(screen->heading(), screen->outcome()).bottom() <
            geometryIn(text, screen->outcome()).top());
    if (ordinary) {
        // As tall as its lines, nothing to scroll: the page looks as it always did.
        QVERIFY(!text->verticalScrollBar()->isVisible());
        // The document's height can be a fraction, and rounding down would cut the last line: 37.2
        // needs 38 pixels.
        QCOMPARE(text->height(), int(std::ceil(document->size().height())));
    } else {
        // A long message scrolls, but it must keep at least 38 pixels of height and not be
        // squeezed away by the rest of the column.
        QVERIFY(text->height() >= 2 * 19);
    }
}

void TestFinishScreen::outcomeIsAnnouncedAndReachable_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << Ending::success << "Completing the Orvak Proxy Setup Wizard"
                             << "Setup has finished installing Orvak Proxy on your computer.\nThe "
                                "tunnel service is running and will start automatically with "
                                "Windows.\n\nClick Finish to exit Setup.";
    QTest::newRow("failure") << Ending::failedScript << "Orvak Proxy setup did not complete"
                             << "Port 5060 is in use";
}

// A screen reader user must learn the outcome without searching for it: an alert carries the
// heading as name and the message as description, and both can be found again in the window
// afterwards.
void TestFinishScreen::outcomeIsAnnouncedAndReachable() {
    QFETCH(Ending, ending);
    QFETCH(QString, heading);
    QFETCH(QString, message);
    // Created before the screen, or the alert sent when the screen appears would be missed.
    AccessibilityRecorder recorder;
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);

    // One alert exactly; a second would make a screen reader repeat the outcome.
    QTRY_COMPARE(recorder.of(QAccessible::Alert).size(), 1);
    const SeenEvent alert = recorder.of(QAccessible::Alert).first();
    QCOMPARE(alert.object, screen->outcome());
    QCOMPARE(alert.name, heading);
    QCOMPARE(alert.description, message);

    const QStringList reachable = accessibleTexts(&wizard.window);
    QVERIFY(reachable.contains(heading));
    QVERIFY(reachable.contains(message));
    // The focus ends on the primary button, so the keyboard can close the wizard at once.
    QTRY_COMPARE(QApplication::focusWidget(), screen->primaryButton());
}

// A list holding 0 means that the wizard was asked to end with success; an empty list means that
// no exit was requested at all. In the row without Back neither the exit codes nor the page may
// change.
void TestFinishScreen::mnemonicsPressTheFooterButtons_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<Qt::Key>("letter");
    QTest::addColumn<QList<int>>("exitCodes");
    QTest::addColumn<QString>("path");
    QTest::newRow("Alt+F after success")
        << Ending::success << Qt::Key_F << QList<int>{0} << "/finish";
    QTest::newRow("Alt+B after success: no Back")
        << Ending::success << Qt::Key_B << QList<int>{} << "/finish";
    QTest::newRow("Alt+C after failure")
        << Ending::failedScript << Qt::Key_C << QList<int>{1} << "/finish";
    QTest::newRow("Alt+B after failure")
        << Ending::failedScript << Qt::Key_B << QList<int>{} << "/details";
}

void TestFinishScreen::mnemonicsPressTheFooterButtons() {
    QFETCH(Ending, ending);
    QFETCH(Qt::Key, letter);
    QFETCH(QList<int>, exitCodes);
    QFETCH(QString, path);
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);
    // The screen moves the focus by itself, and the key press must not come before that.
    QTRY_VERIFY(screen->primaryButton()->hasFocus());
    QTest::keyClick(screen->primaryButton(), letter, Qt::AltModifier);
    // A fixed wait rather than a QTRY check, because one row expects nothing to happen, and a
    // retrying check would pass there before a late reaction could show.
    QTest::qWait(300); // a mnemonic clicks like a short animated press
    QCOMPARE(wizard.host->exitCodes, exitCodes);
    QCOMPARE(wizard.path(), path);
}

void TestFinishScreen::outcomeColumnIsCentred_data() {
    QTest::addColumn<Ending>("ending");
    QTest::newRow("success") << Ending::success;
    QTest::newRow("failure") << Ending::failedScript;
}

void TestFinishScreen::outcomeColumnIsCentred() {
    // The drawn column, from the icon's top to its last text, sits in the middle of the space
    // above the footer: hidden rows leave no gaps behind.
    QFETCH(Ending, ending);
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    FinishScreen *screen = finishWith(wizard, ending);
    QVERIFY(screen);
    // The last visible row differs: the log path closes the failure layout and the success text
    // the other. The cast gives both branches of the conditional a common pointer type.
    QWidget *last = ending == Ending::success ? static_cast<QWidget *>(screen->successText())
                                              : screen->logPath();
    QTRY_VERIFY(last->isVisible());
    QWidget *column = screen->outcome();
    const int top = geometryIn(screen->statusIcon(), column).top();
    // bottom() is the last row still inside the widget, so 1 is added to get the first free row. A
    // widget at 10 with height 5 has bottom 14 and ends at 15; in a column of 25 that leaves 10
    // above and 10 below.
    const int bottom = geometryIn(last, column).bottom() + 1;
    const int above = top;
    const int below = column->height() - bottom;
    // One pixel of difference is allowed because an odd remainder cannot be halved: 101 free
    // pixels become 50 and 51.
    QVERIFY2(std::abs(above - below) <= 1,
             qPrintable(QStringLiteral("%1 px above, %2 px below").arg(above).arg(below)));
}

// Creates the QApplication that widgets, clipboard and focus handling need before the first test
// runs.
QTEST_MAIN(TestFinishScreen)
#include "tst_finish_screen.moc"
