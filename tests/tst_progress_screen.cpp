// The progress screen: status, bar and log follow the controller; the log grows by appending; the
// screen moves to the finish screen once, 2 s after success (shortened here) or at once on failure,
// and only while it is still shown.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/screens/progress_screen.h"
#include "features/installer/presentation/widgets/log_view/log_view.h"
#include "support/ui_probe.h"
#include "support/wizard_harness.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace orvak;
using namespace orvak::testing;
using namespace std::chrono_literals;

namespace {

// Both ways of starting an install in these tests, the helper below and the early-failure test,
// pass this one value, and no check reads it back.
const InstallConfig config(QStringLiteral("office.orvak.cloud"), QStringLiteral("k3y-0123456789"));

// The details screen's move: start without waiting, then show the progress screen.
ProgressScreen *startAndShow(WizardHarness &wizard) {
    // Anything that shapes staging, such as a gate or an error on the service, must be set before
    // this call, because the install is already under way when the page is created.
    wizard.notifier()->start(config);
    return wizard.go<ProgressScreen>(QStringLiteral("/progress"));
}

} // namespace

// Qt Test runs each private slot as a test, with init and cleanup around every test and data row.
// A slot ending in _data only supplies rows to the slot it is named after. Each test builds its
// own WizardHarness, so the pause set in init is the one setting they share.
class TestProgressScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The pause is static, so it applies to whichever screen a test creates. The fixed waits
    // further down, 150 and 250 ms, only prove something because they are longer than these 100
    // ms; raise them together.
    void init() { ProgressScreen::setSuccessPause(100ms); }
    // Runs even when a check has failed and returned early, so a shortened pause never outlives
    // its test.
    void cleanup() { ProgressScreen::setSuccessPause(2s); }

    void showsStatusBarAndLogOfEveryState();
    void logGrowsByAppendingAndJumpsOncePerBatch();
    void stagingToRunningDoesNotScroll();
    void successMovesOnAfterThePause();
    void failureMovesOnAtOnce();
    void failureBeforeThePageWasBuiltStillMovesOn();
    void laterTerminalStateDoesNotMoveAgain();
    void noMoveOnceTheScreenIsGone_data();
    void noMoveOnceTheScreenIsGone();
    void cancelIsDisabledInEveryPhase();
    void longStatusIsCutWithAnEllipsisBetweenLetters_data();
    void longStatusIsCutWithAnEllipsisBetweenLetters();
    void everyNewStatusIsAnnouncedWhole();
};

void TestProgressScreen::showsStatusBarAndLogOfEveryState() {
    WizardHarness wizard;
    // While this gate is unset the run stays in staging, which keeps the first status and the bar
    // value 50 still long enough to be checked.
    wizard.service->stagingGate = std::make_shared<Completion<bool>>();
    auto *screen = startAndShow(wizard);
    QVERIFY(screen);
    QCOMPARE(screen->findChild<QLabel *>(QStringLiteral("scaffoldTitle"))->text(),
             QStringLiteral("Installing"));
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Copying files\u2026"));
    QTRY_COMPARE(screen->progressBar()->value(), 50);
    QCOMPARE(screen->progressBar()->height(), 22);

    wizard.service->stagingGate->set(true);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    QTRY_COMPARE(screen->statusLabel()->text(),
                 QStringLiteral("Configuring Orvak Proxy and starting the service\u2026"));
    QTRY_COMPARE(screen->progressBar()->value(), 100);

    wizard.service->line(QStringLiteral("[INFO] Registering service"));
    wizard.service->line(QStringLiteral("plain output"));
    QTRY_COMPARE(wizard.state().log().size(), 2);
    // The tagged line becomes the status without its "[INFO] " prefix. The plain line that follows
    // leaves the status as it is, yet both lines reach the log unchanged.
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Registering service"));
    QTRY_COMPARE(screen->progressBar()->value(), 160);
    QTRY_COMPARE(screen->logView()->toPlainText(),
                 QStringLiteral("[INFO] Registering service\nplain output"));
}

void TestProgressScreen::logGrowsByAppendingAndJumpsOncePerBatch() {
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    LogView *log = screen->logView();
    // The spy is attached before the first line is sent, so that line accounts for jump 1 and the
    // whole batch below for jump 2.
    QSignalSpy jumps(log, &LogView::followedEnd);

    wizard.service->line(QStringLiteral("[INFO] first"));
    QTRY_COMPARE(log->shownLineCount(), 1);
    // A selection lives on the laid-out lines; starting over would drop it.
    log->select({0, 0}, {0, 6});
    QCOMPARE(jumps.count(), 1);

    // Forty lines that arrive together become one append and one jump.
    for (int i = 0; i < 40; ++i)
        wizard.service->line(QStringLiteral("[OK] step %1").arg(i));
    // The loop above never returns to the event loop, so all forty lines are waiting when this
    // check starts to run it: 1 + 40 = 41 lines. Waiting inside the loop would split the batch and
    // raise the jump count.
    QTRY_COMPARE(log->shownLineCount(), 41);
    QCOMPARE(jumps.count(), 2);
    QCOMPARE(log->selectedText(), QStringLiteral("[INFO]"));
    QCOMPARE(log->rowCount(), 41);
}

