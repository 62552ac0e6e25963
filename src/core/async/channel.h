// A single-consumer asynchronous channel: the producer pushes values and closes it; one coroutine
// takes them in order with `co_await channel->next()`.
#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <utility>

namespace orvak {

// Values are held until they are taken. A consumer that waits is resumed from the event loop, never
// from inside push() or close(), so whatever emitted a value has finished its step before the value
// is handled. Values already queued when next() is called are handed over without a wait.
template <typename T> class Channel {
public:
    Channel() = default;
    Channel(const Channel &) = delete;
    Channel &operator=(const Channel &) = delete;

    void push(T value) {
        Q_ASSERT(!m_closed);
        m_items.push_back(std::move(value));
        scheduleResume();
    }

    void close() {
        m_closed = true;
        scheduleResume();
    }

    bool isClosed() const { return m_closed; }

    // Gives the next value, or nothing once the channel is closed and drained.
    auto next() {
        struct Awaiter {
            Channel *channel;
            bool await_ready() const noexcept {
                return !channel->m_items.empty() || channel->m_closed;
            }
            void await_suspend(std::coroutine_handle<> handle) noexcept {
                channel->m_waiter = handle;
            }
            std::optional<T> await_resume() {
                if (channel->m_items.empty())
                    return std::nullopt;
                std::optional<T> value{std::move(channel->m_items.front())};
                channel->m_items.pop_front();
                return value;
            }
        };
        return Awaiter{this};
    }

private:
    void scheduleResume() {
        if (!m_waiter || m_resumeScheduled)
            return;
        m_resumeScheduled = true;
        QMetaObject::invokeMethod(
            m_guard.get(),
            [this] {
                m_resumeScheduled = false;
                if (auto handle = std::exchange(m_waiter, {}))
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    std::deque<T> m_items;
    bool m_closed = false;
    bool m_resumeScheduled = false;
    std::coroutine_handle<> m_waiter;
    // Posted resumptions die with the channel.
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
};

} // namespace orvak
