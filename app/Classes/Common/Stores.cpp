#include "app/Classes/Common/Stores.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/environment.h"

#include <mutex>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Settings.h"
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

void createTradeTableIfMissing(pf::db::Database& db, const std::string& table) {
    if (db.tableExists(table)) return;
    auto created = db.execute("CREATE TABLE IF NOT EXISTS " + pf::db::Database::quoteIdentifier(table) +
                              " (datadict text, cardNumber text, uploaded text)");
    if (!created) pf::log("TownpassPublicDBHandler create " + table + " error: " + created.error().message);
}

double now() { return pf::RunLoop::main().now(); }
}  // namespace

TNPersistance::TNPersistance() {
    auto queue = dbQueue();
    if (!queue) return;
    queue->inDatabase([](pf::db::Database& db) {
        if (db.tableExists("persistance")) return;
        auto created = db.execute("CREATE TABLE persistance (TNPersistanceKey text, TNPersistanceValue text)");
        if (!created) pf::log("TNPersistance create table error: " + created.error().message);
    });
}

TNPersistance& TNPersistance::defaultPersistance() { return pf::env().get<TNPersistance>(); }

std::shared_ptr<pf::db::DatabaseQueue> TNPersistance::dbQueue() {
    auto queue = pf::db::DatabaseQueue::open(persistancePath(), AppSettings::shared()->persistanceKey);
    if (!queue) {
        pf::log("updateDBKey error");
        return nullptr;
    }
    pf::log("updateDBKey success");
    return queue.value();
}

TownpassPublicDBHandler::TownpassPublicDBHandler() {
    auto queue = dbQueue();
    if (!queue) return;
    queue->inDatabase([](pf::db::Database& db) {
        createTradeTableIfMissing(db, tradeTableName());
        if (!db.tableExists(kCodeInputRecordsTable)) {
            auto created = db.execute(kCreateCodeInputRecords);
            if (!created) pf::log("TownpassPublicDBHandler create kCodeInputRecordsTable error");
        }
    });
}

TownpassPublicDBHandler& TownpassPublicDBHandler::sharedHander() { return pf::env().get<TownpassPublicDBHandler>(); }

std::shared_ptr<pf::db::DatabaseQueue> TownpassPublicDBHandler::dbQueue() {
    auto queue = pf::db::DatabaseQueue::open(publicPath());
    if (!queue) {
        pf::log("TownpassPublicDBHandler open error: " + queue.error().message);
        return nullptr;
    }
    return queue.value();
}

std::string TownpassPublicDBHandler::tradeTableName() { return "SmartBandTradeRecord" + Townpass::currentUserID(); }

void TownpassPublicDBHandler::addSmartBandTradeRecordWithDataDict(const JSON& dataDict, const std::string& cardNumber,
                                                                   const std::string& uploaded) {
    auto queue = dbQueue();
    if (!queue) return;
    const std::string json = Townpass::jsonStringWithObject(dataDict).value_or("");
    const std::string table = tradeTableName();
    queue->inDatabase([&](pf::db::Database& db) {
        // A user who signed in during this run gets the table now, so no record is lost.
        createTradeTableIfMissing(db, table);
        auto inserted = db.execute("INSERT INTO " + pf::db::Database::quoteIdentifier(table) +
                                       " (datadict, cardNumber, uploaded) VALUES (?, ?, ?)",
                                   {json, cardNumber, uploaded});
        if (!inserted) pf::log("addSmartBandTradeRecord error: " + inserted.error().message);
    });
}

void TownpassPublicDBHandler::addCodeInputRecordWithCode(const std::string& code, const std::string& type,
                                                         const std::string& status) {
    auto queue = dbQueue();
    if (!queue) return;
    const double time = now();
    queue->inDatabase([&](pf::db::Database& db) {
        // Bound parameters: every code is recorded as it was typed, quotes included.
        auto inserted = db.execute("INSERT INTO codeInputRecords (type,recordtime,status,data) VALUES (?,?,?,?)",
                                   {type, time, status, code});
        if (!inserted) pf::log("addCodeInputRecord error: " + inserted.error().message);
    });
}

int TownpassPublicDBHandler::recordsCountForCodeType(const std::string& type, double startTime) {
    auto db = pf::db::Database::open(publicPath());
    if (!db) {
        pf::log("recordsCountForCodeType: cannot open the public database: " + db.error().message);
        return 0;
    }
    auto rows = db.value()->query("SELECT COUNT(*) FROM codeInputRecords WHERE type = ? AND recordtime > ?",
                                  {type, startTime});
    if (!rows || !rows->next()) return 0;
    return static_cast<int>(rows->intForColumn(0));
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
    if (recordsCountForCodeType(type, start) > limit) return false;
    // Each window but the last moves the start later and allows one entry fewer.
    for (std::size_t i = 0; i + 1 < std::size(kWindows); ++i) {
        start += kWindows[i];
        --limit;
        if (recordsCountForCodeType(type, start) > limit) return false;
    }
    return true;
}

}  // namespace Townpass
