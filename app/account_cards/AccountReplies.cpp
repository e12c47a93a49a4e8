#include "app/account_cards/AccountReplies.h"

#include <cctype>
#include <limits>

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/text.h"

namespace Townpass::account_cards {
namespace {

std::string text(const JSON& object, std::string_view name) { return textMember(object, name).value_or(""); }

// A member of a stored dictionary as text ("" when absent or not a scalar).
std::string textOf(const pf::Value& dict, const std::string& key) {
    if (!dict.isDict()) return {};
    const pf::Value* v = dict.asDict().find(key);
    if (!v) return {};
    if (v->isString()) return v->asString();
    if (v->isInt()) return std::to_string(v->asInt());
    return {};
}

std::optional<std::string> optionalTextOf(const pf::Value& dict, const std::string& key) {
    if (!dict.isDict() || !dict.asDict().find(key)) return std::nullopt;
    return textOf(dict, key);
}

pf::Result<const JSON*> msgOf(const Reply& reply, std::string_view method) {
    const JSON* msg = reply.msg();
    if (!msg) return replyError(method, "\"msg\" is not an object");
    return msg;
}

}  // namespace

bool flagValue(const std::optional<std::string>& textValue) { return textValue && pf::text::boolValue(*textValue); }

long long leadingInteger(std::string_view s) { return pf::text::integerValue(s); }

long long digitsValue(std::string_view s) {
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') continue;
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

pf::Result<LoginReply> parseLoginReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.login"));
    LoginReply out;
    out.result = text(*msg, "result");
    for (auto& c : out.result) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (out.result != "OK") return out;
    const JSON* user = objectMember(*msg, "userObj");
    if (!user) return replyError("user.login", "\"userObj\" is not an object");
    out.profile = {text(*user, "id"),       text(*user, "userName"), text(*user, "cardNo"),
                   text(*user, "avatarPic"), text(*user, "trueName"), text(*user, "sex"),
                   text(*user, "idNo"),      text(*user, "wechatId"), text(*user, "address")};
    if (out.profile.id.empty()) return replyError("user.login", "the user has no \"id\"");
    if (const JSON* bought = listMember(*msg, "userBuyProdIdLst"))
        for (const auto& item : *bought)
            if (auto id = textMember(item, "id")) out.boughtProductIDs.insert(*id);
    const JSON* cards = listMember(*msg, "userCardLst");
    out.cardList = cards ? valueFromJSON(*cards) : pf::Value("");
    return out;
}

pf::Result<UserInfoReply> parseUserInfoReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.info"));
    return UserInfoReply{text(*msg, "userName"), text(*msg, "cardNo"), text(*msg, "trueName")};
}

pf::Result<pf::Value> parseCardListReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.card.list"));
    const JSON* cards = listMember(*msg, "userCardLst");
    return cards ? valueFromJSON(*cards) : pf::Value("");
}

std::vector<UserCardRecord> cardRecords(const pf::Value& list) {
    std::vector<UserCardRecord> out;
    if (!list.isArray()) return out;
    for (const auto& item : list.asArray()) {
        UserCardRecord card{textOf(item, "cardNo"),  textOf(item, "alias"),   textOf(item, "groupName"),
                            textOf(item, "groupId"), textOf(item, "endDate"), textOf(item, "residueCount"),
                            flagValue(optionalTextOf(item, "openStatus")), {}};
        if (item.isDict()) {
            if (const pf::Value* functions = item.asDict().find("userCardOpenFunDtlList"); functions && functions->isArray())
                for (const auto& f : functions->asArray())
                    card.functions.push_back({textOf(f, "funCode"), textOf(f, "funName"), textOf(f, "balanceType"),
                                              textOf(f, "residue"), textOf(f, "endDate"),
                                              flagValue(optionalTextOf(f, "openStatus"))});
        }
        out.push_back(std::move(card));
    }
    return out;
}

pf::Result<BalanceAnswer> parseBalanceQueryReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "card.bal.query"));
    BalanceAnswer out;
    if (const JSON* result = objectMember(*msg, "quyResult")) {
        out.result = leadingInteger(text(*result, "result"));
        out.resultMsg = textMember(*result, "resultMsg");
    }
    out.balance = textMember(*msg, "balance");
    out.quyTime = textMember(*msg, "quyTime");
    return out;
}

pf::Result<std::vector<TradeRecord>> parseTradeLogReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "card.trade.log.query"));
    std::vector<TradeRecord> out;
    if (const JSON* list = listMember(*msg, "transLogDtlLst")) {
        for (const auto& item : *list) {
            if (!item.is_object()) continue;
            out.push_back({text(item, "tradeType"), text(item, "tradeTime"), text(item, "tradeUnit"),
                           text(item, "tradeMoney"), text(item, "traderSerialNum"), text(item, "topupType"),
                           text(item, "cardNo"), textMember(item, "topupStatus")});
        }
    }
    return out;
}

Parameters TradeLogQuery::parameters(const Request& request) {
    return JSON{{"clazz", "TradeLogReq"},
                {"cardNo", request.cardNo},
                {"queryType", request.queryType},
                {"userId", request.userId},
                {"pageNo", std::to_string(request.pageNo)}};
}

pf::Result<std::vector<DeliveryAddressRecord>> parseAddressListReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.address.list"));
    std::vector<DeliveryAddressRecord> out;
    if (const JSON* list = listMember(*msg, "userAddrLst")) {
        for (const auto& item : *list) {
            if (!item.is_object()) continue;
            out.push_back({text(item, "id"), text(item, "contact"), text(item, "mobileNo"), text(item, "provinceName"),
                           text(item, "provinceCode"), text(item, "cityName"), text(item, "cityCode"),
                           text(item, "districtName"), text(item, "districtCode"), text(item, "address"),
                           text(item, "postcode"), flagValue(textMember(item, "isDefault")), valueFromJSON(item)});
        }
    }
    return out;
}

pf::Result<std::string> parseAvatarReply(const Reply& reply) {
    const JSON* msg = PF_TRY(msgOf(reply, "user.update.avatar2"));
    auto url = textMember(*msg, "avatarUrl");
    if (!url || url->empty()) return replyError("user.update.avatar2", "no \"avatarUrl\"");
    return *url;
}

}  // namespace Townpass::account_cards
