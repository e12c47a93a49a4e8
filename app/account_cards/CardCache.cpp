/*
 * Keeps the user's bound cards in one per-user setting and changes it from server replies.
 * Refreshing and adding store the list the reply carries, while deleting shortens the caller's own
 * copy and stores that. In each case the cache is written before the caller's callback runs, so a
 * screen can read the new state back inside it. The remaining functions work on single records and
 * typed numbers and touch neither the settings nor the network.
 */
#include "app/account_cards/CardCache.h"

#include <memory>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/foundation/log.h"

namespace Townpass::account_cards {

pf::Value cachedCardValue() { return TownpassPlartform::setting(perUserKey(kCardListValueKey)); }

std::vector<UserCardRecord> cachedCards() { return cardRecords(cachedCardValue()); }

bool hasCachedCards() {
    const pf::Value value = cachedCardValue();
    return value.isArray() && !value.asArray().empty();
}

// Anything but a list is written as "", so a reply without a list wipes the former cards instead
// of leaving them in place.
void storeCardList(const pf::Value& list) {
    TownpassPlartform::saveSetting(perUserKey(kCardListValueKey), list.isArray() ? list : pf::Value(""));
}

namespace {
// What the cache keeps of a card list reply: the list as received, "" when there was none.
pf::Value receivedList(const CardListReply& reply) { return reply.received ? pf::Value(*reply.received) : pf::Value(""); }
}  // namespace

void requestUserCardListWithCompleteBlock(const Receiver& shownOn, std::function<void()> complete) {
    (void)call<UserCardList>({}, {.shownOn = shownOn},
                             [complete = std::move(complete)](const CallResult<UserCardList>& list) {
                                 if (!list) return;
                                 // Must come before complete: the card list screen takes no list
                                 // from the callback but reads the cache again inside it.
                                 storeCardList(receivedList(*list));
                                 if (complete) complete();
                             });
}

// The request takes its fields in another order than the parameters: number, nickname, default
// flag, then idCardNo. The nickname and idCardNo are both strings, so swapping them would still
// compile.
void addTownpassDone(const Receiver& shownOn, std::function<void()> done, const std::string& cardNumber,
                     const std::string& idCardNo, const std::string& nickName, bool isDefault) {
    (void)call<AddCard>({cardNumber, nickName, isDefault, idCardNo}, {.shownOn = shownOn},
                        [done = std::move(done), cardNumber, isDefault](const CallResult<AddCard>& list) {
                            if (!list) return;
                            if (isDefault) TownpassPlartform::saveSetting(perUserKey(kCardNoKey), cardNumber);
                            storeCardList(receivedList(*list));
                            if (done) done();
                        });
}

// The list is taken by value and moved into the reply handler, which can therefore shorten it
// after the caller's array has changed or gone. An index past the end returns at once, without a
// request and without calling done.
void deleteCard(const Receiver& shownOn, pf::Array list, std::size_t index,
                std::function<void(bool accepted, const pf::Array& list)> done) {
    if (index >= list.size()) return;
    // The element is wrapped in an array of one because cardRecords reads lists. The number has to
    // be taken here, before the list is moved into the handler.
    const std::string cardNo = cardRecords(pf::Value(pf::Array{list[index]})).front().cardNo;
    (void)call<DeleteCard>({cardNo}, {.shownOn = shownOn},
                           [shownOn = std::weak_ptr<pf::ui::ViewController>(shownOn), list = std::move(list), index,
                            done = std::move(done)](const CallResult<DeleteCard>& deleted) mutable {
                               // A failure that did carry a reply is a refusal and goes on to done
                               // with false and the unchanged list. One without a reply stops
                               // here.
                               if (!deleted && !deleted.error().replied()) return;
                               if (deleted) {
                                   showToastWithMessage(shownOn.lock(), "删除成功！");
                                   if (index < list.size())
                                       list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
                                   storeCardList(pf::Value(list));
                               }
                               if (done) done(deleted.ok(), list);
                           });
}

TourismCardRow tourismCardRow(const UserCardRecord& card) {
    const CardFunctionRecord* tourism = nullptr;
    for (const auto& function : card.functions)
        if (function.funCode == "08" || function.funCode == "8") tourism = &function;
    // A card without the function and one whose function is not open get the same fixed row, so
    // the code below can rely on an open record.
    if (!tourism || !tourism->open) return {"旅游年卡", "未开通", "", "6月1日开始办理，敬请期待！"};
    // An empty end date gives an empty deadline rather than a bare suffix; "2025-12-31" gives
    // "2025-12-31 截止".
    TourismCardRow row{tourism->funName, "已开通", "", tourism->endDate.empty() ? "" : tourism->endDate + " 截止"};
    // The type decides how residue is worded: with residue "5", type "1" gives "剩余次数：5" and type
    // "2" gives "剩余金额：5元". Type "0" ignores residue.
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
    // The comparison is strict. With an activity end of "2025-06-30", read as 20250630, a card
    // ending "2025-05-31" (20250531) can be picked, while one ending on the same day cannot. A
    // value below 1 counts as no activity end.
    return a < 1 || e < a;
}

std::string cardNumberTyped(const std::string& typed) {
    std::string number;
    for (char c : typed)
        if (c != ' ') number.push_back(c);
    return number;
}

std::size_t cardNumberLimit(const std::string& typed) {
    const std::string number = cardNumberTyped(typed);
    const std::size_t spaces = typed.size() - number.size();
    // The typed spaces are added to the limit so that they do not use up digits: "3104 0000 0000
    // 0001" has 16 digits and 3 spaces, giving 19, its full length. "A1234 5678" gives 9 + 1 = 10.
    // An empty number is tested first, because it has no first character, and gets 16.
    return (!number.empty() && (number[0] == 'A' || number[0] == 'a') ? 9 : 16) + spaces;
}

}  // namespace Townpass::account_cards
