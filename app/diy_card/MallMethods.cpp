/*
 * Builds the parameters of the card mall's server calls, reads their replies into records, and
 * works out the amounts and texts of the order form. An order runs through the rules first:
 * orderTotals computes the amounts, orderDelivery checks the address and quantity and packs them,
 * and a submit method puts that pack into its request. Both submit replies then pass through one
 * reader. The base and top-up information goes through the same readers whether it comes from a
 * reply or from the settings. Form totals are added up in whole fen, not in fractions of a yuan.
 */
#include "app/diy_card/MallMethods.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/text.h"

namespace Townpass::diy_card {
namespace {

// Anything but an array gives an empty list, and entries that are not dictionaries are dropped. An
// entry lacking a name or code is kept with "" in its place.
std::vector<NameCode> nameCodes(const pf::Value& list) {
    std::vector<NameCode> out;
    if (!list.isArray()) return out;
    for (const auto& item : list.asArray())
        if (item.isDict()) out.push_back({memberText(item, "name"), memberText(item, "code")});
    return out;
}

// The one reader of the base information, for the reply and for what was stored of it.
std::optional<MallBaseInfo> readMallBaseInfo(const pf::Value& msg) {
    if (!msg.isDict()) return std::nullopt;
    // The price and the delivery name use textMember, which can report that they are absent, where
    // memberText would give "". The whole msg is kept beside the fields read from it.
    return MallBaseInfo{nameCodes(msg["cardTypeLst"]), nameCodes(msg["sortLst"]), textMember(msg, "cardDiyPrice"),
                        textMember(msg, "expressName"), msg};
}

std::optional<TopupInfo> readTopupInfo(const pf::Value& msg) {
    if (!msg.isDict()) return std::nullopt;
    return TopupInfo{memberText(msg, "topupPrice"), memberText(msg, "defaultFare"), msg};
}

// Shared by the two requests that need nothing but the user; "id" is the user's id here.
JSON idObject() { return JSON{{"clazz", "CommonIdObj"}, {"id", currentUserID()}, {"uuid", UUIDFromVendor()}}; }

std::string twoDecimals(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.2f", value);
    return text;
}

CardOrderRecord orderRecord(const JSON& msg) {
    CardOrderRecord o;
    // Pairs each server key with its field, so a new text field of the record needs a row here to
    // be filled. The keys must match the server's spelling letter for letter, "ogisticsAddr"
    // included.
    const std::pair<const char*, std::string*> fields[] = {
        {"id", &o.id},
        {"orderNo", &o.orderNo},
        {"orderStatus", &o.orderStatus},
        {"makeFlag", &o.makeFlag},
        {"receiverName", &o.receiverName},
        {"receiverPhone", &o.receiverPhone},
        {"ogisticsAddr", &o.ogisticsAddr},
        {"cardTitle", &o.cardTitle},
        {"cardPrice", &o.cardPrice},
        {"quantity", &o.quantity},
        {"topupPrice", &o.topupPrice},
        {"postage", &o.postage},
        {"totalPrice", &o.totalPrice},
        {"cardPic", &o.cardPic},
        {"referId", &o.referId},
        {"referTitle", &o.referTitle},
        {"referCost", &o.referCost},
        {"publicFlag", &o.publicFlag},
        {"auditFlag", &o.auditFlag},
        {"transNo", &o.transNo},
        {"cardVectorUrl", &o.cardVectorUrl}};
    for (const auto& [key, field] : fields) *field = memberText(msg, key);
    // Read apart from the table because the field is optional: a missing message must stay
    // different from an empty one.
    o.msg = textMember(msg, "msg");
    return o;
}

// An order the payment and the status query can find: it has an id and a number.
pf::Result<CardOrderRecord> orderOf(const Townpass::Reply& reply, std::string_view method) {
    const JSON* msg = PF_TRY(msgOf(reply, method));
    CardOrderRecord order = orderRecord(*msg);
    if (order.id.empty() || order.orderNo.empty()) return replyError(method, "the order has no id or number");
    return order;
}

// Leaves out d.msg, which the caller has to add itself, as MallOrderSubmit does.
void addDelivery(JSON& object, const OrderDelivery& d) {
    object["postage"] = d.postage;
    object["quantity"] = d.quantity;
    object["receiveAddr"] = d.receiveAddr;
    object["receiveName"] = d.receiveName;
    object["receivePhone"] = d.receivePhone;
    object["topupPrice"] = d.topupPrice;
    object["totalPrice"] = d.totalPrice;
}

}  // namespace

// Both readers give none unless the setting holds a dictionary.
std::optional<MallBaseInfo> storedMallBaseInfo() { return readMallBaseInfo(TownpassPlartform::setting(kCardMallInfoKey)); }
std::optional<TopupInfo> storedTopupInfo() { return readTopupInfo(TownpassPlartform::setting(kCardTopupKey)); }

std::vector<std::string> CardProduct::topUpAmounts() const {
    std::vector<std::string> out;
    // "50,,100" gives "50" and "100".
    for (auto& amount : pf::text::split(topup, ","))
        if (!amount.empty()) out.push_back(amount);
    return out;
}

Parameters CardMallBase::parameters(const Request&) { return idObject(); }

pf::Result<CardMallBase::Reply> CardMallBase::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // The reader returns none for a msg that is not an object, so this dereference depends on
    // msgOf letting only objects through. The same holds for CardDiyDetail.
    return *readMallBaseInfo(valueFromJSON(*msg));
}

