/*
 * Builds the request parameters of the leisure year-card methods, reads their JSON replies into
 * plain records and works out the texts, amounts and actions the screens show. A reply goes
 * through msgOf first, then through readFields for single records and recordsOf for most lists,
 * which also caps their length. An order runs from orderOf into LeisureOrder, from there through
 * confirmationModel or detailModel into an OrderModel, and that model with its order makes the
 * LeisurePayment. Order amounts are counted in whole fen, while the order form's own total is a
 * float in yuan. Nothing is kept between calls; the user id and device id are fetched anew
 * whenever parameters are built.
 */
#include "app/leisure/LeisureMethods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/text.h"

namespace Townpass::leisure {
namespace {

// A JSON value that does not convert to a dictionary gives an empty one, so callers need no check
// of their own.
pf::Dict dictOf(const JSON& object) {
    pf::Value value = valueFromJSON(object);
    return value.isDict() ? value.asDict() : pf::Dict{};
}

// A record's text members, each read from the member the server names.
template <class Record>
using Fields = std::initializer_list<std::pair<std::string_view, std::string Record::*>>;
template <class Record>
void readFields(const JSON& object, Record& record, Fields<Record> fields) {
    // Each pair couples a member name with a pointer to a string field, so one loop fills any
    // record type. Fields left out of the list keep the value the record was made with.
    for (const auto& [member, field] : fields) record.*field = memberText(object, member);
}

// The records of a list member read by `parse`, its objects only; refused when it holds more than `most` entries.
template <class Parse>
auto recordsOf(const JSON* list, std::size_t most, std::string_view method, Parse parse)
    -> pf::Result<std::vector<decltype(parse(std::declval<const JSON&>()))>> {
    // The element type is whatever `parse` returns for one entry, so the same function serves
    // sets, coupons, spots and booking records.
    std::vector<decltype(parse(std::declval<const JSON&>()))> out;
    // An absent list is an empty result, not an error.
    if (!list) return out;
    // The size is tested before entries are filtered, so entries that are not objects count
    // towards the limit too.
    if (list->size() > most) return replyError(method, "too long a list");
    for (const auto& item : *list)
        if (item.is_object()) out.push_back(parse(item));
    return out;
}

std::string format2(double value) {
    // snprintf is given the buffer's size, so a number too long for it is cut short instead of
    // being written past the end.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.2f", value);
    return buffer;
}

}  // namespace

LeisureSet setOf(const JSON& o) {
    LeisureSet set;
    // The member names are matched literally, odd spellings such as gourpId and descirtion
    // included. Changing one here would look up a different member of the reply.
    readFields<LeisureSet>(o, set,
                           {{"gourpId", &LeisureSet::groupId},
                            {"typeName", &LeisureSet::typeName},
                            {"feeSet", &LeisureSet::feeSet},
                            {"picUrl", &LeisureSet::picUrl},
                            {"intro", &LeisureSet::intro},
                            {"descirtion", &LeisureSet::description},
                            {"activityEnd", &LeisureSet::activityEnd},
                            {"sellFlag", &LeisureSet::sellFlag}});
    // The whole record is kept beside the named fields, so members without a field of their own
    // can still be looked up by key.
    if (const pf::Value all = valueFromJSON(o); all.isDict()) set.keys = all.asDict();
    return set;
}

// The type name belongs to the group around the face and not to the face's own object, so the
// caller passes it in.
CardFace faceOf(const JSON& o, const std::string& cardTypeName) {
    CardFace face{.cardTypeName = cardTypeName};
    readFields<CardFace>(o, face,
                         {{"id", &CardFace::id},
                          {"picUrl", &CardFace::picUrl},
                          {"title", &CardFace::title},
                          {"currentCost", &CardFace::currentCost}});
    return face;
}

Coupon couponOf(const JSON& o) {
    Coupon coupon;
    readFields<Coupon>(o, coupon,
                       {{"scId", &Coupon::scId},
                        {"salesType", &Coupon::salesType},
                        {"salesTitle", &Coupon::salesTitle},
                        {"salesGroup", &Coupon::salesGroup},
                        {"price", &Coupon::price},
                        {"valDateEnd", &Coupon::valDateEnd},
                        {"status", &Coupon::status},
                        {"isExpired", &Coupon::isExpired}});
    return coupon;
}

// Both members are compared as text: the status has to be exactly "0", while any expiry value
// other than "1", an empty one included, counts as not expired.
bool isUsable(const Coupon& coupon) { return coupon.isExpired != "1" && coupon.status == "0"; }

std::string text(const pf::Dict& record, std::string_view key) { return memberText(record, key); }

// Empty text, infinities and NaN all become 0, so the sums and comparisons built on this value
// stay finite at the start. Money of a placed order goes through fenOf instead.
double amount(const std::string& value) {
    if (value.empty()) return 0;
    const double v = pf::text::doubleValue(value);
    return std::isfinite(v) ? v : 0;
}


std::string priceText(const std::string& amountText) { return "￥" + format2(amount(amountText)); }

// The set's end is compared with the card's end date as plain numbers, which works only while both
// texts have the same digit layout. With 20300630 for the set, a card value of 20300630 already
// stops the sale and 20300629 does not.
bool isSaleStopped(const LeisureSet& set, const pf::Dict& cardRecord) {
    const long long a = digitsValue(set.activityEnd);
    const long long u = digitsValue(text(cardRecord, "endDate"));
    // A set whose end gives no positive number never stops the sale; without the first test, a
    // value of 0 would stop it for every card.
    return a >= 1 && u >= a;
}

SetApplication dictionaryWithGroupID(const std::string& groupID, const std::string& phoneNumber,
                                     const std::string& userName, const std::string& icNumber,
                                     const std::string& cardNumber, std::vector<SalesEntry> salesArray,
                                     const std::string& cardPicId) {
    // The fields are filled by position: cardPicId comes before the sales in the struct although
    // it is the last parameter. Reordering the struct's strings would still compile and mix the
    // values up.
    return {groupID, phoneNumber, userName, icNumber, cardNumber, cardPicId, std::move(salesArray)};
}

// A redeem code excludes the other discounts, while a coupon and points can go together. Sale type
// "2" with coupon "77" and points "300" gives two entries, one of type "2" with key "77" and the
// expiry date, and one of type "5" with key "300".
std::vector<SalesEntry> salesEntries(const std::string& saleType, const std::string& saleCode,
                                     const std::string& couponId, const std::string& expireDate,
                                     const std::string& scorePoints) {
    std::vector<SalesEntry> sales;
    if (saleType == "1") {
        // With sale type "1" the coupon and the points are ignored even when they are filled in,
        // and an empty code leaves the list empty.
        if (!saleCode.empty()) sales.push_back({"1", saleCode, expireDate});
        return sales;
    }
    if (!couponId.empty()) sales.push_back({saleType, couponId, expireDate});
    // The points themselves travel as the entry's key, with no expiry date. Zero or negative
    // points add no entry.
    if (amount(scorePoints) > 0) sales.push_back({"5", scorePoints, ""});
    return sales;
}

pf::Dict applicationDict(const SetApplication& a) {
    // Starting from an explicit array keeps salesArray a list even when the application has no
    // discounts; a default JSON value would be null.
    JSON sales = JSON::array();
    for (const auto& entry : a.sales)
        sales.push_back(JSON{{"salesType", entry.salesType},
                             {"salesKey", entry.salesKey},
                             {"salesExpire", entry.salesExpire},
                             {"discount", ""}});
    // nlohmann reads a brace list of pairs that each start with a string as an object, so every
    // entry here has to stay a name and a value.
    const JSON object{{"groupId", a.groupId}, {"mobile", a.mobile},       {"name", a.name},
                      {"idNo", a.idNo},       {"cardNo", a.cardNo},       {"photoType", "jpg"},
                      {"idType", "jpg"},      {"cardPicId", a.cardPicId}, {"salesArray", sales}};
    return dictOf(object);
}

std::string leisureYcObjStr(const std::vector<SetApplication>& applications) {
    JSON list = JSON::array();
    for (const auto& a : applications) list.push_back(jsonFromValue(pf::Value(applicationDict(a))));
    // The letter l stands in front of the array's text, so the result is not JSON by itself and
    // cannot be parsed back without taking that letter off.
    return "l" + jsonStringWithArray(list);
}

// ---- methods

Parameters GroupList::parameters(const Request& r) {
    return JSON{{"clazz", "CommonStr"}, {"uuid", UUIDFromVendor()}, {"str", r.phone}};
}

pf::Result<GroupList::Reply> GroupList::parse(const Townpass::Reply& reply) {
    // PF_TRY hands a failure of msgOf straight back to the caller, so the pointer is dereferenced
    // only after a success. The other parse functions rely on the same step.
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return recordsOf(listMember(*msg, "sceneryGroupDtlList"), kMaxSets, name, setOf);
}

Parameters GroupDetail::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdStr"}, {"uuid", UUIDFromVendor()}, {"id", r.groupID}, {"str", ""}};
}

