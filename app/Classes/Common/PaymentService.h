// What the payment feature does for the others: it takes an order to pay and answers with the payment
// notifications. The payment feature puts its implementation into the environment when it registers
// (`pf::env().get<PaymentService>()`); until then, and in a test without the payment feature, a call does nothing.
// At the end, the input of the order list, which other features open by its route.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "platform/foundation/value.h"

namespace Townpass {

// What the payment notifications are called (posted by the payment feature, no payload): a payment succeeded (after its
// alert), failed or was cancelled, or succeeded while the watch top-up's channel screen is the current screen.
inline constexpr const char* kPaySuccessNotification = "kPaySuccessNotification";
inline constexpr const char* kPayFailedNotification = "kPayFailedNotification";
inline constexpr const char* kConfirmPaySuccessNotification = "ConfirmPaySuccessNotification";

// The network is there (again): posted by the application at each report of a reachable network, no payload. What
// waited for it (a payment's outcome to settle with the server) asks again.
inline constexpr const char* kNetworkReachableNotification = "TownpassNetworkReachable";

// The pages of the top-up list looked through for an order to close.
inline constexpr long kCloseOrderPages = 20;

// Payment channels: Alipay, WeChat Pay, or the user chooses one on the channel sheet.
inline constexpr std::int64_t kChannelAlipay = 0;
inline constexpr std::int64_t kChannelWeChat = 1;
inline constexpr std::int64_t kChannelChoose = 2;

// "-1" while a card purchase is with the payment application; the card order's screen keeps its own time there.
inline const SettingKey<std::string> kPayStartTimeKey{"kPayStartTimeKey"};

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

// A leisure order to pay: the order as the server gave it (its id and number, the totals as decimal texts in yuan,
// each set's name and amount), where it goes and the remark; type 2 lets the user choose Alipay or WeChat Pay, 3
// settles an order with nothing to pay.
struct LeisurePayment {
    struct Set {
        std::string setName, transMoney;
    };
    std::int64_t type = 2;
    std::string orderId, orderNo, setsTotal, materialTotal, salesTotal;
    std::vector<Set> sets;
    std::string receiver, address, phone, postage, remark;
};

// A card order of the card mall or the card designer, with what the payment shows and charges.
struct CardOrder {
    std::string id, orderNo;
};
struct CardPayment {
    std::int64_t channel = kChannelChoose;
    CardOrder order;
    std::string amount;  // yuan
    std::string cardName, cardType;
};

class PaymentService {
public:
    virtual ~PaymentService() = default;
    // Starts the order's payment; the answer comes as the payment notifications above.
    virtual void pay(PaymentOrder& order) { (void)order; }
    // Pays a leisure order; it ends in kPaySuccessNotification or kPayFailedNotification.
    virtual void payLeisureOrder(const LeisurePayment& payment) { (void)payment; }
    // Pays a card order ("order.card.buy.check"), the channel sheet first for kChannelChoose. `refused` runs when the
    // server hands no payment over (it refused the order, as one paid meanwhile, or could not be reached), so that
    // the caller can show the order as the server has it now.
    virtual void payCardOrder(const CardPayment& payment, std::function<void()> refused = {}) {
        (void)payment, (void)refused;
    }
    // Pays an order the server has by its number ("base.pay.config") on `channel` (0 Alipay, 1 WeChat Pay); `refused`
    // as for payCardOrder.
    virtual void payOrderNumber(const std::string& orderNo, std::int64_t channel, std::function<void()> refused = {}) {
        (void)orderNo, (void)channel, (void)refused;
    }
    // Closes the unpaid top-up order `orderNo` ("prepay.order.del" of its row on the top-up list, "nfc.order.list"):
    // `done(true)` once the server has deleted it, done(false) when it could not (no reply, a refusal, the order not
    // listed as waiting within kCloseOrderPages pages).
    virtual void closeTopUpOrder(const std::string& orderNo, std::function<void(bool closed)> done) {
        (void)orderNo;
        if (done) done(false);
    }
    // Whether a payment application has answered the order paid (in this run).
    virtual bool isPaid(const std::string& orderNo) const {
        (void)orderNo;
        return false;
    }
};

// The order list's input, handed by whoever opens it from another feature: the kind of orders it starts with (2:
// leisure orders).
struct OrderListInput {
    std::int64_t orderType = 0;
    // Shown on another tab than the person's (the orders after a payment): the tab the back button goes back to, as
    // the list leaves; -1: none, the back button only pops.
    long returnsToTab = -1;
};

}  // namespace Townpass
