/*
 * Translates between the account's server methods and the app's records: the parameters functions
 * build the JSON object a method sends, and the parse functions turn a reply into a typed record
 * or an error. Parsers first take "msg" through msgOf, then read members leniently, so a missing
 * text becomes "" or none, and fail outright only where a result would be unusable. Card lists run
 * through one shared path, from JSON to a generic value to records, so that the list can be cached
 * whole and also read here. The signed-in user's id and phone come from the settings at the moment
 * parameters are built, so they must be stored before such a call.
 */
#include "app/account_cards/AccountReplies.h"

#include <cctype>
#include <limits>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "platform/foundation/text.h"

namespace Townpass::account_cards {
namespace {

// Shared by the two methods that answer with a card list; method only names the call in errors. A
// reply without a list succeeds with received unset, whereas an empty list gives a set but empty
// array, so callers can tell "no list sent" from "no cards".
pf::Result<CardListReply> cardList(const Reply& reply, std::string_view method) {
    const JSON* msg = PF_TRY(msgOf(reply, method));
    const JSON* cards = listMember(*msg, "userCardLst");
    CardListReply out;
    if (!cards) return out;
    // Checked before anything is converted, so an oversized list costs no copying. Exactly 100
    // cards pass, 101 are refused.
    if (cards->size() > CardListReply::kMaxCards)
        return replyError(method, "more than " + std::to_string(CardListReply::kMaxCards) + " cards");
    pf::Value list = valueFromJSON(*cards);
    // The records must be read before the next line moves the array out of list; in the other
    // order they would be built from a moved-from array.
    out.cards = cardRecords(list);
    out.received = std::move(list.asArray());
    return out;
}

// Built anew on each call, so a change of user takes effect with the next request.
JSON signedInUser() { return JSON{{"clazz", "CommonIdObj"}, {"uuid", UUIDFromVendor()}, {"id", currentUserID()}}; }

}  // namespace

// Serves both making an address the default and deleting it; the two requests differ only in their
// method name.
Parameters AddressMethod::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdUserId"}, {"id", r.id}, {"userId", currentUserID()}, {"uuid", UUIDFromVendor()}};
}

// Serves both adding and editing a card. The one name typed goes out as alias and as trueName, and
// the phone is the one stored for the current user, not part of the request.
Parameters CardMethod::parameters(const Request& r) {
    return JSON{{"clazz", "UserAddCard"},
                {"uuid", UUIDFromVendor()},
                {"cardNo", r.cardNo},
                {"alias", r.name},
                {"trueName", r.name},
                {"defaultFlag", r.isDefault ? "1" : "0"},
                {"userId", currentUserID()},
                {"idNo", r.idNo},
                {"phoneNo", TownpassPlartform::setting(perUserKey(kPhoneNumKey))}};
}

// Absent text counts as false, so a record without the flag reads as closed or not default. "1"
// gives true and "0" false, the same two texts the requests send for isDefault.
bool flagValue(const std::optional<std::string>& textValue) { return textValue && pf::text::boolValue(*textValue); }

long long leadingInteger(std::string_view s) { return pf::text::integerValue(s); }

// A refused sign-in is still a successful parse: the caller gets the server's result word with an
// empty profile and must compare it with "OK" before storing anything. An error is returned only
// for a malformed reply.
pf::Result<LoginReply> UserLogin::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.login"));
    LoginReply out;
    out.result = memberText(*msg, "result");
    // Upper-casing lets "ok" or "Ok" match the test below. The cast to unsigned char is needed
    // because toupper is undefined for negative char values, which bytes of non-ASCII text can be.
    for (auto& c : out.result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (out.result != "OK") return out;
    const JSON* user = objectMember(*msg, "userObj");
    if (!user) return replyError("user.login", "\"userObj\" is not an object");
    out.profile = {memberText(*user, "id"),       memberText(*user, "userName"), memberText(*user, "cardNo"),
                   memberText(*user, "avatarPic"), memberText(*user, "trueName"), memberText(*user, "sex"),
                   memberText(*user, "idNo"),      memberText(*user, "wechatId"), memberText(*user, "address")};
    // The id is the one profile field that may not be empty, since later requests and the per-user
    // settings depend on it; the other fields may be "".
    if (out.profile.id.empty()) return replyError("user.login", "the user has no \"id\"");
    // Entries without a text id are skipped, and the set folds repeated ids into one.
    if (const JSON* bought = listMember(*msg, "userBuyProdIdLst"))
        for (const auto& item : *bought)
            if (auto id = textMember(item, "id")) out.boughtProductIDs.insert(*id);
    const JSON* cards = listMember(*msg, "userCardLst");
    // Kept as a generic value without building records or applying the card limit; "" marks a
    // reply that brought no list.
    out.cardList = cards ? valueFromJSON(*cards) : pf::Value("");
    return out;
}

