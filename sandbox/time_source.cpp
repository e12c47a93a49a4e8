/*
 * Serves time from one state shared by copies and guarded by its mutex, and turns seconds into
 * city-zone text.
 */
#include "sandbox/time_source.h"

#include <ctime>

#include "sandbox/city.h"

namespace sandbox {

double TimeSource::now() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->start)
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Steady time keeps system clock changes out: 2.5 s after set(1000) this gives 1002.5.
    return *state_->start + std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->since).count();
}

void TimeSource::set(double seconds) {
    std::lock_guard lock(state_->mutex);
    // Both fields change under one lock, so now() can't pair a new start with an old `since`.
    state_->start = seconds;
    state_->since = std::chrono::steady_clock::now();
}

std::function<double()> TimeSource::seconds() const {
    // The captured copy shares the state, so the function may outlive this object and follows
    // later set() calls.
    return [source = *this] { return source.now(); };
}

std::function<std::int64_t()> TimeSource::milliseconds() const {
    return [source = *this] { return static_cast<std::int64_t>(source.now() * 1000); };
}

std::function<std::string()> TimeSource::day() const {
    return [source = *this] { return dayOf(source.now()); };
}

std::string TimeSource::dayOf(double seconds) { return cityText(seconds, "%Y-%m-%d"); }

std::string TimeSource::cityText(double seconds, const char* format) {
    // Shifting first lets gmtime_r yield city fields whatever the process's own zone.
    const std::time_t t = static_cast<std::time_t>(seconds) + city::kUtcOffset;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

}  // namespace sandbox