pf::Result<GroupDetail::Reply> GroupDetail::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // The detail's message is itself the set, so it is read by the same function as an entry of
    // the group list.
    return setOf(*msg);
}

// The request carries nothing to send: the id is that of the current user at the time of the call.
Parameters CardFaceSelect::parameters(const Request&) {
    return JSON{{"clazz", "CommonIdObj"}, {"uuid", UUIDFromVendor()}, {"id", currentUserID()}};
}

pf::Result<CardFaceSelect::Reply> CardFaceSelect::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // Two levels of lists are read, each with its own limit. One card list that is too long
    // refuses the whole reply, while a group that is not an object is merely skipped.
    Reply groups;
    const JSON* list = listMember(*msg, "cardFaceSelectDtlLst");
    if (!list) return groups;
    if (list->size() > kMaxFaceGroups) return replyError(name, "too many card types");
    for (const auto& item : *list) {
        if (!item.is_object()) continue;
        const std::string type = memberText(item, "cardTypeName");
        // The lambda holds `type` by reference, which is fine because recordsOf has finished with
        // it before this turn of the loop ends.
        auto faces = PF_TRY(recordsOf(listMember(item, "cardLst"), kMaxFacesPerGroup, name,
                                      [&type](const JSON& face) { return faceOf(face, type); }));
        // A group is kept even when its card list is missing or empty, so callers have to cope
        // with a type that has no faces.
        groups.push_back({type, std::move(faces)});
    }
    return groups;
}

// The small threshold stands in for a comparison with zero. A discount that is empty, zero or
// negative is worth nothing.
bool SaleCodeCheck::Reply::isWorthSomething() const { return amount(discount) > 0.000000001; }

Parameters SaleCodeCheck::parameters(const Request& r) {
    return JSON{{"clazz", "LeisureCkCodeReq"}, {"salesCode", r.salesCode}, {"salesType", r.salesType}};
}

pf::Result<SaleCodeCheck::Reply> SaleCodeCheck::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return Reply{memberText(*msg, "discount"), memberText(*msg, "expireDate")};
}

Parameters UserInfoCheck::parameters(const Request& r) {
    return JSON{{"clazz", "UserBaseInfo"}, {"cardNo", r.cardNo}, {"name", r.name},
                {"idNo", r.idNo},          {"mobile", r.mobile}, {"userId", r.userId}};
}

Parameters OldCardCheck::parameters(const Request& r) {
    return JSON{{"clazz", "CardCheckReq"}, {"userId", currentUserID()}, {"cardNo", r.cardNo}};
}