pf::Result<UserInfoReply> UserInfo::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.info"));
    return UserInfoReply{memberText(*msg, "userName"), memberText(*msg, "cardNo"), memberText(*msg, "trueName")};
}

pf::Result<CardListReply> UserCardList::parse(const Townpass::Reply& reply) { return cardList(reply, name); }

pf::Result<CardListReply> AddCard::parse(const Townpass::Reply& reply) { return cardList(reply, name); }

// Gives one record per element, in the order of the list, so positions in the result match
// positions in the received array. A value that is not a list gives no records.
std::vector<UserCardRecord> cardRecords(const pf::Value& list) {
    std::vector<UserCardRecord> out;
    if (!list.isArray()) return out;
    for (const auto& item : list.asArray()) {
        UserCardRecord card{memberText(item, "cardNo"),  memberText(item, "alias"),   memberText(item, "groupName"),
                            memberText(item, "groupId"), memberText(item, "endDate"), memberText(item, "residueCount"),
                            flagValue(textMember(item, "openStatus")), {}};
        // An element that is not an object has no functions to read, but its empty record is still
        // added below to keep the positions aligned.
        if (item.isDict()) {
            if (const pf::Value* functions = item.asDict().find("userCardOpenFunDtlList"); functions && functions->isArray())
                for (const auto& f : functions->asArray())
                    card.functions.push_back({memberText(f, "funCode"), memberText(f, "funName"),
                                              memberText(f, "balanceType"), memberText(f, "residue"),
                                              memberText(f, "endDate"),
                                              flagValue(textMember(f, "openStatus"))});
        }
        out.push_back(std::move(card));
    }
    return out;
}

// A reply without "quyResult" still parses, but result stays 0, so succeeded() is false. With
// "result" as "1000" it becomes 1000 and succeeded() is true. The optional texts stay unset when
// absent, which keeps them apart from "".
pf::Result<BalanceAnswer> BalanceQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "card.bal.query"));
    BalanceAnswer out;
    if (const JSON* result = objectMember(*msg, "quyResult")) {
        out.result = leadingInteger(memberText(*result, "result"));
        out.resultMsg = textMember(*result, "resultMsg");
    }
    out.balance = textMember(*msg, "balance");
    out.quyTime = textMember(*msg, "quyTime");
    return out;
}

pf::Result<std::vector<TradeRecord>> TradeLogQuery::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "card.trade.log.query"));
    std::vector<TradeRecord> out;
    if (const JSON* list = listMember(*msg, "transLogDtlLst")) {
        for (const auto& item : *list) {
            // Unlike in the card list, elements that are not objects are dropped, so the result
            // may be shorter than the server's list.
            if (!item.is_object()) continue;
            out.push_back({memberText(item, "tradeType"), memberText(item, "tradeTime"), memberText(item, "tradeUnit"),
                           memberText(item, "tradeMoney"), memberText(item, "traderSerialNum"),
                           memberText(item, "topupType"), memberText(item, "cardNo"), textMember(item, "topupStatus")});
        }
    }
    return out;
}

// Each record holds the fields this feature shows plus a full copy of the received object, from
// which orderAddressOf later reads.
pf::Result<std::vector<DeliveryAddressRecord>> AddressList::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.address.list"));
    std::vector<DeliveryAddressRecord> out;
    if (const JSON* list = listMember(*msg, "userAddrLst")) {
        for (const auto& item : *list) {
            if (!item.is_object()) continue;
            out.push_back({memberText(item, "id"), memberText(item, "contact"), memberText(item, "mobileNo"),
                           memberText(item, "provinceName"), memberText(item, "provinceCode"),
                           memberText(item, "cityName"), memberText(item, "cityCode"), memberText(item, "districtName"),
                           memberText(item, "districtCode"), memberText(item, "address"), memberText(item, "postcode"),
                           flagValue(textMember(item, "isDefault")), valueFromJSON(item)});
        }
    }
    return out;
}

pf::Result<std::string> UpdateAvatar::parse(const Townpass::Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.update.avatar2"));
    auto url = textMember(*msg, "avatarUrl");
    // An upload without a usable address for the new picture counts as failed, so callers never
    // get an empty text as success.
    if (!url || url->empty()) return replyError("user.update.avatar2", "no \"avatarUrl\"");
    return *url;
}

}  // namespace Townpass::account_cards

