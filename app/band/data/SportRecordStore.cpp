// The band database's sport tables: storing band and cloud records, upload marks, time-range and day reads, day
// and sleep sums, and the day summary cache.
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <set>
#include <map>

#include "app/Classes/Common/SmartBandNetwork.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/data/SmartBandUser.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

namespace {

// Kept as strings: the connection finds its prepared statement by the text, with no text made per call.
constexpr std::size_t kProcessedColumns = 12;
// The processed insert of `rows` rows in one statement.
std::string processedInsert(std::size_t rows) {
    std::string sql =
        "INSERT OR IGNORE INTO kSportsDataTable (device_id,distance,duration,localDate,record_id,start_time,state,step,"
        "user_id,uploaded,shortdate,kColumnTimeZoneName) VALUES ";
    for (std::size_t i = 0; i < rows; ++i) sql += i ? ",(?,?,?,?,?,?,?,?,?,?,?,?)" : "(?,?,?,?,?,?,?,?,?,?,?,?)";
    return sql;
}
const std::string kInsertProcessed = processedInsert(1);
// Analysed rows with no earlier classification to replace go in blocks of this many a statement.
constexpr std::size_t kProcessedBlock = 16;
const std::string kInsertProcessedBlock = processedInsert(kProcessedBlock);
// A processed record stored again replaces its earlier row: the same record is the same device, user, zone and
// start (an analysis changes only the state and, by the step repair, the steps; a band tells of one moment once, so
// a record it gives again for a start is its latest account of it), so that a reclassified record, or one the band
// gave again otherwise, is not counted twice.
const std::string kDeleteEarlierClassification =
    "DELETE FROM kSportsDataTable WHERE device_id=? AND start_time=? AND user_id=? AND kColumnTimeZoneName=?";
const std::string kInsertOriginal =
    "INSERT OR IGNORE INTO OriginalSportsData (device_id,distance,duration,start_time_time,start_time,state,step,"
    "user_id,shortdate,localDate,uploaded) VALUES (?,?,?,?,?,?,?,?,?,?,?)";
// Mended: a band record for a start that the store holds another record of (of another length, distance, state or
// steps: the band's account of that moment changed) takes its place; both were kept and both counted. The same
// record given again stays as it is (and is not taken again).
const std::string kDeleteOtherAtStart =
    "DELETE FROM OriginalSportsData WHERE device_id=? AND start_time_time=? AND user_id=? AND NOT (distance=? AND "
    "duration=? AND state=? AND step=?)";

// The summary columns that a day sum may be cached under.
const char* const kSummaryColumns[] = {"walksteps",    "runsteps",    "lightsleep",   "deepsleep",
                                       "walkdistance", "rundistance", "walkduration", "runduration"};

std::string text(const SportRecordMap& map, const char* key) { return sportMapText(map.find(key)); }

const std::string kBandDeviceIDText = std::to_string(kBandDeviceID);
constexpr const char* kTimePattern = "yyyy-MM-dd HH:mm:ss";

bool isBandRecord(const SportRecordMap& map) { return text(map, "device_id") == kBandDeviceIDText; }

// Appends a statement's parameters, each moved (not copied) into its value.
template <class... Texts>
void append(pf::Array& params, Texts&&... texts) {
    (params.emplace_back(std::forward<Texts>(texts)), ...);
}
template <class... Texts>
pf::Array row(Texts&&... texts) {
    pf::Array out;
    out.reserve(sizeof...(Texts));
    append(out, std::forward<Texts>(texts)...);
    return out;
}

// One processed row: device_id, distance, duration, localDate, record_id, start_time (local), state, step, user_id,
// uploaded, shortdate, zone. With `replaceEarlier`, the record's row of another state goes first.
void writeProcessed(pf::db::Database& db, pf::Array row, bool replaceEarlier) {
    if (replaceEarlier) (void)db.execute(kDeleteEarlierClassification, {row[0], row[5], row[8], row[11]});
    (void)db.execute(kInsertProcessed, std::move(row));
}

// The first column of the first row as text; none for a null or no row.
std::optional<std::string> scalarText(const SmartBandDBHander& store, const std::string& sql,
                                      const pf::Array& params) {
    auto db = store.dbQueue(false);
    if (!db) return std::nullopt;
    auto rows = (*db)->query(sql, params);
    if (!rows || !rows->next() || rows->isNull(0)) return std::nullopt;
    return rows->stringForColumn(0);
}

std::string bandAddress() {
    const auto& user = currentBandUser();
    return user && user->lastSyncDevice ? *user->lastSyncDevice : std::string();
}

std::int64_t daySum(const SmartBandDBHander& store, const char* column, SportState state, const char* summaryColumn,
                    const std::string& day) {
    const std::string sql = std::string("SELECT sum(") + column +
                            ") FROM 'kSportsDataTable' WHERE state=? and shortdate=? and kColumnTimeZoneName=?";
    const std::optional<std::string> sum =
        scalarText(store, sql, {std::to_string(state), day, SmartBandDBHander::timeZoneName()});
    store.updateSummaryTableWithColumn(summaryColumn, sum, day);
    if (!sum) return 0;
    const double value = std::trunc(pf::text::doubleValue(*sum));
    return static_cast<std::int64_t>(std::clamp(value, double(INT_MIN), double(INT_MAX)));
}

float sleepSum(const SmartBandDBHander& store, SportState state, const std::string& start, const std::string& end) {
    const pf::Array params{std::to_string(state), start, end};
    const auto sum = [&](const std::string& sql, const pf::Array& p) {
        const auto value = scalarText(store, sql, p);
        return value ? pf::text::doubleValue(*value) : 0.0;
    };
    double seconds = sum("SELECT sum(duration) FROM 'kSportsDataTable' WHERE state=? and start_time>=? and "
                         "start_time<=? and kColumnTimeZoneName=?",
                         {std::to_string(state), start, end, SmartBandDBHander::timeZoneName()});
    auto hours = static_cast<float>(seconds);
    if (static_cast<std::int64_t>(seconds) == 0)
        hours += static_cast<float>(sum(
            "SELECT sum(duration) FROM 'kTempSportsDataTable' WHERE state=? and start_time>=? and start_time<=?",
            params));
    return hours / 3600.0f;
}

}  // namespace