Parameters CardDiyDetail::parameters(const Request&) { return idObject(); }

pf::Result<CardDiyDetail::Reply> CardDiyDetail::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    return *readTopupInfo(valueFromJSON(*msg));
}

Parameters CardMallHome::parameters(const Request& r) {
    // The page index is sent as text, like the other values.
    return JSON{{"uuid", UUIDFromVendor()},       {"clazz", "CardObj"},
                {"userId", currentUserID()},      {"sorting", r.sorting},
                {"pageIndex", std::to_string(r.pageIndex)}, {"cardType", r.cardType}};
}

pf::Result<CardMallHome::Reply> CardMallHome::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    Reply out;
    if (const JSON* list = listMember(*msg, "cardLst"))
        for (const auto& item : *list)
            if (item.is_object())
                out.push_back({memberText(item, "id"), memberText(item, "name"), memberText(item, "defaultPic"),
                               memberText(item, "currentCost"), memberText(item, "newFlag"),
                               memberText(item, "limitFlag")});
    return out;
}

Parameters CardDetailQuery::parameters(const Request& r) {
    // Here "id" is the card and the user goes under "userId", unlike the CommonIdObj requests,
    // where "id" is the user.
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdUserId"}, {"userId", currentUserID()}, {"id", r.id}};
}

pf::Result<CardDetailQuery::Reply> CardDetailQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    CardProduct card;
    // The same key and field table as in orderRecord; the faces are a list and are read separately
    // below.
    const std::pair<const char*, std::string*> fields[] = {
        {"name", &card.name},           {"currentCost", &card.currentCost}, {"province", &card.province},
        {"postType", &card.postType},   {"cardPost", &card.cardPost},       {"defaultFare", &card.defaultFare},
        {"buyPeople", &card.buyPeople}, {"defaultPic", &card.defaultPic},   {"topup", &card.topup},
        {"amount", &card.amount},       {"descr", &card.descr}};
    for (const auto& [key, field] : fields) *field = memberText(*msg, key);
    if (const JSON* faces = listMember(*msg, "cardPicLst"))
        for (const auto& face : *faces)
            if (face.is_object())
                card.faces.push_back({memberText(face, "id"), memberText(face, "picUrl"), memberText(face, "title")});
    return card;
}

Parameters DefaultAddressQuery::parameters(const Request&) {
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", currentUserID()}};
}

pf::Result<DefaultAddressQuery::Reply> DefaultAddressQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    // Having no address is a successful reply with an empty value, so a caller can tell it from a
    // failed call.
    if (memberText(*msg, "contact").empty()) return Reply{};
    return Reply{DeliveryAddress{memberText(*msg, "id"), memberText(*msg, "contact"), memberText(*msg, "mobileNo"),
                                 memberText(*msg, "provinceName"), memberText(*msg, "cityName"),
                                 memberText(*msg, "districtName"), memberText(*msg, "address"),
                                 memberText(*msg, "postage")}};
}

