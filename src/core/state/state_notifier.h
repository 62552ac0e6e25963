// Base of the container's notifiers: one current immutable state, replaced (never changed) and
// announced to watchers (new state) and listeners (previous and new state) through Qt connections.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

namespace orvak {

class StateNotifierSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // Type-erased so that one QObject base serves every state type; StateNotifier<S> casts back.
    void replaced(const std::shared_ptr<const void> &previous,
                  const std::shared_ptr<const void> &current);
};

template <typename S> class StateNotifier : public StateNotifierSignals {
public:
    using StatePtr = std::shared_ptr<const S>;

    const S &state() const { return *m_state; }

    // Called with the new state after every replacement, until `context` is destroyed.
    QMetaObject::Connection watch(const QObject *context, std::function<void(const S &)> watcher) {
        return QObject::connect(this, &StateNotifierSignals::replaced, context,
                                [watcher = std::move(watcher)](const auto &, const auto &current) {
                                    watcher(*std::static_pointer_cast<const S>(current));
                                });
    }

    // Called with the previous state (null when there is none) and the new one.
    QMetaObject::Connection
    listen(const QObject *context,
           std::function<void(const S *previous, const S &current)> listener) {
        return QObject::connect(
            this, &StateNotifierSignals::replaced, context,
            [listener = std::move(listener)](const auto &previous, const auto &current) {
                listener(static_cast<const S *>(previous.get()),
                         *std::static_pointer_cast<const S>(current));
            });
    }

protected:
    explicit StateNotifier(S initial) : m_state(std::make_shared<const S>(std::move(initial))) {}

    // Publishes `next` as the current state; every watcher and listener sees this replacement.
    void setState(S next) {
        StatePtr previous = std::exchange(m_state, std::make_shared<const S>(std::move(next)));
        StatePtr current = m_state;
        Q_EMIT replaced(previous, current);
    }

private:
    StatePtr m_state;
};

} // namespace orvak