std::vector<bool> SmartBandDBHander::insertSportDataFromArray(const std::vector<SportRecordMap>& maps, bool uploaded,
                                                              bool handledTableOnly) const {
    // Processed records: several analysis windows may return one record, alike or classified apart; the last
    // one stands for it (its key without the state and the steps).
    std::vector<bool> superseded(maps.size(), false);
    if (handledTableOnly) {
        std::map<std::vector<std::string>, std::size_t> last;
        for (std::size_t i = 0; i < maps.size(); ++i) {
            const SportRecordMap& map = maps[i];
            auto [it, fresh] = last.try_emplace(
                {text(map, "device_id"), text(map, "distance"), text(map, "duration"), text(map, "start_time"),
                 text(map, "user_id")},
                i);
            if (!fresh) {
                superseded[it->second] = true;
                it->second = i;
            }
        }
    }
    const auto kept = [&](std::size_t i) {
        return !superseded[i] && sportMapInteger(maps[i].find("duration")) >= 0;
    };
    const auto raw = [&](std::size_t i) { return !handledTableOnly && isBandRecord(maps[i]); };
    std::optional<TextRange> rawRange;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        if (!kept(i) || !raw(i)) continue;
        const std::string start = text(maps[i], "start_time");
        if (!rawRange) rawRange = TextRange{start, start};
        rawRange->first = std::min(rawRange->first, start);
        rawRange->last = std::max(rawRange->last, start);
    }
    return storeRecords(
        maps.size(), rawRange,
        [&](std::size_t i, IncomingRecord& r) {
            if (!kept(i)) return false;
            const SportRecordMap& map = maps[i];
            r.raw = raw(i);
            r.deviceID = text(map, "device_id");
            r.distance = text(map, "distance");
            r.duration = text(map, "duration");
            r.start = text(map, "start_time");
            r.instant = getDateTimeFromStringForServer(r.start);
            r.startSeconds.reset();
            if (map.contains("start_time_time")) r.startSeconds = text(map, "start_time_time");
            r.state = text(map, "state");
            r.step = text(map, "step");
            r.userID = text(map, "user_id");
            r.localDate = text(map, "localDate");
            r.recordID = text(map, "record_id");
            if (r.raw) {
                // What the analysis reads back of the raw row: its state, start, duration, steps and distance.
                r.read = SportData();
                r.read.state = static_cast<std::int32_t>(pf::text::integerValue(r.state));
                if (r.instant) r.read.startTime = static_cast<std::uint32_t>(static_cast<std::int64_t>(*r.instant));
                r.read.startTimeStr = r.start;
                r.read.duration = static_cast<std::uint32_t>(pf::text::integerValue(r.duration));
                r.read.steps = static_cast<std::uint32_t>(pf::text::integerValue(r.step));
                r.read.distance = static_cast<std::uint32_t>(pf::text::integerValue(r.distance));
            }
            return true;
        },
        uploaded, handledTableOnly);
}

