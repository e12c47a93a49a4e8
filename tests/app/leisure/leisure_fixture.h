// The leisure screens on a virtual clock against the loopback operator server with the account state, the leisure
// state and the orders with their payment data: the account screens (the card list, the sign-in), the payment's
// order list and leisure payment, and the leisure screens registered, a signed-in user with a bound card, the two
// payment applications answering into the launcher, and pictures to pick.
#pragma once

#include <functional>
#include <string>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Stores.h"
#include "app/account_cards/account_fixture.h"
#include "app/leisure/LeisureCart.h"
#include "app/leisure/LeisureScreens.h"
#include "app/payment/Payment.h"
#include "app/payment/PaymentScreens.h"
#include "platform/services/payment_clients.h"
#include "sandbox/order_service.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/image.h"
#include "platform/ui/driver.h"
#include "platform/ui/popup.h"
#include "sandbox/leisure_service.h"

namespace Townpass::leisure {

inline constexpr const char* kCard = "3104000012345678";

class LeisureFixture : public account_testing::AccountFixture {
protected:
    void SetUp() override {
        account_testing::AccountFixture::SetUp();
        registerLeisure(routes());
        payment::registerPayment(routes());
        (void)TownpassPublicDBHandler::sharedHander();  // the code-input log, made at launch
        auto userOf = [this](const sandbox::Received& r) { return accounts_.sessionUser(r.sessionId); };
        leisure_.install(operatorServer(), userOf);
        orders_->install(operatorServer(), userOf);
        pf::pay::AlipayClient::setMerchantPublicKey(orders_->keys().publicKeyPem);
        pf::pay::setApplicationURLHandler([](const std::string& url) {
            pf::pay::AlipayClient::processOrderWithPaymentResult(url, payment::handleAliPayResult);
            return true;
        });
    }

    // The server's signing key pair, made once for every test (a key takes a while to make).
    static const sandbox::PaymentKeyPair& keyPair() {
        static const sandbox::PaymentKeyPair keys = sandbox::PaymentKeyPair::make(1024).value();
        return keys;
    }

    // A signed-in user with one bound card.
    void signInWithCard() {
        signIn();
        bindCard(kCard);
    }

    // Alipay chosen on the channel sheet; the payment goes on 0.2 s later.
    void chooseAlipay() {
        auto popups = pf::ui::Popup::visiblePopups();
        ASSERT_FALSE(popups.empty()) << "the channel sheet";
        auto alipay = std::dynamic_pointer_cast<pf::ui::Button>(popups.back()->content()->subviews()[1]);
        ASSERT_TRUE(alipay);
        alipay->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
        loop_->advance(0.21);
        settle();
    }

    CartManager& cart() { return CartManager::sharedInstance(); }

    static pf::gfx::Image picture(double w, double h) {
        return pf::gfx::solidImage({w, h}, {0.2, 0.4, 0.6, 1}).value();
    }
    static void pick(const pf::gfx::Image& image) {
        pf::NotificationCenter::defaultCenter().post(kImagePickedNotification, nullptr,
                                                     pf::Dict{{"image", pf::Value::object(image)}});
    }
    // A photo taken for the form on top by touch (1 the head photo, behind its requirements the first time; 2 the
    // identity card photo): its upload button, the picker's sheet left (the picture comes by the picker's
    // notification), then the crop editor's 确定.
    void takePhoto(int type, double w = 1200, double h = 900) {
        ASSERT_TRUE(tap(type == 1 ? "上传头像照片" : "上传身份证照片"));
        settle();
        if (top<AvatarIntroViewController>()) {
            ASSERT_TRUE(tap("我已阅读并同意以上要求"));
            ASSERT_TRUE(tap("上传照片"));
            settle();
        }
        loop_->advance(0.6);
        settle();
        pickAndCrop(w, h);
    }
    // With the picker's sheet up: the sheet left, a picture of `w` x `h` picked (as the picker sends it), and the
    // crop editor's 确定 (`keep`) or 取消.
    void pickAndCrop(double w, double h, bool keep = true) {
        tapAlert("取消");
        pick(picture(w, h));
        settle();
        ASSERT_TRUE(tap(keep ? "cropDoneButton" : "cropCancelButton"));
        settle();
    }
    // Step 1 of the form on top filled in by touch (the phone as the form shows it) and left by 下一步.
    void completeStepOne(const std::string& name = "林小红", const std::string& idNo = "690102199001011234") {
        ASSERT_TRUE(type("nameTF", name));
        ASSERT_TRUE(type("icTF", idNo));
        takePhoto(1);
        takePhoto(2);
        ASSERT_TRUE(tap("下一步"));
        settle();
        loop_->advance(0.4);  // the push's animation: the total follows when the form has appeared
        settle();
        loop_->advance(0.5);  // the best coupon, taken half a second after the discounts came
        settle();
    }

