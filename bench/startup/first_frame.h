// For the start-up benchmark's child programs: prints the time from the parent's start of this
// process (nanoseconds of originClock in ORVAK_BENCH_START_NS) to the first frame a window has
// painted, with this process's processor time so far, and ends the program.
#pragma once

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace orvak::bench {

// Under Wine the parent is a Linux process, and the real-time clock is the one both read alike.
#ifdef _WIN32
constexpr clockid_t originClock = CLOCK_REALTIME;
#else
constexpr clockid_t originClock = CLOCK_MONOTONIC;
#endif

inline double monotonicMs(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The first paint event of a shown window; the frame is flushed before the loop's next turn.
class FirstFrameReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && widget->window()->isVisible()) {
                m_seen = true;
                QTimer::singleShot(0, this, [] {
                    const char *start = std::getenv("ORVAK_BENCH_START_NS");
                    const double origin = start ? double(std::atoll(start)) / 1e6 : 0;
                    std::printf("first-frame %.3f %.3f\n", monotonicMs(originClock) - origin,
                                monotonicMs(CLOCK_PROCESS_CPUTIME_ID));
                    std::fflush(stdout);
                    QCoreApplication::exit(0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

inline void reportFirstFrame(QApplication &app) {
    app.installEventFilter(new FirstFrameReporter(&app));
}

} // namespace orvak::bench
