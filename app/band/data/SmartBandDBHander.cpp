/*
 * Manages the band's SQLite file: opens it with its key, makes and migrates its tables, moves it
 * aside per account, and supplies row, date and calorie helpers. Database work goes through
 * dbQueue, which opens a new connection per call unless the calling thread holds a KeptConnection;
 * then the calls share one connection and, if BEGIN worked, one transaction that the guard's
 * destructor commits. keptMutex_ guards that shared state. setUp has to run before the tables are
 * used, and takeBackFor ends by calling it.
 */
#include "app/band/data/SmartBandDBHander.h"

#include <set>
#include <utility>

#include "app/Classes/Common/Stores.h"
#include "platform/crypto/crypto.h"
#include "platform/db/database.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"

namespace Townpass::band {

namespace {

// The key spans the measured values as well as device, start, user and zone, so two rows that
// differ only in record_id, localDate, shortdate or uploaded collide, while the same record under
// two zone names is kept twice.
const char* const kCreateSportsData =
    "CREATE TABLE kSportsDataTable (record_id text,device_id text,localDate text,start_time text,duration text,"
    "distance text,state text,step text,user_id text,shortdate text,uploaded text,kColumnTimeZoneName text,"
    "PRIMARY KEY (device_id,distance,duration,start_time,state,step,user_id,kColumnTimeZoneName))";
// Columns must stay in the same order as in kSportsDataTable: makeTables copies the rows back with
// "select *", which matches by position.
const char* const kCreateSportsDataBackup =
    "CREATE TABLE kSportsDataTable_backup (record_id text,device_id text,localDate text,start_time text,"
    "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
    "kColumnTimeZoneName text,PRIMARY KEY (device_id,distance,duration,start_time,state,step,user_id,"
    "kColumnTimeZoneName))";
const char* const kCreateTempSportsData =
    "CREATE TABLE kTempSportsDataTable (record_id text,device_id text,localDate text,start_time text,"
    "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
    "PRIMARY KEY (device_id,distance,duration,start_time,state,step,user_id))";
// The key uses start_time_time here, not start_time, and the index for this table follows it.
const char* const kCreateOriginalSportsData =
    "CREATE TABLE OriginalSportsData (device_id text,localDate text,start_time_time text,start_time text,"
    "duration text,distance text,state text,step text,user_id text,shortdate text,uploaded text,"
    "PRIMARY KEY (device_id,distance,duration,start_time_time,state,step,user_id))";
const char* const kCreateRechargeList =
    "CREATE TABLE RechargeListTable (cardNo text,cardTradeNo text,serialNo text,status text,tac text, "
    "uploaded text,PRIMARY KEY (serialNo))";
const char* const kCreateSummary =
    "CREATE TABLE SportDataSummaryTable (mac text,date text,timezone text,walksteps text,runsteps text, "
    "lightsleep text, deepsleep text, walkdistance text,rundistance text,walkduration text,runduration text, "
    "PRIMARY KEY (mac, date, timezone))";

// Indexes by the columns that a record stored again is looked up by: its device, start and user (and zone). The
// tables' keys begin with the device and then the distance, so without them each such lookup read every row of
// the band: storing a week the file already held took a third of a second.
struct Index {
    // Must equal the name inside the statement: tablesReady looks for it in the schema, and a
    // mismatch would send setUp through makeTables on each run.
    const char* name;
    const char* statement;
};
const Index kIndexes[] = {
    {"OriginalSportsDataAtStart",
     "CREATE INDEX IF NOT EXISTS OriginalSportsDataAtStart ON OriginalSportsData (device_id,start_time_time,user_id)"},
    {"SportsDataAtStart",
     "CREATE INDEX IF NOT EXISTS SportsDataAtStart ON kSportsDataTable (device_id,start_time,user_id,"
     "kColumnTimeZoneName)"},
};

// The columns of the processed table before the zone column came.
const char* const kOldSportsColumns[] = {"record_id", "device_id", "localDate", "start_time", "duration", "distance",
                                         "state",     "step",      "user_id",   "shortdate",  "uploaded"};

// The names of the file's tables, or of its other schema objects of `type` ("index").
std::set<std::string> schemaNames(pf::db::Database& db, const char* type = "table") {
    std::set<std::string> names;
    auto rows = db.query("SELECT name FROM sqlite_master WHERE type = ?", {type});
    // A failed query looks like a file with no tables; the CREATE TABLE statements that follow
    // then fail on existing tables and are logged.
    if (!rows) return names;
    while (rows->next()) names.insert(rows->stringForColumn(0));
    return names;
}

// A failure is logged and the caller carries on with the next table. The CREATE TABLE statements
// have no IF NOT EXISTS, so callers check the schema names first.
void create(pf::db::Database& db, const char* statement, const char* table) {
    if (!db.execute(statement)) pf::log(std::string("SmartBandDBHander create ") + table + " error");
}

// The table's columns lack the zone column (names compared ignoring case); false when the probe fails.
bool lacksZoneColumn(pf::db::Database& db) {
    // One row at most is asked for, as just the column names matter; they are there for an empty
    // table too.
    auto probe = db.query("select * from kSportsDataTable limit 0,1");
    if (!probe) return false;
    for (int i = 0; i < probe->columnCount(); ++i)
        if (pf::text::toLowerAscii(probe->columnName(i)) == pf::text::toLowerAscii(kColumnTimeZoneName)) return false;
    return true;
}

// Copies the rows of the processed table without its zone column into the backup, by column name.
bool copyIntoBackup(pf::db::Database& db) {
    // Takes the columns that the table has and the old format knew, in table order. The same list
    // serves INSERT and SELECT, so values meet by name: with record_id and step it reads
    // "(record_id,step,kColumnTimeZoneName) SELECT record_id,step,''".
    std::vector<std::string> columns;
    if (auto probe = db.query("select * from kSportsDataTable limit 0,1")) {
        for (int i = 0; i < probe->columnCount(); ++i)
            for (const char* known : kOldSportsColumns)
                if (probe->columnName(i) == known) columns.emplace_back(known);
    }
    const std::string list = pf::text::join(columns, ",");
    // Without known columns there must be no comma before the zone column, or the statement would
    // not parse.
    const std::string sep = columns.empty() ? "" : ",";
    return db.execute("INSERT INTO kSportsDataTable_backup (" + list + sep + "kColumnTimeZoneName) SELECT " + list +
                      sep + "'' FROM kSportsDataTable")
        .ok();
}

}  // namespace

// Without create, a missing file makes the open fail instead of leaving a new empty database
// behind. The flag has no effect once this thread has a kept connection, since that one is
// returned as it is.
pf::Result<std::shared_ptr<pf::db::Database>> SmartBandDBHander::dbQueue(bool create) const {
    bool keeping = false;
    {
        std::lock_guard lock(keptMutex_);
        keeping = keptOn_ == std::this_thread::get_id();
        if (keeping && kept_) return kept_;
    }
    const int flags = pf::db::kOpenReadWrite | (create ? pf::db::kOpenCreate : 0);
    auto db = pf::db::Database::open(path_, key_, flags);
    if (!db) return db;
    // Writers on other threads hold the file's lock for one transaction; wait for it rather than fail.
    (void)(*db)->execute("PRAGMA busy_timeout = 10000");
    // Stored under a second lock so that the mutex is not held while the file opens. Other threads
    // get here with keeping false, so a connection is not shared across threads by this path.
    if (keeping) {
        std::lock_guard lock(keptMutex_);
        kept_ = *db;
    }
    return db;
}

// The first guard to find keptOn_ empty becomes the owner; a nested one, or one on another thread
// meanwhile, does nothing in either constructor or destructor.
SmartBandDBHander::KeptConnection::KeptConnection(const SmartBandDBHander& store) : store_(store) {
    {
        std::lock_guard lock(store_.keptMutex_);
        owns_ = !store_.keptOn_;
        if (!owns_) return;
        store_.keptOn_ = std::this_thread::get_id();
    }
    // keptOn_ is already set, so this call stores the connection it opens in kept_. The lock was
    // released first because dbQueue takes it too. If the file cannot be opened, keptTransaction_
    // stays false and later inTransaction calls on this thread use transactions of their own.
    if (auto db = store_.dbQueue(false)) {
        const bool begun = (*db)->execute("BEGIN").ok();
        std::lock_guard lock(store_.keptMutex_);
        store_.keptTransaction_ = begun;
    }
}

SmartBandDBHander::KeptConnection::~KeptConnection() {
    if (!owns_) return;
    std::shared_ptr<pf::db::Database> db;
    bool inTransaction = false;
    {
        std::lock_guard lock(store_.keptMutex_);
        // The shared state is cleared before the commit, so the commit runs outside the lock and
        // later dbQueue calls open connections of their own.
        db = std::exchange(store_.kept_, nullptr);
        inTransaction = std::exchange(store_.keptTransaction_, false);
        store_.keptOn_.reset();
    }
    // The flag is set only after dbQueue succeeded and stored the connection, so db is not null
    // here.
    if (inTransaction)
        if (auto committed = db->execute("COMMIT"); !committed) {
            // A failed COMMIT can leave the transaction open; the rollback ends it, and the writes
            // made under the guard are lost.
            pf::log("SmartBandDBHander: a kept transaction did not commit: " + committed.error().message);
            (void)db->execute("ROLLBACK");
        }
}

// The connection opened here is dropped again at once, and a failure is only logged. Tables are
// left to setUp.
SmartBandDBHander::SmartBandDBHander(pf::Environment& env)
    : path_(env.paths().inDocuments(kSmartBandDBName)), key_(Townpass::databaseKey(env)) {
    // A plain file of an earlier version keeps its records, enciphered.
    if (auto db = pf::db::Database::openAtStartUp(path_, key_); !db)
        pf::log("SmartBandDBHander: cannot open " + path_ + ": " + db.error().message);
}

namespace {

// The tables, and the zone column's migration, made where missing.
void makeTables(pf::db::Database& db) {
    bool migrated = false;
    // Two passes at most. For an old file the first fills the backup and drops the old table; the
    // second finds the table missing, creates it with the zone column, copies the backup in and
    // drops it. A new file is done in one pass.
    for (;;) {
        std::set<std::string> tables = schemaNames(db);
        if (!tables.count(kSportsDataTable)) {
            create(db, kCreateSportsData, kSportsDataTable);
            if (tables.count(kSportsDataBackupTable)) {
                (void)db.execute("insert into kSportsDataTable select * from kSportsDataTable_backup");
                (void)db.execute("drop table kSportsDataTable_backup");
            }
        }
        if (migrated || !lacksZoneColumn(db)) break;
        // A file of the format before the zone column: keep its rows with an empty zone, then start again.
        // The old table goes only once its rows are safe in the backup.
        migrated = true;
        if (!db.execute(kCreateSportsDataBackup) || !copyIntoBackup(db)) break;
        (void)db.execute("drop table kSportsDataTable");
    }

    // The names are read again because the loop may have changed them. The indexes come last, as
    // each needs its table.
    const std::set<std::string> tables = schemaNames(db);
    if (!tables.count(kTempSportsDataTable)) create(db, kCreateTempSportsData, kTempSportsDataTable);
    if (!tables.count(kOriginalSportsDataTable)) create(db, kCreateOriginalSportsData, kOriginalSportsDataTable);
    if (!tables.count(kRechargeListTable)) create(db, kCreateRechargeList, kRechargeListTable);
    if (!tables.count(kSportDataSummaryTable)) create(db, kCreateSummary, kSportDataSummaryTable);
    for (const Index& index : kIndexes) create(db, index.statement, index.name);
}

// Lets setUp skip the write transaction when nothing is to be made. A table added to makeTables
// must be added here as well, or files that pass this check would not get it.
bool tablesReady(pf::db::Database& db, const std::set<std::string>& tables) {
    for (const char* table : {kSportsDataTable, kTempSportsDataTable, kOriginalSportsDataTable, kRechargeListTable,
                              kSportDataSummaryTable})
        if (!tables.count(table)) return false;
    const std::set<std::string> indexes = schemaNames(db, "index");
    for (const Index& index : kIndexes)
        if (!indexes.count(index.name)) return false;
    return !lacksZoneColumn(db);
}

}  // namespace

// The name depends on nothing but path_ and the user id, so takeBackFor finds what setAsideFor
// left. The first 32 hex digits are 128 bits of the hash, and the id itself does not show in the
// file name. A path ending in "band.db" becomes "band-", the digits and ".db".
std::string SmartBandDBHander::keptPathFor(const std::string& accountUserId) const {
    const std::string owner = pf::crypto::hex(pf::crypto::sha256(accountUserId)).substr(0, 32);
    const std::string stem = path_.size() > 3 && path_.ends_with(".db") ? path_.substr(0, path_.size() - 3) : path_;
    return stem + "-" + owner + ".db";
}

// Afterwards path_ is free, and the next dbQueue call that may create starts an empty file there,
// without tables until setUp runs.
void SmartBandDBHander::setAsideFor(const std::string& accountUserId) const {
    if (!pf::fs::exists(path_)) return;
    if (auto moved = pf::fs::moveItem(path_, keptPathFor(accountUserId)); !moved) {
        // Never left where the next user's band module would open it.
        pf::log("SmartBandDBHander: the file was not set aside (" + moved.error().message + "); it is deleted");
        (void)pf::fs::removeItem(path_);
    }
}

// With no kept file for the user, setUp alone prepares whatever is at path_, creating it if
// needed. It also runs after a failed move.
void SmartBandDBHander::takeBackFor(const std::string& accountUserId) const {
    const std::string kept = keptPathFor(accountUserId);
    if (pf::fs::exists(kept)) {
        if (auto moved = pf::fs::moveItem(kept, path_); !moved)
            pf::log("SmartBandDBHander: the user's file was not taken back: " + moved.error().message);
    }
    setUp();
}

void SmartBandDBHander::setUp() const {
    auto opened = dbQueue();
    if (!opened) return;
    pf::db::Database& db = **opened;
    const std::set<std::string> tables = schemaNames(db);
    // Read before makeTables, which would create the table and hide that it is new; a new one has
    // no earlier records to update.
    const bool hadRechargeList = tables.count(kRechargeListTable) > 0;
    if (!tablesReady(db, tables)) {
        // One transaction for them all: one commit to wait for instead of one per table, and no half-made set
        // after a crash.
        auto made = db.inTransaction([](pf::db::Database& d) {
            makeTables(d);
            return true;
        });
        if (!made) pf::log("SmartBandDBHander: the tables were not made: " + made.error().message);
    }
    // The update comes before the insert, so a stop between the two leaves the select empty and
    // the update is repeated at the next setUp.
    if (hadRechargeList && selectSpecialRechargeRecord().empty()) {
        updateAllExistRechargeRecord();
        insertSpecialRechargeRecord();
    }
}

// When the file cannot be opened, work is not run and the caller is not told.
void SmartBandDBHander::inTransaction(const std::function<void(pf::db::Database&)>& work) const {
    auto db = dbQueue();
    if (!db) return;
    bool joins = false;  // this thread's kept transaction
    {
        std::lock_guard lock(keptMutex_);
        joins = keptOn_ == std::this_thread::get_id() && keptTransaction_;
    }
    // SQLite refuses a BEGIN inside a transaction, so work runs directly in the kept one and is
    // committed with it. If the guard's BEGIN failed, keptTransaction_ is false and the call takes
    // the path below on the same connection.
    if (joins) return work(**db);
    (void)(*db)->inTransaction([&](pf::db::Database& d) {
        work(d);
        return true;
    });
}

// Only the table name is quoted. condition and orderBy become part of the statement as they are,
// so values belong in params, and neither may be empty. A failed open or query returns the same
// empty list as no match.
std::vector<BandRow> SmartBandDBHander::selectAll(const std::string& table, const std::string& condition,
                                                  const pf::Array& params, const std::string& orderBy) const {
    std::vector<BandRow> out;
    auto db = dbQueue(false);
    if (!db) return out;
    auto rows = (*db)->query("SELECT * FROM " + pf::db::Database::quoteIdentifier(table) + " WHERE " + condition +
                                 " ORDER BY " + orderBy,
                             params);
    if (!rows) return out;
    const int columns = rows->columnCount();
    while (rows->next()) {
        BandRow row;
        // NULL becomes an empty value and everything else text, so numbers have to be parsed by
        // the reader.
        for (int i = 0; i < columns; ++i)
            row.set(rows->columnName(i), rows->isNull(i) ? pf::Value() : pf::Value(rows->stringForColumn(i)));
        out.push_back(std::move(row));
    }
    return out;
}

std::string SmartBandDBHander::timeZoneName() { return pf::TimeZone::device().name(); }

std::string SmartBandDBHander::localTimeText(const std::string& gmtText) {
    // The text read in the device zone, moved on by the zone's offset and written in the device zone again: the
    // wall-clock time of the GMT instant.
    const pf::TimeZone zone = pf::TimeZone::device();
    // Eight hours east of GMT, 20:00:00 is read as 20:00 local, moved on by 28800 s and written as
    // 04:00:00 of the next day. Unreadable text gives an empty string, from which dayKey also
    // makes an empty key.
    const auto read = pf::parseDate(gmtText, "yyyy-MM-dd HH:mm:ss", zone);
    if (!read) return {};
    return pf::formatDate(*read + zone.secondsFromGmt(), "yyyy-MM-dd HH:mm:ss", zone);
}

std::string SmartBandDBHander::dayKey(const std::string& localText) {
    // Needs something after the ten characters of the date: a bare date gives an empty key.
    return localText.size() > 10 ? localText.substr(0, 10) : std::string();
}

// Goes through calendar components in the device zone, so the day stays the same and clock changes
// are respected; the end of a day is not simply its begin plus 86399 s.
double SmartBandDBHander::updateDate(double date, std::int32_t hour, std::int32_t minute, std::int32_t second) {
    const pf::TimeZone zone = pf::TimeZone::device();
    pf::DateComponents c = pf::components(date, zone);
    c.hour = hour;
    c.minute = minute;
    c.second = second;
    return pf::makeDate(c, zone);
}

std::int64_t SmartBandDBHander::dayBeginTimeForDay(double date) {
    return static_cast<std::int64_t>(updateDate(date, 0, 0, 0));
}

std::int64_t SmartBandDBHander::dayEndTimeForDay(double date) {
    return static_cast<std::int64_t>(updateDate(date, 23, 59, 59));
}

float SmartBandDBHander::calcUserCaroli(std::int32_t duration, std::int32_t distance, std::int32_t weight) {
    if (duration == 0) return 0;
    // 32-bit products, as the band's own figures are computed.
    const auto product = [](std::int32_t a, std::int32_t b) {
        // Multiplied in 64 bits and then cut to the low 32, which avoids signed overflow: 100
        // times 30000000 wraps to -1294967296.
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(a) * b));
    };
    // The factor 3.6 turns metres per second into kilometres per hour: 3000 over 900 s gives 12.
    const float speed = static_cast<float>(static_cast<double>(static_cast<float>(distance)) * 3.6 / duration);
    struct Band {
        double above;
        float factor;
    };
    static constexpr Band kFactors[] = {{19.308, 0.13f}, {17.699, 0.113f}, {16.09, 0.1f},  {14.481, 0.094f},
                                        {12.872, 0.089f}, {11.263, 0.085f}, {9.654, 0.079f}};
    // The first match wins, so the table must run from fastest to slowest. A speed of 12 passes
    // 11.263 and takes 0.085; with weight 60 that is 54000 * 0.085 / 27.18, about 168.9. A speed
    // equal to a bound falls to the next entry.
    for (const Band& band : kFactors) {
        if (static_cast<double>(speed) > band.above) {
            const float calories = static_cast<float>(product(weight, duration)) * band.factor;
            return static_cast<float>(static_cast<double>(calories) / 27.18);
        }
    }
    // At 9.654 and below the result follows weight and distance alone: 60 and 1000 give 65.94.
    return static_cast<float>(static_cast<double>(product(weight, distance)) * 1.099 / 1000);
}

}  // namespace Townpass::band
