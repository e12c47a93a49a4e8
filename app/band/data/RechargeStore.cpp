// The band database's top-up results ("RechargeListTable").
#include "app/band/data/SmartBandDBHander.h"
#include "platform/db/database.h"

namespace Townpass::band {

namespace {

// A plain INSERT, used for real results and for the marker row; the values must follow this column
// order.
const char* const kInsertRecharge =
    "INSERT INTO RechargeListTable (cardNo,cardTradeNo,serialNo,status,tac,uploaded) VALUES (?,?,?,?,?,?)";

// `column` becomes part of the SQL text, so pass only fixed column names; `value` is bound. Rows
// come in rowid order.
std::vector<RechargeRecord> rechargeRecordsWhere(const SmartBandDBHander& store, const char* column,
                                                 const std::string& value) {
    std::vector<RechargeRecord> out;
    // The fields are filled by position, so this order must stay that of RechargeRecord's members.
    for (const BandRow& row : store.selectAll(kRechargeListTable, std::string(column) + "=?", {value}, "rowid"))
        out.push_back({sportMapText(row.find("cardNo")), sportMapText(row.find("cardTradeNo")),
                       sportMapText(row.find("serialNo")), sportMapText(row.find("status")),
                       sportMapText(row.find("tac"))});
    return out;
}

}  // namespace

void SmartBandDBHander::insertRechargeRecord(const RechargeRecord& record, bool uploaded) const {
    inTransaction([&](pf::db::Database& db) {
        // A serial number already stored is refused by the key; the stored row stays as it is.
        (void)db.execute(kInsertRecharge, {record.cardNo, record.cardTradeNo, record.serialNo, record.status,
                                           record.tac, uploaded ? "1" : "0"});
    });
}

std::vector<RechargeRecord> SmartBandDBHander::allUnuploadRechargeRecord() const {
    // Only "0" counts as waiting: rows marked "1" or "aa" are left out.
    return rechargeRecordsWhere(*this, "uploaded", "0");
}

void SmartBandDBHander::updateUploadStatusForRechargeListFromArray(const std::vector<RechargeRecord>& records) const {
    inTransaction([&](pf::db::Database& db) {
        // All five values must match, so a result that changed while its older form was being sent
        // stays waiting: if status "1" was sent and "2" saved since, this update finds no row.
        for (const RechargeRecord& r : records)
            (void)db.execute("update RechargeListTable set uploaded='1' where serialNo=? and status=? and tac=? and "
                             "cardNo=? and cardTradeNo=?",
                             {r.serialNo, r.status, r.tac, r.cardNo, r.cardTradeNo});
    });
}

void SmartBandDBHander::saveRechargeOutcome(const RechargeRecord& record) const {
    // Stores the latest outcome for a serial number. The insert makes sure a row exists, the
    // update then overwrites it and puts `uploaded` back to '0', so a changed outcome is sent
    // again even after an earlier upload. Both run in one transaction.
    inTransaction([&](pf::db::Database& db) {
        (void)db.execute("INSERT OR IGNORE INTO RechargeListTable (cardNo,cardTradeNo,serialNo,status,tac,uploaded) "
                         "VALUES (?,?,?,?,?,'0')",
                         {record.cardNo, record.cardTradeNo, record.serialNo, record.status, record.tac});
        (void)db.execute("UPDATE RechargeListTable SET cardNo=?,cardTradeNo=?,status=?,tac=?,uploaded='0' "
                         "WHERE serialNo=?",
                         {record.cardNo, record.cardTradeNo, record.status, record.tac, record.serialNo});
    });
}

std::vector<RechargeRecord> SmartBandDBHander::selectSpecialRechargeRecord() const {
    // An empty result means that insertSpecialRechargeRecord() has not stored its marker row.
    return rechargeRecordsWhere(*this, "serialNo", kRechargeMarkerSerial);
}

// Takes the waiting results out of the upload list without deleting them: "aa" is neither "0" nor
// "1", so allUnuploadRechargeRecord() no longer returns them. A later saveRechargeOutcome() for
// the same serial number makes the row wait again.
void SmartBandDBHander::updateAllExistRechargeRecord() const {
    const std::vector<RechargeRecord> waiting = allUnuploadRechargeRecord();
    inTransaction([&](pf::db::Database& db) {
        for (const RechargeRecord& r : waiting)
            (void)db.execute("update RechargeListTable set uploaded='aa' where serialNo=?", {r.serialNo});
    });
}

// The marker's own `uploaded` is "aa" as well, which keeps it from being sent as a top-up result.
void SmartBandDBHander::insertSpecialRechargeRecord() const {
    inTransaction([](pf::db::Database& db) {
        (void)db.execute(kInsertRecharge, {"aa", "aa", kRechargeMarkerSerial, "aa", "aa", "aa"});
    });
}

}  // namespace Townpass::band
