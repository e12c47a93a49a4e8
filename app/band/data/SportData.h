// One record of band activity: a stretch of time with one activity state and the steps and distance counted in
// it. Three forms: the band's 6 bytes, the record map read in, the record map written out.
#pragma once

#include <cstdint>
#include <string>

#include "platform/foundation/value.h"

namespace Townpass::band {

// Activity states shared by the band link, the band data and the band screens.
enum SportState : std::int32_t {
    SportStateRest = 0,        // not classified yet (as the band reports it)
    SportStateWalk = 1,
    SportStateRun = 2,
    SportStateSleepActive = 3,  // activity inside a sleep span; only inside the sleep analysis
    SportStateLightSleep = 4,
    SportStateDeepSleep = 5,
    SportStateAwake = 6,  // rest that is not sleep
};

// The device identifier of every record that comes from this handset's band.
inline constexpr std::int64_t kBandDeviceID = 2147483647;
// Size of one record in a sport-data reply (the next record's start offset follows it).
inline constexpr std::size_t kBandSportRecordSize = 6;

class SportData {
public:
    SportData() = default;
    // From a record of a sport-data reply: `bytes` points at its 6 bytes, with the next record's start offset
    // readable right behind them; `startDate` is the reply's base time (seconds since 1970).
    static SportData initWithData(const std::uint8_t* bytes, std::uint32_t startDate);
    // From a record map (a stored row or a band-cloud record).
    static SportData initWithServerDictionay(const pf::Dict& map);
    // The record map: 13 keys; "user_id" from the band hub's current user (0 without one).
    pf::Dict toServerParams() const;

    std::int32_t state = 0;
    std::uint32_t startTime = 0;  // seconds since 1970, UTC
    std::uint32_t duration = 0;
    std::uint32_t steps = 0;
    std::uint32_t distance = 0;  // metres
    std::uint32_t itemId = 0;    // the band cloud's "id"
    std::uint32_t stepsPart = 0;
    std::uint32_t distancePart = 0;
    std::string startTimeStr;  // the "start_time" text it was built from
};

// The integer of a record-map value: a number, or a numeric text; 0 for anything else or none.
std::int64_t sportMapInteger(const pf::Value* value);
// A record-map value as text: a text unchanged, a number as its decimal text; "" for anything else or none.
std::string sportMapText(const pf::Value* value);

}  // namespace Townpass::band
