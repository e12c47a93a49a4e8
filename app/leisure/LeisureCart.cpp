/*
 * Stores filled-in applications in the user's database table, with their photos in a second table,
 * and turns stored rows back into priced models that can be ordered. The store methods first
 * derive the table name, then open the queue, which creates missing tables, and then run their
 * statements on it; if either of the first two steps fails they give nothing or false. A saved row
 * travels from itemsFromCart through cartApplicationOf to cartRowModel, where it is priced again.
 * The last part is separate from the database: it keeps the delivery address chosen for each
 * waiting order in a per-user setting.
 */
#include "app/leisure/LeisureCart.h"

#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Stores.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/db/database.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"

namespace Townpass::leisure {
namespace {

// One table for the photos of all users; the owner column keeps them apart.
constexpr const char* kPhotoTable = "cartphoto";
// 65,536 bytes. The test on reading is "greater than", so a text of exactly this size is still
// read.
constexpr std::size_t kMaxSavedSetBytes = 64 * 1024;
// The columns copied into a row dictionary. The names must match the CREATE TABLE in open and the
// lookups in cartApplicationOf; a column missing here never reaches the application.
constexpr const char* kColumns[] = {"id",   "datadict", "promotioncode", "promotionprice", "phone",
                                    "name", "ic",       "cardNumber",    "avatar",         "icimage"};

// An empty id passes the digit test, because all_of is true for an empty range, and gives plain
// "cart". "1024" gives "cart1024", and "12a" gives no table.
std::optional<std::string> tableFor(const std::string& userID) {
    if (!std::all_of(userID.begin(), userID.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    return "cart" + userID;
}

// The store's queue (one order for everything done to the cart, a clearing queued at sign-out included), with the
// user's table and the photo table made when missing; none when the store does not open.
std::shared_ptr<pf::db::DatabaseQueue> open(const std::string& table) {
    auto queue = TNPersistance::dbQueue();
    if (!queue) return nullptr;
    queue->inDatabase([&table](pf::db::Database& db) {
        if (!db.tableExists(table)) {
            // A failed creation is only logged and the queue is still returned; the caller's own
            // statement then meets the error. AUTOINCREMENT keeps the id of a deleted row from
            // being given to a later one, so an id held while an order is being submitted cannot
            // come to mean another application.
            auto made = db.execute(
                "CREATE TABLE " + pf::db::Database::quoteIdentifier(table) +
                " (id integer NOT NULL PRIMARY KEY AUTOINCREMENT UNIQUE, datadict text, promotioncode text, "
                "promotionprice text, phone text, name text, ic text, cardNumber text, avatar text, icimage text)");
            if (!made) pf::log("leisure cart: the table was not made: " + made.error().message);
        }
        // Checked apart from the user's table, because a second user needs a new cart table while
        // the photo table is already there.
        if (!db.tableExists(kPhotoTable)) {
            auto made = db.execute(std::string("CREATE TABLE ") + kPhotoTable +
                                   " (name text PRIMARY KEY, owner text, data blob)");
            if (!made) pf::log("leisure cart: the photo table was not made: " + made.error().message);
        }
    });
    return queue;
}

// Returns the name to write into the cart row, or an empty name when there is no picture, which
// photo() answers with none. Call it inside the transaction that inserts the row, so that photo
// and row belong to one change.
std::string storePhoto(pf::db::Database& db, const std::string& owner, const std::optional<pf::Bytes>& data) {
    if (!data) return {};
    std::string name = pf::makeUUID();
    auto stored = db.execute(std::string("INSERT INTO ") + kPhotoTable + " (name, owner, data) VALUES (?, ?, ?)",
                             {pf::Value(name), pf::Value(owner), pf::Value(*data)});
    if (!stored) pf::log("leisure cart: a photo was not stored: " + stored.error().message);
    return name;
}

}  // namespace

CartManager& CartManager::sharedInstance() { return pf::env().get<CartManager>(); }

// Reads the current user at every call, so the cart follows a sign-in or sign-out without any
// state of its own.
std::optional<std::string> CartManager::tableName() { return tableFor(currentUserID()); }

void CartManager::addLesisureCardSetToCartWithDataDict(const CartItem& item) {
    const auto table = tableName();
    if (!table) return;
    auto queue = open(*table);
    if (!queue) return;
    // Every key of the set as the server sent it (the known ones as the form holds them) without its HTML texts,
    // with the discount and the face beside them.
    const LeisureSet& set = item.set;
    JSON saved = JSON::object();
    // If the server's keys do not make a JSON object, saved stays an empty object and receives
    // just the known keys below.
    if (JSON all = jsonFromValue(pf::Value(set.keys)); all.is_object()) saved = std::move(all);
    // These key names, odd spellings included, are what saved rows hold. SaleType, SaleCodeID,
    // SaleCodeExpireDate, CardPicId, CardPrice and UseScore are read back under the same names in
    // cartApplicationOf, so both places have to change together.
    const std::pair<const char*, std::string> known[] = {
        {"gourpId", set.groupId},     {"typeName", set.typeName}, {"feeSet", set.feeSet},
        {"picUrl", set.picUrl},       {"intro", ""},              {"descirtion", ""},
        {"activityEnd", set.activityEnd}, {"sellFlag", set.sellFlag},
        {"SaleType", item.saleType},  {"SaleCodeID", item.saleCodeID},
        {"SaleCodeExpireDate", item.saleCodeExpireDate}, {"CardPicId", item.cardPicId},
        {"CardPrice", item.cardPrice}, {"UseScore", item.useScore}};
    // Runs after the server's keys are in place, so the form's values replace any of the same
    // name.
    for (const auto& [key, value] : known) saved[key] = value;
    const std::string datadict = jsonStringWithObject(saved).value_or("{}");
    const std::string owner = currentUserID();
    (void)queue->inTransaction([&](pf::db::Database& db) {
        const std::string avatar = storePhoto(db, owner, item.avatar);
        const std::string icimage = storePhoto(db, owner, item.icImage);
        // The id is left out for the database to assign. The nine values are bound by position and
        // must keep the order of the column list; a missing discount is stored as "0".
        auto inserted = db.execute(
            "INSERT INTO " + pf::db::Database::quoteIdentifier(*table) +
                " (datadict, promotioncode, promotionprice, phone, name, ic, cardNumber, avatar, icimage) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {pf::Value(datadict), pf::Value(item.promotionCode),
             pf::Value(item.promotionPrice.empty() ? std::string("0") : item.promotionPrice), pf::Value(item.phone),
             pf::Value(item.name), pf::Value(item.ic), pf::Value(item.cardNumber), pf::Value(avatar),
             pf::Value(icimage)});
        if (!inserted) pf::log("leisure cart: the application was not stored: " + inserted.error().message);
        // The result of the row insert is the transaction's verdict, so the photos stored just
        // before it are judged together with the row.
        return static_cast<bool>(inserted);
    });
}

// An unusable user id, a store that does not open and a failed read all give an empty list, which
// a caller cannot tell from an empty cart.
std::vector<pf::Dict> CartManager::itemsFromCart() const {
    std::vector<pf::Dict> out;
    const auto table = tableName();
    if (!table) return out;
    auto queue = open(*table);
    if (!queue) return out;
    queue->inDatabase([&](pf::db::Database& db) {
        auto rows = db.query("SELECT * FROM " + pf::db::Database::quoteIdentifier(*table) + " ORDER BY id");
        if (!rows) {
            pf::log("leisure cart: the list was not read: " + rows.error().message);
            return;
        }
        while (rows->next()) {
            pf::Dict row;
            // Every column is taken as text, the id too; cartApplicationOf turns that one back
            // into a number.
            for (const char* column : kColumns) row.set(column, pf::Value(rows->stringForColumn(column)));
            out.push_back(std::move(row));
        }
    });
    return out;
}

// Gives none for an empty name, an unknown name or a store error alike. The owner is part of the
// condition, so a name belonging to another user's photo finds nothing.
std::optional<pf::Bytes> CartManager::photo(const std::string& name) const {
    const auto table = tableName();
    if (!table || name.empty()) return std::nullopt;
    auto queue = open(*table);
    if (!queue) return std::nullopt;
    std::optional<pf::Bytes> out;
    queue->inDatabase([&](pf::db::Database& db) {
        auto rows = db.query(std::string("SELECT data FROM ") + kPhotoTable + " WHERE name = ? AND owner = ?",
                             {pf::Value(name), pf::Value(currentUserID())});
        if (rows && rows->next()) out = rows->dataForColumn(0);
    });
    return out;
}

bool CartManager::deleteItemFromCartWithID(long long id) {
    const auto table = tableName();
    if (!table) return false;
    auto queue = open(*table);
    if (!queue) return false;
    const std::string quoted = pf::db::Database::quoteIdentifier(*table);
    // The photos go first, because their names are read from the row that the second statement
    // deletes. UNION joins the two photo columns into one list, which is why the id is bound
    // twice. An id that is not there deletes nothing and still counts as success.
    auto done = queue->inTransaction([&](pf::db::Database& db) {
        auto photos = db.execute(std::string("DELETE FROM ") + kPhotoTable + " WHERE name IN (SELECT avatar FROM " +
                                     quoted + " WHERE id = ? UNION SELECT icimage FROM " + quoted + " WHERE id = ?)",
                                 {pf::Value(static_cast<std::int64_t>(id)), pf::Value(static_cast<std::int64_t>(id))});
        auto row = db.execute("DELETE FROM " + quoted + " WHERE id = ?", {pf::Value(static_cast<std::int64_t>(id))});
        return photos && row;
    });
    if (!done) pf::log("leisure cart: delete failed: " + done.error().message);
    return static_cast<bool>(done);
}

// Changes the two discount columns only. The sale type, coupon id and score points inside
// "datadict" stay as they were saved.
bool CartManager::updateItemFromCartWithID(long long id, const std::string& code, const std::string& price) {
    const auto table = tableName();
    if (!table) return false;
    auto queue = open(*table);
    if (!queue) return false;
    // Written by the lambda through a reference, so this relies on inDatabase having run it before
    // returning.
    bool ok = false;
    queue->inDatabase([&](pf::db::Database& db) {
        auto updated = db.execute("UPDATE " + pf::db::Database::quoteIdentifier(*table) +
                                      " SET promotioncode = ?, promotionprice = ? WHERE id = ?",
                                  {pf::Value(code), pf::Value(price), pf::Value(static_cast<std::int64_t>(id))});
        if (!updated) pf::log("leisure cart: update failed: " + updated.error().message);
        ok = static_cast<bool>(updated);
    });
    return ok;
}

// The plain columns are filled first, so each early return below still gives a row with its id and
// applicant, and with setRead false.
CartApplication cartApplicationOf(const pf::Dict& row) {
    CartApplication out;
    out.id = pf::text::integerValue(memberText(row, "id"));
    out.promotionCode = memberText(row, "promotioncode");
    out.promotionPrice = memberText(row, "promotionprice");
    out.phone = memberText(row, "phone");
    out.name = memberText(row, "name");
    out.ic = memberText(row, "ic");
    out.cardNumber = memberText(row, "cardNumber");
    out.avatar = memberText(row, "avatar");
    out.icimage = memberText(row, "icimage");
    const std::string datadict = memberText(row, "datadict");
    // The size is tested before parsing, so an oversized text costs no parse.
    if (datadict.size() > kMaxSavedSetBytes) return out;
    const auto json = jsonFromData(datadict);
    if (!json || !json->is_object()) return out;
    out.set = setOf(*json);
    out.setRead = true;
    out.saleType = memberText(*json, "SaleType");
    out.saleCodeID = memberText(*json, "SaleCodeID");
    out.saleCodeExpireDate = memberText(*json, "SaleCodeExpireDate");
    out.cardPicId = memberText(*json, "CardPicId");
    out.cardPrice = memberText(*json, "CardPrice");
    out.useScore = memberText(*json, "UseScore");
    return out;
}

// Only a row whose set was read gets a total and an order; the early return leaves canOrder false,
// which the cart screen and payItem both test.
CartRowModel cartRowModel(const CartApplication& row) {
    CartRowModel model;
    model.setName = row.set.typeName;
    model.applicant = "申请人：" + row.name;
    if (!row.setRead) return model;
    // With sale type "1" and no code saved, a promotionPrice of "50" is passed on as an empty text
    // and takes nothing off. Other sale types keep their discount even when promotionCode is
    // empty.
    const bool codeLost = row.saleType == "1" && row.promotionCode.empty();
    // Whether points are used is derived from useScore being above zero, and whether the card is
    // an old one from the presence of a card number; neither is stored as a flag.
    const OrderFormModel priced =
        orderFormModel({.pricing = {row.set.feeSet, row.cardPrice, codeLost ? std::string() : row.promotionPrice,
                                    amount(row.useScore) > 0, row.useScore},
                        .saleType = row.saleType,
                        .isOldCard = !row.cardNumber.empty()});
    model.total = priced.total;
    model.totalFen = priced.totalFen;
    model.canOrder = true;
    // Filled by position, so the values must follow the member order of SetApplication. The card
    // face is sent only for a new card: with a card number present, cardPicId goes out empty even
    // if one was saved.
    model.order = {row.set.groupId, row.phone, row.name, row.ic, row.cardNumber,
                   row.cardNumber.empty() ? row.cardPicId : std::string(),
                   salesEntries(row.saleType, row.promotionCode, row.saleCodeID, row.saleCodeExpireDate, row.useScore)};
    return model;
}

std::vector<CartApplication> CartManager::applications() const {
    std::vector<CartApplication> out;
    for (const auto& row : itemsFromCart()) out.push_back(cartApplicationOf(row));
    return out;
}

// Reads and parses the whole cart at each call. Rows whose set did not read are passed over, since
// their saleCodeID was never filled.
bool CartManager::holdsCoupon(const std::string& scId) const {
    for (const auto& application : applications())
        if (application.setRead && application.saleCodeID == scId) return true;
    return false;
}

// ---- each waiting order's delivery choice

namespace {

const SettingKey<pf::Value> kChosenAddressesKey{"kLeisureOrderAddressKey"};
// Pairs each stored key with a member of DeliveryAddress. Reading and writing both loop over this
// table, so a field added here is handled in both directions, while a renamed key no longer finds
// the values saved under the old one.
constexpr std::pair<const char*, std::string DeliveryAddress::*> kAddressFields[] = {
    {"id", &DeliveryAddress::id},
    {"contact", &DeliveryAddress::contact},
    {"mobileNo", &DeliveryAddress::mobileNo},
    {"provinceName", &DeliveryAddress::provinceName},
    {"cityName", &DeliveryAddress::cityName},
    {"districtName", &DeliveryAddress::districtName},
    {"address", &DeliveryAddress::address},
    {"postage", &DeliveryAddress::postage},
};

// A setting that is absent or not a dictionary counts as no choices.
pf::Dict chosenAddresses() {
    const pf::Value stored = TownpassPlartform::setting(perUserKey(kChosenAddressesKey));
    return stored.isDict() ? stored.asDict() : pf::Dict{};
}

// An empty dictionary removes the setting instead of being stored.
void saveChosenAddresses(const pf::Dict& chosen) {
    const auto key = perUserKey(kChosenAddressesKey);
    if (chosen.empty())
        TownpassPlartform::removeUserDefaultKey(key);
    else
        TownpassPlartform::saveSetting(key, pf::Value(chosen));
}

}  // namespace

// Needs an order id and a signed-in user. None means that no choice was recorded; a record lacking
// a field still gives an address, with stringOr's default in that field.
std::optional<DeliveryAddress> chosenAddress(const std::string& orderId) {
    if (orderId.empty() || currentUserID().empty()) return std::nullopt;
    const pf::Dict chosen = chosenAddresses();
    const pf::Value* record = chosen.find(orderId);
    if (!record || !record->isDict()) return std::nullopt;
    DeliveryAddress address;
    for (const auto& [name, field] : kAddressFields) address.*field = (*record)[name].stringOr();
    return address;
}

void chooseAddress(const std::string& orderId, const DeliveryAddress& address) {
    if (orderId.empty() || currentUserID().empty()) return;
    pf::Dict chosen = chosenAddresses();
    // Erasing first also keeps a repeated choice from pushing out another order: with 32 kept,
    // choosing again for one of them leaves 31 and the loop below drops nothing. A new order finds
    // 32, drops the first entry and ends at 32 again. The first entry is the oldest only as long
    // as the dictionary keeps the order of insertion.
    chosen.erase(orderId);  // the latest choice goes last
    while (chosen.size() >= kMaxChosenAddresses) chosen.erase(chosen.begin()->first);
    pf::Dict record;
    for (const auto& [name, field] : kAddressFields) record.set(name, address.*field);
    chosen.set(orderId, pf::Value(std::move(record)));
    saveChosenAddresses(chosen);
}

void forgetChosenAddress(const std::string& orderId) {
    if (orderId.empty() || currentUserID().empty()) return;
    pf::Dict chosen = chosenAddresses();
    // The setting is written only when something was erased; erasing the last choice removes it
    // altogether through saveChosenAddresses.
    if (chosen.erase(orderId)) saveChosenAddresses(chosen);
}

}  // namespace Townpass::leisure
