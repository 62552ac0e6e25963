// The log view: lines appended in one batch per event-loop turn, colours by level, one jump to the
// end per batch that changed the number of lines, a fresh start when the log gets shorter.
#include "core/theme/app_theme.h"
#include "features/installer/presentation/widgets/log_view.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace orvak;

namespace {

InstallLog logOf(const QStringList &lines, InstallLog log = {}) {
    for (const QString &line : lines)
        log = log.appended(InstallLogLine::parse(line));
    return log;
}

InstallLog numbered(int count, InstallLog log = {}) {
    const qsizetype start = log.size();
    for (int i = 0; i < count; ++i)
        log = log.appended(InstallLogLine::parse(QStringLiteral("[INFO] line %1").arg(start + i)));
    return log;
}

// Lets the zero-timer batch run.
void nextTurn() {
    QCoreApplication::processEvents();
}

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsEachLineWholeInItsLevelColour();
    void appendsOnlyNewLinesOncePerTurn();
    void firstDisplayDoesNotScroll();
    void oneJumpToTheEndPerBatch();
    void sameNumberOfLinesDoesNotScroll();
    void shorterLogStartsAfresh();
    void rowsAreSpacedAndLongLinesWrap();
    void textIsSelectableAndCopyable();
};

void TestLogView::showsEachLineWholeInItsLevelColour() {
    LogView view;
    view.setLines(logOf({QStringLiteral("[OK] done"), QStringLiteral("[FAIL] broken"),
                         QStringLiteral("[INFO] note"), QStringLiteral(" [OK] indented")}));
    nextTurn();
    const QList<std::pair<QString, QRgb>> expected = {
        {QStringLiteral("[OK] done"), OrvakColors::success},
        {QStringLiteral("[FAIL] broken"), OrvakColors::error},
        {QStringLiteral("[INFO] note"), OrvakColors::textSecondary},
        {QStringLiteral(" [OK] indented"), OrvakColors::textMuted}};
    QCOMPARE(view.document()->blockCount(), expected.size());
    QTextBlock block = view.document()->firstBlock();
    for (const auto &[text, colour] : expected) {
        QCOMPARE(block.text(), text);
        QCOMPARE(block.begin().fragment().charFormat().foreground().color(),
                 QColor::fromRgba(colour));
        block = block.next();
    }
    QVERIFY(view.isReadOnly());
    QCOMPARE(view.font().pixelSize(), 12);
    QCOMPARE(view.font().family(), QStringLiteral("Cascadia Mono"));
}

void TestLogView::appendsOnlyNewLinesOncePerTurn() {
    LogView view;
    InstallLog log = numbered(3);
    view.setLines(log);
    nextTurn();
    // Blocks carry a mark; a rebuilt document would lose it.
    view.document()->firstBlock().setUserState(42);

    log = numbered(2, log);
    view.setLines(log);
    log = numbered(2, log);
    view.setLines(log);
    QCOMPARE(view.shownLineCount(), 3); // nothing before the event loop turns
    nextTurn();
    QCOMPARE(view.shownLineCount(), 7);
    QCOMPARE(view.document()->blockCount(), 7);
    QCOMPARE(view.document()->firstBlock().userState(), 42);
    QCOMPARE(view.document()->lastBlock().text(), QStringLiteral("[INFO] line 6"));
}

void TestLogView::firstDisplayDoesNotScroll() {
    LogView view;
    view.resize(300, 100);
    view.show();
    QSignalSpy jumps(&view, &LogView::followedEnd);
    view.setLines(numbered(50));
    nextTurn();
    QCOMPARE(view.shownLineCount(), 50);
    QCOMPARE(jumps.count(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

void TestLogView::oneJumpToTheEndPerBatch() {
    LogView view;
    view.resize(300, 100);
    view.show();
    InstallLog log;
    view.setLines(log);
    QSignalSpy jumps(&view, &LogView::followedEnd);
    for (int i = 0; i < 40; ++i) {
        log = numbered(1, log);
        view.setLines(log);
    }
    nextTurn();
    QCOMPARE(jumps.count(), 1);
    QScrollBar *bar = view.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());

    // A user who scrolled up is brought back by the next line.
    bar->setValue(0);
    view.setLines(numbered(1, log));
    nextTurn();
    QCOMPARE(jumps.count(), 2);
    QCOMPARE(bar->value(), bar->maximum());
}

void TestLogView::sameNumberOfLinesDoesNotScroll() {
    LogView view;
    view.resize(300, 100);
    view.show();
    const InstallLog log = numbered(30);
    view.setLines(log);
    nextTurn();
    QSignalSpy jumps(&view, &LogView::followedEnd);
    view.setLines(log);
    nextTurn();
    QCOMPARE(jumps.count(), 0);
    QCOMPARE(view.verticalScrollBar()->value(), 0);
}

void TestLogView::shorterLogStartsAfresh() {
    LogView view;
    view.setLines(numbered(5));
    nextTurn();
    view.setLines(InstallLog());
    nextTurn();
    QCOMPARE(view.shownLineCount(), 0);
    QVERIFY(view.toPlainText().isEmpty());

    view.setLines(logOf({QStringLiteral("[OK] again")}));
    nextTurn();
    QCOMPARE(view.toPlainText(), QStringLiteral("[OK] again"));

    // Shorter and grown again within one turn: only the new log is shown.
    view.setLines(logOf({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    nextTurn();
    view.setLines(logOf({QStringLiteral("x")}));
    view.setLines(logOf({QStringLiteral("x"), QStringLiteral("y")}));
    nextTurn();
    QCOMPARE(view.toPlainText(), QStringLiteral("x\ny"));
}

void TestLogView::rowsAreSpacedAndLongLinesWrap() {
    LogView view;
    view.resize(260, 200);
    view.show();
    view.setLines(logOf({QStringLiteral("short"),
                         QStringLiteral("[INFO] a line far too long for this narrow view, so it "
                                        "wraps onto further rows instead of scrolling sideways")}));
    nextTurn();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    auto *layout = view.document()->documentLayout();
    const QTextBlock first = view.document()->firstBlock();
    const QTextBlock second = first.next();
    const qreal pitch = LogView::fontPixelSize * LogView::lineHeight;
    QCOMPARE(qRound(layout->blockBoundingRect(first).height()), qRound(pitch));
    QVERIFY(second.layout()->lineCount() > 1);
    const QTextLine row0 = second.layout()->lineAt(0);
    const QTextLine row1 = second.layout()->lineAt(1);
    QCOMPARE(qRound((row1.y() - row0.y()) * 10), qRound(pitch * 10));
}

void TestLogView::textIsSelectableAndCopyable() {
    LogView view;
    view.setLines(logOf({QStringLiteral("[FAIL] Port 5060 is in use")}));
    nextTurn();
    QVERIFY(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(view.textInteractionFlags() & Qt::TextSelectableByKeyboard);
    view.show();
    view.setFocus();
    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("[FAIL] Port 5060 is in use"));
    QCOMPARE(view.toPlainText(), QStringLiteral("[FAIL] Port 5060 is in use"));
}

QTEST_MAIN(TestLogView)
#include "tst_log_view.moc"
