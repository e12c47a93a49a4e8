// The few values of the application's shared state that the common foundation and the features read. The application
// delegate exposes them as its own members; they live here so that the foundation does not reach up into the
// shell.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace pf::ui {
class ViewController;
}

namespace Townpass {

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
};


// The share sheet's targets, in its order.
inline const std::vector<std::string> kShareTargets = {"sina",      "tencent",    "renren",     "douban",
                                                       "wxsession", "wxtimeline", "wxfavorite", "qq",
                                                       "qzone",     "email",      "sms"};

// What the payment notifications are called (posted by the payment feature, no payload): a payment succeeded (after its
// alert), failed or was cancelled, or succeeded while the watch top-up's channel screen is the current screen.
inline constexpr const char* kPaySuccessNotification = "kPaySuccessNotification";
inline constexpr const char* kPayFailedNotification = "kPayFailedNotification";
inline constexpr const char* kConfirmPaySuccessNotification = "ConfirmPaySuccessNotification";

// An order a feature hands to the payment launcher: the Alipay data (the partner key is cleared by the launcher once
// used, and never kept), the WeChat Pay data and the channel (0 Alipay, 1 WeChat Pay).
struct PaymentOrder {
    std::string productName, productDescription;
    std::string amount;  // yuan, two decimals
    std::string tradeNo;
    std::string partnerId, partnerPrivKey, sellerAccount, notifyAsynUrl;
    std::string weChatPartnerId, prepayId, noncestr, timestamp, package, sign;
    long channel = 0;
};

// A leisure order to pay: the order as the server gave it ("orderId", "orderNo", the totals, the set items), where it
// goes and the remark; type 2 lets the user choose Alipay or WeChat Pay, 3 settles an order with nothing to pay.
struct LeisurePayment {
    std::int64_t type = 2;
    pf::Dict order;
    std::string receiver, address, phone, postage, remark;
};

struct SharedState {
    bool isWifi = false;                           // reachability status is Wi-Fi
    bool allowImageEditing = false;                // the image picker offers cropping
    std::optional<Coordinate> currentUserLocation;  // last reported user location
    pf::Dict addressDict;                          // delivery address picked for an order (the address list sets it)
    bool isInSmartBandModle = false;               // the band module is open (the tab bar sets it)
    // The branch categories as one-entry records {code: name}, the first {"": "全部"}: empty until the first server
    // configuration reply, then those it stored (the shell sets them).
    pf::Array serviceList;
    pf::Array nearbyArray;  // the last branches around the map's centre, kept for the run (the branch map)
    bool isBluetoothOK = false;                    // the handset's Bluetooth is powered on (the central reports it)
    // What one feature does for the others without their including it, filled in by the shell when it registers
    // the features (empty until then: a call does nothing). The account's "user.add.card" for the signed-in user,
    // no screen to show a failure on and nothing to run after it.
    std::function<void(const std::string& cardNumber, const std::string& idCardNo, const std::string& nickName,
                       bool isDefault)>
        addCard;
    // The sharing service's application key of this deployment (filled in by the shell from its settings).
    std::string shareAppKey;
    // The leisure card's old-card check (filled in by the leisure feature's registration): checks with the server
    // that the signed-in user may buy the set (`set`, with the redeem-code record) on the card, and when the
    // server agrees opens the set order form for that card on `from`'s stack.
    std::function<void(const std::shared_ptr<pf::ui::ViewController>& from, const std::string& cardNumber,
                       const pf::Dict& set, const pf::Dict& redeemCodeDict)>
        checkLeisureCard;
    // What the leisure feature keeps for a user (its cart's applicants and photos), cleared at sign-out with the
    // user's id (filled in by the leisure feature's registration).
    std::function<void(const std::string& userID)> clearLeisureUser;
    // The payment of a leisure order (filled in by the payment feature's registration); it ends in
    // "kPaySuccessNotification" or "kPayFailedNotification".
    std::function<void(const LeisurePayment& payment)> payLeisureOrder;
    // The payment launcher (filled in by the payment feature's registration): starts the order's payment; the
    // answer comes as the payment notifications above.
    std::function<void(PaymentOrder& order)> pay;
};

// The current environment's. Main thread only.
SharedState& sharedState();

}  // namespace Townpass
