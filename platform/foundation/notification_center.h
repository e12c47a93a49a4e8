// Named notifications delivered synchronously on the poster's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/subscription.h"
#include "platform/foundation/value.h"

namespace pf {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity
    Dict userInfo;
};

// Main thread only: observations are added, removed and posted on the main loop's thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    NotificationCenter();
    ~NotificationCenter();

    // The current environment's centre.
    static NotificationCenter& defaultCenter();

    // Observes `name` from `sender` (every sender when null) until the returned handle goes.
    [[nodiscard]] Subscription subscribe(const std::string& name, Handler handler, const void* sender = nullptr);

    // Observes `name` (every name when empty) from `sender` (every sender when null).
    // `observer` groups observations for removeObserver(observer).
    Token addObserver(const void* observer, const std::string& name, Handler handler,
                      const void* sender = nullptr);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);
    void removeToken(Token token);

    void post(const std::string& name, const void* sender = nullptr, Dict userInfo = {});
    void post(const Notification& n);

    std::size_t observerCount(const std::string& name) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace pf
