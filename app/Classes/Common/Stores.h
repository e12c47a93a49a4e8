// The two small local databases opened at start-up, both enciphered: the key-value store and the public database
// (per-user watch top-up trade records and the code-input log behind the redeem-code lock-out).
#pragma once

#include <nlohmann/json_fwd.hpp>

using JSON = nlohmann::ordered_json;

#include <cstdint>
#include <future>
#include <optional>
#include <memory>
#include <string>

#include "platform/db/database.h"

namespace pf {
class Environment;
}

namespace Townpass {

// The key of the public database and the band database: a raw key made from the settings' persistanceKey (the
// key-value store takes that text itself as its pass phrase); none when the settings give none (the files are then
// plain).
std::optional<std::string> databaseKey(pf::Environment& env);

// The enciphered key-value store, an environment service (`TNPersistance::defaultPersistance()`): its making opens
// "TNPersistanceTable.db" in the library folder with its key and keeps the table "persistance" ready. The opening
// (the pass phrase's derivation alone takes tens of milliseconds) runs on a thread of its own, so the launch goes on
// meanwhile; dbQueue() waits for it.
class TNPersistance {
public:
    // The environment's store.
    static TNPersistance& defaultPersistance();
    // The store's one serial queue on the file, opened once (its pass phrase derived once, not for each use); null
    // when it did not open. Every user of the store goes through it, in order.
    static std::shared_ptr<pf::db::DatabaseQueue> dbQueue();

    ~TNPersistance();
    TNPersistance(const TNPersistance&) = delete;
    TNPersistance& operator=(const TNPersistance&) = delete;

private:
    friend class pf::Environment;
    TNPersistance();
    std::shared_future<std::shared_ptr<pf::db::DatabaseQueue>> ready_;
};

inline constexpr const char* kCodeInputRecordsTable = "codeInputRecords";

// The public database, an environment service (`TownpassPublicDBHandler::sharedHander()`): its making opens
// "Townpass.db" in the documents folder with the databases' key and creates its tables. A plain file of an earlier
// version is enciphered then, its rows kept.
class TownpassPublicDBHandler {
public:
    // The environment's database.
    static TownpassPublicDBHandler& sharedHander();
    static std::shared_ptr<pf::db::DatabaseQueue> dbQueue();

    // One row in the current user's trade table ("SmartBandTradeRecord" + user id), created when missing; the row
    // added, none when it could not be.
    struct TradeRecordRow {
        std::string table;
        std::int64_t rowid = 0;
    };
    std::optional<TradeRecordRow> addSmartBandTradeRecordWithDataDict(const JSON& dataDict,
                                                                      const std::string& cardNumber,
                                                                      const std::string& uploaded);

    // Records an entry now; an entry in the same instant as the type's last is recorded just after it.
    static void addCodeInputRecordWithCode(const std::string& code, const std::string& type, const std::string& status);
    // Rows of the type entered strictly after `startTime` (seconds since 1970); 0 when the database cannot be read.
    static int recordsCountForCodeType(const std::string& type, double startTime);
    static void deleteRecordsForCodeType(const std::string& type);
    // True when one more code of the type may be entered now (the progressive lock-out); false when the log cannot
    // be read.
    static bool canInputForCodeType(const std::string& type);

    static std::string tradeTableName();

private:
    friend class pf::Environment;
    TownpassPublicDBHandler();
};

}  // namespace Townpass
