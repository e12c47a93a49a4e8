/*
 * Keeps a list of handlers keyed by name and sender, and calls the matching ones synchronously
 * when a notification is posted. The list, its mutex and the token counter sit in one shared
 * state, which subscription handles also use to remove their entry. Handlers are run and destroyed
 * with the mutex released, because it is not recursive and a handler, or something it captured,
 * may call back into the centre.
 */
#include "platform/foundation/notification_center.h"

#include <algorithm>

#include "platform/foundation/environment.h"

namespace pf {

struct NotificationCenter::State final : Subscription::Source {
    struct Entry {
        NotificationCenter::Token token;
        const void* observer;
        std::string name;
        const void* sender;
        // Shared so that a post in progress keeps the handler alive even when the handler removes
        // its own entry while running.
        std::shared_ptr<NotificationCenter::Handler> handler;
    };
    mutable std::mutex mutex;
    std::vector<Entry> entries;
    // Grows by one per entry and is not reused, so a token that is gone from the list means that
    // very observation was removed.
    NotificationCenter::Token next = 1;

    void remove(std::uint64_t token) override {
        std::shared_ptr<NotificationCenter::Handler> doomed;  // goes outside the lock
        std::lock_guard lock(mutex);
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            if (it->token == token) {
                doomed = std::move(it->handler);
                entries.erase(it);
                return;
            }
        }
    }
};

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() {
    // Declared before the lock, so it is destroyed after it: the handlers' captures are released
    // with the mutex free. The removeObserver overloads rely on the same order.
    std::vector<State::Entry> doomed;
    std::lock_guard lock(state_->mutex);
    doomed.swap(state_->entries);
}

NotificationCenter& NotificationCenter::defaultCenter() { return Environment::current().notifications(); }

Subscription NotificationCenter::subscribe(const std::string& name, Handler handler, const void* sender) {
    // The observer is null here, so removeObserver(nullptr) would drop every observation made this
    // way.
    const Token token = addObserver(nullptr, name, std::move(handler), sender);
    return Subscription(state_, token);
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, const std::string& name,
                                                          Handler handler, const void* sender) {
    checkMainThread("NotificationCenter::addObserver");
    std::lock_guard lock(state_->mutex);
    Token t = state_->next++;
    state_->entries.push_back({t, observer, name, sender, std::make_shared<Handler>(std::move(handler))});
    return t;
}

void NotificationCenter::removeObserver(const void* observer) {
    std::vector<State::Entry> doomed;
    std::lock_guard lock(state_->mutex);
    // The stable partition keeps the remaining entries in order of registration, which is the
    // order post calls them in.
    auto it = std::stable_partition(state_->entries.begin(), state_->entries.end(),
                                    [&](const auto& e) { return e.observer != observer; });
    doomed.assign(std::make_move_iterator(it), std::make_move_iterator(state_->entries.end()));
    state_->entries.erase(it, state_->entries.end());
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name) {
    std::vector<State::Entry> doomed;
    std::lock_guard lock(state_->mutex);
    auto it = std::stable_partition(state_->entries.begin(), state_->entries.end(),
                                    [&](const auto& e) { return !(e.observer == observer && e.name == name); });
    doomed.assign(std::make_move_iterator(it), std::make_move_iterator(state_->entries.end()));
    state_->entries.erase(it, state_->entries.end());
}

void NotificationCenter::removeToken(Token token) { state_->remove(token); }

void NotificationCenter::post(const std::string& name, const void* sender, Dict userInfo) {
    post(Notification{name, sender, std::move(userInfo)});
}

void NotificationCenter::post(const Notification& n) {
    checkMainThread("NotificationCenter::post");
    // A snapshot: if the handler of token 3 removes 5 and adds 8, 5 is skipped by the check below
    // and 8 first hears the next post.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->entries) {
            if ((e.name.empty() || e.name == n.name) && (!e.sender || e.sender == n.object))
                targets.emplace_back(e.token, e.handler);
        }
    }
    for (auto& target : targets) {
        const Token token = target.first;
        {
            // An observer removed by an earlier handler of this post is not called.
            std::lock_guard lock(state_->mutex);
            if (std::none_of(state_->entries.begin(), state_->entries.end(),
                             [&](const auto& e) { return e.token == token; }))
                continue;
        }
        (*target.second)(n);
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard lock(state_->mutex);
    // Counts exact names only: an observer of every name, stored with an empty one, is not
    // included for "x".
    return static_cast<std::size_t>(std::count_if(state_->entries.begin(), state_->entries.end(),
                                                  [&](const auto& e) { return e.name == name; }));
}

}  // namespace pf
