// The finish screen: success and failure layouts, the message or its fallback, the copyable
// service-log path, exit codes, and Back leading to a fresh details screen and a second run.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/details_screen.h"
#include "features/installer/presentation/screens/finish_screen.h"
#include "features/installer/presentation/widgets/orvak_icon.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

using namespace orvak;
using namespace orvak::testing;

namespace {

const InstallConfig config(QStringLiteral("office.orvak.cloud"), QStringLiteral("k3y-0123456789"));

enum class Ending { success, failedScript, scriptError, stagingFailed };

// Runs one installation through the controller to its end.
void runToEnd(WizardHarness &wizard, Ending ending) {
    if (ending == Ending::stagingFailed)
        wizard.service->stagingError = QStringLiteral("Access is denied");
    wizard.notifier()->start(config);
    if (ending != Ending::stagingFailed) {
        QTRY_COMPARE_WITH_TIMEOUT(wizard.state().phase(), InstallPhase::running, 5000);
        wizard.service->line(QStringLiteral("[FAIL] Service did not start"));
        wizard.service->line(QStringLiteral("[FAIL]   Port 5060 is in use"));
        if (ending == Ending::scriptError) {
            wizard.service->stream->push(InstallError{QStringLiteral("No output for 180 seconds")});
            wizard.service->stream->close();
        } else {
            wizard.service->finish(ending == Ending::success ? 0 : 3);
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(wizard.state().isTerminal(), 5000);
}

// ... and shows the finish screen.
FinishScreen *finishWith(WizardHarness &wizard, Ending ending) {
    runToEnd(wizard, ending);
    if (!wizard.state().isTerminal())
        return nullptr;
    return wizard.go<FinishScreen>(QStringLiteral("/finish"));
}

} // namespace

Q_DECLARE_METATYPE(Ending)

class TestFinishScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheOutcome_data();
    void showsTheOutcome();
    void failureWithoutMessageShowsTheFallback();
    void logPathIsSelectableMonospaceText();
    void primaryButtonEndsWithTheOutcomeCode_data();
    void primaryButtonEndsWithTheOutcomeCode();
    void backResetsAndShowsEmptyDetails();
    void secondRunStartsFromIdle();
};

void TestFinishScreen::showsTheOutcome_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("message");
    QTest::newRow("success") << Ending::success << QString();
    QTest::newRow("script failed") << Ending::failedScript << "Port 5060 is in use";
    QTest::newRow("staging failed")
        << Ending::stagingFailed
        << "Could not copy installation files: FileSystemError: Access is denied, path = "
           "'C:\\OrvakProxy\\sipproxy.exe'";
}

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
    QCOMPARE(screen->heading()->text(),
             succeeded ? QStringLiteral("Completing the Orvak Proxy Setup Wizard")
                       : QStringLiteral("Orvak Proxy setup did not complete"));
    QCOMPARE(screen->successText()->isVisible(), succeeded);
    QCOMPARE(screen->successText()->accessibleName(),
             QStringLiteral("Setup has finished installing Orvak Proxy on your computer.\nThe "
                            "tunnel service is running and will start automatically with "
                            "Windows.\n\nClick Finish to exit Setup."));
    QCOMPARE(screen->errorText()->isVisible(), !succeeded);
    QCOMPARE(screen->logNote()->isVisible(), !succeeded);
    QCOMPARE(screen->logPath()->isVisible(), !succeeded);
    if (!succeeded) {
        QCOMPARE(screen->errorText()->text(), message);
        QCOMPARE(screen->logNote()->text(), QStringLiteral("For details, see the service log:"));
        QCOMPARE(screen->logPath()->text(), QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
    }
    QCOMPARE(screen->backButton()->isVisible(), !succeeded);
    QCOMPARE(screen->primaryButton()->text(),
             succeeded ? QStringLiteral("Finish") : QStringLiteral("Close"));
}

void TestFinishScreen::failureWithoutMessageShowsTheFallback() {
    // The controller gives every failure a message; a state without one (here the idle state)
    // still gets the failure layout, with the fallback text.
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = wizard.go<FinishScreen>(QStringLiteral("/finish"));
    QVERIFY(!screen->succeeded());
    QCOMPARE(screen->errorText()->text(), QStringLiteral("An unknown error occurred."));
    QVERIFY(screen->backButton()->isVisible());
    QCOMPARE(screen->primaryButton()->text(), QStringLiteral("Close"));
}

void TestFinishScreen::logPathIsSelectableMonospaceText() {
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowActive(&wizard.window));
    FinishScreen *screen = finishWith(wizard, Ending::failedScript);
    QVERIFY(screen);
    QLineEdit *path = screen->logPath();
    QVERIFY(path->isReadOnly());
    QCOMPARE(path->font().family(), QStringLiteral("Cascadia Mono"));
    QCOMPARE(path->font().pixelSize(), 12);
    QCOMPARE(screen->errorText()->palette().color(QPalette::WindowText),
             QColor::fromRgba(OrvakColors::error));

    // Reachable by keyboard, selected and copied without a mouse; typing changes nothing.
    path->setFocus();
    QTRY_VERIFY(path->hasFocus());
    QTest::keyClick(path, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(path, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
    QTest::keyClicks(path, QStringLiteral("x"));
    QTest::keyClick(path, Qt::Key_Backspace);
    QCOMPARE(path->text(), QStringLiteral("C:\\OrvakProxy\\logs\\service.log"));
}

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
    screen->primaryButton()->click();
    QCOMPARE(wizard.host->exitCodes, QList<int>{exitCode});
    QCOMPARE(wizard.path(), QStringLiteral("/finish"));
}

void TestFinishScreen::backResetsAndShowsEmptyDetails() {
    WizardHarness wizard;
    wizard.window.show();
    FinishScreen *screen = finishWith(wizard, Ending::failedScript);
    QVERIFY(screen);
    screen->backButton()->click();

    QCOMPARE(wizard.path(), QStringLiteral("/details"));
    QCOMPARE(wizard.state(), InstallState::initial());
    auto *details = qobject_cast<DetailsScreen *>(wizard.router->currentPage());
    QVERIFY(details);
    QVERIFY(details->domainField()->text().isEmpty());
    QVERIFY(details->keyField()->text().isEmpty());
    QCOMPARE(details->keyField()->echoMode(), QLineEdit::Password);
    QVERIFY(!details->nextButton()->isEnabled());
    QVERIFY(wizard.host->exitCodes.isEmpty());
}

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
    QCOMPARE(wizard.state().phase(), InstallPhase::staging);
    QTRY_COMPARE(wizard.service->configs.size(), 2);
    QCOMPARE(wizard.service->configs.last(),
             InstallConfig(QStringLiteral("second.orvak.cloud"), QStringLiteral("another-key")));
    QCOMPARE(wizard.service->stagings, 2);
    QVERIFY(wizard.state().log().isEmpty());
}

QTEST_MAIN(TestFinishScreen)
#include "tst_finish_screen.moc"
