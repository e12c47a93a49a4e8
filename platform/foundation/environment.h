// The application environment: everything the process would otherwise keep in globals.
//
// It owns the clock, the main run loop, the application's folders, the device's time zone, the settings store, the
// keychain, the notification centre and a registry of services (the network engine, the view layer's state, the
// stores, the application delegate ...). Code looks a service up by its type, `pf::env().get<T>()`: the first
// look-up makes it (with `T(pf::Environment&)` or `T()`), and it lives as long as the environment. A test makes
// one environment and drops it; nothing else needs resetting. The simulator and the application make one at
// start-up, before anything asks for it: no environment is made behind anyone's back.
//
// Dropping an environment stops its services in the reverse order of their making (background threads are
// joined), then destroys the main loop's pending tasks; it stays the current environment while it goes, so that
// what its services and tasks own can still reach it as they go.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/dates.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"

namespace pf {

class Keychain;
class NotificationCenter;
class UserDefaults;

class Environment {
public:
    struct Options {
        std::shared_ptr<Clock> clock;  // none: the system clock
        // The application's folders; none: the default root of this user.
        std::optional<AppPaths> paths;
        // The device's time zone; none: the process's local zone (TimeZone::system()).
        std::optional<TimeZone> timeZone;
    };

    explicit Environment(Options options = {});
    ~Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    // Makes an environment and installs it as the current one. When the returned owner goes, the environment
    // shuts down (still current meanwhile) and is uninstalled.
    static std::shared_ptr<Environment> make(Options options = {});

    // The current environment. When none was made, the process aborts with a message that says so: a default one
    // would live in the user's real folders.
    static Environment& current();
    // The current environment, or null: for what must work without one (the log, the main-thread check, the
    // device's time zone).
    static Environment* currentIfAny();

    Clock& clock() const { return *clock_; }
    const std::shared_ptr<Clock>& clockShared() const { return clock_; }
    RunLoop& loop() const { return *loop_; }
    const std::shared_ptr<RunLoop>& loopShared() const { return loop_; }
    // Virtual clock only: moves time (see RunLoop::advance).
    void advance(Seconds delta) { loop_->advance(delta); }

    const AppPaths& paths() const { return paths_; }
    // The device's time zone (TimeZone::device() reads the current environment's). Any thread.
    TimeZone timeZone() const;
    // Chooses the device's zone; none: the process's local zone again.
    void setTimeZone(std::optional<TimeZone> zone);
    UserDefaults& settings();
    Keychain& keychain();
    NotificationCenter& notifications();

    // The service of type T, made on first use. Thread safe: a service is made once, outside the environment's
    // lock (its making may look up others, or wait for threads that do); others asking meanwhile wait for it.
    template <class T>
    T& get() {
        return *getShared<T>();
    }
    template <class T>
    std::shared_ptr<T> getShared() {
        return std::static_pointer_cast<T>(getOrMake(keyOf<T>(), [&]() -> std::shared_ptr<void> {
            if constexpr (std::is_constructible_v<T, Environment&>)
                return std::shared_ptr<T>(new T(*this));
            else
                return std::shared_ptr<T>(new T());
        }));
    }
    // Puts `service` in place of T's (tests and the simulator provide their own).
    template <class T>
    void set(std::shared_ptr<T> service) {
        replace(keyOf<T>(), std::move(service));
    }
    // The service of type T when it has been made, else null.
    template <class T>
    std::shared_ptr<T> find() const {
        return std::static_pointer_cast<T>(findService(keyOf<T>()));
    }

private:
    // What tells the services apart: one address per type. Not its type_info: built with clang and libstdc++,
    // the types of one name in the anonymous namespaces of two files (each file's "FileState") have equal
    // type_infos, and one file would be handed the other's service.
    using Key = const void*;
    template <class T>
    static Key keyOf() {
        static const char key = 0;
        return &key;
    }
    struct Entry {
        Key type;
        std::shared_ptr<void> service;
    };
    std::shared_ptr<void> getOrMake(Key type, const std::function<std::shared_ptr<void>()>& make);
    void replace(Key type, std::shared_ptr<void> service);
    std::shared_ptr<void> findService(Key type) const;
    std::shared_ptr<void> findLocked(Key type) const;
    void shutDown();

    std::shared_ptr<Clock> clock_;
    std::shared_ptr<RunLoop> loop_;
    AppPaths paths_;
    std::optional<TimeZone> timeZone_;  // under mutex_
    mutable std::mutex mutex_;
    std::condition_variable made_;
    std::vector<Entry> services_;          // in the order they were made
    std::vector<Key> making_;  // being made, outside the lock
};

// Environment::current()
inline Environment& env() { return Environment::current(); }

// Aborts with a message when not called on the main loop's thread: the check behind "main thread only".
void checkMainThread(const char* what);

}  // namespace pf