pf::Result<OldCardCheck::Reply> OldCardCheck::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    CardHolder holder;
    readFields<CardHolder>(*msg, holder,
                           {{"userName", &CardHolder::userName},
                            {"idNo", &CardHolder::idNo},
                            {"headPic", &CardHolder::headPic},
                            {"idPic", &CardHolder::idPic}});
    return holder;
}

Parameters DiscountList::parameters(const Request& r) {
    return JSON{{"clazz", "UserBaseInfo"}, {"uuid", UUIDFromVendor()}, {"userId", currentUserID()},
                {"cardNo", r.cardNo},      {"name", r.name},           {"mobile", r.mobile},
                {"idNo", r.idNo}};
}

pf::Result<DiscountList::Reply> DiscountList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    out.useMaxScore = memberText(*msg, "useMaxScore");
    // A reply without a score is read as "0", which scoreField and scoreProblem treat as having no
    // points.
    out.userScore = textMember(*msg, "userScore").value_or("0");
    // Both lists use the same reader and each is held to the limit by itself. Status and expiry
    // are not looked at here, so choosing among the coupons is left to isUsable and bestCoupon.
    out.usable = PF_TRY(recordsOf(listMember(*msg, "ycSalesCodeDtlLst"), kMaxCoupons, name, couponOf));
    out.owned = PF_TRY(recordsOf(listMember(*msg, "userYcScDtlLst"), kMaxCoupons, name, couponOf));
    return out;
}

// Codes without a case of their own become Other, for which the models below offer neither payment
// nor new photos.
OrderStatus orderStatusOf(const std::string& code) {
    if (code == "0") return OrderStatus::Unpaid;
    if (code == "3") return OrderStatus::Shipped;
    if (code == "6") return OrderStatus::Rejected;
    return OrderStatus::Other;
}

// Submitting an order and opening one are answered with the same message, so both parse through
// here. `method` is passed on so that an error names the call it came from.
pf::Result<LeisureOrder> orderOf(const Townpass::Reply& reply, std::string_view method) {
    const JSON* msg = PF_TRY(msgOf(reply, method));
    const JSON& m = *msg;
    LeisureOrder order;
    order.orderId = memberText(m, "orderId");
    order.orderNo = memberText(m, "orderNo");
    // The later payment is made out to this id and number, so an order lacking either is refused
    // before anything else is read.
    if (order.orderId.empty() || order.orderNo.empty()) return replyError(method, "the order has no id or number");
    order.status = orderStatusOf(memberText(m, "status"));
    // A busiType that reads as 0 is an order sent by post; detailModel shows the delivery block
    // and asks for an address only then.
    order.delivered = pf::text::integerValue(memberText(m, "busiType")) == 0;
    order.enabled = pf::text::boolValue(memberText(m, "enabled"));
    readFields<LeisureOrder>(m, order,
                             {{"setName", &LeisureOrder::setName},
                              {"orderStatus", &LeisureOrder::orderStatus},
                              {"setsTotal", &LeisureOrder::setsTotal},
                              {"materialTotal", &LeisureOrder::materialTotal},
                              {"salesTotal", &LeisureOrder::salesTotal},
                              {"transMoneyAll", &LeisureOrder::transMoneyAll},
                              {"postage", &LeisureOrder::postage},
                              {"ogisticsUser", &LeisureOrder::receiver},
                              {"contactTel", &LeisureOrder::phone},
                              {"ogisticsAddress", &LeisureOrder::address},
                              {"trackingName", &LeisureOrder::trackingName},
                              {"trackingNo", &LeisureOrder::trackingNo},
                              {"remark", &LeisureOrder::remark}});
    const JSON* list = listMember(m, "orderYearcardDtlList");
    // An order without the list is still valid and simply has no items.
    if (!list) return order;
    if (list->size() > kMaxOrderItems) return replyError(method, "too many set applications");
    for (const auto& entry : *list) {
        // Unlike recordsOf, which skips such entries, this refuses the whole order, so an
        // application cannot drop out unnoticed while the totals still include it.
        if (!entry.is_object()) return replyError(method, "a set application is not an object");
        OrderItem item;
        readFields<OrderItem>(entry, item,
                              {{"detailId", &OrderItem::detailId},
                               {"setName", &OrderItem::setName},
                               {"feeSet", &OrderItem::feeSet},
                               {"feeMaterial", &OrderItem::feeMaterial},
                               {"salesTotal", &OrderItem::salesTotal},
                               {"transMoney", &OrderItem::transMoney},
                               {"cardFaceName", &OrderItem::cardFaceName},
                               {"activityEnd", &OrderItem::activityEnd},
                               {"userName", &OrderItem::userName},
                               {"mobile", &OrderItem::mobile},
                               {"idNo", &OrderItem::idNo},
                               {"cardNo", &OrderItem::cardNo},
                               {"headPic", &OrderItem::headPic},
                               {"idPic", &OrderItem::idPic}});
        // The same 6 that marks a rejected order marks a rejected application, but here it is
        // compared as a number and not as text.
        item.rejected = pf::text::integerValue(memberText(entry, "cardStatus")) == 6;
        if (const JSON* sales = listMember(entry, "salesLst")) {
            // The limit holds for each application's discounts separately. Discount entries that
            // are not objects are skipped and do not refuse the order.
            if (sales->size() > kMaxOrderItems) return replyError(method, "too many discounts");
            for (const auto& sale : *sales)
                if (sale.is_object())
                    item.sales.push_back(
                        {memberText(sale, "salesType"), memberText(sale, "salesKey"), memberText(sale, "discount")});
        }
        order.items.push_back(std::move(item));
    }
    return order;
}

