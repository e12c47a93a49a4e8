// What the leisure card feature does for the others: the old-card check behind the card list's "buy a set for this
// card", and forgetting what it keeps for a user who signs out. The leisure feature puts its implementation into the
// environment when it registers (`pf::env().get<LeisureService>()`); until then a call does nothing. Below it, the
// inputs of the leisure screens that other features open by their routes.
#pragma once

#include <functional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

// A leisure set on sale, as the operator describes it: its group id, name, price (yuan, as the server writes it),
// picture, HTML summary and description, the day its sale ends and how it is sold ("1" on a card, "2" with a redeem
// code only). `keys` holds every key of the set as the server sent it (the leisure cart keeps them all).
struct LeisureSet {
    std::string groupId, typeName, feeSet, picUrl, intro, description, activityEnd, sellFlag;
    pf::Dict keys;
    bool empty() const { return groupId.empty() && typeName.empty() && feeSet.empty(); }
    bool operator==(const LeisureSet&) const = default;
};
// The redeem code a set is bought with: the code as typed (four groups of four digits with blanks between), what the
// server says it is worth (yuan) and its expiry. The default is the zero record: no code, worth "0".
struct RedeemRecord {
    std::string code, price = "0", expireDate;
    bool operator==(const RedeemRecord&) const = default;
};

class LeisureService {
public:
    virtual ~LeisureService() = default;
    // Checks with the server that the signed-in user may buy the set (`set`, with the redeem-code record) on the
    // card, and when the server agrees opens the set order form for that card on `from`'s stack.
    virtual void checkCard(const pf::ui::ViewControllerPtr& from, const std::string& cardNumber, const LeisureSet& set,
                           const RedeemRecord& redeemCodeDict) {
        (void)from, (void)cardNumber, (void)set, (void)redeemCodeDict;
    }
};

// The leisure set list's input, handed by the card list for one of the user's cards: the list then works for that
// card (its "endDate" decides which sets are still on sale for it).
struct LeisureSetListInput {
    bool isFromCardList = false;
    pf::Dict oldCardInfoDict;  // the card's record
};
// The leisure set detail's input: a set to buy (`dataDict`), or with `isCheckDetailOnly` the set `groupID` that a
// card holds, loaded from the server and shown without a purchase.
struct LeisureSetDetailInput {
    bool isCheckDetailOnly = false;
    std::string groupID;
    LeisureSet dataDict;
    bool isFromCardList = false;
    pf::Dict oldCardInfoDict;
};

// The tourist-spot list's input, handed by the My cards screen: the card on show and, for a card that carries a
// leisure annual card, the set's group id and name.
struct TouristSpotListInput {
    std::string cardNo, groupID, groupName;
};
// The leisure order detail's input, handed by the order list: the order, whether it has just been paid, and what
// tells the list, when the detail goes, whether it must load its orders again when shown.
struct LeisureOrderDetailInput {
    std::string orderID;
    bool isPaySuccess = false;
    std::function<void(bool shouldRefresh)> refreshListWhenShown;
};

}  // namespace Townpass
