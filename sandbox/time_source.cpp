#include "sandbox/time_source.h"

#include <ctime>

namespace sandbox {

double TimeSource::now() const {
    std::lock_guard lock(state_->mutex);
    if (!state_->start)
        return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    return *state_->start + std::chrono::duration<double>(std::chrono::steady_clock::now() - state_->since).count();
}

void TimeSource::set(double seconds) {
    std::lock_guard lock(state_->mutex);
    state_->start = seconds;
    state_->since = std::chrono::steady_clock::now();
}

std::function<double()> TimeSource::seconds() const {
    return [source = *this] { return source.now(); };
}

std::function<std::int64_t()> TimeSource::milliseconds() const {
    return [source = *this] { return static_cast<std::int64_t>(source.now() * 1000); };
}

std::function<std::string()> TimeSource::chinaDay() const {
    return [source = *this] { return chinaDayOf(source.now()); };
}

std::string TimeSource::chinaDayOf(double seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds) + 8 * 3600;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &tm);
    return buffer;
}

}  // namespace sandbox