std::vector<bool> SmartBandDBHander::insertBandRecords(const std::vector<SportData>& records, bool uploaded) const {
    // The columns as the records' server form (SportData::toServerParams) gives them: numbers as their signed 32-bit
    // values, the start as its GMT text, the band's device id, the current band user; no localDate.
    const auto i32 = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
    const auto kept = [&](std::size_t i) { return static_cast<std::int32_t>(records[i].duration) >= 0; };
    const auto& user = currentBandUser();
    const std::string userID = std::to_string(user ? user->userID : 0);
    const pf::TimeZone gmt = pf::TimeZone::gmt();
    // The start texts have a fixed width, so their order is the order of the starts.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> starts;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!kept(i)) continue;
        const std::uint32_t start = records[i].startTime;
        if (!starts) starts.emplace(start, start);
        starts->first = std::min(starts->first, start);
        starts->second = std::max(starts->second, start);
    }
    std::optional<TextRange> rawRange;
    if (starts)
        rawRange = TextRange{pf::formatDate(starts->first, kTimePattern, gmt),
                             pf::formatDate(starts->second, kTimePattern, gmt)};
    return storeRecords(
        records.size(), rawRange,
        [&](std::size_t i, IncomingRecord& r) {
            if (!kept(i)) return false;
            const SportData& record = records[i];
            r.raw = true;
            r.deviceID = kBandDeviceIDText;
            r.distance = i32(record.distance);
            r.duration = i32(record.duration);
            r.start = pf::formatDate(record.startTime, kTimePattern, gmt);
            r.instant = record.startTime;
            r.startSeconds = i32(record.startTime);
            r.state = std::to_string(record.state);
            r.step = i32(record.steps);
            r.userID = userID;
            r.localDate.clear();
            r.read = SportData();
            r.read.state = record.state;
            r.read.startTime = record.startTime;
            r.read.startTimeStr = r.start;
            r.read.duration = record.duration;
            r.read.steps = record.steps;
            r.read.distance = record.distance;
            return true;
        },
        uploaded, false);
}

