#include "platform/foundation/notification_center.h"

#include <algorithm>

namespace pf {

NotificationCenter& NotificationCenter::defaultCenter() {
    // Never destroyed: objects torn down while the process exits still remove their observations.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, const std::string& name,
                                                          Handler handler, const void* sender) {
    std::lock_guard lock(mutex_);
    Token t = next_++;
    entries_.push_back({t, observer, name, sender, std::make_shared<Handler>(std::move(handler))});
    return t;
}

void NotificationCenter::removeObserver(const void* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.observer == observer && e.name == name; });
}

void NotificationCenter::removeToken(Token token) {
    std::lock_guard lock(mutex_);
    std::erase_if(entries_, [&](const Entry& e) { return e.token == token; });
}

void NotificationCenter::post(const std::string& name, const void* sender, Dict userInfo) {
    post(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_) {
            if ((e.name.empty() || e.name == n.name) && (!e.sender || e.sender == n.object))
                targets.emplace_back(e.token, e.handler);
        }
    }
    for (auto& target : targets) {
        const Token token = target.first;
        {
            // An observer removed by an earlier handler of this post is not called.
            std::lock_guard lock(mutex_);
            if (std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.token == token; }))
                continue;
        }
        (*target.second)(n);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; }));
}

void NotificationCenter::reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace pf
