// The band database: "SmartBand.db" in the documents folder, enciphered under the key of the application's
// databases (Townpass::databaseKey; a plain file of an earlier version is enciphered at the first start that finds
// it), with the raw band records, the processed (sleep-analysed) records, the latest analysis window, cached day
// sums and the results of writing top-ups into the watch.
//
// The store is an environment service, `pf::env().get<SmartBandDBHander>()`, and keeps nothing but the file's path:
// every operation runs synchronously on the caller's thread on a connection of its own: a writing operation runs its
// statements in one transaction; a reading operation opens, reads and closes. The file's locking orders writers from
// several threads. Failed statements are ignored: no error reaches the caller.
// Every value reaches SQL as a bound parameter; only the table and column names below are written into statements.
//
// Time texts: a GMT time text is "yyyy-MM-dd HH:mm:ss" in GMT as band records carry it; processed rows keep the
// local wall-clock text of it in the device's time zone, its day key (the first 10 characters) and the zone's name.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/band/data/RechargeRecord.h"
#include "app/band/data/SportData.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace pf {
class Environment;
}

namespace pf::db {
class Database;
}

namespace Townpass::band {

inline constexpr const char* kSmartBandDBName = "SmartBand.db";

// Tables.
inline constexpr const char* kSportsDataTable = "kSportsDataTable";
inline constexpr const char* kTempSportsDataTable = "kTempSportsDataTable";
inline constexpr const char* kOriginalSportsDataTable = "OriginalSportsData";
inline constexpr const char* kRechargeListTable = "RechargeListTable";
inline constexpr const char* kSportDataSummaryTable = "SportDataSummaryTable";
inline constexpr const char* kSportsDataBackupTable = "kSportsDataTable_backup";
inline constexpr const char* kColumnTimeZoneName = "kColumnTimeZoneName";
// The marker row's serial number: its presence says the top-up retirement of the set-up has run.
inline constexpr const char* kRechargeMarkerSerial = "aaaaaaaaaaaaaaaa";

// A record map (the server form of a sport record, or a band-cloud record) and a stored row (column -> text, or
// null for a null column).
using SportRecordMap = pf::Dict;
using BandRow = pf::Dict;

class SmartBandDBHander {
public:
    // Made once per environment, at its first look-up (the launch's set-up): a damaged file is logged and set aside
    // (".damaged") and the store made afresh, so that the band data does not fail for the whole run and the damaged
    // file is kept.
    explicit SmartBandDBHander(pf::Environment& env);
    // The set-up, on the file as it is now: the tables, the migration of the processed table and the one-time
    // top-up retirement. It runs at load time (the launch) and when the band main page loads and each time it is
    // shown; so a file set aside meanwhile (signing out sets it aside) is made again with empty tables.
    void setUp() const;
    const std::string& databasePath() const { return path_; }
    // The file of one account user, kept beside it while that user is signed out: "SmartBand-<owner>.db", where
    // owner is the hex digest of the account's user id (an id the server gave, never a file name of its own).
    std::string keptPathFor(const std::string& accountUserId) const;
    // The file moved to the user's kept file (replacing an older one); nothing when there is no file. Afterwards
    // the band data opens on no file, as after a first start.
    void setAsideFor(const std::string& accountUserId) const;
    // The user's kept file, when there is one, becomes the file (whatever file there was goes); then the set-up.
    void takeBackFor(const std::string& accountUserId) const;
    // The file's key (Townpass::databaseKey; none when the settings give none: the file is then plain).
    const std::optional<std::string>& databaseKey() const { return key_; }
    // A connection for one operation; fails when the file cannot be opened (creating it only when `create`).
    // While a KeptConnection of this thread lives, its connection (opened at the first call, then kept).
    pf::Result<std::shared_ptr<pf::db::Database>> dbQueue(bool create = true) const;
    // Many operations in a row on one connection and in one transaction: opening a connection, and committing,
    // cost far more than a small read or write (a month's figures are some hundred reads and, for days not summed
    // before, as many writes of their sums). While it lives, dbQueue on the thread that made it hands out one
    // connection, and inTransaction's work joins its transaction, committed when it goes. It lives within one task
    // of its thread (the file is not removed meanwhile); one at a time: a nested one, or another thread's, changes
    // nothing.
    class KeptConnection {
    public:
        explicit KeptConnection(const SmartBandDBHander& store);
        ~KeptConnection();
        KeptConnection(const KeptConnection&) = delete;
        KeptConnection& operator=(const KeptConnection&) = delete;

