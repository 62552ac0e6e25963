// Awaiting timers from coroutines: a QTimer's next timeout, and a pause of a given length.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>

namespace orvak::async {

// Resumes the awaiting coroutine from the event loop at the timer's next timeout; a timer that
// is not running does not suspend at all. A coroutine destroyed while it waits leaves no
// connection behind, so a later timeout touches nothing.
class TimeoutAwaiter {
public:
    explicit TimeoutAwaiter(QTimer &timer) : m_timer(&timer) {}
    // Moved only before it suspends (a coroutine may take its awaitable by value).
    TimeoutAwaiter(TimeoutAwaiter &&) = default;
    TimeoutAwaiter &operator=(TimeoutAwaiter &&) = delete;
    ~TimeoutAwaiter() { QObject::disconnect(m_connection); }

    bool await_ready() const noexcept { return !m_timer->isActive(); }
    void await_suspend(std::coroutine_handle<> waiting) {
        m_connection = QObject::connect(m_timer, &QTimer::timeout, m_timer, [this, waiting] {
            QObject::disconnect(m_connection);
            waiting.resume();
        });
    }
    void await_resume() const noexcept {}

private:
    QTimer *m_timer;
    QMetaObject::Connection m_connection;
};

inline TimeoutAwaiter timeoutOf(QTimer &timer) {
    return TimeoutAwaiter(timer);
}

// Ends after at least `duration` (a precise timer: a coarse one may fire up to 5 % early); zero
// still waits for one pass of the event loop. On Windows a precise timer can still end a
// millisecond before the steady clock says, so what is left is waited out by that clock.
inline QCoro::Task<> sleepFor(std::chrono::milliseconds duration) {
    const auto deadline = std::chrono::steady_clock::now() + duration;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    do {
        timer.start(duration);
        co_await timeoutOf(timer);
        duration = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                std::chrono::steady_clock::now());
    } while (duration.count() > 0);
}

} // namespace orvak::async