// All applications travel as one text in leisureYcObjStr, while the card number beside it is taken
// from the first application alone.
Parameters OrderSubmit::parameters(const Request& r) {
    return JSON{{"clazz", "LeisureYcSbmt"},
                {"uuid", UUIDFromVendor()},
                {"userId", currentUserID()},
                {"leisureYcObjStr", leisureYcObjStr(r.applications)},
                {"cardNo", r.applications.empty() ? std::string() : r.applications.front().cardNo},
                {"oldHeadUrl", r.oldHeadUrl},
                {"oldIdUrl", r.oldIdUrl}};
}

// The pictures carry no names here, only their position: the portrait first, the identity card
// second. CardReject::parts keeps the same order.
std::vector<pf::Bytes> OrderSubmit::parts(const Request& r) { return {r.headJpeg, r.idJpeg}; }

pf::Result<OrderSubmit::Reply> OrderSubmit::parse(const Townpass::Reply& reply) { return orderOf(reply, name); }

Parameters OrderDetail::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", r.orderID}};
}

pf::Result<OrderDetail::Reply> OrderDetail::parse(const Townpass::Reply& reply) { return orderOf(reply, name); }

Parameters CardReject::parameters(const Request& r) {
    return JSON{{"uuid", UUIDFromVendor()},
                {"clazz", "SceneryReject"},
                {"orderDetailId", r.detailId},
                {"photoExtension", "jpg"},
                {"idExtension", "jpg"}};
}

std::vector<pf::Bytes> CardReject::parts(const Request& r) { return {r.headJpeg, r.idJpeg}; }

Parameters BookSpotList::parameters(const Request& r) {
    // The page number is sent as text, like the other members of the request.
    return JSON{{"clazz", "BookGroupSpotReq"},
                {"groupId", r.groupId},
                {"cardNo", r.cardNo},
                {"userId", currentUserID()},
                {"pageNo", std::to_string(r.pageNo)}};
}

pf::Result<BookSpotList::Reply> BookSpotList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // A page is refused when it has more than kMaxBookingPage entries, so that constant must not
    // be smaller than the pages the server sends.
    return recordsOf(listMember(*msg, "bookSpotLst"), kMaxBookingPage, name, [](const JSON& object) {
        TouristSpot spot;
        readFields<TouristSpot>(object, spot,
                                {{"spotId", &TouristSpot::spotId},
                                 {"spotName", &TouristSpot::spotName},
                                 {"userBookFlag", &TouristSpot::userBookFlag},
                                 {"businessHours", &TouristSpot::businessHours},
                                 {"spotUsableNum", &TouristSpot::spotUsableNum},
                                 {"userHasUsedNum", &TouristSpot::userHasUsedNum},
                                 {"bookLogId", &TouristSpot::bookLogId}});
        return spot;
    });
}

Parameters BookSubmit::parameters(const Request& r) {
    return JSON{{"clazz", "BookUserSbmt"}, {"groupId", r.groupId},   {"spotId", r.spotId},
                {"cardNo", r.cardNo},      {"custName", r.custName}, {"mobile", r.mobile},
                {"bookDate", r.bookDate},  {"userId", currentUserID()}};
}

Parameters BookLogList::parameters(const Request& r) {
    return JSON{{"clazz", "UserBookSpotLogReq"},
                {"groupId", r.groupId},
                {"cardNo", r.cardNo},
                {"userId", currentUserID()},
                {"pageNo", std::to_string(r.pageNo)}};
}

pf::Result<BookLogList::Reply> BookLogList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return recordsOf(listMember(*msg, "userBookSpotLogs"), kMaxBookingPage, name, [](const JSON& object) {
        BookingRecord record;
        readFields<BookingRecord>(object, record,
                                  {{"bookLogId", &BookingRecord::bookLogId},
                                   {"spotName", &BookingRecord::spotName},
                                   {"bookDate", &BookingRecord::bookDate},
                                   {"bookStatus", &BookingRecord::bookStatus}});
        return record;
    });
}

namespace {
// Reading a booking and cancelling it take the same parameters, so what tells the two apart is the
// method they are sent with.
Parameters bookingId(const std::string& id) {
    return JSON{{"clazz", "CommonIdUserId"}, {"id", id}, {"userId", currentUserID()}};
}
}  // namespace

Parameters BookLogDetail::parameters(const Request& r) { return bookingId(r.bookLogId); }

namespace {
// Shared by the detail and the cancellation, so a cancelled booking comes back complete and can
// replace the one on screen.
SpotBooking bookingOf(const JSON& msg) {
    SpotBooking b;
    readFields<SpotBooking>(msg, b,
                            {{"bookLogId", &SpotBooking::bookLogId},
                             {"spotName", &SpotBooking::spotName},
                             {"bookDate", &SpotBooking::bookDate},
                             {"bookStatus", &SpotBooking::bookStatus},
                             {"businessHours", &SpotBooking::businessHours},
                             {"spotUsableNum", &SpotBooking::spotUsableNum},
                             {"userHasUsedNum", &SpotBooking::userHasUsedNum},
                             {"custName", &SpotBooking::custName},
                             {"cardNo", &SpotBooking::cardNo},
                             {"mobile", &SpotBooking::mobile}});
    return b;
}
}  // namespace

pf::Result<BookLogDetail::Reply> BookLogDetail::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return bookingOf(*msg);
}

Parameters BookCancel::parameters(const Request& r) { return bookingId(r.bookLogId); }

pf::Result<BookCancel::Reply> BookCancel::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return bookingOf(*msg);
}

// ---- money of an order