void TestProgressScreen::stagingToRunningDoesNotScroll() {
    WizardHarness wizard;
    wizard.service->stagingGate = std::make_shared<Completion<bool>>();
    auto *screen = startAndShow(wizard);
    QSignalSpy jumps(screen->logView(), &LogView::followedEnd);
    wizard.service->stagingGate->set(true);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    // A signal that should not come cannot be polled for, so the event loop gets a short time in
    // which a late jump would show up.
    QTest::qWait(20);
    QCOMPARE(jumps.count(), 0);
}

void TestProgressScreen::successMovesOnAfterThePause() {
    WizardHarness wizard;
    // Created before the progress page is shown, so the count includes the move to "/progress".
    QSignalSpy moves(wizard.router, &AppRouter::pageChanged);
    auto *screen = startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    wizard.service->line(QStringLiteral("[OK] Service running"));
    wizard.service->finish(0);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::success);
    // The full bar and the last lines stay in view for the pause.
    QCOMPARE(wizard.path(), QStringLiteral("/progress"));
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Installation complete"));
    QTRY_COMPARE(screen->progressBar()->value(), InstallProgressBar::steps);

    QTRY_COMPARE(wizard.path(), QStringLiteral("/finish"));
    // Outlasts the 100 ms pause, so a second timer or a repeated move would be counted below.
    QTest::qWait(150);
    QCOMPARE(moves.count(), 2); // "/progress", then "/finish" once
}

void TestProgressScreen::failureMovesOnAtOnce() {
    WizardHarness wizard;
    startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    // Listeners run in the order they were registered: the screen's first, then this one.
    QString pathWhenFailed;
    QObject context;
    // The path is recorded inside the notification itself. Polling for it afterwards would also
    // pass if the move came a little later, and "at once" would go untested.
    wizard.notifier()->listen(&context, [&](const InstallState *, const InstallState &current) {
        if (current.phase() == InstallPhase::failure)
            pathWhenFailed = wizard.path();
    });
    wizard.service->finish(3);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::failure);
    QCOMPARE(pathWhenFailed, QStringLiteral("/finish"));
}

void TestProgressScreen::failureBeforeThePageWasBuiltStillMovesOn() {
    // Staging can fail before the page exists; the page then sees no change, only the end.
    WizardHarness wizard;
    wizard.service->stagingError = QStringLiteral("Access denied");
    wizard.notifier()->start(config);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::failure);
    // The router is used directly since the run has already failed; the helper would start it and
    // show the page before the failure could arrive.
    wizard.router->go(QStringLiteral("/progress"));
    QTRY_COMPARE(wizard.path(), QStringLiteral("/finish"));
}

void TestProgressScreen::laterTerminalStateDoesNotMoveAgain() {
    WizardHarness wizard;
    QSignalSpy moves(wizard.router, &AppRouter::pageChanged);
    startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    // A success followed at once by a failure: only the first terminal state counts, so the
    // failure does not cut the pause short.
    wizard.service->stream->push(InstallFinished{0});
    // Both events are pushed onto the stream before the event loop runs again, so the failure
    // arrives well inside the pause that the success began.
    wizard.service->stream->push(InstallError{QStringLiteral("late error")});
    wizard.service->stream->close();
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::failure);
    // The phase is already failure but the page is still here: the move waits for the pause of the
    // first terminal state.
    QCOMPARE(wizard.path(), QStringLiteral("/progress"));
    QTRY_COMPARE(wizard.path(), QStringLiteral("/finish"));
    QTest::qWait(150);
    QCOMPARE(moves.count(), 2);
}

void TestProgressScreen::noMoveOnceTheScreenIsGone_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("replaced") << false;
    QTest::newRow("replaced and deleted") << true;
}

void TestProgressScreen::noMoveOnceTheScreenIsGone() {
    QFETCH(bool, deleted);
    WizardHarness wizard;
    // A QPointer turns null when the screen is destroyed, which lets both rows ask whether it
    // still exists without touching a dead object.
    QPointer<ProgressScreen> screen = startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    wizard.service->finish(0);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::success);

    // Leaves while the 100 ms pause is still running, so the move to the finish screen is pending
    // at this point.
    wizard.router->go(QStringLiteral("/welcome"));
    if (deleted) {
        // Deferred deletions are delivered explicitly here, so the screen is gone before the pause
        // ends. In the other row it still exists at this point, merely no longer shown.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(screen.isNull());
    } else {
        QVERIFY(!screen.isNull());
    }
    QTest::qWait(250);
    QCOMPARE(wizard.path(), QStringLiteral("/welcome"));
}

