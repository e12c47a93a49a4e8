#include "app/Classes/Common/Stores.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/environment.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <optional>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Settings.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"

namespace Townpass {

namespace {
constexpr const char* kCreateCodeInputRecords =
    "CREATE TABLE codeInputRecords (type text NOT NULL,recordtime double NOT NULL,status text,data text,"
    "PRIMARY KEY (type,recordtime))";
// Lock-out windows in seconds; after each, one entry fewer is allowed.
constexpr double kWindows[] = {86400, 43200, 21600, 3600, 1800, 600, 300, 120, 60};

std::string persistancePath() { return pf::AppPaths::current().inLibrary("TNPersistanceTable.db"); }
std::string publicPath() { return pf::AppPaths::current().inDocuments("Townpass.db"); }
std::optional<std::string> publicKey() { return databaseKey(pf::env()); }

void createTradeTableIfMissing(pf::db::Database& db, const std::string& table) {
    if (db.tableExists(table)) return;
    auto created = db.execute("CREATE TABLE IF NOT EXISTS " + pf::db::Database::quoteIdentifier(table) +
                              " (datadict text, cardNumber text, uploaded text)");
    if (!created) pf::log("TownpassPublicDBHandler create " + table + " error: " + created.error().message);
}

double now() { return pf::RunLoop::main().now(); }

// Opens a store at start-up: a damaged file (or one keyed otherwise) is reported, set aside beside it (".damaged")
// and made afresh, so that the application starts and the damaged file is kept.
std::shared_ptr<pf::db::DatabaseQueue> openAtStartUp(const std::string& path, std::optional<std::string> key) {
    auto queue = pf::db::DatabaseQueue::openAtStartUp(path, std::move(key));
    if (queue) return queue.value();
    pf::log("cannot open " + path + ": " + queue.error().message);
    return nullptr;
}

// Rows of the type entered strictly after `startTime`; none when the database or its table cannot be read.
std::optional<int> countRecords(const std::string& type, double startTime) {
    auto db = pf::db::Database::open(publicPath(), publicKey());
    if (!db) {
        pf::log("recordsCountForCodeType: cannot open the public database: " + db.error().message);
        return std::nullopt;
    }
    auto rows = db.value()->query("SELECT COUNT(*) FROM codeInputRecords WHERE type = ? AND recordtime > ?",
                                  {type, startTime});
    if (!rows) {
        pf::log("recordsCountForCodeType: cannot read the code-input log: " + rows.error().message);
        return std::nullopt;
    }
    if (!rows->next()) return std::nullopt;
    return static_cast<int>(rows->intForColumn(0));
}
}  // namespace

std::optional<std::string> databaseKey(pf::Environment& env) {
    const std::string& key = env.get<AppSettings>().persistanceKey;
    if (key.empty()) return std::nullopt;
    // A raw key (SQLCipher's "x'…'" form): these files are opened for each operation, and a pass phrase's
    // derivation costs about 150 ms per open where a raw key costs a few.
    return "x'" + pf::crypto::hex(pf::crypto::sha256("townpass databases " + key)) + "'";
}

TNPersistance::TNPersistance() {
    // What the thread needs is read here, on the caller's: the environment's paths and settings.
    ready_ = std::async(std::launch::async, [path = persistancePath(), key = pf::env().get<AppSettings>().persistanceKey] {
                 // The pass phrase's derivation takes tens of milliseconds of processor that the start needs more;
                 // nothing waits for this file until a screen uses it.
                 pf::yieldThisThreadToForegroundWork();
                 auto queue = openAtStartUp(path, key);
                 pf::log(queue ? "updateDBKey success" : "updateDBKey error");
                 if (!queue) return queue;
                 queue->inDatabase([](pf::db::Database& db) {
                     if (db.tableExists("persistance")) return;
                     auto created =
                         db.execute("CREATE TABLE persistance (TNPersistanceKey text, TNPersistanceValue text)");
                     if (!created) pf::log("TNPersistance create table error: " + created.error().message);
                 });
                 return queue;
             }).share();
}

TNPersistance::~TNPersistance() {
    if (ready_.valid()) ready_.wait();
}

TNPersistance& TNPersistance::defaultPersistance() { return pf::env().get<TNPersistance>(); }

std::shared_ptr<pf::db::DatabaseQueue> TNPersistance::dbQueue() { return defaultPersistance().ready_.get(); }

TownpassPublicDBHandler::TownpassPublicDBHandler() {
    const bool existed = pf::fs::exists(publicPath());
    auto queue = openAtStartUp(publicPath(), publicKey());
    if (!queue) return;
    // Both tables in one transaction: one commit to wait for.
    auto made = queue->inTransaction([existed](pf::db::Database& db) {
        createTradeTableIfMissing(db, tradeTableName());
        if (!db.tableExists(kCodeInputRecordsTable)) {
            // An earlier run made it: the entries behind the lock-out are gone with it, and that is not silent.
            if (existed) pf::log(publicPath() + " has no code-input log; made afresh, the redeem lock-out starts again");
            auto created = db.execute(kCreateCodeInputRecords);
            if (!created) pf::log("TownpassPublicDBHandler create kCodeInputRecordsTable error");
        }
        return true;
    });
    if (!made) pf::log("TownpassPublicDBHandler: the tables were not made: " + made.error().message);
}

TownpassPublicDBHandler& TownpassPublicDBHandler::sharedHander() { return pf::env().get<TownpassPublicDBHandler>(); }

std::shared_ptr<pf::db::DatabaseQueue> TownpassPublicDBHandler::dbQueue() {
    auto queue = pf::db::DatabaseQueue::open(publicPath(), publicKey());
    if (!queue) {
        pf::log("TownpassPublicDBHandler open error: " + queue.error().message);
        return nullptr;
    }
    return queue.value();
}

std::string TownpassPublicDBHandler::tradeTableName() { return "SmartBandTradeRecord" + Townpass::currentUserID(); }

std::optional<TownpassPublicDBHandler::TradeRecordRow> TownpassPublicDBHandler::addSmartBandTradeRecordWithDataDict(
    const JSON& dataDict, const std::string& cardNumber, const std::string& uploaded) {
    auto queue = dbQueue();
    if (!queue) return std::nullopt;
    const std::string json = Townpass::jsonStringWithObject(dataDict).value_or("");
    const std::string table = tradeTableName();
    std::optional<TradeRecordRow> added;
    queue->inDatabase([&](pf::db::Database& db) {
        // A user who signed in during this run gets the table now, so no record is lost.
        createTradeTableIfMissing(db, table);
        auto inserted = db.execute("INSERT INTO " + pf::db::Database::quoteIdentifier(table) +
                                       " (datadict, cardNumber, uploaded) VALUES (?, ?, ?)",
                                   {json, cardNumber, uploaded});
        if (!inserted) return pf::log("addSmartBandTradeRecord error: " + inserted.error().message);
        added = TradeRecordRow{table, db.lastInsertRowId()};
    });
    return added;
}

void TownpassPublicDBHandler::addCodeInputRecordWithCode(const std::string& code, const std::string& type,
                                                         const std::string& status) {
    auto queue = dbQueue();
    if (!queue) return;
    const double time = now();
    queue->inDatabase([&](pf::db::Database& db) {
        // The type and time are the row's key: an entry in the same instant as the last one (or, after the clock
        // went back, before it) is recorded just after it, so no entry is lost to a key collision.
        double at = time;
        if (auto last = db.query("SELECT MAX(recordtime) FROM codeInputRecords WHERE type = ?", {type});
            last && last->next() && !last->isNull(0)) {
            const double latest = last->doubleForColumn(0);
            if (latest >= at) at = std::nextafter(latest, std::numeric_limits<double>::infinity());
        }
        // Bound parameters: every code is recorded as it was typed, quotes included.
        auto inserted = db.execute("INSERT INTO codeInputRecords (type,recordtime,status,data) VALUES (?,?,?,?)",
                                   {type, at, status, code});
        if (!inserted) pf::log("addCodeInputRecord error: " + inserted.error().message);
    });
}

int TownpassPublicDBHandler::recordsCountForCodeType(const std::string& type, double startTime) {
    return countRecords(type, startTime).value_or(0);
}

void TownpassPublicDBHandler::deleteRecordsForCodeType(const std::string& type) {
    auto queue = dbQueue();
    if (!queue) return;
    queue->inDatabase([&](pf::db::Database& db) {
        auto deleted = db.execute("DELETE FROM codeInputRecords WHERE type = ?", {type});
        if (!deleted) pf::log("deleteRecordsForCodeType error: " + deleted.error().message);
    });
}

bool TownpassPublicDBHandler::canInputForCodeType(const std::string& type) {
    const double t = now();
    double total = 0;
    for (double w : kWindows) total += w;
    double start = t - total;
    int limit = 10;
    // A log that cannot be read refuses the entry: losing the log must not lift the lock-out.
    auto exceeds = [&] {
        auto count = countRecords(type, start);
        return !count || *count > limit;
    };
    if (exceeds()) return false;
    // Each window but the last moves the start later and allows one entry fewer.
    for (std::size_t i = 0; i + 1 < std::size(kWindows); ++i) {
        start += kWindows[i];
        --limit;
        if (exceeds()) return false;
    }
    return true;
}

}  // namespace Townpass