Parameters MallOrderSubmit::parameters(const Request& r) {
    JSON object{{"uuid", UUIDFromVendor()}, {"clazz", "CardMallSbmt"}, {"userId", currentUserID()},
                {"cardId", r.cardId},        {"cardPicId", r.cardPicId},   {"msg", r.delivery.msg}};
    // Adds the seven remaining delivery fields; "msg" is already set above.
    addDelivery(object, r.delivery);
    return object;
}

pf::Result<MallOrderSubmit::Reply> MallOrderSubmit::parse(const Townpass::Reply& reply) { return orderOf(reply, name); }

Parameters DiyOrderSubmit::parameters(const Request& r) {
    const OrderDelivery& d = r.delivery;
    // Lists the delivery fields itself instead of calling addDelivery, so a field added to
    // OrderDelivery has to be entered in both places.
    return JSON{{"uuid", UUIDFromVendor()},
                {"clazz", "CardDiySbmt"},
                {"cardPrice", r.cardPrice},
                {"descr", ""},
                {"fileType", "card"},
                {"picType", "jpg"},
                {"postage", d.postage},
                {"productPrice", r.productPrice},
                {"publicFlag", r.publicFlag},
                {"msg", d.msg},
                {"quantity", d.quantity},
                {"receiveAddr", d.receiveAddr},
                {"receiveName", d.receiveName},
                {"receivePhone", d.receivePhone},
                {"referenceId", r.referenceId},
                {"title", r.title},
                {"topupPrice", d.topupPrice},
                {"totalPrice", d.totalPrice},
                {"userId", currentUserID()}};
}

// The request is const, so both files are copied into the list and the request keeps its own.
std::vector<pf::Bytes> DiyOrderSubmit::parts(const Request& r) { return {r.jpeg, r.design}; }

pf::Result<DiyOrderSubmit::Reply> DiyOrderSubmit::parse(const Townpass::Reply& reply) { return orderOf(reply, name); }

Parameters CardOrderStatus::parameters(const Request& r) {
    // "id" is the user; the order number travels in "str".
    return JSON{{"uuid", UUIDFromVendor()}, {"clazz", "CommonIdStr"}, {"id", currentUserID()}, {"str", r.orderNo}};
}

pf::Result<CardOrderStatus::Reply> CardOrderStatus::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, name));
    auto status = textMember(*msg, "orderStatus");
    // A missing status is an error here. Read as "" it would end up as a blank status text, the
    // same as an unknown code.
    if (!status) return replyError(name, "no \"orderStatus\"");
    return *status;
}

// ---- rules

DeliveryTerms deliveryTerms(const CardProduct& card, const std::string& expressName) {
    // A missing post type counts as 0 and so as free delivery. With type 2, postage "8" and no
    // service name the result is "快递:￥" and "8"; the fee is passed on as the server wrote it.
    const auto type = pf::text::integerValue(card.postType);
    if (type == 0) return {"包邮", ""};
    return {(expressName.empty() ? std::string("快递") : expressName) + ":￥", type == 2 ? card.cardPost : card.defaultFare};
}

std::optional<long> quantityAfterPlus(long quantity, const std::string& stock) {
    const auto amount = pf::text::integerValue(stock);
    // With a stock of "3", a quantity of 2 becomes 3 and a quantity of 3 gives none.
    if (amount < 1 || quantity >= amount) return std::nullopt;
    return quantity + 1;
}

// A quantity of zero or less is also brought back to 1.
long quantityAfterMinus(long quantity) { return quantity > 1 ? quantity - 1 : 1; }

long long fenOf(const std::string& yuan) {
    const double value = pf::text::doubleValue(yuan);
    // Past any price a card can have: taken as no amount rather than overflowing.
    if (!std::isfinite(value) || std::fabs(value) > 1e9) return 0;
    // Rounds instead of cutting off, since a decimal price is rarely exact in binary: 0.29 × 100
    // comes out just under 29 and would be cut to 28. The limit above keeps the result within 1e11
    // fen, well inside long long.
    return std::llround(value * 100);
}

std::string yuanText(long long fen) {
    char text[48];
    // The sign is printed separately, because −5 fen divided by 100 is 0 and "-0.05" would lose
    // its minus. Subtracting in unsigned arithmetic also copes with the lowest long long, which
    // cannot be negated as a signed number.
    const unsigned long long magnitude = fen < 0 ? 0ULL - static_cast<unsigned long long>(fen) : static_cast<unsigned long long>(fen);
    std::snprintf(text, sizeof text, "%s%llu.%02llu", fen < 0 ? "-" : "", magnitude / 100, magnitude % 100);
    return text;
}

