/*
 * Converts band activity between packed bytes, keyed maps and SportData. Both map readers go
 * through sportMapInteger and sportMapText, so a field may arrive as a number or as text. Counts
 * are held unsigned but written as signed 32-bit values, which lets a negative duration survive
 * the trip and be recognised when records are stored.
 */
#include "app/band/data/SportData.h"

#include <cmath>

#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

std::int64_t sportMapInteger(const pf::Value* value) {
    if (!value) return 0;
    if (value->isInt()) return value->asInt();
    if (value->isNumber()) {
        const double d = value->numberOr(0);
        // Casting a double outside the int64 range is undefined, so NaN, infinities and magnitudes
        // from 9.2e18 up (just below 2^63) give 0. A fraction is cut off: 12.9 gives 12.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
    }
    if (value->isString()) return pf::text::integerValue(value->asString());
    return 0;
}

std::string sportMapText(const pf::Value* value) {
    if (!value) return {};
    if (value->isString()) return value->asString();
    if (value->isInt()) return std::to_string(value->asInt());
    if (value->isBool()) return value->asBool() ? "1" : "0";
    if (value->isReal()) return pf::text::formatNumber(value->asReal());
    return {};
}

SportData SportData::initWithData(const std::uint8_t* bytes, std::uint32_t startDate) {
    // Low byte first: 0x2C, 0x01 gives 300.
    const std::uint16_t offset = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
    const std::uint16_t next = static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8);
    SportData r;
    r.distance = bytes[4];
    r.startTime = startDate + offset;
    r.state = bytes[2];
    r.steps = bytes[3];
    // Offsets 300 and 360 give 60 seconds. If the next offset is smaller, the subtraction wraps:
    // 300 then 240 gives 4294967236, which reads as -60 when signed, and insertBandRecords skips
    // such a record.
    r.duration = static_cast<std::uint32_t>(next) - static_cast<std::uint32_t>(offset);
    return r;
}

SportData SportData::initWithServerDictionay(const pf::Dict& map) {
    SportData r;
    r.state = static_cast<std::int32_t>(sportMapInteger(map.find("state")));
    const std::string start = sportMapText(map.find("start_time"));
    // An unreadable start leaves startTime at 0, while startTimeStr still keeps the text.
    if (auto t = Townpass::getDateTimeFromStringForServer(start)) r.startTime = static_cast<std::uint32_t>(static_cast<std::int64_t>(*t));
    r.startTimeStr = start;
    r.duration = static_cast<std::uint32_t>(sportMapInteger(map.find("duration")));
    r.steps = static_cast<std::uint32_t>(sportMapInteger(map.find("step")));
    r.distance = static_cast<std::uint32_t>(sportMapInteger(map.find("distance")));
    r.itemId = static_cast<std::uint32_t>(sportMapInteger(map.find("id")));
    r.stepsPart = static_cast<std::uint32_t>(sportMapInteger(map.find("stepsPart")));
    // The band cloud writes "distancePart " (with a blank), this record's own map "distancePart": both are read,
    // the blank key deciding when both are there, so that a record rebuilt from its own map keeps the value.
    if (const pf::Value* v = map.find("distancePart")) r.distancePart = static_cast<std::uint32_t>(sportMapInteger(v));
    if (const pf::Value* v = map.find("distancePart ")) r.distancePart = static_cast<std::uint32_t>(sportMapInteger(v));
    return r;
}

pf::Dict SportData::toServerParams() const {
    // Undoes the unsigned wrap: 4294967236 goes out as -60.
    const auto i32 = [](std::uint32_t v) { return static_cast<std::int64_t>(static_cast<std::int32_t>(v)); };
    const auto& user = currentBandUser();
    pf::Dict d;
    d.set("duration", i32(duration));
    d.set("start_time", pf::formatDate(startTime, "yyyy-MM-dd HH:mm:ss", pf::TimeZone::gmt()));
    d.set("distance", i32(distance));
    d.set("state", static_cast<std::int64_t>(state));
    d.set("step", i32(steps));
    d.set("start_time_time", i32(startTime));
    // SportData keeps no user, so a record read from a map goes out under whoever is current at
    // this call.
    d.set("user_id", user ? user->userID : std::int64_t{0});
    d.set("device_id", kBandDeviceID);
    d.set("day_index", 0);
    d.set("stepsPart", i32(stepsPart));
    d.set("distancePart", i32(distancePart));
    d.set("is_sleep", 0);
    d.set("id", i32(itemId));
    return d;
}

}  // namespace Townpass::band
