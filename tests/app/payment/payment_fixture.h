// Payment on a virtual clock without the shell: the server road and the screen layer up, a loopback operator
// server holding the sandbox's orders for a signed-in user, and the two payment applications' stand-ins
// answering into the launcher (Alipay through URL opening, WeChat Pay through its response handler).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/ServerRoad.h"
#include "app/Classes/Common/Settings.h"
#include "app/payment/OrderPayment.h"
#include "app/payment/Payment.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/network_services.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"
#include "sandbox/authority.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
#include "sandbox/order_service.h"
#include "support/loopback_settings.h"
#include "support/test_environment.h"

namespace payment_testing {

using testing_support::sourcePath;
namespace payment = Townpass::payment;

// The server's signing key pair: made once (a key takes a while to make) and never changed; each test has its own
// order service holding it.
inline const sandbox::PaymentKeyPair& testKeyPair() {
    static const sandbox::PaymentKeyPair keys = sandbox::PaymentKeyPair::make(1024).value();
    return keys;
}

class PaymentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox::Keys keys;
        testing_support::installLoopbackSettings(environment_.root(), settings_, keys);
        if (HasFatalFailure()) return;

        orders_ = std::make_shared<sandbox::OrderService>(testKeyPair());
        server_ = std::make_unique<sandbox::OperatorServer>(keys);
        ASSERT_TRUE(server_->start().ok());
        settings_.operatorBase = server_->base();
        Townpass::AppSettings::install(settings_);
        user_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        orders_->install(*server_, [user = user_](const sandbox::Received&) { return user; });
        Townpass::TownpassPlartform::saveSetting(Townpass::kUserIDKey, user_);
        Townpass::TownpassPlartform::saveSetting(Townpass::perUserKey(Townpass::kISUserBound), true);

        Townpass::installServerRoad();
        Townpass::installScreenHooks();
        pf::pay::AlipayClient::setMerchantPublicKey(orders_->keys().publicKeyPem);
        pf::pay::setApplicationURLHandler([](const std::string& url) {
            pf::pay::AlipayClient::processOrderWithPaymentResult(url, payment::handleAliPayResult);
            return true;
        });
        pf::pay::WeChatClient::setResponseHandler([](const pf::pay::WeChatResponse& response) {
            payment::handleWeChatPayResult(response.errCode, response.errStr);
        });
        payment::setCurrentScreenLookup([this] { return nav_ ? nav_->topViewController() : nullptr; });

        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
        nav_ = pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>());
        window_->setRootViewController(nav_);
        auto& center = pf::NotificationCenter::defaultCenter();
        observations_.push_back(center.subscribe(payment::kPaySuccessNotification,
                                                 [this](const pf::Notification&) { posted_.push_back("success"); }));
        observations_.push_back(center.subscribe(payment::kPayFailedNotification, [this](const pf::Notification&) {
            posted_.push_back("failed with " + std::to_string(pf::ui::AlertView::visibleAlerts().size()) +
                              " alerts up");
        }));
        observations_.push_back(center.subscribe(payment::kConfirmPaySuccessNotification,
                                                 [this](const pf::Notification&) { posted_.push_back("confirm"); }));
        loop_->runUntilIdle();
    }

    void TearDown() override {
        loop_->runUntil([] { return pf::net::ActivityIndicator::shared().runningCount() == 0; }, 10.0);
        if (server_) server_->stop();
    }

    // Runs the loop until `done` holds, waiting for loopback replies.
    template <class F>
    void waitFor(F done) {
        ASSERT_TRUE(loop_->runUntil([&] { return done(); }, 10.0)) << "timed out";
    }
    // Waits until the server has seen `n` requests and their replies have been handled.
    void waitForRequests(std::size_t n) {
        waitFor([&] {
            return server_->received().size() >= n && pf::net::ActivityIndicator::shared().runningCount() == 0;
        });
        loop_->runUntilIdle();
    }

    // An order of this test's user.
    sandbox::Order order(sandbox::Order::Kind kind, const std::string& id, const std::string& amount,
                         const std::string& status = "1", const std::string& cardType = "") {
        sandbox::Order o;
        o.kind = kind;
        o.userId = user_;
        o.orderId = id;
        o.orderNo = "NO" + id;
        o.name = "订单" + id;
        o.amount = amount;
        o.status = status;
        o.cardType = cardType;
        orders_->addOrder(o);
        return o;
    }

    std::string alertText() const {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        return alerts.empty() ? std::string() : alerts.back()->message();
    }
    void tapAlert(const std::string& button) {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        ASSERT_FALSE(alerts.empty());
        auto alert = alerts.back();
        for (long i = 0; i < alert->numberOfButtons(); ++i) {
            if (alert->buttonTitleAtIndex(i) == button) {
                alert->userTapButton(i);
                loop_->runUntilIdle();
                return;
            }
        }
        FAIL() << "no button " << button;
    }
    // The parameter object of the server's `i`-th request.
    JSON sent(std::size_t i) const { return server_->received().at(i).envelope["parameters"][0]; }

    testing_support::TestEnvironment environment_;
    std::shared_ptr<pf::RunLoop> loop_ = environment_.loopShared();
    Townpass::AppSettings settings_;
    std::shared_ptr<sandbox::OrderService> orders_;
    std::unique_ptr<sandbox::OperatorServer> server_;
    std::string user_;
    std::shared_ptr<pf::ui::Window> window_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
    std::vector<pf::Subscription> observations_;
    std::vector<std::string> posted_;
};

}  // namespace payment_testing
