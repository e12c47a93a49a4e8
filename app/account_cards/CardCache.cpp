#include "app/account_cards/CardCache.h"

#include <memory>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/foundation/log.h"

namespace Townpass::account_cards {
namespace {

void post(const std::string& method, JSON parameter, Network::Success success, const Receiver& receiver) {
    sendRequest(receiver, method, std::move(parameter), std::move(success));
}

}  // namespace

pf::Value cachedCardValue() { return TownpassPlartform::setting(perUserKey(kCardListValueKey)); }

std::vector<UserCardRecord> cachedCards() { return cardRecords(cachedCardValue()); }

bool hasCachedCards() {
    const pf::Value value = cachedCardValue();
    return value.isArray() && !value.asArray().empty();
}

void storeCardList(const pf::Value& list) {
    TownpassPlartform::saveSetting(perUserKey(kCardListValueKey), list.isArray() ? list : pf::Value(""));
}

void requestUserCardList(const Receiver& receiver, std::function<void(const Reply& reply)> complete) {
    JSON parameter{{"clazz", "CommonIdObj"}, {"uuid", UUIDFromVendor()}, {"id", currentUserID()}};
    post("user.card.list", std::move(parameter),
         [receiver, complete = std::move(complete)](const Reply& reply) {
             if (!isResponseObjectOK(receiver, reply)) return;
             auto list = parseCardListReply(reply);
             if (!list) return pf::log(list.error().message);
             storeCardList(*list);
             if (complete) complete(reply);
         },
         receiver);
}

JSON userAddCardParameter(const std::string& cardNo, const std::string& name, bool isDefault, const std::string& idNo) {
    return JSON{{"clazz", "UserAddCard"},
                {"uuid", UUIDFromVendor()},
                {"cardNo", cardNo},
                {"alias", name},
                {"trueName", name},
                {"defaultFlag", isDefault ? "1" : "0"},
                {"userId", currentUserID()},
                {"idNo", idNo},
                {"phoneNo", TownpassPlartform::setting(perUserKey(kPhoneNumKey))}};
}

void addTownpassDone(const Receiver& receiver, std::function<void()> done, const std::string& cardNumber,
                     const std::string& idCardNo, const std::string& nickName, bool isDefault) {
    post("user.add.card", userAddCardParameter(cardNumber, nickName, isDefault, idCardNo),
         [receiver, done = std::move(done), cardNumber, isDefault](const Reply& reply) {
             if (!isResponseObjectOK(receiver, reply)) return;
             auto list = parseCardListReply(reply);
             if (!list) return pf::log(list.error().message);
             if (isDefault) TownpassPlartform::saveSetting(perUserKey(kCardNoKey), cardNumber);
             storeCardList(*list);
             if (done) done();
         },
         receiver);
}

void deleteCard(const Receiver& receiver, pf::Array list, std::size_t index,
                std::function<void(bool accepted, const pf::Array& list)> done) {
    if (index >= list.size()) return;
    const std::string cardNo = cardRecords(pf::Value(pf::Array{list[index]})).front().cardNo;
    JSON parameter{{"clazz", "CommonIdCardNo"}, {"uuid", UUIDFromVendor()}, {"userId", currentUserID()}, {"cardNo", cardNo}};
    post("user.del.any.card", std::move(parameter),
         [receiver, list = std::move(list), index, done = std::move(done)](const Reply& reply) mutable {
             const bool accepted = isResponseObjectOK(receiver, reply);
             if (accepted) {
                 showToastWithMessage(receiver, "删除成功！");
                 if (index < list.size()) list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
                 storeCardList(pf::Value(list));
             }
             if (done) done(accepted, list);
         },
         receiver);
}

void requestBalance(const Receiver& receiver, const std::string& cardNo, int queryType, const std::string& password,
                    std::function<void(const BalanceAnswer& answer)> complete) {
    JSON parameter{{"clazz", "BalQuyReq"},
                   {"cardNo", cardNo},
                   {"pwd", password},
                   {"quyType", std::to_string(queryType)},
                   {"userId", currentUserID()}};
    post("card.bal.query", std::move(parameter),
         [receiver, complete = std::move(complete)](const Reply& reply) {
             if (!isResponseObjectOK(receiver, reply)) return;
             auto answer = parseBalanceQueryReply(reply);
             if (!answer) return pf::log(answer.error().message);
             if (complete) complete(*answer);
         },
         receiver);
}

TourismCardRow tourismCardRow(const UserCardRecord& card) {
    const CardFunctionRecord* tourism = nullptr;
    for (const auto& function : card.functions)
        if (function.funCode == "08" || function.funCode == "8") tourism = &function;
    if (!tourism || !tourism->open) return {"旅游年卡", "未开通", "", "6月1日开始办理，敬请期待！"};
    TourismCardRow row{tourism->funName, "已开通", "", tourism->endDate.empty() ? "" : tourism->endDate + " 截止"};
    if (tourism->balanceType == "0")
        row.leftTimes = "无限次";
    else if (tourism->balanceType == "1")
        row.leftTimes = "剩余次数：" + tourism->residue;
    else if (tourism->balanceType == "2")
        row.leftTimes = "剩余金额：" + tourism->residue + "元";
    else
        row.leftTimesSet = false;
    return row;
}

bool isSelectableInPickMode(const UserCardRecord& card, const std::optional<std::string>& activityEnd) {
    const long long a = activityEnd ? digitsValue(*activityEnd) : 0;
    const long long e = digitsValue(card.endDate);
    return a < 1 || e < a;
}

std::size_t cardNumberLimit(const std::string& typed) { return !typed.empty() && (typed[0] == 'A' || typed[0] == 'a') ? 9 : 16; }

}  // namespace Townpass::account_cards