long long fenOf(const std::string& yuan) {
    // Reads yuan as whole fen digit by digit, so no binary rounding gets into the sums. "12.345"
    // gives whole 12, fraction 34 and a round-up, which makes 1200 + 34 + 1 = 1235. Spaces around
    // the number and one sign are accepted, and text that is not a plain number gives 0.
    std::size_t i = 0;
    while (i < yuan.size() && yuan[i] == ' ') ++i;
    bool negative = false;
    if (i < yuan.size() && (yuan[i] == '-' || yuan[i] == '+')) negative = yuan[i++] == '-';
    long long whole = 0, fraction = 0;
    int wholeDigits = 0, fractionDigits = 0;
    bool roundUp = false;
    for (; i < yuan.size() && yuan[i] >= '0' && yuan[i] <= '9'; ++i) {
        // Fifteen digits times 100 still fit a long long with room to spare. A longer number is
        // given up as 0, and leading zeros count as digits too.
        if (++wholeDigits > 15) return 0;
        whole = whole * 10 + (yuan[i] - '0');
    }
    if (i < yuan.size() && yuan[i] == '.') {
        for (++i; i < yuan.size() && yuan[i] >= '0' && yuan[i] <= '9'; ++i, ++fractionDigits) {
            if (fractionDigits < 2) fraction = fraction * 10 + (yuan[i] - '0');
            // Only the third decimal decides the rounding: "0.0049" stays 0, while "1.999" carries
            // over to 100 + 99 + 1 = 200.
            if (fractionDigits == 2) roundUp = yuan[i] >= '5';
        }
    }
    while (i < yuan.size() && yuan[i] == ' ') ++i;
    // Anything left over, as in "1,000" or "12元", makes the whole text 0 instead of a partly read
    // amount. ".5" and "5." pass because one digit on either side is enough.
    if (i != yuan.size() || wholeDigits + fractionDigits == 0) return 0;
    // A single decimal means tenths: "0.5" has read 5 so far and has to become 50 fen.
    if (fractionDigits == 1) fraction *= 10;
    const long long fen = whole * 100 + fraction + (roundUp ? 1 : 0);
    // The sign is applied after rounding, so halves move away from zero: "-0.005" becomes -1.
    return negative ? -fen : fen;
}

std::string yuanText(long long fen) {
    // Negating as unsigned also works for the smallest long long, whose positive counterpart does
    // not fit the signed type.
    const unsigned long long magnitude = fen < 0 ? 0ULL - static_cast<unsigned long long>(fen) : fen;
    char buffer[48];
    // The sign is printed separately because the whole part may be 0: -5 fen becomes "-0.05",
    // where a signed division would lose the minus.
    std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", fen < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return buffer;
}

// A total of zero or less needs no payment channel, so an order covered by its discounts goes
// through as kPayNothing.
std::int64_t paymentTypeFor(long long totalFen) { return totalFen > 0 ? kPayChoosingChannel : kPayNothing; }

namespace {
// A discount's line: "￥-" and the amount, or "￥0.00" when nothing was taken off (not "￥-0.00").
std::string discountText(long long fen) { return fen == 0 ? "￥0.00" : "￥-" + yuanText(fen); }
}  // namespace

// Splits an item's discount into its promotion and its points. With a fee of 200, material of 20,
// salesTotal 30 and a type "5" discount of 5, the points show ￥-5.00, the promotion ￥-25.00, the
// price ￥170.00 and the total ￥190.00.
ApplicationRow applicationRow(const OrderItem& item) {
    std::map<std::string, std::string> discounts;
    // Of a redeem code the code itself is kept, of the other types the amount taken off. When a
    // type occurs twice, the later entry replaces the earlier one.
    for (const auto& sale : item.sales) discounts[sale.salesType] = sale.salesType == "1" ? sale.salesKey : sale.discount;
    const long long salesTotal = fenOf(item.salesTotal), fee = fenOf(item.feeSet);
    ApplicationRow row;
    if (auto code = discounts.find("1"); code != discounts.end()) {
        // A redeem code goes alone: the item's whole discount is the code's.
        row.promotion = "兑换码 " + code->second;
        row.promotionPrice = discountText(salesTotal);
        row.usedScore = discountText(0);
    } else {
        row.promotion = "优惠券";
        const auto score = discounts.find("5");
        // The discount of the type "5" entry is read as yuan like the other amounts of an order,
        // not as a number of points.
        const long long points = score != discounts.end() ? fenOf(score->second) : 0;
        row.usedScore = discountText(points);
        // salesTotal includes the points, so they are taken out here; otherwise the two lines
        // together would show them twice.
        row.promotionPrice = discountText(salesTotal - points);
    }
    row.price = "￥" + yuanText(fee - salesTotal);
    row.total = "￥" + yuanText(fee - salesTotal + fenOf(item.feeMaterial));
    return row;
}

// Province, city, district and street are joined into one text for the payment, whereas
// commonModel keeps them on two lines for display.
Delivery deliveryFromAddress(const DeliveryAddress& picked) {
    return {picked.contact, picked.provinceName + picked.cityName + picked.districtName + picked.address,
            picked.mobileNo, picked.postage};
}

// ---- what the confirmation and the order detail show

