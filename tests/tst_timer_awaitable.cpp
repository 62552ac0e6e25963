// Coroutines wait for a timer's timeout and for pauses, resumed from the event loop.
#include "core/async/timer_awaitable.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace orvak;

namespace {

QCoro::Task<> awaitTimeout(QTimer &timer, int &resumed) {
    co_await async::timeoutOf(timer);
    ++resumed;
}

} // namespace

class TestTimerAwaitable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sleepNeverEndsEarly_data() {
        QTest::addColumn<int>("milliseconds");
        QTest::newRow("zero") << 0;
        QTest::newRow("short") << 15;
        QTest::newRow("longer") << 120;
    }

    void sleepNeverEndsEarly() {
        QFETCH(int, milliseconds);
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(async::sleepFor(std::chrono::milliseconds(milliseconds)));
        QVERIFY2(clock.elapsed() >= milliseconds, qPrintable(QString::number(clock.elapsed())));
    }

    void zeroSleepLetsQueuedWorkRunFirst() {
        // Code that waits for "one pass of the event loop" relies on this.
        bool queuedRan = false;
        bool ranBeforeResume = false;
        auto task = [&]() -> QCoro::Task<> {
            QMetaObject::invokeMethod(
                this, [&] { queuedRan = true; }, Qt::QueuedConnection);
            co_await async::sleepFor(0ms);
            ranBeforeResume = queuedRan;
        };
        QCoro::waitFor(task());
        QVERIFY(ranBeforeResume);
    }

    void stoppedTimerDoesNotSuspend() {
        QTimer timer;
        int resumed = 0;
        auto task = awaitTimeout(timer, resumed);
        QCOMPARE(resumed, 1); // ran to its end without the event loop
        QVERIFY(task.isReady());
    }

    void eachTimeoutResumesOneWaitOnly() {
        QTimer timer;
        timer.setInterval(5);
        timer.start();
        int resumed = 0;
        auto first = awaitTimeout(timer, resumed);
        QCOMPARE(resumed, 0);
        QTRY_COMPARE(resumed, 1);
        // The repeating timer keeps firing; the finished wait is not resumed again.
        QTest::qWait(40);
        QCOMPARE(resumed, 1);
        auto second = awaitTimeout(timer, resumed);
        QTRY_COMPARE(resumed, 2);
        QTest::qWait(40);
        QCOMPARE(resumed, 2);
    }

    void awaiterDestroyedWhileWaitingIsLeftAlone() {
        // A coroutine frame destroyed while suspended takes its awaiter with it; the timeout
        // that follows must not reach the freed awaiter (AddressSanitizer watches the heap).
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(10);
        auto awaiter = std::make_unique<async::TimeoutAwaiter>(timer);
        QVERIFY(!awaiter->await_ready());
        awaiter->await_suspend(std::noop_coroutine());
        awaiter.reset();
        QSignalSpy fired(&timer, &QTimer::timeout);
        QVERIFY(fired.wait(2000));
    }
};

QTEST_MAIN(TestTimerAwaitable)
#include "tst_timer_awaitable.moc"