void TestProgressScreen::cancelIsDisabledInEveryPhase() {
    // Exit code 0 ends in success and 3 in failure, so the two passes cover both terminal phases.
    for (const int exitCode : {0, 3}) {
        WizardHarness wizard;
        wizard.service->stagingGate = std::make_shared<Completion<bool>>();
        auto *screen = startAndShow(wizard);
        QPointer<QAbstractButton> cancel = screen->cancelButton();
        QCOMPARE(withoutMnemonic(cancel->text()), QStringLiteral("Cancel"));
        QVERIFY(!cancel->isEnabled());
        wizard.service->stagingGate->set(true);
        QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
        QVERIFY(!cancel->isEnabled());
        // Escape must not act as a way round the disabled button: no exit code may have been
        // requested.
        QTest::keyClick(screen, Qt::Key_Escape);
        QVERIFY(wizard.host->exitCodes.isEmpty());
        wizard.service->finish(exitCode);
        QTRY_VERIFY(wizard.state().isTerminal());
        if (cancel) // the failure has already replaced the page
            QVERIFY(!cancel->isEnabled());
    }
}

void TestProgressScreen::longStatusIsCutWithAnEllipsisBetweenLetters_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << QStringLiteral("Registering service") << false;
    QTest::newRow("long words")
        << QStringLiteral("Registering service OrvakProxy with NSSM and waiting for the service "
                          "control manager to report that the service is running again")
        << true;
    // With no space among the 200 letters, cutting at word boundaries alone could not shorten this
    // one.
    QTest::newRow("one long token")
        << QStringLiteral("C:\\OrvakProxy") + QString(200, u'W') << true;
}

void TestProgressScreen::longStatusIsCutWithAnEllipsisBetweenLetters() {
    QFETCH(QString, status);
    QFETCH(bool, cut);
    // Applied before the harness creates its widgets, so the widths measured below come from the
    // themed font.
    OrvakTheme::build().applyTo(qApp);
    WizardHarness wizard;
    wizard.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard.window));
    auto *screen = startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    wizard.service->line(QStringLiteral("[INFO] ") + status);
    StatusLine *line = screen->statusLabel();
    // The label keeps the full status in text(); only shownText() is shortened to the available
    // width.
    QTRY_COMPARE(line->text(), status);

    const QString shown = line->shownText();
    QCOMPARE(shown.endsWith(u'\u2026'), cut);
    if (!cut)
        QCOMPARE(shown, status);
    QVERIFY(line->fontMetrics().horizontalAdvance(shown) <= line->contentsRect().width());
    // Drawn: the ink ends where the shown text ends, clear of the line's right edge, so no letter
    // is cut through.
    const QImage image = line->grab().toImage();
    const QRect ink = inkBounds(image, QRect(), qRgb(0, 0, 0), 60);
    QVERIFY(ink.isValid());
    QVERIFY(ink.right() < line->contentsRect().right() - 1);
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: text 120 px wide drawn
    // from x = 0 ends at pixel 119, and 119 + 1 - 120 = 0. The 3 px allow for the blank margin or
    // overhang of the last glyph.
    QVERIFY(std::abs(ink.right() + 1 - line->fontMetrics().horizontalAdvance(shown)) <= 3);
    endOpenRun(wizard);
}

void TestProgressScreen::everyNewStatusIsAnnouncedWhole() {
    // Declared before the harness, so it records from the first widget on and is destroyed after
    // them.
    AccessibilityRecorder recorder;
    WizardHarness wizard;
    wizard.window.show();
    auto *screen = startAndShow(wizard);
    QTRY_COMPARE(wizard.state().phase(), InstallPhase::running);
    const QString longStatus =
        QStringLiteral("Waiting for the service control manager ") + QString(300, u'.');
    wizard.service->line(QStringLiteral("[INFO] ") + longStatus);
    QTRY_COMPARE(screen->statusLabel()->text(), longStatus);
    wizard.service->line(QStringLiteral("plain output leaves the status alone"));
    QTRY_COMPARE(wizard.state().log().size(), 2);
    // Gives the plain line a turn of its own. If it shared one with the next status, a needless
    // repeat of the long status could go unseen.
    QTest::qWait(20); // drawn once per event-loop turn
    wizard.service->line(QStringLiteral("[OK] Service started"));
    QTRY_COMPARE(screen->statusLabel()->text(), QStringLiteral("Service started"));

    QStringList announced;
    for (const SeenEvent &event : recorder.of(QAccessible::NameChanged))
        if (event.object == screen->statusLabel())
            announced << event.name;
    // Must come first: the slice below relies on indexOf finding the entry.
    QVERIFY(announced.contains(longStatus));
    // Earlier statuses are skipped by starting at the long one. From there the list must match
    // exactly, so a shortened text, or a second announcement caused by the plain line, fails the
    // test.
    QCOMPARE(announced.mid(announced.indexOf(longStatus)),
             (QStringList{longStatus, QStringLiteral("Service started")}));
    endOpenRun(wizard);
}

// The class with Q_OBJECT lives in a .cpp file, so its moc output has to be included after the
// definition.
QTEST_MAIN(TestProgressScreen)
#include "tst_progress_screen.moc"