namespace {

// The address picked for this order, while it may still change: the order waits for its payment. A paid order went
// (or goes) where it was paid to: its own receiver, address and postage, whatever was picked since.
std::optional<DeliveryAddress> pickedFor(const LeisureOrder& order, const std::optional<DeliveryAddress>& picked) {
    return order.status == OrderStatus::Unpaid ? picked : std::nullopt;
}

// What both screens read alike: the status, the card numbers, the rows, and the delivery block's people and
// address (the picked address's, else the order's own).
OrderModel commonModel(const LeisureOrder& order, const std::optional<DeliveryAddress>& picked) {
    OrderModel model;
    model.status = order.status;
    model.statusText = order.orderStatus;
    model.remark = order.remark;
    for (const auto& item : order.items) {
        // The numbers run together without a separator. detailModel only asks whether the result
        // is empty, meaning that no item names a card.
        model.cardNumbers += item.cardNo;
        // These ids say which applications need new photos; detailModel offers the update only
        // when there is at least one.
        if (item.rejected) model.rejected.push_back(item.detailId);
        ApplicationModel row;
        row.detailId = item.detailId;
        row.setName = item.setName;
        // The fees in these two fields appear exactly as the server wrote them, while the amounts
        // in `texts` are computed and always have two decimals.
        row.feeSet = "￥" + item.feeSet;
        // A new card without a face of its own is the standard card: its fee's line is named all the same.
        row.cardFaceName = item.cardFaceName.empty() && item.cardNo.empty() ? "新卡" : item.cardFaceName;
        row.cardFee = "￥" + item.feeMaterial;
        row.applicant = item.userName;
        row.applicantWithPhone = item.userName + " " + item.mobile;
        row.idNo = item.idNo;
        row.cardNo = item.cardNo;
        row.headPic = item.headPic;
        row.idPic = item.idPic;
        row.texts = applicationRow(item);
        row.rejected = item.rejected;
        model.applications.push_back(std::move(row));
    }
    DeliveryModel& d = model.delivery;
    if (picked) {
        d.receiver = picked->contact;
        d.phone = picked->mobileNo;
        d.addressLine1 = picked->provinceName + picked->cityName + picked->districtName;
        d.addressLine2 = picked->address;
    } else {
        d.receiver = order.receiver;
        d.phone = order.phone;
        // The order's own address is a single text, so it fills the second line and the first
        // stays as it was made.
        d.addressLine2 = order.address;
    }
    return model;
}

std::string postageLine(const std::string& company, const std::optional<Delivery>& to) {
    // Without a delivery the postage reads 0.00.
    return company + yuanText(to ? fenOf(to->postage) : 0) + "元";
}

}  // namespace

// Builds the screen shown before paying. An unset payTo means that an address is still missing,
// while a default Delivery, used for an old card, means that none is needed. A picked address
// comes before the order's own.
OrderModel confirmationModel(const LeisureOrder& order, const std::optional<DeliveryAddress>& pickedForOrder,
                             bool isOldCard) {
    const std::optional<DeliveryAddress> picked = pickedFor(order, pickedForOrder);
    OrderModel model = commonModel(order, picked);
    if (isOldCard)
        model.payTo = Delivery{};
    else if (picked)
        model.payTo = deliveryFromAddress(*picked);
    else if (!order.address.empty())
        model.payTo = Delivery{order.receiver, order.address, order.phone, order.postage};
    // While no address is settled, the order's own postage still counts towards the total.
    const std::string postage = model.payTo ? model.payTo->postage : order.postage;
    // Here transMoneyAll is taken as the sum before postage: 190 with a postage of 10 gives 19000
    // + 1000 = 20000 fen, shown as ￥200.00.
    model.totalFen = fenOf(order.transMoneyAll) + fenOf(postage);
    model.amount = "￥" + yuanText(model.totalFen);
    model.delivery.shown = !isOldCard;
    model.delivery.express = "快递" + yuanText(fenOf(postage)) + "元";
    model.action = order.status == OrderStatus::Unpaid ? OrderAction::Pay : OrderAction::Share;
    return model;
}

// Builds the order's page from its separate totals, not from transMoneyAll. The same two meanings
// of payTo hold as in confirmationModel, with orders that are not delivered taking the default
// Delivery.
OrderModel detailModel(const LeisureOrder& order, const std::optional<DeliveryAddress>& pickedForOrder,
                       bool isPaySuccess) {
    const std::optional<DeliveryAddress> picked = pickedFor(order, pickedForOrder);
    OrderModel model = commonModel(order, picked);
    if (!order.delivered)
        model.payTo = Delivery{};
    else if (picked)
        model.payTo = deliveryFromAddress(*picked);
    else if (!order.receiver.empty())
        model.payTo = Delivery{order.receiver, order.address, order.phone, order.postage};
    // Without a receiver the order still shows its own postage; paying asks for an address.
    const std::optional<Delivery> shownTo =
        model.payTo ? model.payTo : std::optional<Delivery>(Delivery{{}, {}, {}, order.postage});
    // Sets of 200, material of 20, postage of 10 and discounts of 30 give 20000 + 2000 + 1000 -
    // 3000 = 20000 fen.
    model.totalFen = fenOf(order.setsTotal) + fenOf(order.materialTotal) + fenOf(shownTo->postage) -
                     fenOf(order.salesTotal);
    // The amount under the order's state is what the order costs with its postage, as the foot, the order list
    // and the payment have it.
    model.amount = "￥" + yuanText(model.totalFen);
    DeliveryModel& d = model.delivery;
    d.shown = order.delivered;
    const bool shipped = order.status == OrderStatus::Shipped;
    // Once shipped, the carrier's name from the order replaces the general word for express
    // delivery.
    d.express = postageLine(shipped ? order.trackingName : std::string("快递"), shownTo);
    if (shipped) d.tracking = "运单号：" + order.trackingNo;
    // This is the same condition as in pickedFor, so an address can be chosen exactly while
    // choosing one has an effect.
    d.canChooseAddress = order.status == OrderStatus::Unpaid;
    // A payment just made takes precedence over the notice about rejected photos. Without card
    // numbers the order is for new cards and the text speaks of a pending check; otherwise it
    // names the sets and takes the end date from the first item.
    if (isPaySuccess) {
        if (model.cardNumbers.empty())
            model.banner = "您已经成功申请休闲年卡套餐，我们会尽快审核您的订单，请密切关注订单状态变化。";
        else {
            std::string names;
            for (const auto& item : order.items) names += item.setName + " ";
            model.banner = "您已成功办理" + names + ",您的套餐将在办理成功24小时后生效,有效期至" +
                           (order.items.empty() ? std::string() : order.items.front().activityEnd);
        }
    } else if (order.status == OrderStatus::Rejected) {
        model.banner = kRejectedPhotoText;
    }
    // Paying and replacing photos both need the order to be enabled, and replacing them also needs
    // a rejected application. For the remaining states, sharing is offered only right after a
    // payment.
    if (order.status == OrderStatus::Unpaid)
        model.action = order.enabled ? OrderAction::Pay : OrderAction::None;
    else if (order.status == OrderStatus::Rejected)
        model.action = order.enabled && !model.rejected.empty() ? OrderAction::UpdatePhotos : OrderAction::None;
    else
        model.action = isPaySuccess ? OrderAction::Share : OrderAction::None;
    return model;
}