namespace Townpass::account_cards {

Parameters UserLogin::parameters(const Request& r) {
    return JSON{{"clazz", "LoginObj"}, {"uuid", UUIDFromVendor()}, {"phoneNo", r.phone}, {"password", r.password}};
}
Parameters UserInfo::parameters(const Request&) { return signedInUser(); }
Parameters UserLogout::parameters(const Request&) { return signedInUser(); }
Parameters UpdateTrueName::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdStr"}, {"uuid", UUIDFromVendor()}, {"id", currentUserID()}, {"str", r.name}};
}
// The request is left unnamed because the picture is not put into the JSON: "avatarByte" stays
// empty and UpdateAvatar::part hands over the bytes separately.
Parameters UpdateAvatar::parameters(const Request&) {
    return JSON{{"clazz", "UserAvatarReq"}, {"uuid", UUIDFromVendor()}, {"userId", currentUserID()},
                {"picType", "JPG"},         {"avatarByte", ""}};
}
Parameters UserRegister::parameters(const Request& r) {
    return JSON{{"clazz", "UserRegisterSbmtReq"},
                {"uuid", UUIDFromVendor()},
                {"phoneNo", r.phone},
                {"password", r.password},
                {"securityCode", r.securityCode}};
}
Parameters ResetPassword::parameters(const Request& r) {
    return JSON{{"clazz", "ChangePwdSMS"},
                {"uuid", UUIDFromVendor()},
                {"newPwd", r.newPassword},
                {"phoneNo", r.phone},
                {"securityCode", r.securityCode}};
}
Parameters ChangePassword::parameters(const Request& r) {
    return JSON{{"clazz", "ChangePwdObj"},
                {"uuid", UUIDFromVendor()},
                {"newPwd", r.newPassword},
                {"oldPwd", r.oldPassword},
                {"userId", currentUserID()}};
}
Parameters AddressList::parameters(const Request&) {
    return JSON{{"clazz", "CommonIdObj"}, {"id", currentUserID()}, {"uuid", UUIDFromVendor()}};
}
// Covers both adding and editing: an empty id means a new address, a filled one replaces that
// address. Names and codes of the areas are sent side by side, so the caller must keep each pair
// in step.
Parameters SaveAddress::parameters(const Request& r) {
    return JSON{{"clazz", "UserAddr"},
                {"id", r.id},
                {"contact", r.contact},
                {"mobileNo", r.mobileNo},
                {"address", r.address},
                {"provinceName", r.provinceName},
                {"provinceCode", r.provinceCode},
                {"cityName", r.cityName},
                {"cityCode", r.cityCode},
                {"districtName", r.districtName},
                {"districtCode", r.districtCode},
                {"isDefault", r.isDefault ? "1" : "0"},
                // The postcode the form shows and edits is the one saved.
                {"postcode", r.postcode},
                {"userId", currentUserID()}};
}
Parameters UserCardList::parameters(const Request&) { return signedInUser(); }
Parameters DeleteCard::parameters(const Request& r) {
    return JSON{{"clazz", "CommonIdCardNo"},
                {"uuid", UUIDFromVendor()},
                {"userId", currentUserID()},
                {"cardNo", r.cardNo}};
}
Parameters BalanceQuery::parameters(const Request& r) {
    // The numeric type goes out as text, so 2 is sent as "2". The password is sent as given, also
    // when it is empty, as in a query of type 1.
    return JSON{{"clazz", "BalQuyReq"},
                {"cardNo", r.cardNo},
                {"pwd", r.password},
                {"quyType", std::to_string(r.queryType)},
                {"userId", currentUserID()}};
}
// Here queryType is already text, unlike in BalanceQuery; only the page number is converted, so
// the first page goes out as "1".
Parameters TradeLogQuery::parameters(const Request& r) {
    return JSON{{"clazz", "TradeLogReq"},
                {"cardNo", r.cardNo},
                {"queryType", r.queryType},
                {"userId", currentUserID()},
                {"pageNo", std::to_string(r.pageNo)}};
}
// The repeated password is sent along with the new one, so the request carries both entries of the
// form.
Parameters ChangeAccountPassword::parameters(const Request& r) {
    return JSON{{"clazz", "ProyAcctPwdChangeObj"}, {"uuid", UUIDFromVendor()},  {"userId", currentUserID()},
                {"cardNo", r.cardNo},               {"oldPwd", r.oldPassword}, {"newPwd", r.newPassword},
                {"reNewPwd", r.repeatedPassword}};
}

// Reads the kept object instead of the record's own fields, because the order needs "postage",
// which those fields do not hold. A record made without a received object therefore gives none,
// even if its fields are filled.
std::optional<DeliveryAddress> orderAddressOf(const DeliveryAddressRecord& record) {
    if (!record.record.isDict()) return std::nullopt;
    const pf::Dict& r = record.record.asDict();
    return DeliveryAddress{memberText(r, "id"),           memberText(r, "contact"),  memberText(r, "mobileNo"),
                           memberText(r, "provinceName"), memberText(r, "cityName"), memberText(r, "districtName"),
                           memberText(r, "address"),      memberText(r, "postage")};
}

}  // namespace Townpass::account_cards
