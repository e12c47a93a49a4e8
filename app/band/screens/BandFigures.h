// The figures the band screens show for one day, read from the band store: the day's walking and running (steps,
// metres, seconds, kilocalories for the band user's weight) and the night before it (light and deep sleep hours).
#pragma once

#include <cstdint>
#include <string>

namespace Townpass::band {

struct DayActivity {
    std::int64_t walkSteps = 0, runSteps = 0;
    std::int64_t walkDistance = 0, runDistance = 0;  // metres
    std::int64_t walkDuration = 0, runDuration = 0;  // seconds
    std::int64_t steps() const { return walkSteps + runSteps; }
    std::int64_t distance() const { return walkDistance + runDistance; }
    std::int64_t duration() const { return walkDuration + runDuration; }
};

struct NightSleep {
    float light = 0, deep = 0;  // hours
    std::string bedTime, getUpTime;
    float total() const { return light + deep; }
};

// The day's sums ("yyyy-MM-dd"; the store also keeps them in its day summary).
DayActivity dayActivity(const std::string& day);
// The night before the day, within its sleep window (none found: no window, no hours).
NightSleep nightSleep(const std::string& day);
// The band user's weight in kilograms (a new profile's without a band user).
std::int64_t bandUserWeight();
// Kilocalories of a duration and distance for the band user's weight.
float caloriesOf(std::int64_t seconds, std::int64_t metres);
// `part` × 100 / `whole` in single precision: a percentage of a goal or a night; 0 for a whole of 0 (no goal set,
// a night without sleep) instead of a division by zero.
float percentOf(float part, float whole);

}  // namespace Townpass::band
