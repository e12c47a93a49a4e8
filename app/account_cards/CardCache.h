// The city cards of the signed-in user: the cached card list (the server's last list under the per-user
// "kCardListKey"), the requests that refresh, extend and shorten it, the balance query, and the rules the card
// screens read the records by.
//
// The cache holds cards only when the stored value is a list with at least one element; "", any other value and
// an empty list all mean that no card is bound.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/account_cards/AccountReplies.h"
#include "platform/foundation/value.h"

namespace Townpass::account_cards {

// The stored value as it is ("" when nothing is stored).
pf::Value cachedCardValue();
// The cached cards; empty unless the stored value is a non-empty list.
std::vector<UserCardRecord> cachedCards();
bool hasCachedCards();
// Replaces the cache whole (a value that is not a list is stored as "").
void storeCardList(const pf::Value& list);

// "user.card.list": on a reply that passes the envelope check, stores the list, then calls `complete`. A refused
// reply or a transport failure leaves the cache and calls nothing. The list is stored even when `shownOn` (the
// screen whose toast shows a failure) has gone; a screen binds `complete` weakly.
void requestUserCardListWithCompleteBlock(const Receiver& shownOn, std::function<void()> complete);

// "user.add.card": on an accepted reply, stores the number as typed as the main card (when `isDefault`), then the
// returned list, then calls `done`.
void addTownpassDone(const Receiver& shownOn, std::function<void()> done, const std::string& cardNumber,
                     const std::string& idCardNo, const std::string& nickName, bool isDefault);

// "user.del.any.card" for element `index` of `list`: on an accepted reply, the toast "删除成功！", the element is
// taken out and the shortened list stored. `done` runs after any reply, with whether it was accepted and the list
// as it is now; a transport failure runs the common failure handler only.
void deleteCard(const Receiver& shownOn, pf::Array list, std::size_t index,
                std::function<void(bool accepted, const pf::Array& list)> done);

// The tourism annual card row of the My cards screen for a card: the last function coded "08" or "8".
struct TourismCardRow {
    std::string name, openState, leftTimes, deadline;
    bool leftTimesSet = true;  // false: the left-times label keeps what it showed (an unknown balance type)
};
TourismCardRow tourismCardRow(const UserCardRecord& card);

// The card list's pick mode: a card can be picked when no activity end is given, or when its leisure set ends
// before it (both read as their digits).
bool isSelectableInPickMode(const UserCardRecord& card, const std::optional<std::string>& activityEnd);

// A card number as typed without the spaces a person puts between its groups ("3104 0000 0000 0001").
std::string cardNumberTyped(const std::string& typed);
// The length the card number field keeps: 9 characters when the number's first character is "A" in either case,
// else 16, and the spaces typed between them.
std::size_t cardNumberLimit(const std::string& typed);
// The most the card number field takes as typed or pasted, before that limit: the longest number with a space after
// each of its characters.
inline constexpr std::size_t kCardNumberTypedMost = 32;

}  // namespace Townpass::account_cards