// The order and the model have to belong together: the type comes from the model's total and the
// address from its payTo, while the partial sums are the order's own texts.
LeisurePayment leisurePayment(const LeisureOrder& order, const OrderModel& model, const std::string& remark) {
    LeisurePayment payment;
    payment.type = paymentTypeFor(model.totalFen);
    payment.orderId = order.orderId;
    payment.orderNo = order.orderNo;
    payment.setsTotal = order.setsTotal;
    payment.materialTotal = order.materialTotal;
    payment.salesTotal = order.salesTotal;
    for (const auto& item : order.items) payment.sets.push_back({item.setName, item.transMoney});
    // An unset payTo gives the fields of a default Delivery, so the address should be settled
    // before this is called.
    const Delivery to = model.payTo.value_or(Delivery{});
    payment.receiver = to.receiver;
    payment.address = to.address;
    payment.phone = to.phone;
    payment.postage = to.postage;
    payment.remark = remark;
    return payment;
}

// ---- bookings

std::optional<BookingState> bookingState(const std::string& bookStatus) {
    // An unknown status gives no state at all, which callers have to handle. The flag is true for
    // status "1" alone.
    if (bookStatus == "1") return BookingState{"已预约", true};
    if (bookStatus == "2") return BookingState{"已取消", false};
    if (bookStatus == "3") return BookingState{"已过期", false};
    return std::nullopt;
}

std::string bookingCountText(const std::string& usable, const std::string& used) {
    return usable + "次(已预约" + used + "次)";
}

// `today` is a day number as civilFromDays takes it. Both ends are included, so the list has 17
// days, from today to 16 days later.
std::vector<std::string> bookableDays(long long today) {
    std::vector<std::string> days;
    for (long long d = today; d <= today + 16; ++d) {
        long long year = 0;
        unsigned month = 0, day = 0;
        pf::civilFromDays(d, year, month, day);
        char buffer[32];
        // Padding with zeros keeps the texts the same length, so for four-digit years they sort in
        // date order.
        std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", year, month, day);
        days.emplace_back(buffer);
    }
    return days;
}

// ---- discounts and the total

std::string summaryText(const Pricing& p) {
    // Writes the sum out term by term. A set of 200, a card of 20, a promotion of 30 and 500
    // points give "卡套餐￥200+卡￥20-优惠￥30-积分￥5.00". Prices are shown as they came; only the points are
    // converted, 100 to the yuan.
    std::string out = "卡套餐￥" + p.feeSet;
    // A card price that is absent or zero leaves its term out, which does not change the total.
    if (p.cardPrice && amount(*p.cardPrice) != 0) out += "+卡￥" + *p.cardPrice;
    if (!p.promotionPrice.empty()) out += "-优惠￥" + p.promotionPrice;
    if (p.useScore) out += "-积分￥" + format2(amount(p.myUseScore) / 100);
    return out;
}

float totalOf(const Pricing& p) {
    // Points count only while useScore is set, as in summaryText; the two functions have to use
    // the same terms or the summary would not match the total. For the example there the total is
    // 200 + 20 - 30 - 5 = 185, and it may fall below zero.
    const float score = p.useScore ? static_cast<float>(amount(p.myUseScore)) / 100.0f : 0.0f;
    return static_cast<float>(amount(p.feeSet)) + static_cast<float>(p.cardPrice ? amount(*p.cardPrice) : 0) -
           static_cast<float>(amount(p.promotionPrice)) - score;
}

std::string totalText(float total) { return "￥" + format2(static_cast<double>(total)); }

// The cast drops the fraction, so a total within 0.0001 yuan of zero passes as paid in spite of
// float remainders. One fen left over gives about 100 and fails, and so does a total one fen below
// zero.
bool codePaysWholeOrder(float total) { return static_cast<long long>(total * 10000.0f) == 0; }

OrderFormModel orderFormModel(const OrderFormState& state) {
    const float total = totalOf(state.pricing);
    OrderFormModel model;
    model.summary = summaryText(state.pricing);
    model.total = totalText(total);
    // Rounding is needed because the float may lie just under the amount: 0.29 times 100 is
    // 28.999999, which a plain cast would turn into 28.
    model.totalFen = std::llround(static_cast<double>(total) * 100);
    // A code is refused only once it has brought a promotion price and the total is still not
    // zero; before that there is nothing to judge.
    model.codeRefused = state.codeShown && !state.pricing.promotionPrice.empty() && !codePaysWholeOrder(total);
    model.showsScore = state.saleType != "1";
    // The box depends on the line around it, so a redeem code hides it even when points could be
    // used.
    model.showsScoreBox = model.showsScore && state.scoreTakesPoints;
    model.showsCartButton = !state.isOldCard;
    return model;
}

bool codeFitsPrice(const std::string& feeSet, const std::string& redeemPrice) {
    // Comparing numbers makes "200" and "200.00" equal, with the same tolerance as
    // codePaysWholeOrder. An empty price counts as 0.
    const float difference = static_cast<float>(amount(feeSet)) - static_cast<float>(amount(redeemPrice));
    return static_cast<long long>(difference * 10000.0f) == 0;
}