    private:
        const SmartBandDBHander& store_;
        bool owns_ = false;
    };
    // Runs `work` in one transaction on a connection of its own; nothing when the file does not open.
    void inTransaction(const std::function<void(pf::db::Database&)>& work) const;
    // SELECT * FROM table WHERE condition ORDER BY column; each row a map. `condition` holds "?" for `params`.
    std::vector<BandRow> selectAll(const std::string& table, const std::string& condition, const pf::Array& params,
                                   const std::string& orderBy) const;

    // ---- time texts (class operations: they read the device's zone, not the file)
    // The device zone's identifier now.
    static std::string timeZoneName();
    // The local wall-clock text of a GMT time text; "" when it does not read.
    static std::string localTimeText(const std::string& gmtText);
    // The first 10 characters of a local time text; "" when it has 10 or fewer.
    static std::string dayKey(const std::string& localText);

    // ---- sport records
    // Stores record maps: band records (device_id 2147483647) as raw rows, then re-analyses the sleep of every day
    // that received one; other maps, and all maps with handledTableOnly, as processed rows.
    // Returns, map by map, whether the store took it as new: a band record whose raw row it already held (a record
    // the band delivers again) is not.
    std::vector<bool> insertSportDataFromArray(const std::vector<SportRecordMap>& maps, bool uploaded,
                                               bool handledTableOnly) const;
    // Stores band records as the band delivers them: what insertSportDataFromArray stores for their record maps
    // (SportData::toServerParams, with the current band user), read from the records instead of maps. Returns,
    // record by record, whether the store took it as new.
    std::vector<bool> insertBandRecords(const std::vector<SportData>& records, bool uploaded) const;
    // Empties the processed and raw tables before a full download from the band cloud.
    void deleteOldDataForCloudSync() const;
    // Marks raw rows uploaded: device_id, distance, duration, start_time_time, state, step and user_id match.
    void updateUploadStatusForSportDataFromArray(const std::vector<SportRecordMap>& maps) const;
    // Caches one past day's sum for the bound band and the current zone (today's are never cached).
    void updateSummaryTableWithColumn(const std::string& column, const std::optional<std::string>& data,
                                      const std::string& date) const;

    std::vector<BandRow> unUploadedSportsData() const;
    // GMT time texts, inclusive.
    std::vector<BandRow> originalSportsDataFromTime(const std::string& from, const std::string& to) const;
    // Local time texts, inclusive; the current zone's rows only.
    std::vector<BandRow> sportsDataFromTime(const std::string& from, const std::string& to) const;
    std::vector<BandRow> tempSportsDataFromTime(const std::string& from, const std::string& to) const;
    // The day's processed rows that are not rest, as maps of "start_time", "duration", "distance", "state", "step".
    std::vector<BandRow> allDataForDate(const std::string& day) const;
    // Date -> the eight cached sums as integers; none when the file does not open.
    std::optional<std::map<std::string, pf::Dict>> summaryDataFromDate(const std::string& from,
                                                                       const std::string& to) const;

    std::int64_t sumWalkStepsInDate(const std::string& day) const;
    std::int64_t sumRunStepsInDate(const std::string& day) const;
    std::int64_t sumWalkDistanceInDate(const std::string& day) const;
    std::int64_t sumRunDistanceInDate(const std::string& day) const;
    std::int64_t sumWalkDurationInDate(const std::string& day) const;
    std::int64_t sumRunDurationInDate(const std::string& day) const;
    // Hours of light or deep sleep between two local time texts, from the processed rows of the current zone,
    // else from the latest analysis window.
    float sumLightSleepTimeFromTime(const std::string& start, const std::string& endTime) const;
    float sumDeepSleepTimeFromTime(const std::string& start, const std::string& endTime) const;

