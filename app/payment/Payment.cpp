#include "app/payment/Payment.h"

#include "app/Classes/Common/JSONWriter.h"
#include "platform/foundation/environment.h"

#include <memory>
#include <mutex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace {

// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::function<pf::ui::ViewControllerPtr()> currentScreen;
    std::function<void(const pf::Value&)> launcher;
};
FileState& state() { return pf::env().get<FileState>(); }

}  // namespace

namespace Townpass {

void setCurrentScreenLookup(std::function<pf::ui::ViewControllerPtr()> lookup) {
    std::lock_guard lock(state().mutex);
    state().currentScreen = std::move(lookup);
}

void setPaymentLauncher(std::function<void(const pf::Value& orderReply)> launcher) {
    std::lock_guard lock(state().mutex);
    state().launcher = std::move(launcher);
}

void handleAliPayResult(const pf::Dict& result) {
    const pf::Value* status = result.find("resultStatus");
    if (status && status->isString() && status->asString() == "9000") {
        paySuccessHandler();
    } else {
        payFailedHandler();
    }
}

void paySuccessHandler() {
    loadMessage(kPaySuccessText, [] { pf::NotificationCenter::defaultCenter().post(kPaySuccessNotification); });
}

void payFailedHandler() {
    pf::NotificationCenter::defaultCenter().post(kPayFailedNotification);
    loadMessage(kPayFailedText, AlertHandler{});
}

void payWithOrderNumber(const std::optional<std::string>& orderNumber,
                        const std::optional<std::string>& andPaymentModule) {
    std::function<pf::ui::ViewControllerPtr()> lookup;
    {
        std::lock_guard lock(state().mutex);
        lookup = state().currentScreen;
    }
    if (lookup && orderNumber) {
        if (auto* receiver = dynamic_cast<PayOrderNumberReceiver*>(lookup().get())) receiver->setOrderNum(*orderNumber);
    }
    showLoadingView(std::string(kPayOrderLoadingText), false);
    pf::dispatchMainAfter(0.6, [orderNumber, andPaymentModule] {
        JSON order = {{"clazz", "CommonOrder"},
                      {"orderNo", orderNumber.value_or("")},
                      {"payModel", andPaymentModule.value_or("")},
                      {"userId", currentUserID()}};
        JSON envelope = Network::requestEnvelope("base.pay.config", order);
        Network::POST(
            AppSettings::shared()->operatorJSONEndpoint(), envelope,
            [](const Townpass::Reply& reply) {
                hideLoadingView();
                std::function<void(const pf::Value&)> launcher;
                {
                    std::lock_guard lock(state().mutex);
                    launcher = state().launcher;
                }
                if (launcher) launcher(reply.value() ? valueFromJSON(*reply.value()) : pf::Value());
            },
            [](const pf::net::NetError& error) { handleRequestFailureWithSessionDataTask(nullptr, error); });
    });
}

}  // namespace Townpass

std::optional<Townpass::EmptyTableContent> OrderListViewController::emptyTableContent() {
    const std::string text = "亲，还没有订单哦";
    if (orderType == 0 && Townpass::preChargeEnabled()) {
        return Townpass::EmptyTableContent{text, "立即充值 >", [] {
            Townpass::openActionPage(TownpassPlartform::setting(kPreChargeLinkKey));
        }};
    }
    if (orderType == 0) return Townpass::EmptyTableContent{.text = text};
    auto offer = [this](const char* storyboard, const char* identifier) {
        return pf::weakly(this, [storyboard, identifier](OrderListViewController& list) {
            Townpass::pushFromStoryboard(pf::retained(&list), storyboard, identifier);
        });
    };
    if (orderType == 1) return Townpass::EmptyTableContent{text, "去商城看看 >", offer("Shop", "ShopViewController")};
    if (orderType == 2)
        return Townpass::EmptyTableContent{text, "去休闲年卡看看 >",
                                           offer("LeisureCard", "LeisureTravelViewController")};
    return Townpass::EmptyTableContent{text, "去卡片DIY看看 >", offer("CustomCard", "CustomCardViewController")};
}

void registerPaymentScreens() {
    pf::ui::Storyboard::registerScreen<OrderListViewController>("OrderList", "OrderListViewController");
}