// Picks the coupon with the highest price among those that are open, not expired and not in the
// cart. With prices 10, 30 and 30 the second is returned, because an equal price does not replace
// the one found first.
std::optional<Coupon> bestCoupon(const std::vector<Coupon>& coupons,
                                 const std::function<bool(const Coupon&)>& inCart) {
    std::optional<Coupon> best;
    double bestPrice = 0;
    for (const auto& coupon : coupons) {
        // inCart may be an empty function, in which case no coupon is left out; calling it
        // unchecked would throw.
        if (inCart && inCart(coupon)) continue;
        if (coupon.status != "0") continue;
        if (pf::text::boolValue(coupon.isExpired)) continue;
        const double price = amount(coupon.price);
        // The comparison starts from 0, so a coupon whose price is zero or unset is never chosen
        // and the result can be empty.
        if (price > bestPrice) {
            best = coupon;
            bestPrice = price;
        }
    }
    return best;
}

IdentityRefusal identityRefusal(const std::string& cardNo, const std::string& operatorPrefix) {
    const std::size_t length = pf::text::utf16Length(cardNo);
    // The length is tested first, which also guarantees that front() has a character to read.
    if (length == 9 && (cardNo.front() == 'A' || cardNo.front() == 'a')) return IdentityRefusal::Stop;
    if (length != 16) return IdentityRefusal::Nothing;
    // An empty prefix matches the start of any text, so without the first test every number of 16
    // characters would be stopped. rfind from position 0 looks at the start only.
    if (!operatorPrefix.empty() && cardNo.rfind(operatorPrefix, 0) == 0) return IdentityRefusal::Stop;
    return IdentityRefusal::AskToContinue;
}

// Having no points is reported before a limit of zero. After that the smaller number is named: 300
// points with a limit of 500 show 300, and 500 points with a limit of 300 show 300 as the most
// that can be used.
ScoreField scoreField(const std::string& allScore, const std::string& maxScore) {
    const double all = amount(allScore), most = amount(maxScore);
    if (all == 0) return {"抱歉，您暂时没有积分可用", false};
    if (most == 0) return {"抱歉，此处不可以使用积分", false};
    if (all <= most) return {"您有" + allScore + "积分可用", true};
    return {"您最多可用" + maxScore + "积分", true};
}

std::optional<std::string> scoreProblem(const std::string& typed, const std::string& allScore,
                                        const std::string& maxScore) {
    const double value = amount(typed), all = amount(allScore), most = amount(maxScore);
    // An empty, zero or negative entry is no problem to report, since it uses no points.
    if (typed.empty() || value <= 0) return std::nullopt;
    // The choice between the two messages follows scoreField, so the complaint names the limit
    // shown there. With 300 points and a limit of 500, typing 301 fails and 300 passes.
    if (all <= most && value > all) return std::string("抱歉，输入的积分数不能超过您的可用积分");
    if (all > most && value > most) return std::string("抱歉，输入的积分数不能超过最多可用积分");
    return std::nullopt;
}

// ---- photos

PhotoSize scaledPhotoSize(double w, double h, double limit) {
    // The longer side is brought down to the limit and the other follows in proportion: 4000 by
    // 3000 with a limit of 1000 gives 1000 by 750. Squares take the second case, and smaller
    // pictures are never enlarged.
    if (w > h && w > limit) return {limit, h * limit / w};
    if (w <= h && h > limit) return {w * limit / h, limit};
    return {w, h};
}

PhotoSize cropSizeFor(PhotoSize view, PhotoSize screen) {
    // The width and the height are both divided by below, so an empty view ends here.
    if (view.width <= 0 || view.height <= 0) return {0, 0};
    // Fits the view's proportions to the screen's width less 20 and falls back to the height when
    // that gets too tall. On a screen of 375 by 667, a square view gives 355 by 355, while a view
    // of 100 by 200 would be 710 high and becomes 236.5 by 473.
    float w = static_cast<float>(screen.width) - 20;
    float h = static_cast<float>(view.height) * w / static_cast<float>(view.width);
    if (h >= static_cast<float>(screen.height) - 44 - 150) {
        // 194 is the 44 and 150 of the test above taken together; the two places have to change
        // together.
        h = static_cast<float>(screen.height) - 194;
        w = static_cast<float>(view.width) * h / static_cast<float>(view.height);
    }
    return {w, h};
}

// ---- the applicant

std::optional<ApplicantProblem> applicantProblem(const Applicant& a, bool checkPhone) {
    using F = ApplicantField;
    // The first problem found is the one returned, so the order of these tests decides what the
    // applicant is told first. The phone is skipped entirely when checkPhone is false.
    if (checkPhone) {
        if (a.phone.empty()) return ApplicantProblem{"请输入手机号码", F::Phone};
        // A problem may come without a text, here and for the identity number. Callers have to
        // test whether a problem was returned, not whether its text is empty.
        if (!checkPhoneNumber(a.phone)) return ApplicantProblem{{}, F::Phone};
    }
    if (a.name.empty()) return ApplicantProblem{"请输入姓名", F::Name};
    if (a.idNo.empty()) return ApplicantProblem{"请输入身份证号", F::IdNo};
    if (!isValidICNumber(a.idNo)) return ApplicantProblem{{}, F::IdNo};
    // The two pictures have no input field to return to, so they name F::None.
    if (!a.avatarReady) return ApplicantProblem{"请选择头像", F::None};
    if (!a.idImageReady) return ApplicantProblem{"请选择身份证图片", F::None};
    return std::nullopt;
}

}  // namespace Townpass::leisure
