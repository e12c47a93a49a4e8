// The account's records and its server methods (app/Classes/Common/ServerCall.h), each with its one parser. Every
// parser takes the common reply (app/Classes/Common/Reply.h) after the envelope check passed and refuses a reply
// whose "msg" is not an object; members of the wrong kind read as absent. Nothing here throws. Parameters read
// the device identifier and the signed-in user themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>


#include "app/Classes/Common/AccountService.h"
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

// "user.info": three fields directly under "msg".
struct UserInfoReply {
    std::string userName, cardNo, trueName;
};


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

// "card.trade.log.query": the records of "msg"."transLogDtlLst" (elements that are not objects are left out).
struct TradeRecord {
    std::string tradeType, tradeTime, tradeUnit, tradeMoney, traderSerialNum, topupType, cardNo;
    std::optional<std::string> topupStatus;
};

// "user.address.list": the records of "msg"."userAddrLst"; each keeps the object as received for the order
// screens that take it back.
struct DeliveryAddressRecord {
    std::string id, contact, mobileNo, provinceName, provinceCode, cityName, cityCode, districtName, districtCode,
        address, postcode;
    bool isDefault = false;
    pf::Value record;
};
// The address an order takes from a record, read from the object as received (with its "postage"); none for a
// record that is no object.
std::optional<DeliveryAddress> orderAddressOf(const DeliveryAddressRecord& record);


// ---- the account's server methods

// A method whose parameter object is {"clazz":"CommonIdObj","uuid":...,"id":<the signed-in user>}.
struct SignedInUserRequest {};

struct UserLogin {
    static constexpr std::string_view name = "user.login";
    static constexpr std::string_view personalFields[] = {"userName", "alias", "address", "wechatId"};
    struct Request {
        std::string phone, password;
    };
    using Reply = LoginReply;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct UserInfo {
    static constexpr std::string_view name = "user.info";
    static constexpr std::string_view personalFields[] = {"userName", "alias", "address", "wechatId"};
    using Request = SignedInUserRequest;
    using Reply = UserInfoReply;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct UserLogout {
    static constexpr std::string_view name = "user.logout";
    using Request = SignedInUserRequest;
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
struct UpdateTrueName {
    static constexpr std::string_view name = "user.update.truename";
    struct Request {
        std::string name;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// An upload: the envelope, then the picture. The reply's "msg"."avatarUrl", not empty.
struct UpdateAvatar {
    static constexpr std::string_view name = "user.update.avatar2";
    static constexpr Endpoint endpoint = Endpoint::OperatorUpload;
    struct Request {
        pf::Bytes jpeg;
    };
    using Reply = std::string;
    static Parameters parameters(const Request& request);
    static std::optional<pf::Bytes> part(const Request& request) { return request.jpeg; }
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct UserRegister {
    static constexpr std::string_view name = "user.register";
    struct Request {
        std::string phone, password, securityCode;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// A new password by SMS code.
struct ResetPassword {
    static constexpr std::string_view name = "user.pwd.reset";
    struct Request {
        std::string newPassword, phone, securityCode;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
struct ChangePassword {
    static constexpr std::string_view name = "user.pwd.change";
    struct Request {
        std::string newPassword, oldPassword;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

struct AddressList {
    static constexpr std::string_view name = "user.address.list";
    static constexpr std::string_view personalFields[] = {"contact", "address", "postcode"};
    using Request = SignedInUserRequest;
    using Reply = std::vector<DeliveryAddressRecord>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// An address of the signed-in user, by its id: {"clazz":"CommonIdUserId","id","userId","uuid"}.
struct AddressMethod {
    struct Request {
        std::string id;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
struct SetDefaultAddress : AddressMethod {
    static constexpr std::string_view name = "user.address.default";
};
struct DeleteAddress : AddressMethod {
    static constexpr std::string_view name = "user.address.del";
};
// A new address (id "") or an edited one.
struct SaveAddress {
    static constexpr std::string_view name = "user.address.add.edit";
    static constexpr std::string_view personalFields[] = {"contact", "address", "postcode"};
    struct Request {
        std::string id, contact, mobileNo, address, provinceName, provinceCode, cityName, cityCode, districtName,
            districtCode;
        bool isDefault = false;
        std::string postcode;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

// "user.card.list" and "user.add.card": the card list as the cache keeps it and as this feature reads it. A list
// of more than kMaxCards records is refused.
struct CardListReply {
    static constexpr std::size_t kMaxCards = 100;
    // "msg"."userCardLst" as received, which the cache keeps whole (other features read their own fields of its
    // records); none when the reply has no list or one of another kind.
    std::optional<pf::Array> received;
    std::vector<UserCardRecord> cards;  // its records
};
struct UserCardList {
    static constexpr std::string_view name = "user.card.list";
    using Request = SignedInUserRequest;
    using Reply = CardListReply;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// The "UserAddCard" parameter object of adding a card and renaming one (the phone is the signed-in user's).
struct CardMethod {
    struct Request {
        std::string cardNo, name;
        bool isDefault = false;
        std::string idNo;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// Gives the new card list, as UserCardList.
struct AddCard : CardMethod {
    static constexpr std::string_view name = "user.add.card";
    using Reply = CardListReply;
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct EditCard : CardMethod {
    static constexpr std::string_view name = "user.edit.card";
};
struct DeleteCard {
    static constexpr std::string_view name = "user.del.any.card";
    struct Request {
        std::string cardNo;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};
// Query type 1 is the e-purse, 2 the account ("鸿储"), which needs the account password. Exempt from the
// in-flight guard.
struct BalanceQuery {
    static constexpr std::string_view name = "card.bal.query";
    struct Request {
        std::string cardNo;
        int queryType = 1;
        std::string password;
    };
    using Reply = BalanceAnswer;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
// One page of a card's records: query type "1" or "2", pages by number from 1 (sent as text).
struct TradeLogQuery {
    static constexpr std::string_view name = "card.trade.log.query";
    struct Request {
        std::string cardNo, queryType;
        long pageNo = 1;
    };
    using Reply = std::vector<TradeRecord>;
    static Parameters parameters(const Request& request);
    static pf::Result<Reply> parse(const Townpass::Reply& reply);
};
struct ChangeAccountPassword {
    static constexpr std::string_view name = "user.change.acc.pwd";
    struct Request {
        std::string cardNo, oldPassword, newPassword, repeatedPassword;
    };
    using Reply = Accepted;
    static Parameters parameters(const Request& request);
};

using AccountMethods =
    MethodList<UserLogin, UserInfo, UserLogout, UpdateTrueName, UpdateAvatar, UserRegister, ResetPassword,
               ChangePassword, AddressList, SetDefaultAddress, DeleteAddress, SaveAddress, UserCardList, AddCard,
               EditCard, DeleteCard, BalanceQuery, TradeLogQuery, ChangeAccountPassword>;

}  // namespace Townpass::account_cards
