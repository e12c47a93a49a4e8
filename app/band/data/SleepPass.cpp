// The sleep passes of the band database: a day's three-day window of raw records analysed into processed
// records, and the night's bed and get-up times read from the result.
#include <algorithm>

#include "app/band/data/RecordData.h"
#include "app/band/data/SleepAnalysisTool.h"
#include "app/band/data/SmartBandDBHander.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"

namespace {

constexpr const char* kTimePattern = "yyyy-MM-dd HH:mm:ss";

// The window around day D: 00:00:01 of the day before to 23:59:59 of the day after, device zone; none when the
// day key does not read.
std::optional<std::pair<double, double>> windowOf(const std::string& day) {
    const auto first = pf::parseDate(day + " 00:00:01", kTimePattern);
    const auto last = pf::parseDate(day + " 23:59:59", kTimePattern);
    if (!first || !last) return std::nullopt;
    return std::make_pair(*first - 86400, *last + 86400);
}

std::string text(const pf::Dict& map, const char* key) { return sportMapText(map.find(key)); }

}  // namespace

std::vector<SportRecordMap> SmartBandDBHander::configOriginalDataWhenCalSleepingForDate(const std::string& day,
                                                                                       bool forCloudSync) {
    std::vector<SportRecordMap> result;
    std::vector<SportData> records;
    if (const auto window = windowOf(day)) {
        const pf::TimeZone gmt = pf::TimeZone::gmt();
        for (const BandRow& row : originalSportsDataFromTime(pf::formatDate(window->first, kTimePattern, gmt),
                                                             pf::formatDate(window->second, kTimePattern, gmt)))
            records.push_back(SportData::initWithServerDictionay(row));
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const SportData& a, const SportData& b) { return a.startTime < b.startTime; });
    for (SportData& r : SleepAnalysisTool::calcSleep(records)) {
        if (r.state == SportStateSleepActive) r.state = SportStateWalk;
        result.push_back(r.toServerParams());
    }
    if (!forCloudSync) insertDataForSleepWithDataArray(result);
    return result;
}

void SmartBandDBHander::insertDataForSleepWithDataArray(const std::vector<SportRecordMap>& maps) {
    auto db = dbQueue();
    if (!db) return;
    (void)(*db)->inTransaction([](pf::db::Database& d) {
        (void)d.execute("delete from kTempSportsDataTable");
        return true;
    });
    (void)(*db)->inTransaction([&](pf::db::Database& d) {
        for (const SportRecordMap& map : maps) {
            const std::string local = localTimeText(text(map, "start_time"));
            (void)d.execute(
                "INSERT OR IGNORE INTO kTempSportsDataTable (device_id,distance,duration,localDate,record_id,"
                "start_time,state,step,user_id,uploaded,shortdate) VALUES (?,?,?,?,?,?,?,?,?,?,?)",
                {text(map, "device_id"), text(map, "distance"), text(map, "duration"), text(map, "localDate"),
                 text(map, "record_id"), local, text(map, "state"), text(map, "step"), text(map, "user_id"), "1",
                 dayKey(local)});
        }
        return true;
    });
}

std::vector<std::string> SmartBandDBHander::getUpTimeAndGotoBedTimeForDate(const std::string& day) {
    configOriginalDataWhenCalSleepingForDate(day);
    const auto window = windowOf(day);
    const auto date = pf::parseDate(day, "yyyy-MM-dd");
    if (!window || !date) return {};

    const pf::TimeZone zone = pf::TimeZone::device();
    const std::string from = pf::formatDate(window->first, kTimePattern, zone);
    const std::string to = pf::formatDate(window->second, kTimePattern, zone);
    std::vector<BandRow> rows = tempSportsDataFromTime(from, to);
    if (rows.empty()) rows = sportsDataFromTime(from, to);
    if (rows.empty()) return {};

    // Starts here are local wall-clock seconds counted as GMT, while B and E are true instants: at a zone east of
    // GMT the day's bounds fall that many hours before local midnight.
    const std::int64_t B = dayBeginTimeForDay(*date);
    const std::int64_t E = dayEndTimeForDay(*date);
    std::vector<SportData> records;
    records.reserve(rows.size());
    for (const BandRow& row : rows) records.push_back(SportData::initWithServerDictionay(row));

    const auto startOf = [](const SportData& r) { return static_cast<std::int64_t>(r.startTime); };
    const auto endOf = [](const SportData& r) {
        return static_cast<std::int64_t>(r.startTime) + static_cast<std::int64_t>(r.duration);
    };
    std::int64_t k = 0;
    while (!(startOf(records.front()) <= B - 1 + k && endOf(records.front()) <= B - 1 + k)) k += 86400;
    std::int64_t T = B - 1 + k;
    RecordData current;
    current.recordTime = static_cast<std::uint32_t>(B + k - 86400);

    bool sleeping = false;
    std::int64_t sleepStart = 0, getUp = 0, bed = 0;
    std::vector<RecordData> kept;
    const pf::TimeZone gmt = pf::TimeZone::gmt();
    const auto close = [&](const char* mark) {
        if (B <= current.recordTime && current.recordTime <= E) {
            current.gotoBedTime = pf::formatDate(static_cast<double>(bed), "HH:mm", gmt);
            current.getupTime = pf::formatDate(static_cast<double>(getUp), "HH:mm", gmt);
            current.gotoBedDateAndTime = pf::formatDate(static_cast<double>(bed), kTimePattern, gmt);
            current.getupDateAndTime = pf::formatDate(static_cast<double>(getUp), kTimePattern, gmt);
            pf::log(std::string("getupTime--") + mark + "---" + *current.getupTime + " gotoBedTime-----" +
                    *current.gotoBedTime);
            kept.push_back(current);
        }
    };

    for (const SportData& r : records) {
        if (r.state == SportStateLightSleep || r.state == SportStateDeepSleep) {
            if (!sleeping) {
                sleepStart = startOf(r);
                if (sleepStart - getUp < 3600) getUp = 0;
                sleeping = true;
            }
        } else if (r.state != SportStateSleepActive) {
            if (sleeping) {
                const std::int64_t w = startOf(r);
                if (w > B) {
                    getUp = getUp != 0 ? getUp : w;
                    bed = bed != 0 ? bed : sleepStart;
                } else {
                    getUp = bed = 0;
                }
                sleepStart = 0;
                sleeping = false;
            }
        }
        const char* mark = "111";
        while (startOf(r) > T || endOf(r) > T) {
            close(mark);
            mark = "222";
            RecordData next;
            next.recordTime = current.recordTime + 86400;
            current = next;
            T += 86400;
        }
    }
    close("333");

    if (kept.empty()) return {};
    const RecordData& last = kept.back();
    if (last.gotoBedTime->empty() || last.getupTime->empty() || last.gotoBedDateAndTime->empty() ||
        last.getupDateAndTime->empty())
        return {};
    return {*last.gotoBedTime, *last.getupTime, *last.gotoBedDateAndTime, *last.getupDateAndTime};
}
