// The window preparation on real widgets: whatever state a window is handed over in, it is shown
// once, at its fixed size, centred and titled, and only after the event loop has run.
#include "core/window/window_preparation.h"
#include "support/startup_checks.h"

#include <QTest>

#include <QCoroTask>

using namespace orvak;
using namespace orvak::testing;
using namespace Qt::StringLiterals;

namespace {

// What the window looked like when it was first shown.
class ShowRecorder : public QObject {
public:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && !shown) {
            auto *widget = static_cast<QWidget *>(watched);
            shown = true;
            size = widget->size();
            frame = widget->frameGeometry();
            title = widget->windowTitle();
        }
        return false;
    }

    bool shown = false;
    QSize size;
    QRect frame;
    QString title;
};

} // namespace

class TestWindowPreparation : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void preparedWindowIsFixedCentredAndTitled_data();
    void preparedWindowIsFixedCentredAndTitled();
    void windowIsShownOnlyOnceItsSizePositionAndTitleAreFinal();
    void windowDeletedBeforeItIsReadyIsLeftAlone();
    void windowIsNotShownBeforeTheEventLoopRuns();
};

void TestWindowPreparation::preparedWindowIsFixedCentredAndTitled_data() {
    QTest::addColumn<Qt::WindowState>("stateBefore");
    QTest::addColumn<bool>("shownBefore");
    QTest::newRow("new hidden window") << Qt::WindowNoState << false;
    QTest::newRow("shown normal") << Qt::WindowNoState << true;
    QTest::newRow("maximized") << Qt::WindowMaximized << true;
    QTest::newRow("minimized") << Qt::WindowMinimized << true;
    QTest::newRow("full screen") << Qt::WindowFullScreen << true;
    QTest::newRow("hidden, to be maximized") << Qt::WindowMaximized << false;
    QTest::newRow("hidden, to be full screen") << Qt::WindowFullScreen << false;
}

void TestWindowPreparation::preparedWindowIsFixedCentredAndTitled() {
    QFETCH(Qt::WindowState, stateBefore);
    QFETCH(bool, shownBefore);
    QWidget window;
    // A host may hand over a frameless, resizable window of another size and title.
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.resize(300, 200);
    window.setWindowTitle(u"untitled"_s);
    window.setWindowState(stateBefore);
    if (shownBefore) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window) || stateBefore == Qt::WindowMinimized);
    }

    QCoro::waitFor(prepareWindow(window));

    verifyPreparedWindow(window);
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowState(), Qt::WindowNoState);
    QCOMPARE(window.size(), QSize(760, 540));
}

void TestWindowPreparation::windowIsShownOnlyOnceItsSizePositionAndTitleAreFinal() {
    QWidget window;
    ShowRecorder recorder;
    window.installEventFilter(&recorder);

    QCoro::waitFor(prepareWindow(window));

    QVERIFY(recorder.shown);
    QCOMPARE(recorder.size, QSize(760, 540));
    QVERIFY(isCentred(recorder.frame, *window.screen()));
    QCOMPARE(recorder.title, u"Setup - Orvak Proxy");
}

void TestWindowPreparation::windowDeletedBeforeItIsReadyIsLeftAlone() {
    auto *window = new QWidget;
    QCoro::Task<> preparation = prepareWindow(*window);
    delete window;
    QCoro::waitFor(preparation);
    QVERIFY(visibleTopLevels().isEmpty());
}

void TestWindowPreparation::windowIsNotShownBeforeTheEventLoopRuns() {
    // The preparation waits for the window to be ready: the UI builds its first frame meanwhile.
    QWidget window;
    QCoro::Task<> preparation = prepareWindow(window);
    QVERIFY(!window.isVisible());
    QCoro::waitFor(preparation);
    QVERIFY(window.isVisible());
}

QTEST_MAIN(TestWindowPreparation)
#include "tst_window_preparation.moc"
