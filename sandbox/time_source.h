// The time the sandbox dates what it makes by (orders and their numbers, hospital days and slots, feedback): the
// system clock, unless it was given another time to start from (the simulator starts it at its handset's time,
// which may be a virtual one), from which it runs on with the steady clock; it can be set again while it runs (the
// simulator keeps it in step when its virtual clock moves). Thread safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace sandbox {

class TimeSource {
public:
    // The system clock.
    TimeSource() = default;
    // `seconds` since 1970 now, running on from there.
    explicit TimeSource(double seconds) { set(seconds); }

    // Seconds since 1970.
    double now() const;
    // From now on the time is `seconds`, running on from there.
    void set(double seconds);

    // The same in the forms the services take: seconds, milliseconds since 1970, and the day in the city's zone
    // (sandbox/city.h: the operator's and the handset's) as "yyyy-MM-dd".
    std::function<double()> seconds() const;
    std::function<std::int64_t()> milliseconds() const;
    std::function<std::string()> day() const;

    // A time in the city's zone: "yyyy-MM-dd", and the form `format` (strftime's) gives.
    static std::string dayOf(double seconds);
    static std::string cityText(double seconds, const char* format);

private:
    struct State {
        mutable std::mutex mutex;
        std::optional<double> start;  // none: the system clock
        std::chrono::steady_clock::time_point since;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace sandbox
