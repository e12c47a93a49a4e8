// Observations as handles: an observer stays until its Subscription goes or is reset, so an owner that keeps the
// handle as a member never removes itself by hand. The notification centre and ObserverList hand them out.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pf {

// An observation that ends when the handle goes or is reset. Movable, not copyable. A handle outliving what it
// observes does nothing.
class Subscription {
public:
    // What hands out subscriptions: ends the observation numbered `token`.
    class Source {
    public:
        virtual ~Source() = default;
        virtual void remove(std::uint64_t token) = 0;
    };

    Subscription() = default;
    Subscription(std::weak_ptr<Source> source, std::uint64_t token) : source_(std::move(source)), token_(token) {}
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }
    void reset();
    explicit operator bool() const { return token_ != 0; }

private:
    std::weak_ptr<Source> source_;
    std::uint64_t token_ = 0;
};

// The observers of one kind of event, each called by every notify() until its Subscription goes. Thread safe:
// any thread may add, drop a handle and notify. An observer removed before a notification reaches it is not
// called by it; one added during a notification is called from the next one on.
template <class... Args>
class ObserverList {
public:
    using Observer = std::function<void(Args...)>;

    [[nodiscard]] Subscription add(Observer observer) {
        std::lock_guard lock(state_->mutex);
        const std::uint64_t token = state_->next++;
        state_->entries.emplace(token, std::make_shared<Observer>(std::move(observer)));
        return Subscription(state_, token);
    }

    void notify(Args... args) const {
        std::vector<std::pair<std::uint64_t, std::shared_ptr<Observer>>> targets;
        {
            std::lock_guard lock(state_->mutex);
            targets.assign(state_->entries.begin(), state_->entries.end());
        }
        for (const auto& [token, observer] : targets) {
            {
                std::lock_guard lock(state_->mutex);
                if (!state_->entries.contains(token)) continue;
            }
            if (*observer) (*observer)(args...);
        }
    }

    std::size_t size() const {
        std::lock_guard lock(state_->mutex);
        return state_->entries.size();
    }

private:
    struct State final : Subscription::Source {
        mutable std::mutex mutex;
        std::map<std::uint64_t, std::shared_ptr<Observer>> entries;
        std::uint64_t next = 1;

        void remove(std::uint64_t token) override {
            std::shared_ptr<Observer> doomed;  // goes outside the lock: what it holds may drop other handles
            std::lock_guard lock(mutex);
            if (auto it = entries.find(token); it != entries.end()) {
                doomed = std::move(it->second);
                entries.erase(it);
            }
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace pf
