// One day's band summary as the bed and get-up pass fills it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Townpass::band {

struct RecordData {
    std::uint32_t recordTime = 0;  // seconds since 1970 of the start of the day it stands for
    std::uint32_t itemId = 0;
    std::uint32_t runDistance = 0, runStep = 0, runDuration = 0;
    std::uint32_t walkDistance = 0, walkStep = 0, walkDuration = 0;
    float softSleep = 0, deepSleep = 0;
    std::optional<std::string> gotoBedTime, getupTime;                // "HH:mm"
    std::optional<std::string> gotoBedDateAndTime, getupDateAndTime;  // "yyyy-MM-dd HH:mm:ss"
};

}  // namespace Townpass::band
