// Paying an order that exists on the operator server: a leisure annual-card order ("yc.order.pay"), a card
// purchase ("order.card.buy.check") and an order known by its number ("base.pay.config"). Each asks the server
// for the order's payment data for the chosen channel and hands it to the payment launcher; the first two let the
// user choose the channel on the channel sheet (channel 2). Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "app/payment/Payment.h"
#include "platform/foundation/result.h"

namespace Townpass::payment {

inline constexpr const char* kSubmitOrderLoadingText = "正在提交订单...";
inline constexpr const char* kPayOrderLoadingText = "正在处理订单，请稍候...";
// An order without a number cannot be paid by its number.
inline constexpr const char* kNoOrderNumberText = "该订单没有订单号，无法支付";
inline constexpr const char* kLeisureProductName = "惠民休闲年卡";
// The edition whose card purchases are charged their real amount; every other edition charges 0.01.
inline constexpr const char* kChargingBundleIdentifier = "bw.quarn.townpass";
inline constexpr double kChannelSheetDelay = 0.2;
inline constexpr double kPayOrderDelay = 0.6;
// The least amount, in yuan, that a payment application is handed.
inline constexpr double kLeastPayableAmount = 0.01;

using Townpass::kPayStartTimeKey;

// A screen that wants the result of the order it started (the web container): payment by order number gives it
// the order number first.
class PayOrderNumberReceiver {
public:
    virtual ~PayOrderNumberReceiver() = default;
    virtual void setOrderNum(const std::string& orderNum) = 0;
};

// A leisure order, as "yc.order.submit" and "yearcard.order.detail" give it (amounts are yuan texts).
struct LeisureOrder {
    struct Set {
        std::string setName, transMoney;
    };
    std::string orderId, orderNo, setsTotal, materialTotal, salesTotal;
    std::vector<Set> orderYearcardDtlList;
};
// Where a leisure order goes; empty texts for an order without delivery.
struct LeisureAddress {
    std::string address;   // "kAddressKey" + user id
    std::string userName;  // "kUserNameKey" + user id
    std::string phone;     // "kPhoneKey"
    std::string postage;   // "kPostageKey", yuan
};
using Townpass::CardOrder;

// The payment data of an order, under "msg" of the three methods' replies.
struct OrderPayData {
    std::optional<std::int64_t> resCode;  // "yc.order.pay": 9 settles the order without payment
    std::optional<std::string> partnerId, privateKey, account, notifyAsynUrl;
    std::optional<std::string> productName, productDesc, amount;  // "base.pay.config"
    WeChatPayData weChat;
};
// The reply of "yc.order.pay", "order.card.buy.check" or "base.pay.config": refused without a "msg" object.
pf::Result<OrderPayData> parseOrderPayReply(std::string_view method, const Reply& reply);

// The three methods that give an order's payment data.
template <class M>
struct OrderPayMethod {
    using Reply = OrderPayData;
    static pf::Result<Reply> parse(const Townpass::Reply& reply) { return parseOrderPayReply(M::name, reply); }
};
// A leisure order's payment data for a channel, with where it goes.
struct LeisureOrderPay : OrderPayMethod<LeisureOrderPay> {
    static constexpr std::string_view name = "yc.order.pay";
    static constexpr std::string_view personalFields[] = {"logistUser", "logistAddr"};
    struct Request {
        std::string orderId, payModule;
        LeisureAddress address;
        std::string remark;
    };
    static Parameters parameters(const Request& request);
};
struct CardOrderPay : OrderPayMethod<CardOrderPay> {
    static constexpr std::string_view name = "order.card.buy.check";
    struct Request {
        std::string orderId, paymentModule;
    };
    static Parameters parameters(const Request& request);
};
struct OrderNumberPay : OrderPayMethod<OrderNumberPay> {
    static constexpr std::string_view name = "base.pay.config";
    struct Request {
        std::string orderNumber, payModel;
    };
    static Parameters parameters(const Request& request);
};

// "2" for Alipay (and any channel that is not WeChat Pay), "3" for WeChat Pay.
std::string paymentModuleForChannel(std::int64_t channel);
// The leisure order's amount: sets + material + postage - sales, in 32-bit floating point, "%0.2f".
std::string leisureAmount(const LeisureOrder& order, const std::string& postage);
// The operator server's root (the JSON endpoint's scheme and host, then "/") followed by the path.
std::string notifyURLWithPath(const std::string& notifyAsynUrl);

void submitOrderWithPaymentType(std::int64_t channel, const LeisureOrder& dataDict, const LeisureAddress& andAddressDict,
                                const std::string& andSalesCode, const std::string& andRemark);
// `refused` (when given) runs when the server hands no payment over (a refusal, or no reply).
void submitCardOrderWithPaymentType(std::int64_t channel, const CardOrder& andDataDict, const std::string& amount,
                                    const std::string& cardName, const std::string& cardType,
                                    std::function<void()> refused = {});
// Module "2" pays with Alipay, anything else with WeChat Pay. Without an order number nothing is sent: the user is
// told the order cannot be paid. `refused` (when given) runs when the server hands no payment over. An order the
// server settles without payment ("resCode" 9) posts kPaySuccessNotification, as a leisure order does; an amount
// below kLeastPayableAmount is never handed to a payment application (the payment fails).
void payWithOrderNumber(const std::optional<std::string>& orderNumber,
                        const std::optional<std::string>& andPaymentModule, std::function<void()> refused = {});

}  // namespace Townpass::payment
