#pragma once
// A typed event that a lower floor publishes and the floors above it subscribe to, so that the
// lower one never names them. Handlers are added at start-up and stay; publishing may happen on
// any thread, and a handler added meanwhile hears the next event, not the one under way.

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zuvo {

template<typename... Args>
class Subscribers {
public:
    using Handler = std::function<void(Args...)>;

    void subscribe(Handler handler)
    {
        std::lock_guard lock(m_mutex);
        auto next = std::make_shared<std::vector<Handler>>(*m_handlers);
        next->push_back(std::move(handler));
        m_handlers = std::move(next);
    }

    // Calls every handler in the order they subscribed, without holding the list's lock: a
    // handler may publish again.
    void publish(Args... args) const
    {
        std::shared_ptr<const std::vector<Handler>> handlers;
        {
            std::lock_guard lock(m_mutex);
            handlers = m_handlers;
        }
        for (const auto& handler : *handlers)
            handler(args...);
    }

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const std::vector<Handler>> m_handlers = std::make_shared<const std::vector<Handler>>();
};

} // namespace zuvo