std::vector<bool> SmartBandDBHander::storeRecords(std::size_t count, const std::optional<TextRange>& rawRange,
                                                  const std::function<bool(std::size_t, IncomingRecord&)>& read,
                                                  bool uploaded, bool handledTableOnly) const {
    const std::string zone = timeZoneName();
    const std::string uploadedText = uploaded ? "1" : "0";
    std::set<std::string> days;        // of the band records
    std::set<std::string> summarised;  // every day that receives records
    std::vector<bool> taken(count, false);
    const pf::TimeZone device = pf::TimeZone::device();
    std::optional<RawBatch> batch;
    if (rawRange) batch = RawBatch{{}, rawRange->first, rawRange->last};
    inTransaction([&](pf::db::Database& db) {
        // When the file holds no raw record in the batch's range, the records written now are all it holds there,
        // and the analysis takes them from memory.
        if (batch) {
            auto before = db.query("SELECT 1 FROM OriginalSportsData WHERE start_time>=? and start_time<=? LIMIT 1",
                                   {batch->first, batch->last});
            if (!before || before->next()) batch.reset();
            else batch->records.reserve(count);
        }
        // Only where the file may hold records of the batch's starts can a record take another's place.
        const bool mayMeetStored = !batch;
        IncomingRecord r;
        for (std::size_t i = 0; i < count; ++i) {
            if (!read(i, r)) continue;
            // The start read once: the local wall-clock text is the GMT instant written in the device's zone.
            std::string local = r.instant ? pf::formatDate(*r.instant, kTimePattern, device) : std::string();
            std::string day = dayKey(local);
            if (!r.raw) {
                taken[i] = true;
                summarised.insert(day);
                writeProcessed(db,
                               row(std::move(r.deviceID), std::move(r.distance), std::move(r.duration),
                                   std::move(r.localDate), std::move(r.recordID), std::move(local), std::move(r.state),
                                   std::move(r.step), std::move(r.userID), uploadedText, std::move(day), zone),
                               handledTableOnly);
                continue;
            }
            days.insert(day);
            // Without its seconds, a band record's start is read in the device zone, as the band records' own start
            // texts always have been.
            std::string seconds = r.startSeconds ? std::move(*r.startSeconds)
                                                 : std::to_string(r.instant ? static_cast<std::int64_t>(*r.instant) -
                                                                                  device.secondsFromGmt()
                                                                            : 0);
            if (mayMeetStored)
                (void)db.execute(kDeleteOtherAtStart,
                                 {r.deviceID, seconds, r.userID, r.distance, r.duration, r.state, r.step});
            taken[i] = db.execute(kInsertOriginal,
                                  row(std::move(r.deviceID), std::move(r.distance), std::move(r.duration),
                                      std::move(seconds), std::move(r.start), std::move(r.state), std::move(r.step),
                                      std::move(r.userID), std::move(day), std::move(r.localDate), uploadedText))
                           .ok() &&
                       db.changes() == 1;
            if (taken[i] && batch) batch->records.push_back(std::move(r.read));
        }

        // Mended fault: a day summary sums the records a day held when it was taken; the days that receive records
        // now lose the bound band's (the month view trusts a summary it finds), and are summed afresh at their next
        // reading.
        summarised.insert(days.begin(), days.end());
        const std::string mac = bandAddress();
        for (const std::string& day : summarised)
            (void)db.execute("DELETE FROM SportDataSummaryTable WHERE date=? and timezone=? and mac=?", {day, zone, mac});

        // The days that received band records are analysed again, and their processed records stored as sent:
        // what storing the analysed records' maps with uploaded and handledTableOnly set writes, without the maps,
        // in the same transaction (one commit for the batch). A record without a readable start has no day, and so
        // no window to analyse.
        days.erase(std::string());
        if (days.empty()) return;
        const std::vector<SportData> analysed = analyseDays(days, &db, batch ? &*batch : nullptr);
        if (analysed.empty()) return;
        // An earlier classification can only stand in the processed rows of this band's records in these days;
        // without any, there is nothing to replace.
        bool earlier = true;
        if (auto found = db.query("SELECT 1 FROM kSportsDataTable WHERE device_id=? AND start_time>=? AND "
                                  "start_time<=? AND kColumnTimeZoneName=? LIMIT 1",
                                  {kBandDeviceIDText, pf::formatDate(analysed.front().startTime, kTimePattern, device),
                                   pf::formatDate(analysed.back().startTime, kTimePattern, device), zone}))
            earlier = found->next();
        const auto& user = currentBandUser();
        const std::string userID = std::to_string(user ? user->userID : 0);
        const auto i32 = [](std::uint32_t v) { return std::to_string(static_cast<std::int32_t>(v)); };
        // Without earlier rows, the rows go in blocks, several to a statement (what one statement a row stores).
        pf::Array block;
        const auto flush = [&] {
            if (block.empty()) return;
            const std::size_t rows = block.size() / kProcessedColumns;
            (void)db.execute(rows == kProcessedBlock ? kInsertProcessedBlock : processedInsert(rows), std::move(block));
            block = pf::Array();
        };
        for (const SportData& a : analysed) {
            if (static_cast<std::int32_t>(a.duration) < 0) continue;
            std::string local = pf::formatDate(a.startTime, kTimePattern, device);
            std::string day = dayKey(local);
            if (earlier) {
                writeProcessed(db,
                               row(kBandDeviceIDText, i32(a.distance), i32(a.duration), "", "", std::move(local),
                                   std::to_string(a.state), i32(a.steps), userID, "1", std::move(day), zone),
                               true);
                continue;
            }
            if (block.empty()) block.reserve(kProcessedColumns * kProcessedBlock);
            append(block, kBandDeviceIDText, i32(a.distance), i32(a.duration), "", "", std::move(local),
                   std::to_string(a.state), i32(a.steps), userID, "1", std::move(day), zone);
            if (block.size() == kProcessedColumns * kProcessedBlock) flush();
        }
        flush();
    });
    return taken;
}

