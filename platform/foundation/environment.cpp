/*
 * Keeps one process-wide pointer to the current environment and, inside each environment, a list
 * of services keyed by type. A look-up goes through getOrMake, which returns the listed service or
 * builds it with the mutex released and then appends it. shutDown walks that append order
 * backwards. make has to run before current() is called, and the pointer is cleared only after the
 * services have gone.
 */
#include "platform/foundation/environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/data_protection.h"
#include "platform/foundation/keychain.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/user_defaults.h"

namespace pf {
namespace {

// Never destroyed: what is torn down while the process exits may still look for the environment.
std::mutex& gCurrentMutex = *new std::mutex;
Environment* gCurrent = nullptr;

}  // namespace

// clock_ is declared before loop_ in the class, so it is already set when the loop is built from
// it; keep the members in that order.
Environment::Environment(Options options)
    : clock_(options.clock ? std::move(options.clock) : std::make_shared<SystemClock>()),
      loop_(std::make_shared<RunLoop>(clock_)),
      paths_(options.paths ? std::move(*options.paths) : AppPaths()),
      timeZone_(std::move(options.timeZone)) {}

Environment::~Environment() { shutDown(); }

void Environment::shutDown() {
    // Services go one at a time, the last made first; what they own may make others meanwhile, which go too.
    // The loop's pending tasks go before each, while every service they might reach is still there.
    for (;;) {
        loop_->clear();
        std::shared_ptr<void> last;
        {
            std::lock_guard lock(mutex_);
            if (services_.empty()) break;
            last = std::move(services_.back().service);
            services_.pop_back();
        }
        // A service's destructor may call get or find, which lock mutex_; std::mutex is not
        // recursive, so releasing it inside the block above would deadlock.
        last.reset();  // outside the lock
    }
    loop_->clear();
}

std::shared_ptr<Environment> Environment::make(Options options) {
    auto* made = new Environment(std::move(options));
    {
        std::lock_guard lock(gCurrentMutex);
        gCurrent = made;
    }
    return std::shared_ptr<Environment>(made, [](Environment* going) {
        going->shutDown();  // still current: what goes can still reach it
        {
            std::lock_guard lock(gCurrentMutex);
            // With A made and then B, dropping A finds gCurrent pointing at B and leaves it
            // installed.
            if (gCurrent == going) gCurrent = nullptr;
        }
        delete going;
    });
}

Environment& Environment::current() {
    std::lock_guard lock(gCurrentMutex);
    if (!gCurrent) {
        std::fprintf(stderr, "fatal: no environment: make one (pf::Environment::make) before using the platform\n");
        std::abort();
    }
    return *gCurrent;
}

Environment* Environment::currentIfAny() {
    std::lock_guard lock(gCurrentMutex);
    return gCurrent;
}

std::shared_ptr<void> Environment::findLocked(Key type) const {
    for (const auto& entry : services_)
        if (entry.type == type) return entry.service;
    return nullptr;
}

std::shared_ptr<void> Environment::findService(Key type) const {
    std::lock_guard lock(mutex_);
    return findLocked(type);
}

// A key in making_ marks a service under construction, so threads asking at once share one object.
// A make that asks for its own type, even through another service, would wait for itself, so
// services must not depend on each other in a circle.
std::shared_ptr<void> Environment::getOrMake(Key type, const std::function<std::shared_ptr<void>()>& make) {
    std::unique_lock lock(mutex_);
    for (;;) {
        // Looked up again after each wake: the maker has either stored the service or thrown, and
        // after a throw the first waiter to get here makes it instead.
        if (auto found = findLocked(type)) return found;
        if (std::find(making_.begin(), making_.end(), type) == making_.end()) break;
        made_.wait(lock);  // another thread is making it
    }
    making_.push_back(type);
    lock.unlock();
    std::shared_ptr<void> made;
    try {
        made = make();
    } catch (...) {
        lock.lock();
        std::erase(making_, type);
        made_.notify_all();
        throw;
    }
    lock.lock();
    std::erase(making_, type);
    // What its making made came first and so goes after it.
    services_.push_back({type, made});
    made_.notify_all();
    return made;
}

void Environment::replace(Key type, std::shared_ptr<void> service) {
    std::shared_ptr<void> previous;  // goes outside the lock
    std::lock_guard lock(mutex_);
    for (auto& entry : services_) {
        if (entry.type == type) {
            // The entry keeps its place in the list, so the replacement is torn down at the turn
            // of the service it replaced.
            previous = std::exchange(entry.service, std::move(service));
            return;
        }
    }
    services_.push_back({type, std::move(service)});
}

TimeZone Environment::timeZone() const {
    {
        std::lock_guard lock(mutex_);
        if (timeZone_) return *timeZone_;
    }
    return TimeZone::system();
}

void Environment::setTimeZone(std::optional<TimeZone> zone) {
    std::lock_guard lock(mutex_);
    timeZone_ = std::move(zone);
}

UserDefaults& Environment::settings() {
    // getShared runs inside this make, so DataProtection is listed before UserDefaults and
    // shutDown pops it later.
    auto made = getOrMake(keyOf<UserDefaults>(), [this]() -> std::shared_ptr<void> {
        return std::make_shared<UserDefaults>(paths_.inLibrary("Preferences/settings.archive"),
                                              getShared<DataProtection>());
    });
    return *std::static_pointer_cast<UserDefaults>(made);
}

Keychain& Environment::keychain() {
    auto made = getOrMake(keyOf<Keychain>(), [this]() -> std::shared_ptr<void> {
        return std::make_shared<Keychain>(fs::join(paths_.keychainFolder(), "items.archive"),
                                          getShared<DataProtection>());
    });
    return *std::static_pointer_cast<Keychain>(made);
}

NotificationCenter& Environment::notifications() { return get<NotificationCenter>(); }

// Without an environment there is no loop thread to compare with, so the check passes.
void checkMainThread(const char* what) {
    Environment* env = Environment::currentIfAny();
    if (!env || env->loop().isOwnerThread()) return;
    std::fprintf(stderr, "fatal: %s called off the main thread\n", what);
    std::abort();
}

}  // namespace pf
