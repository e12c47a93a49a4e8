/*
 * Takes an order to the payment launcher: it asks for a channel where none is chosen, requests the
 * payment data from the server and hands that data over. payOrder makes no request, because its
 * order already carries the data. The other entry points pass their reply through payData, which
 * yields nothing on failure, and then through launch. For leisure orders and payments by order
 * number, result code 9 means the order is already settled, so success is posted and nothing is
 * launched. The card and order number payments tell their caller of a failed request through the
 * refused callback.
 */
#include "app/payment/OrderPayment.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/payment/PaySelectionView.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/net/url.h"

namespace Townpass::payment {
namespace {

// A payment's next step, a moment from now: it runs whatever happens to the screen that started the payment (the
// loading text waits for it). The environment holds the steps waiting (main thread only).
void payLater(double delay, std::function<void()> step, std::string label) {
    // A type local to this function, so the environment keeps these steps under a key that no
    // other code can name.
    struct Waiting {
        pf::ScheduledTasks value;
    };
    pf::env().get<Waiting>().value.add(pf::RunLoop::main().after(pf::Seconds(delay), std::move(step), std::move(label)));
}

// The channel sheet: each channel closes it and, 0.2 s later, runs `again` with that channel.
void chooseChannel(std::function<void(std::int64_t channel)> again) {
    // Builds one button handler per channel. The handlers run after this function has returned, so
    // both the callback and the channel are captured by value.
    auto choose = [again](std::int64_t channel) {
        return [again, channel](pf::ui::Button& button) {
            pf::ui::Popup::dismissPopupContaining(button);
            payLater(kChannelSheetDelay, [again, channel] { again(channel); }, "payment channel");
        };
    };
    showPaySelectionViewWithAliPayButtonAction(choose(kChannelAlipay), choose(kChannelWeChat));
}

// Hands an order's payment data to the launcher; the signing key is cleared afterwards.
void launch(OrderPayData& data, std::optional<std::string> name, std::optional<std::string> description,
            std::optional<std::string> amount, const std::string& tradeNO, std::int64_t channel) {
    std::optional<std::string> notifyURL;
    // Stays unset when the order names no notify path, so that the launcher is not given a URL
    // consisting of the server's origin alone.
    if (data.notifyAsynUrl) notifyURL = notifyURLWithPath(*data.notifyAsynUrl);
    payWithProductName(std::move(name), std::move(description), std::move(amount), tradeNO, data.partnerId,
                       data.privateKey, data.account, notifyURL, data.weChat, channel);
    // Must follow the call above, which still needs the key. This is why data is taken by a
    // non-const reference: after launch it can no longer be used to sign a payment.
    if (data.privateKey) pf::crypto::cleanse(*data.privateKey);
}

}  // namespace

// Uses the order up: its private key is copied into the payment data and then wiped from the
// order, so paying the same object again needs the key filled in anew. The copy must come before
// the wipe.
void payOrder(PaymentOrder& order) {
    OrderPayData data;
    data.partnerId = order.partnerId;
    data.privateKey = order.partnerPrivKey;
    pf::crypto::cleanse(order.partnerPrivKey);
    data.account = order.sellerAccount;
    // An empty path becomes an unset one, which is what launch tests for.
    if (!order.notifyAsynUrl.empty()) data.notifyAsynUrl = order.notifyAsynUrl;
    // Filled by position with six values of the same kind, so the compiler would not notice two of
    // them swapped. Keep the order in step with the one in parseOrderPayReply.
    data.weChat = {order.weChatPartnerId, order.prepayId, order.noncestr, order.timestamp, order.package, order.sign};
    launch(data, order.productName, order.productDescription, order.amount, order.tradeNo, order.channel);
}

namespace {

// The common handling of the three requests: a reply that passes the envelope check but carries no payment data
// is a failed payment.
std::optional<OrderPayData> payData(const pf::Result<OrderPayData, CallError>& data) {
    if (data) return *data;
    // Only an unreadable reply is reported as a failed payment here. Other errors also give
    // nullopt, but without calling payFailedHandler.
    if (data.error().is(CallError::Kind::Unreadable)) payFailedHandler();
    return std::nullopt;
}

}  // namespace

// The address is flattened into separate keys. payModule holds the text from
// paymentModuleForChannel, not the channel number.
Parameters LeisureOrderPay::parameters(const Request& r) {
    return JSON{{"clazz", "LeisureYcPayCheck"},
                {"userId", currentUserID()},
                {"orderId", r.orderId},
                {"payModule", r.payModule},
                {"logistAddr", r.address.address},
                {"logistUser", r.address.userName},
                {"contactTel", r.address.phone},
                {"postage", r.address.postage},
                {"remark", r.remark}};
}

// Identifies the device by uuid where the other two requests send the user's id. The payment
// module's key also differs in each of the three, so the names cannot be shared.
Parameters CardOrderPay::parameters(const Request& r) {
    return JSON{{"clazz", "CardPayCheck"},
                {"uuid", UUIDFromVendor()},
                {"orderId", r.orderId},
                {"paymentModule", r.paymentModule}};
}

// payModel is the caller's own module text, passed on without going through
// paymentModuleForChannel, and empty if the caller gave none.
Parameters OrderNumberPay::parameters(const Request& r) {
    return JSON{{"clazz", "CommonOrder"},
                {"ordrNo", r.orderNumber},
                {"payModel", r.payModel},
                {"userId", currentUserID()}};
}

pf::Result<OrderPayData> parseOrderPayReply(std::string_view method, const Reply& reply) {
    const JSON* msg = reply.msg();
    // The only case refused here. Missing members are let through: they stay unset in the payment
    // data, or become empty strings in the WeChat part.
    if (!msg) return replyError(method, "no payment data (\"msg\" is not an object)");
    OrderPayData data;
    if (auto code = textMember(*msg, "resCode")) data.resCode = pf::text::integerValue(*code);
    data.partnerId = textMember(*msg, "partnerId");
    data.privateKey = textMember(*msg, "privateKey");
    data.account = textMember(*msg, "account");
    data.notifyAsynUrl = textMember(*msg, "notifyAsynUrl");
    data.productName = textMember(*msg, "productName");
    data.productDesc = textMember(*msg, "productDesc");
    data.amount = textMember(*msg, "amount");
    // WeChat's partner id is the same member as the general one. The package value arrives under
    // the key _package, with the underscore.
    data.weChat = WeChatPayData{data.partnerId.value_or(""),
                                textMember(*msg, "prepayId").value_or(""),
                                textMember(*msg, "noncestr").value_or(""),
                                textMember(*msg, "timestamp").value_or(""),
                                textMember(*msg, "_package").value_or(""),
                                textMember(*msg, "sign").value_or("")};
    return data;
}

// Everything but WeChat maps to "2", so an unexpected channel is requested as Alipay.
// payWithOrderNumber maps back the other way, where everything but "2" counts as WeChat.
std::string paymentModuleForChannel(std::int64_t channel) { return channel == kChannelWeChat ? "3" : "2"; }

// Adds sets, materials and postage, then takes off the discount, and formats the result with two
// decimals. Totals of 200, 20 and 10 with 30 off give "200.00".
std::string leisureAmount(const LeisureOrder& order, const std::string& postage) {
    auto yuan = [](const std::string& text) { return static_cast<float>(pf::text::doubleValue(text)); };
    float amount = yuan(order.setsTotal);
    amount += yuan(order.materialTotal);
    amount += yuan(postage);
    amount -= yuan(order.salesTotal);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%0.2f", static_cast<double>(amount));
    return buffer;
}

std::string notifyURLWithPath(const std::string& notifyAsynUrl) {
    auto endpoint = pf::net::URL::parse(pf::env().get<AppSettings>().operatorJSONEndpoint());
    // The slash is added here, so the path is expected without one: "a/b" becomes the origin
    // followed by "/a/b". If the endpoint cannot be parsed, only "/a/b" is left.
    return (endpoint ? endpoint->origin() : std::string()) + "/" + notifyAsynUrl;
}

void submitOrderWithPaymentType(std::int64_t channel, const LeisureOrder& dataDict, const LeisureAddress& andAddressDict,
                                const std::string& andSalesCode, const std::string& andRemark) {
    if (channel == kChannelChoose) {
        // The sheet outlives this call, so the order, address and texts are captured by value. The
        // second call carries the chosen channel and therefore goes past this branch.
        chooseChannel([dataDict, andAddressDict, andSalesCode, andRemark](std::int64_t chosen) {
            submitOrderWithPaymentType(chosen, dataDict, andAddressDict, andSalesCode, andRemark);
        });
        return;
    }
    // Shown only once a channel is known, so the loading text does not cover the channel sheet.
    showLoadingView(std::string(kSubmitOrderLoadingText), false);
    const LeisureOrderPay::Request order{dataDict.orderId, paymentModuleForChannel(channel), andAddressDict, andRemark};
    (void)call<LeisureOrderPay>(order, {}, [channel, dataDict,
                                            andAddressDict](const CallResult<LeisureOrderPay>& reply) {
        auto data = payData(reply);
        if (!data) return;
        // Checked before launch, since a settled order has nothing left to pay. The notification
        // announces the success that a payment application would otherwise have brought.
        if (data->resCode == 9) {
            // Settled without payment.
            pf::NotificationCenter::defaultCenter().post(kPaySuccessNotification);
            return;
        }
        std::string description;
        // One line per set, name and money joined by a dash: a set A at 100 and a set B at 50 give
        // "A-100" and "B-50", each ending in a newline.
        for (const auto& set : dataDict.orderYearcardDtlList) description += set.setName + "-" + set.transMoney + "\n";
        launch(*data, std::string(kLeisureProductName), description, leisureAmount(dataDict, andAddressDict.postage),
               dataDict.orderNo, channel);
    });
}

void submitCardOrderWithPaymentType(std::int64_t channel, const CardOrder& andDataDict, const std::string& amount,
                                    const std::string& cardName, const std::string& cardType,
                                    std::function<void()> refused) {
    if (channel == kChannelChoose) {
        chooseChannel([andDataDict, amount, cardName, cardType, refused](std::int64_t chosen) {
            submitCardOrderWithPaymentType(chosen, andDataDict, amount, cardName, cardType, refused);
        });
        return;
    }
    // Only the bundle with the charging identifier asks for the real amount; under any other
    // identifier the launcher is given 0.01, whatever the caller passed.
    const std::string charged = pf::Bundle::main().identifier == kChargingBundleIdentifier ? amount : "0.01";
    (void)call<CardOrderPay>(
        {andDataDict.id, paymentModuleForChannel(channel)}, {},
         [channel, andDataDict, charged, cardName, cardType, refused](const CallResult<CardOrderPay>& reply) {
             auto data = payData(reply);
             if (!data) {
                 // The callback may be empty, and calling an empty std::function throws, hence the
                 // test.
                 if (refused) refused();
                 return;
             }
             // Without a card name the user's stored true name plus 的 stands in for it. A name A
             // with type B gives "A-B", used as both product name and description.
             const std::string name =
                 cardName.empty() ? TownpassPlartform::setting(perUserKey(kTrueNameKey)) + "的" : cardName;
             const std::string product = name + "-" + cardType;
             TownpassPlartform::saveSetting(kPayStartTimeKey, "-1");
             launch(*data, product, product, charged, andDataDict.orderNo, channel);
         });
}

void payWithOrderNumber(const std::optional<std::string>& orderNumber,
                        const std::optional<std::string>& andPaymentModule, std::function<void()> refused) {
    // Stops before the loading text and the request, and without calling refused, which answers
    // failed requests only.
    if (!orderNumber || orderNumber->empty()) return loadMessage(kNoOrderNumberText);
    // Done before the delay, while the screen that started the payment is still the current one.
    // Screens that do not take an order number are passed over.
    if (auto receiver = std::dynamic_pointer_cast<PayOrderNumberReceiver>(currentScreen()); receiver && orderNumber)
        receiver->setOrderNum(*orderNumber);
    showLoadingView(std::string(kPayOrderLoadingText), false);
    payLater(kPayOrderDelay, [orderNumber, andPaymentModule, refused] {
        const OrderNumberPay::Request order{orderNumber.value_or(""), andPaymentModule.value_or("")};
        (void)call<OrderNumberPay>(order, {}, [orderNumber, andPaymentModule,
                                               refused](const CallResult<OrderNumberPay>& reply) {
            auto data = payData(reply);
            if (!data) {
                if (refused) refused();
                return;
            }
            if (data->resCode == 9) {
                // Settled by the server without payment, as a leisure order that costs nothing.
                pf::NotificationCenter::defaultCenter().post(kPaySuccessNotification);
                return;
            }
            // The negated comparison also catches a NaN, which a plain less-than would let
            // through. A reply without an amount skips this check and is launched with the amount
            // unset.
            if (data->amount && !(pf::text::doubleValue(*data->amount) >= kLeastPayableAmount)) {
                // Nothing a payment application can take (0.00): not handed over, the payment has failed.
                payFailedHandler();
                return;
            }
            // Compares with an optional, so an absent module is simply unequal to "2" and falls to
            // WeChat, as does any other text.
            const std::int64_t channel = andPaymentModule == std::optional<std::string>("2") ? kChannelAlipay
                                                                                             : kChannelWeChat;
            launch(*data, data->productName, data->productDesc, data->amount, orderNumber.value_or(""), channel);
        });
    }, "order payment");
}

}  // namespace Townpass::payment