// This is the form in which orderDelivery passes the total on to the order request.
std::string OrderTotals::totalAmount() const { return pf::text::replaceAll(total, "￥", ""); }

OrderTotals orderTotals(const std::string& cardPrice, const std::string& quantity, const std::string& topup,
                        const std::string& postage) {
    // Card price 20, top-up 50, quantity 3 and postage 10 give (5000 + 2000) × 3 + 1000 = 22000
    // fen, shown as "￥220.00".
    const long long t = fenOf(topup), c = fenOf(cardPrice), f = fenOf(postage);
    // A negative quantity counts as 0, which leaves the postage alone as the total.
    const long long q = std::max<long long>(0, pf::text::integerValue(quantity));
    const long long total = (t + c) * q + f;
    // The card price and the quantity appear as they were passed in, while the top-up and postage
    // are rewritten with two decimals.
    return {"卡￥" + cardPrice + "x" + quantity, "充值￥" + yuanText(t) + "x" + quantity, "快递￥" + yuanText(f),
            "￥" + yuanText(total), total};
}

// Chooses by post type as deliveryTerms does, but free delivery is "0.00" here and "" there, since
// this value goes into the totals. Keep the two choices in step.
std::string formPostage(const std::string& postType, const std::string& cardPostage, const std::string& defaultFare) {
    const auto type = pf::text::integerValue(postType);
    if (type == 0) return "0.00";
    return type == 2 ? cardPostage : defaultFare;
}

std::string diyCardPrice(const std::string& cardDiyPrice, const std::optional<pf::Dict>& reference,
                         const pf::TextSet& bought) {
    // Without a template, or with one already bought, the price text comes back untouched, so "20"
    // stays "20".
    if (!reference || bought.contains(memberText(*reference, "id"))) return cardDiyPrice;
    // Both amounts are narrowed to float and added as floats before formatting: "20" and "5.5"
    // give "25.50". This sum does not go through fenOf.
    return twoDecimals(static_cast<double>(static_cast<float>(pf::text::doubleValue(cardDiyPrice)) +
                                           static_cast<float>(pf::text::doubleValue(memberText(*reference, "productCost")))));
}

pf::Result<OrderDelivery> orderDelivery(const DeliveryAddress& address, const std::string& postage,
                                        const std::string& quantity, const std::string& topup, const OrderTotals& totals,
                                        const std::string& msg) {
    const std::string &contact = address.contact, &phone = address.mobileNo, &street = address.address;
    // The address is checked before the quantity, so its message is the one shown when both are
    // wrong.
    if (contact.empty() || phone.empty() || street.empty()) return pf::makeError(kSetAddressText);
    if (pf::text::integerValue(quantity) < 1) return pf::makeError(kBadQuantityText);
    // The totals are taken as given and not compared with the other arguments; the caller must
    // have computed them from this same quantity, top-up and postage, or the order contradicts
    // itself.
    return OrderDelivery{postage,
                         quantity,
                         address.provinceName + address.cityName + street,
                         contact,
                         phone,
                         topup,
                         totals.totalAmount(),
                         msg};
}

std::string orderStatusWithOrderCode(const std::string& code) {
    // Codes are matched as text, not as numbers, so "01" is not "1".
    static const std::pair<const char*, const char*> texts[] = {{"1", "等待付款"}, {"2", "已付款"},   {"3", "交易已完成"},
                                                                {"4", "已评论"},   {"5", "已关闭"},   {"11", "用户取消"},
                                                                {"12", "过期关闭"}};
    for (const auto& [c, text] : texts)
        if (code == c) return text;
    return "";
}

std::string publicStatusText(const CardOrderRecord& order) {
    const bool published = pf::text::boolValue(order.publicFlag);
    // The audit flag counts only once the order is published: an unpublished order reads "未公开"
    // even with the flag set, and a published one without it reads "审核中".
    if (published && pf::text::boolValue(order.auditFlag)) return "已公开";
    return published ? "审核中" : "未公开";
}

}  // namespace Townpass::diy_card
