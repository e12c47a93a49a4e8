// Named notifications delivered synchronously on the poster's thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace pf {

struct Notification {
    std::string name;
    const void* object = nullptr;  // the sender, compared by identity
    Dict userInfo;
};

class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& defaultCenter();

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
    void reset();  // drops every observation (tests)

private:
    struct Entry {
        Token token;
        const void* observer;
        std::string name;
        const void* sender;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace pf
