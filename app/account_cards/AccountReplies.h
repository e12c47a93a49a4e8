// The account's records and one typed parser per server method it reads. Every parser takes the common reply
// (app/Classes/Common/Reply.h) after the envelope check passed and refuses a reply whose "msg" is not an
// object; members of the wrong kind read as absent. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/foundation/result.h"
#include "platform/foundation/value.h"

namespace Townpass::account_cards {

// A flag text: true when, after leading white space, an optional sign and leading zeros, it begins with "Y",
// "y", "T", "t" or a digit 1 to 9. Missing and "" are false.
bool flagValue(const std::optional<std::string>& text);
// The leading decimal integer of a text (after white space and an optional sign); 0 when there is none.
long long leadingInteger(std::string_view text);
// The digits of a text read as one integer (0 without digits; a value too large stops at the last digit that fits).
long long digitsValue(std::string_view text);

// The profile of "user.login" ("msg"."userObj"); every field as text, "" when absent.
struct UserProfileRecord {
    std::string id, userName, cardNo, avatarPic, trueName, sex, idNo, wechatId, address;
};

// "user.login": the upper-cased "msg"."result" and, for "OK", what a sign-in stores.
struct LoginReply {
    std::string result;
    UserProfileRecord profile;
    pf::TextSet boughtProductIDs;
    pf::Value cardList;  // "msg"."userCardLst" as received ("" when it is missing or not a list)
};
pf::Result<LoginReply> parseLoginReply(const Reply& reply);

// "user.info": three fields directly under "msg".
struct UserInfoReply {
    std::string userName, cardNo, trueName;
};
pf::Result<UserInfoReply> parseUserInfoReply(const Reply& reply);

// "user.card.list" and "user.add.card": the list as received, "" when it is missing or not a list.
pf::Result<pf::Value> parseCardListReply(const Reply& reply);

// One element of a card's "userCardOpenFunDtlList".
struct CardFunctionRecord {
    std::string funCode, funName, balanceType, residue, endDate;
    bool open = false;
};
// One element of the card list (fields "" when absent; a list element that is not an object reads as empty).
struct UserCardRecord {
    std::string cardNo, alias, groupName, groupId, endDate, residueCount;
    bool setOpen = false;  // "openStatus"
    std::vector<CardFunctionRecord> functions;
};
std::vector<UserCardRecord> cardRecords(const pf::Value& list);

// "card.bal.query": "msg" as the screens read it.
struct BalanceAnswer {
    long long result = 0;                  // "quyResult"."result" as a leading integer
    std::optional<std::string> resultMsg;  // "quyResult"."resultMsg"
    std::optional<std::string> balance;
    std::optional<std::string> quyTime;
    bool succeeded() const { return result == 1000; }
};
inline constexpr long long kBalanceQueryOK = 1000;
pf::Result<BalanceAnswer> parseBalanceQueryReply(const Reply& reply);

// "card.trade.log.query": the records of "msg"."transLogDtlLst" (elements that are not objects are left out).
struct TradeRecord {
    std::string tradeType, tradeTime, tradeUnit, tradeMoney, traderSerialNum, topupType, cardNo;
    std::optional<std::string> topupStatus;
};
pf::Result<std::vector<TradeRecord>> parseTradeLogReply(const Reply& reply);

// "card.trade.log.query": page `pageNo` of a card's records, of the e-purse (query type "1") or the account ("2").
struct TradeLogQuery {
    static constexpr std::string_view name = "card.trade.log.query";
    struct Request {
        std::string cardNo, queryType, userId;
        long pageNo = 1;
    };
    using Reply = std::vector<TradeRecord>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply) { return parseTradeLogReply(reply); }
};

// "user.address.list": the records of "msg"."userAddrLst"; each keeps the object as received for the order
// screens that take it back.
struct DeliveryAddressRecord {
    std::string id, contact, mobileNo, provinceName, provinceCode, cityName, cityCode, districtName, districtCode,
        address, postcode;
    bool isDefault = false;
    pf::Value record;
};
pf::Result<std::vector<DeliveryAddressRecord>> parseAddressListReply(const Reply& reply);

// "user.update.avatar2": "msg"."avatarUrl".
pf::Result<std::string> parseAvatarReply(const Reply& reply);

}  // namespace Townpass::account_cards
