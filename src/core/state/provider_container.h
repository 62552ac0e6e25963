// The application's small state container: global providers whose values are created on first
// read and live as long as the container; tests may override a provider before its first read.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace orvak {

class ProviderContainer;

template <typename T> class Provider {
public:
    using Factory = std::function<std::shared_ptr<T>(ProviderContainer &)>;
    explicit Provider(Factory factory) : m_factory(std::move(factory)) {}
    Provider(const Provider &) = delete;
    Provider &operator=(const Provider &) = delete;

    std::shared_ptr<T> create(ProviderContainer &container) const { return m_factory(container); }

private:
    Factory m_factory;
};

class ProviderContainer {
public:
    ProviderContainer() = default;
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;
    // Values go in the reverse order of their creation, so a value outlives those built on it.
    ~ProviderContainer() {
        while (!m_creationOrder.empty())
            m_creationOrder.pop_back();
        m_values.clear();
    }

    template <typename T> std::shared_ptr<T> read(const Provider<T> &provider) {
        if (auto found = m_values.find(&provider); found != m_values.end())
            return std::static_pointer_cast<T>(found->second);
        std::shared_ptr<T> value = provider.create(*this);
        remember(&provider, value);
        return value;
    }

    template <typename T> void overrideWith(const Provider<T> &provider, std::shared_ptr<T> value) {
        remember(&provider, std::move(value));
    }

private:
    void remember(const void *key, std::shared_ptr<void> value) {
        m_values[key] = value;
        m_creationOrder.push_back(std::move(value));
    }

    std::unordered_map<const void *, std::shared_ptr<void>> m_values;
    std::vector<std::shared_ptr<void>> m_creationOrder;
};

} // namespace orvak
