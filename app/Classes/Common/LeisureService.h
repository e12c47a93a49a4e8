// What the leisure card feature does for the others: the old-card check behind the card list's "buy a set for this
// card", and forgetting what it keeps for a user who signs out. The leisure feature puts its implementation into the
// environment when it registers (`pf::env().get<LeisureService>()`); until then a call does nothing.
#pragma once

#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass {

class LeisureService {
public:
    virtual ~LeisureService() = default;
    // Checks with the server that the signed-in user may buy the set (`set`, with the redeem-code record) on the
    // card, and when the server agrees opens the set order form for that card on `from`'s stack.
    virtual void checkCard(const pf::ui::ViewControllerPtr& from, const std::string& cardNumber, const pf::Dict& set,
                           const pf::Dict& redeemCodeDict) {
        (void)from, (void)cardNumber, (void)set, (void)redeemCodeDict;
    }
    // Forgets what the feature keeps for the user (its cart's applicants and photos).
    virtual void clearUser(const std::string& userID) { (void)userID; }
};

}  // namespace Townpass