    // A discount mode chosen on step 2 by touch ("优惠券" or "兑换码"): its button or field shows once the discount's
    // view has grown, 0.2 s on.
    void chooseMode(const std::string& mode) {
        ASSERT_TRUE(tap(mode));
        loop_->advance(0.2);
        settle();
    }

    // The screen on top of the stack as a `T`, or null.
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }
    // The view the user sees as `identifier` (its outlet name, text or title), or null.
    static pf::ui::ViewPtr viewOf(const std::string& identifier) { return shown(identifier); }
    // Whether the control shown as `identifier` is ticked (a check box) or selected.
    static bool isTicked(const std::string& identifier) {
        auto control = std::dynamic_pointer_cast<pf::ui::Control>(viewOf(identifier));
        return control && control->isSelected();
    }
    // The size in pixels of the picture the image view shown as `identifier` shows (0 x 0 for none).
    static pf::ui::Size pixelsOf(const std::string& identifier) {
        auto view = std::dynamic_pointer_cast<pf::ui::ImageView>(viewOf(identifier));
        if (!view || !view->image()) return {};
        return {view->image()->size.width * view->image()->scale, view->image()->size.height * view->image()->scale};
    }
    // A view named `identifier` anywhere in the key window, shown or hidden (what a person cannot reach, for the
    // tests of what the screen does with such a view).
    static pf::ui::ViewPtr anyView(const std::string& identifier) {
        std::function<pf::ui::ViewPtr(const pf::ui::ViewPtr&)> search = [&](const pf::ui::ViewPtr& v) -> pf::ui::ViewPtr {
            if (v->accessibilityIdentifier() == identifier) return v;
            for (const auto& child : v->subviews())
                if (auto found = search(child)) return found;
            return nullptr;
        };
        auto window = pf::ui::Window::keyWindow();
        return window ? search(window) : nullptr;
    }
    // Whether the field named `identifier` has the keyboard.
    static bool hasFocus(const std::string& identifier) {
        auto field = std::dynamic_pointer_cast<pf::ui::TextField>(anyView(identifier));
        return field && field->isFirstResponder();
    }

    static LeisureSet set(const std::string& id, const std::string& fee, const std::string& sellFlag = "1",
                          const std::string& activityEnd = "2027-12-31") {
        return {.groupId = id,
                .typeName = "惠民休闲年卡",
                .feeSet = fee,
                .intro = "<p>适用于家庭</p>",
                .activityEnd = activityEnd,
                .sellFlag = sellFlag};
    }
    // A delivery address the user picked (东澜省白湾市湖心区湖心南路1号) with `postage`.
    static DeliveryAddress address(const std::string& postage) {
        return {.id = "A1",
                .contact = "林小红",
                .mobileNo = "13800000001",
                .provinceName = "东澜省",
                .cityName = "白湾市",
                .districtName = "湖心区",
                .address = "湖心南路1号",
                .postage = postage};
    }
    // Picks `a` for the order on top as a person does: the address, kept on the sandbox's account, chosen in the list
    // that 选择收货地址 > opens.
    void pickAddress(const DeliveryAddress& a) {
        accounts_.addAddress(currentUserID(), {{"contact", a.contact}, {"mobileNo", a.mobileNo},
                                               {"provinceName", a.provinceName}, {"cityName", a.cityName},
                                               {"districtName", a.districtName}, {"address", a.address},
                                               {"postage", a.postage}});
        auto opener = nav_->topViewController();
        ASSERT_TRUE(pf::ui::Driver().scrollTo("选择收货地址 >"));
        ASSERT_TRUE(tap("选择收货地址 >"));
        loop_->advance(0.5);  // the push animates
        settle();
        auto rows = std::dynamic_pointer_cast<pf::ui::TableView>(nav_->topViewController()->view());
        ASSERT_TRUE(rows);
        ASSERT_GE(rows->numberOfRows(0), 1);
        ASSERT_TRUE(rows->userSelectRow({0, rows->numberOfRows(0) - 1}));  // the address just added is the last
        loop_->runUntilIdle();
        loop_->advance(0.5);  // the pop animates
        settle();
        ASSERT_EQ(nav_->topViewController(), opener);
    }
    static CardFace face(const std::string& cost) {
        return {.id = "11", .title = "城市风光", .currentCost = cost, .cardTypeName = "标准卡"};
    }

    std::shared_ptr<sandbox::OrderService> orders_ = std::make_shared<sandbox::OrderService>(keyPair());
    sandbox::LeisureService leisure_{{.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); },
                                      .orders = orders_}};
};

}  // namespace Townpass::leisure
