/*
 * Holds the state of four small services, each behind its own mutex and reached through the
 * current environment. Reachability and the activity indicator turn state changes into callbacks:
 * the change is made under the lock, the lock is released, and a task posted to the main run loop
 * calls the listener. The URL cache and cookie store only record and return values. The mutexes
 * are not recursive, so a method must release its lock before calling another that takes it.
 */
#include "platform/net/network_services.h"

#include "platform/net/url.h"

#include "platform/foundation/environment.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/run_loop.h"

namespace pf::net {

// ---- reachability

Reachability& Reachability::shared() { return Environment::current().get<Reachability>(); }

int Reachability::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void Reachability::setStatus(int status) {
    {
        std::lock_guard lock(mutex_);
        // Setting the same status again reports nothing, so the listener hears changes only.
        if (status == status_) return;
        status_ = status;
    }
    // Called outside the block above because report locks the same mutex.
    report(status);
}

void Reachability::startMonitoring(std::function<void(int)> onChange) {
    int current;
    {
        std::lock_guard lock(mutex_);
        // A new number makes reports still queued for the previous callback stale, so the new one
        // starts with the status read here.
        ++generation_;
        onChange_ = std::move(onChange);
        current = status_;
    }
    report(current);
}

void Reachability::stopMonitoring() {
    std::lock_guard lock(mutex_);
    ++generation_;
    onChange_ = nullptr;
}


// Posts the status with the generation it belongs to. If monitoring is at generation 1 when a
// report is queued and stopMonitoring makes it 2, the task finds 1 against 2 and returns. The
// status travels by value, so quick changes to 0 and then 2 arrive as 0 and 2, though status() may
// already give 2.
void Reachability::report(int status) {
    std::uint64_t generation;
    {
        std::lock_guard lock(mutex_);
        if (!onChange_) return;
        generation = generation_;
    }
    RunLoop::mainShared()->post([this, generation, status] {
        std::function<void(int)> fn;
        {
            std::lock_guard lock(mutex_);
            if (generation != generation_) return;  // monitoring stopped or restarted since
            // Copied so the call happens without the lock; the callback may then call status or
            // stopMonitoring without deadlock.
            fn = onChange_;
        }
        if (fn) fn(status);
    });
}

// ---- network-activity indicator

ActivityIndicator& ActivityIndicator::shared() { return Environment::current().get<ActivityIndicator>(); }

bool ActivityIndicator::isVisible() const { return runningCount() > 0; }

int ActivityIndicator::runningCount() const {
    std::lock_guard lock(mutex_);
    return running_;
}

void ActivityIndicator::setActivityChanged(std::function<void(bool)> onChange) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(onChange);
}

void ActivityIndicator::taskStarted() {
    bool becameVisible;
    {
        std::lock_guard lock(mutex_);
        // Only the step from 0 to 1 shows the indicator and only the step from 1 to 0 hides it:
        // two overlapping tasks give one true and one false.
        becameVisible = ++running_ == 1;
    }
    if (becameVisible) changed(true);
}

void ActivityIndicator::taskEnded() {
    bool becameHidden;
    {
        std::lock_guard lock(mutex_);
        // An end without a start is ignored, so the count does not go below zero.
        if (running_ == 0) return;
        becameHidden = --running_ == 0;
    }
    if (becameHidden) changed(false);
}


void ActivityIndicator::changed(bool visible) {
    RunLoop::mainShared()->post([this, visible] {
        std::function<void(bool)> fn;
        {
            std::lock_guard lock(mutex_);
            // The callback is looked up at delivery, so a change queued earlier goes to whichever
            // callback is set by then.
            fn = onChange_;
        }
        if (fn) fn(visible);
    });
}

// ---- URL cache

URLCache& URLCache::shared() { return Environment::current().get<URLCache>(); }

void URLCache::setCapacity(std::int64_t memoryBytes, std::int64_t diskBytes, std::string diskPath) {
    std::lock_guard lock(mutex_);
    memory_ = memoryBytes;
    disk_ = diskBytes;
    path_ = std::move(diskPath);
}

std::int64_t URLCache::memoryCapacity() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::int64_t URLCache::diskCapacity() const {
    std::lock_guard lock(mutex_);
    return disk_;
}

std::string URLCache::diskPath() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void URLCache::removeAll() {
    std::lock_guard lock(mutex_);
    // There are no stored replies here to drop; the call is only counted.
    ++removals_;
}

int URLCache::removeAllCount() const {
    std::lock_guard lock(mutex_);
    return removals_;
}


// ---- cookie store

namespace {
// The host a cookie is kept for; "" for text that is not a URL.
std::string cookieHost(const std::string& url) {
    auto parsed = URL::parse(url);
    return parsed ? parsed->host : std::string();
}
}  // namespace

CookieStore& CookieStore::shared() { return Environment::current().get<CookieStore>(); }

void CookieStore::setCookie(const std::string& url, const std::string& name, const std::string& value,
                            Dict properties) {
    std::lock_guard lock(mutex_);
    // Never stops new cookies only; those already stored stay and are still returned.
    if (policy_ == AcceptPolicy::Never) return;
    const std::string host = cookieHost(url);
    // Erasing first keeps one cookie per name and host, and a replaced cookie moves to the end of
    // the list.
    std::erase_if(cookies_, [&](const Cookie& c) { return c.name == name && cookieHost(c.url) == host; });
    cookies_.push_back(Cookie{url, name, value, std::move(properties)});
}

std::vector<Cookie> CookieStore::cookiesForURL(const std::string& url) const {
    std::lock_guard lock(mutex_);
    const std::string host = cookieHost(url);
    std::vector<Cookie> out;
    for (const auto& c : cookies_)
        if (cookieHost(c.url) == host) out.push_back(c);
    return out;
}

CookieStore::AcceptPolicy CookieStore::acceptPolicy() const {
    std::lock_guard lock(mutex_);
    return policy_;
}

void CookieStore::setAcceptPolicy(AcceptPolicy policy) {
    std::lock_guard lock(mutex_);
    policy_ = policy;
}


}  // namespace pf::net
