// The card mall's screens: the designer's fixture with the sandbox's accounts, orders (a test payment key whose
// public half the payment application checks with) and mall installed, and a user to sign in.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/SharedState.h"
#include "app/payment/Payment.h"
#include "app/payment/PaymentScreens.h"
#include "designer_fixture.h"
#include "platform/services/payment_clients.h"
#include "platform/ui/driver.h"
#include "sandbox/account_service.h"
#include "sandbox/mall_service.h"
#include "sandbox/order_service.h"

namespace Townpass::diy_card {

class MallFixture : public DesignerFixture {
protected:
    // The text a person reads on the label, field or button named `outlet` ("" when none shows).
    static std::string textOf(const std::string& outlet) {
        auto found = pf::ui::Driver().find(outlet);
        if (!found) return {};
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(found.value())) return label->text();
        if (auto field = std::dynamic_pointer_cast<pf::ui::TextField>(found.value())) return field->text();
        if (auto button = std::dynamic_pointer_cast<pf::ui::Button>(found.value())) return button->currentTitle();
        return {};
    }
    void SetUp() override {
        DesignerFixture::SetUp();
        payment::registerPayment(routes());  // the confirmation pays through the payment feature's service
        auto made = sandbox::OrderService::make(1024);
        ASSERT_TRUE(made.ok());
        orders_ = made.value();
        mall_ = std::make_unique<sandbox::MallService>(*orders_, &sandbox::DesignService::productCost);
        auto userOf = [this](const sandbox::Received& r) { return accounts_.sessionUser(r.sessionId); };
        accounts_.install(operatorServer());
        orders_->install(operatorServer(), userOf);
        mall_->install(operatorServer(), userOf);
        // Pages of four: the six cards take two pages, the second reached by a pull-up.
        mall_->setPageSize(4);
        pf::pay::AlipayClient::setMerchantPublicKey(orders_->keys().publicKeyPem);
        user_ = accounts_.addUser("13800000001", "secret1");
    }

    // Signs the user in on the server's session and on the handset.
    void signIn() {
        bool done = false;
        Network::POST(settings_.operatorJSONEndpoint(),
                      Network::requestEnvelope("user.login", {{"clazz", "UserLoginObj"}, {"phoneNo", "13800000001"},
                                                              {"password", "secret1"}}),
                      [&](const Reply&) { done = true; }, [&](const pf::net::NetError&) { done = true; });
        waitFor([&] { return done; });
        TownpassPlartform::saveSetting(kUserIDKey, user_);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
    }
    // The user's default address on the server.
    void addDefaultAddress() {
        accounts_.addAddress(user_, {{"contact", "林小红"}, {"mobileNo", "13800000001"}, {"provinceName", "东澜省"},
                                     {"cityName", "白湾市"}, {"districtName", "湖心区"}, {"address", "湖心南路1号"},
                                     {"isDefault", "1"}});
    }

    sandbox::AccountService accounts_;
    std::shared_ptr<sandbox::OrderService> orders_;
    std::unique_ptr<sandbox::MallService> mall_;
    std::string user_;
};

}  // namespace Townpass::diy_card
