// What the account feature does for the others. The account feature puts its implementation into the environment
// when it registers (`pf::env().get<AccountService>()`); until then a call does nothing. Below it, the input of the
// card list, which the leisure feature opens by its route.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/PerUser.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/value.h"

namespace pf::ui {
class ViewController;
}

namespace Townpass {

// A delivery address for an order, as the address list or the user's default address gives it; `postage` is the
// postage to it in yuan, as the server gives it.
struct DeliveryAddress {
    std::string id, contact, mobileNo, provinceName, cityName, districtName, address, postage;
    bool operator==(const DeliveryAddress&) const = default;
};

class AccountService {
public:
    virtual ~AccountService() = default;
    // "user.add.card" for the signed-in user, with no screen to show a failure on and nothing to run after it (the
    // watch's card joins the account after a band sync).
    virtual void addCard(const std::string& cardNumber, const std::string& idCardNo, const std::string& nickName,
                         bool isDefault) {
        (void)cardNumber, (void)idCardNo, (void)nickName, (void)isDefault;
    }

    // At start: what the settings lost of the signed-in user (a value set aside as damaged, or a record lost with
    // it) and the server can give again, asked for again: the card list, the profile.
    virtual void fetchAgainWhatWasLost() {}

    // The sign-in gate of a screen that needs a signed-in user: true when one is signed in (and, with `isExpired`,
    // the session still holds); otherwise the user is asked to sign in over `viewController` and the answer is
    // false. Until the account feature is there: whether a user is signed in, asking nobody.
    virtual bool checkLoginForViewController(const std::shared_ptr<pf::ui::ViewController>& viewController,
                                             bool isExpired) {
        (void)viewController, (void)isExpired;
        return isLoginAlready();
    }

    // Where the signed-in user's orders go: the address the user last picked in the address list, or the user's
    // default address an order form found while none was picked; none until then. It lasts for the run and is the
    // user's: another user signed in has their own (none until they pick one), and the user's next sign-in finds it.
    std::optional<DeliveryAddress> orderAddress() const { return orderAddress_.current(); }
    void setOrderAddress(std::optional<DeliveryAddress> address) { orderAddress_.current() = std::move(address); }

private:
    PerUser<std::optional<DeliveryAddress>> orderAddress_;
};

// The card list's input (its storyboard "LeisureCard"): with `dataDict` (the leisure set being bought, with the
// redeem-code record) it is the picker of the card the set is bought on.
struct CardListInput {
    std::optional<LeisureSet> dataDict;
    bool shouldHideBanner = false;
    RedeemRecord redeemCodeDict;
};

}  // namespace Townpass