void SmartBandDBHander::deleteOldDataForCloudSync() const {
    inTransaction([](pf::db::Database& db) {
        (void)db.execute("DELETE FROM kSportsDataTable");
        (void)db.execute("DELETE FROM OriginalSportsData");
    });
}

void SmartBandDBHander::updateUploadStatusForSportDataFromArray(const std::vector<SportRecordMap>& maps) const {
    inTransaction([&](pf::db::Database& db) {
        for (const SportRecordMap& map : maps)
            (void)db.execute(
                "update OriginalSportsData set uploaded='1' where device_id=? and distance=? and duration=? and "
                "start_time_time=? and state=? and step=? and user_id=?",
                {text(map, "device_id"), text(map, "distance"), text(map, "duration"), text(map, "start_time_time"),
                 text(map, "state"), text(map, "step"), text(map, "user_id")});
    });
}

void SmartBandDBHander::updateSummaryTableWithColumn(const std::string& column, const std::optional<std::string>& data,
                                                     const std::string& date) const {
    if (std::find(std::begin(kSummaryColumns), std::end(kSummaryColumns), column) == std::end(kSummaryColumns)) return;
    if (date == pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd")) return;
    const std::string zone = timeZoneName();
    const std::string mac = bandAddress();
    // A sum without rows has no text: the empty text, which reads back as 0.
    const std::string value = data.value_or("");
    inTransaction([&](pf::db::Database& db) {
        // The row of this band: a day cached for an earlier band stays that band's.
        bool exists = false;
        if (auto rows = db.query("select * from 'SportDataSummaryTable' where date=? and timezone=? and mac=?",
                                 {date, zone, mac}))
            exists = rows->next();
        if (exists)
            (void)db.execute("update SportDataSummaryTable set " + column + "=? where date=? and timezone=? and mac=?",
                             {value, date, zone, mac});
        else
            (void)db.execute("insert into SportDataSummaryTable (mac,date,timezone," + column + ") values(?,?,?,?)",
                             {mac, date, zone, value});
    });
}

std::vector<BandRow> SmartBandDBHander::unUploadedSportsData() const {
    return selectAll(kOriginalSportsDataTable, "uploaded='0'", {}, "start_time_time");
}

std::vector<BandRow> SmartBandDBHander::originalSportsDataFromTime(const std::string& from,
                                                                   const std::string& to) const {
    return selectAll(kOriginalSportsDataTable, "start_time>=? and start_time<=?", {from, to}, "start_time");
}

std::vector<BandRow> SmartBandDBHander::sportsDataFromTime(const std::string& from, const std::string& to) const {
    return selectAll(kSportsDataTable, "start_time>=? and start_time<=? and kColumnTimeZoneName=?",
                     {from, to, timeZoneName()}, "start_time");
}

std::vector<BandRow> SmartBandDBHander::tempSportsDataFromTime(const std::string& from, const std::string& to) const {
    return selectAll(kTempSportsDataTable, "start_time>=? and start_time<=?", {from, to}, "start_time");
}

std::vector<BandRow> SmartBandDBHander::allDataForDate(const std::string& day) const {
    std::vector<BandRow> out;
    for (const BandRow& row : selectAll(kSportsDataTable,
                                        "shortdate=? and state!='0' and state!='6' and kColumnTimeZoneName=?",
                                        {day, timeZoneName()}, "start_time")) {
        BandRow dayMap;
        for (const char* key : {"start_time", "duration", "distance", "state", "step"}) {
            const pf::Value* v = row.find(key);
            dayMap.set(key, v ? *v : pf::Value());
        }
        out.push_back(std::move(dayMap));
    }
    return out;
}

std::optional<std::map<std::string, pf::Dict>> SmartBandDBHander::summaryDataFromDate(const std::string& from,
                                                                                      const std::string& to) const {
    auto db = dbQueue(false);
    if (!db) return std::nullopt;
    std::map<std::string, pf::Dict> out;
    auto rows = (*db)->query(
        "SELECT * FROM 'SportDataSummaryTable' WHERE mac=? and timezone=? and date>=? and date<=?",
        {bandAddress(), timeZoneName(), from, to});
    if (!rows) return out;
    while (rows->next()) {
        pf::Dict sums;
        for (const char* column : kSummaryColumns)
            sums.set(column, pf::text::integerValue(rows->stringForColumn(std::string_view(column))));
        out[rows->stringForColumn(std::string_view("date"))] = std::move(sums);
    }
    return out;
}

std::int64_t SmartBandDBHander::sumWalkStepsInDate(const std::string& day) const {
    return daySum(*this, "step", SportStateWalk, "walksteps", day);
}
std::int64_t SmartBandDBHander::sumRunStepsInDate(const std::string& day) const {
    return daySum(*this, "step", SportStateRun, "runsteps", day);
}
std::int64_t SmartBandDBHander::sumWalkDistanceInDate(const std::string& day) const {
    return daySum(*this, "distance", SportStateWalk, "walkdistance", day);
}
std::int64_t SmartBandDBHander::sumRunDistanceInDate(const std::string& day) const {
    return daySum(*this, "distance", SportStateRun, "rundistance", day);
}
std::int64_t SmartBandDBHander::sumWalkDurationInDate(const std::string& day) const {
    return daySum(*this, "duration", SportStateWalk, "walkduration", day);
}
std::int64_t SmartBandDBHander::sumRunDurationInDate(const std::string& day) const {
    return daySum(*this, "duration", SportStateRun, "runduration", day);
}

float SmartBandDBHander::sumLightSleepTimeFromTime(const std::string& start, const std::string& endTime) const {
    return sleepSum(*this, SportStateLightSleep, start, endTime);
}

float SmartBandDBHander::sumDeepSleepTimeFromTime(const std::string& start, const std::string& endTime) const {
    return sleepSum(*this, SportStateDeepSleep, start, endTime);
}

}  // namespace Townpass::band