    // ---- day arithmetic (device zone)
    static double updateDate(double date, std::int32_t hour, std::int32_t minute, std::int32_t second);
    static std::int64_t dayBeginTimeForDay(double date);
    static std::int64_t dayEndTimeForDay(double date);

    // ---- sleep passes
    // Analyses the raw records from 00:00:01 of the day before day D to 23:59:59 of the day after and returns them
    // as record maps; unless forCloudSync they replace the latest analysis window.
    std::vector<SportRecordMap> configOriginalDataWhenCalSleepingForDate(const std::string& day,
                                                                         bool forCloudSync = false) const;
    void insertDataForSleepWithDataArray(const std::vector<SportRecordMap>& maps) const;
    // The GMT time texts of day D's window; none when the day key does not read.
    static std::optional<std::pair<std::string, std::string>> sleepWindow(const std::string& day);
    // The raw records of the days' windows in start order, each window classified on its own records; a record in
    // several windows keeps the classification of the last day's (days ascending). Walk inside sleep comes back
    // as walk. Read on `db` when given (inside its transaction), else on a connection of its own.
    // `batch`: raw records just written on `db`, in the order written, all of them in [first, last] (GMT time
    // texts), a range that held no raw record before: the windows take them from memory (the batch gives them up)
    // and read the rest.
    struct RawBatch {
        std::vector<SportData> records;
        std::string first, last;
    };
    std::vector<SportData> analyseDays(const std::set<std::string>& days, pf::db::Database* db = nullptr,
                                       RawBatch* batch = nullptr) const;
    // Bed time, get-up time ("HH:mm"), bed and get-up date and time ("yyyy-MM-dd HH:mm:ss"); or nothing.
    std::vector<std::string> getUpTimeAndGotoBedTimeForDate(const std::string& day) const;

    // ---- calories: kilocalories of a day's walking and running for a body weight
    static float calcUserCaroli(std::int32_t duration, std::int32_t distance, std::int32_t weight);

    // ---- top-up records
    void insertRechargeRecord(const RechargeRecord& record, bool uploaded) const;
    std::vector<RechargeRecord> allUnuploadRechargeRecord() const;
    // Marks reported the rows that still hold exactly a reported record (an outcome stored since, for the same
    // serial number, waits for its own report).
    void updateUploadStatusForRechargeListFromArray(const std::vector<RechargeRecord>& records) const;
    // The latest outcome of writing an order into the watch: it replaces the order's stored one (a retry's success
    // after a failure) and waits to be reported.
    void saveRechargeOutcome(const RechargeRecord& record) const;
    // Set-up only.
    std::vector<RechargeRecord> selectSpecialRechargeRecord() const;
    void updateAllExistRechargeRecord() const;
    void insertSpecialRechargeRecord() const;

private:
    // One record on its way into the tables, its columns' texts read once.
    struct IncomingRecord {
        bool raw = false;  // a band record for the raw table; else a processed row
        std::string deviceID, distance, duration, start, state, step, userID, localDate, recordID;
        std::optional<std::string> startSeconds;  // start_time_time, when the record gives it
        std::optional<double> instant;            // the start's GMT text read
        SportData read;                           // a raw record: what the analysis reads back of its row
    };
    struct TextRange {
        std::string first, last;
    };
    // Writes `count` records, each filled in by `read` (false: the record is skipped), then re-analyses the days
    // that received band records; `rawRange` holds the band records' start texts. Whether each was taken as new.
    std::vector<bool> storeRecords(std::size_t count, const std::optional<TextRange>& rawRange,
                                   const std::function<bool(std::size_t, IncomingRecord&)>& read, bool uploaded,
                                   bool handledTableOnly) const;

    std::string path_;
    std::optional<std::string> key_;
    // The connection a KeptConnection keeps, and the thread it was kept on.
    mutable std::mutex keptMutex_;
    mutable std::optional<std::thread::id> keptOn_;
    mutable std::shared_ptr<pf::db::Database> kept_;
    mutable bool keptTransaction_ = false;  // kept_ is in the KeptConnection's transaction
};

}  // namespace Townpass::band
