// Payment results and payment of an order by its number, as the rest of the application reaches them, and the
// order list screen.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kPaySuccessNotification = "kPaySuccessNotification";
inline constexpr const char* kPayFailedNotification = "kPayFailedNotification";
inline constexpr const char* kPaySuccessText = "支付成功！";
inline constexpr const char* kPayFailedText = "支付失败，请稍后再试";
inline constexpr const char* kPayOrderLoadingText = "正在处理订单，请稍候...";

// A screen that wants the result of the order it started (the web container): payment by order number gives it
// the order number first.
class PayOrderNumberReceiver {
public:
    virtual ~PayOrderNumberReceiver() = default;
    virtual void setOrderNum(const std::string& orderNum) = 0;
};

namespace Townpass {

// The Alipay client's result: "resultStatus" "9000" is success, anything else failure.
void handleAliPayResult(const pf::Dict& result);
// The alert "支付成功！" whose button posts kPaySuccessNotification.
void paySuccessHandler();
// Posts kPayFailedNotification, then shows the alert "支付失败，请稍后再试".
void payFailedHandler();

// Pays an order that a web page created: hands the order number to the current screen when it takes one, shows
// the blocking loading text and 0.6 s later asks the server for the order's payment data ("base.pay.config").
void payWithOrderNumber(const std::optional<std::string>& orderNumber,
                        const std::optional<std::string>& andPaymentModule);
// How payment finds the screen the user sees (installed by the application delegate).
void setCurrentScreenLookup(std::function<pf::ui::ViewControllerPtr()> lookup);
// What the payment launcher receives for an order reply; the channel launch itself is not built yet.
void setPaymentLauncher(std::function<void(const pf::Value& orderReply)> launcher);

}  // namespace Townpass

// The user's order lists: 0 card top-up, 1 card purchase, 2 leisure card orders (3 is requested like 1). An
// empty list offers what fits its type (the top-up page when the offer is on, the card mall, the leisure card,
// the card designer), made anew at each check since the type can change.
class OrderListViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    bool remakesEmptyTableContent() const override { return true; }
    long orderType = 0;
};

// Registers the payment screens in the storyboard registry.
void registerPaymentScreens();
