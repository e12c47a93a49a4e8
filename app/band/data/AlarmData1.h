// One of the band's three alarms: a time of day, the weekdays it rings on and whether it is on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Townpass::band {

// Weekday masks: bit 0 Sunday, bit 1 Monday ... bit 6 Saturday; bit 7 names no day.
inline constexpr std::uint8_t kAlarmNoDay = 0;
inline constexpr std::uint8_t kAlarmWorkdays = 62;
inline constexpr std::uint8_t kAlarmWeekend = 65;
inline constexpr std::uint8_t kAlarmEveryDay = 127;

struct AlarmData1 {
    std::uint8_t calClockHour = 0;    // 0...23
    std::uint8_t calClockMinute = 0;  // 0...59
    std::uint8_t calClockFreq = 0;    // weekday mask; kept while the alarm is off
    bool isValid = false;             // on
    std::optional<std::string> clockFreqString;  // the title typed on the editing screen; memory only

    bool operator==(const AlarmData1&) const = default;
};

}  // namespace Townpass::band
