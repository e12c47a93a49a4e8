// The sleep passes of the band database: a day's three-day window of raw records analysed into processed
// records, and the night's bed and get-up times read from the result.
#include <algorithm>

#include "app/band/data/RecordData.h"
#include "app/band/data/SleepAnalysisTool.h"
#include "app/band/data/SmartBandDBHander.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"

namespace Townpass::band {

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

// Records in start order, those that start alike in the order given (a batch arrives in order: nothing to move).
void sortByStart(std::vector<SportData>& records) {
    const auto byStart = [](const SportData& a, const SportData& b) { return a.startTime < b.startTime; };
    if (!std::is_sorted(records.begin(), records.end(), byStart))
        std::stable_sort(records.begin(), records.end(), byStart);
}

// Raw records with a start text from `from` to `to` (GMT texts), as sport records, in start order. The sort is done
// here, not by the database (which would sort the texts once more); records that start alike keep the table's order.
// The raw records from `from` to `to`, apart from those in [`skipFirst`, `skipLast`] when given.
std::vector<SportData> rawRecords(pf::db::Database& db, const std::string& from, const std::string& to,
                                  const std::optional<std::pair<std::string, std::string>>& skip = std::nullopt) {
    std::vector<SportData> out;
    auto rows = skip ? db.query("SELECT state, start_time, duration, step, distance FROM OriginalSportsData WHERE "
                                "start_time>=? and start_time<=? and (start_time<? or start_time>?)",
                                {from, to, skip->first, skip->second})
                     : db.query("SELECT state, start_time, duration, step, distance FROM OriginalSportsData WHERE "
                                "start_time>=? and start_time<=?",
                                {from, to});
    if (!rows) return out;
    const char* const keys[] = {"state", "start_time", "duration", "step", "distance"};
    pf::Dict row;
    for (const char* key : keys) row.set(key, pf::Value());
    while (rows->next()) {
        // What the record's map form reads from a stored row; the raw table has no cloud fields.
        int i = 0;
        for (auto& [key, value] : row) {
            value = rows->isNull(i) ? pf::Value() : pf::Value(rows->stringForColumn(i));
            ++i;
        }
        out.push_back(SportData::initWithServerDictionay(row));
    }
    sortByStart(out);
    return out;
}

}  // namespace

std::optional<std::pair<std::string, std::string>> SmartBandDBHander::sleepWindow(const std::string& day) {
    const auto window = windowOf(day);
    if (!window) return std::nullopt;
    const pf::TimeZone gmt = pf::TimeZone::gmt();
    return std::make_pair(pf::formatDate(window->first, kTimePattern, gmt),
                          pf::formatDate(window->second, kTimePattern, gmt));
}

std::vector<SportData> SmartBandDBHander::analyseDays(const std::set<std::string>& days, pf::db::Database* db,
                                                      RawBatch* batch) const {
    std::vector<std::pair<std::string, std::string>> windows;
    for (const std::string& day : days)
        if (auto w = sleepWindow(day)) windows.push_back(std::move(*w));
    if (windows.empty()) return {};
    // One read for every window; each window is classified on its own records.
    std::string from = windows.front().first, to = windows.front().second;
    for (const auto& w : windows) {
        from = std::min(from, w.first);
        to = std::max(to, w.second);
    }
    std::vector<SportData> records;
    if (db && batch && !batch->records.empty()) {
        // The batch just written stands for the file in its range; the rest of the windows is read. Both keep the
        // order the file gives (the batch's rows were written last, in its order), so the sort below ties alike.
        records = rawRecords(*db, from, to, std::make_pair(batch->first, batch->last));
        const auto outside = [&](const SportData& r) { return r.startTimeStr < from || r.startTimeStr > to; };
        if (records.empty()) {
            // Nothing around the batch in the file: the batch is the records, taken whole rather than one by one.
            records = std::move(batch->records);
            std::erase_if(records, outside);
        } else {
            records.reserve(records.size() + batch->records.size());
            for (SportData& r : batch->records)
                if (!outside(r)) records.push_back(std::move(r));
        }
        batch->records.clear();
        sortByStart(records);
    } else if (db) {
        records = rawRecords(*db, from, to);
    } else if (auto own = dbQueue(false)) {
        records = rawRecords(**own, from, to);
    }
    std::vector<bool> analysed(records.size(), false);
    // The stored state and steps: the windows write their results into the records.
    std::vector<std::pair<std::int32_t, std::uint32_t>> stored;
    stored.reserve(records.size());
    for (const SportData& r : records) stored.emplace_back(r.state, r.steps);
    std::vector<std::size_t> index;
    std::vector<SportData> slice;
    index.reserve(records.size());
    slice.reserve(records.size());
    // The records are in start order; when their start texts run in the same order (they do unless a stored text
    // is malformed), a window's records are one stretch of them, found by halving.
    const auto byText = [](const SportData& a, const SportData& b) { return a.startTimeStr < b.startTimeStr; };
    const bool textsInOrder = std::is_sorted(records.begin(), records.end(), byText);
    for (const auto& [first, last] : windows) {
        index.clear();
        slice.clear();
        std::size_t lo = 0, hi = records.size();
        if (textsInOrder) {
            SportData bound;
            bound.startTimeStr = first;
            lo = static_cast<std::size_t>(std::lower_bound(records.begin(), records.end(), bound, byText) -
                                          records.begin());
            bound.startTimeStr = last;
            hi = static_cast<std::size_t>(std::upper_bound(records.begin(), records.end(), bound, byText) -
                                          records.begin());
        }
        for (std::size_t i = lo; i < hi; ++i) {
            const SportData& r = records[i];
            if (r.startTimeStr >= first && r.startTimeStr <= last) {
                index.push_back(i);
                SportData copy;  // what the classification reads, as stored (not as an earlier window left it)
                copy.state = stored[i].first;
                copy.startTime = r.startTime;
                copy.duration = r.duration;
                copy.steps = stored[i].second;
                copy.distance = r.distance;
                slice.push_back(copy);
            }
        }
        const std::vector<SportData> classified = SleepAnalysisTool::calcSleep(slice);
        for (std::size_t j = 0; j < index.size(); ++j) {
            // A record in several windows keeps the classification of the last one: its state, and its steps as
            // the step repair left them.
            SportData& r = records[index[j]];
            r.state = classified[j].state == SportStateSleepActive ? SportStateWalk : classified[j].state;
            r.steps = classified[j].steps;
            analysed[index[j]] = true;
        }
    }
    std::vector<SportData> out;
    out.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i)
        if (analysed[i]) out.push_back(std::move(records[i]));
    return out;
}

std::vector<SportRecordMap> SmartBandDBHander::configOriginalDataWhenCalSleepingForDate(const std::string& day,
                                                                                       bool forCloudSync) const {
    std::vector<SportRecordMap> result;
    for (const SportData& r : analyseDays({day})) result.push_back(r.toServerParams());
    if (!forCloudSync) insertDataForSleepWithDataArray(result);
    return result;
}

void SmartBandDBHander::insertDataForSleepWithDataArray(const std::vector<SportRecordMap>& maps) const {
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

std::vector<std::string> SmartBandDBHander::getUpTimeAndGotoBedTimeForDate(const std::string& day) const {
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

}  // namespace Townpass::band
