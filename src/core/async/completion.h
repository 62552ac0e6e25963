// A value that becomes known once, awaited by any number of coroutines.
#pragma once

#include <QObject>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

namespace orvak {

// Waiters are resumed from the event loop, never from inside set().
template <typename T> class Completion {
public:
    Completion() = default;
    Completion(const Completion &) = delete;
    Completion &operator=(const Completion &) = delete;

    void set(T value) {
        if (m_value)
            return;
        m_value = std::move(value);
        if (m_waiters.empty())
            return;
        QMetaObject::invokeMethod(
            m_guard.get(),
            [this] {
                auto waiters = std::exchange(m_waiters, {});
                for (auto handle : waiters)
                    handle.resume();
            },
            Qt::QueuedConnection);
    }

    bool isSet() const { return m_value.has_value(); }
    const std::optional<T> &value() const { return m_value; }

    auto wait() {
        struct Awaiter {
            Completion *completion;
            bool await_ready() const noexcept { return completion->m_value.has_value(); }
            void await_suspend(std::coroutine_handle<> handle) {
                completion->m_waiters.push_back(handle);
            }
            T await_resume() const { return *completion->m_value; }
        };
        return Awaiter{this};
    }

private:
    std::optional<T> m_value;
    std::vector<std::coroutine_handle<>> m_waiters;
    std::unique_ptr<QObject> m_guard = std::make_unique<QObject>();
};

} // namespace orvak
