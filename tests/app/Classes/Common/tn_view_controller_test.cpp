// The screen base: the SMS code request and its countdown against the sandbox operator server, the code
// verification, the window overlays removed on appearing, and the map centring.
#include <gtest/gtest.h>

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Theme.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

// Drives a TNViewController inside a navigation stack and checks what the user would see. A test
// scripts the server's reply with answer(), presses the code button, and then reads the outcome
// from the alert or toast, the button's tag and title, and the depth of the stack. The tag links
// the steps: 1 while a request or countdown holds the button, 0 when it can be pressed again. Time
// passes only as the test moves the loop on, so answer() has to come before the press and
// advance() before any check on the countdown.
class ScreenBase : public FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        TownpassPlartform::saveSetting(kUserIDKey, "u1");
        TownpassPlartform::saveSetting(Townpass::perUserKey(kPhoneNumKey), "13800000000");
        // The saved phone and card numbers are what the tests expect back in the request
        // parameters.
        TownpassPlartform::saveSetting(Townpass::perUserKey(kCardNoKey), "3100123456789012");
        screen_ = std::make_shared<TNViewController>();
        // The segue pushes a blank screen, so a stack of two controllers shows that it was
        // performed and a stack of one that it was not.
        screen_->registerSegue("loginFromSMS", [] {
            auto login = std::make_shared<pf::ui::ViewController>();
            login->setStoryboardIdentifier("login");
            return login;
        });
        nav_ = pf::ui::NavigationController::withRoot(screen_);
        show(nav_);
        button_ = std::make_shared<pf::ui::Button>();
        button_->setTitle(std::string(kSMSButtonTitle));
    }

    // Answers every SMS method with `body` (sealed), counting the requests.
    void answer(sandbox::Json body) {
        // The body is captured by value because the handlers run after this function has returned.
        // A later call has to replace the earlier answer, which the table of result codes relies
        // on.
        for (const char* method : {"user.register.security.code", "user.pwd.sms", "bind.card", "user.ck.security.code"}) {
            operatorServer().on(method, [body](const sandbox::Received&) {
                sandbox::Reply r;
                r.body = body;
                return r;
            });
        }
    }

    // Presses the code button and waits until the reply has reached the screen (a countdown started, or the
    // button freed).
    void request(const std::string& segue = "loginFromSMS", bool forget = false, bool card = false) {
        screen_->requestSMSCodeWithSMSButton(button_, segue, forget, card);
        // The press itself sets the tag to 1, so neither condition holds before the reply. With a
        // countdown already running the wait would end at once, so callers let an earlier one
        // finish first.
        waitFor([&] { return screen_->isCountingDown() || button_->tag() == 0; });
        loop_->runUntilIdle();
    }

    std::shared_ptr<TNViewController> screen_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
    // Held by the fixture, so it outlives the screen and can still be read after the screen is
    // gone.
    std::shared_ptr<pf::ui::Button> button_;
};

TEST_F(ScreenBase, CodeButtonCountsDownFromNinetyToOneThenReadsTheTitleInTheThemeColour) {
    answer({{"result", "OK"}, {"resultMsg", ""}});
    request();
    ASSERT_EQ(operatorServer().received().size(), 1u);
    const auto sent = operatorServer().received()[0].envelope;
    EXPECT_EQ(sent["serMethod"], "user.register.security.code");
    EXPECT_EQ(sent["parameters"][0]["clazz"], "CommonStr");
    EXPECT_EQ(sent["parameters"][0]["str"], "13800000000");
    EXPECT_EQ(sent["parameters"][0]["uuid"], Townpass::UUIDFromVendor());
    // The reply's resultMsg is empty, so this text is the application's own.
    EXPECT_EQ(alertText(), "验证码发送成功");
    EXPECT_EQ(button_->tag(), 1);

    loop_->advance(0.01);
    EXPECT_EQ(button_->currentTitle(), "获取验证码(90s)");
    EXPECT_EQ(button_->titleColorForState(pf::ui::ControlState::Normal), pf::ui::Color::lightGray());
    EXPECT_EQ(button_->font(), pf::ui::Font::system(14));

    // A press while the countdown runs sends nothing and changes nothing.
    screen_->requestSMSCodeWithSMSButton(button_, "", false, false);
    loop_->runUntilIdle();
    EXPECT_EQ(operatorServer().received().size(), 1u);

    // Counted from the end of request(), the clock reaches 0.01 + 89.49 = 89.50 s, past the tick
    // at 89 s that shows 90 - 89 = 1. Another 0.52 s makes 90.02 s, past the last tick, which
    // restores title, colour and font and frees the button.
    loop_->advance(89.49);
    EXPECT_EQ(button_->currentTitle(), "获取验证码(1s)");
    EXPECT_EQ(button_->tag(), 1);
    loop_->advance(0.52);
    EXPECT_EQ(button_->currentTitle(), "获取验证码");
    EXPECT_EQ(button_->titleColorForState(pf::ui::ControlState::Normal), Townpass::themeColor());
    EXPECT_EQ(button_->font(), pf::ui::Font::system(15));
    EXPECT_EQ(button_->tag(), 0);
    EXPECT_FALSE(screen_->isCountingDown());
}

// The countdown runs on while the screen is off screen, and is the screen's own: it ends when the screen goes
// instead of keeping it alive for ninety seconds.
TEST_F(ScreenBase, TheCountdownEndsWithTheScreen) {
    answer({{"result", "OK"}, {"resultMsg", ""}});
    request();
    ASSERT_TRUE(screen_->isCountingDown());
    auto countdowns = [this] {
        std::size_t n = 0;
        for (const auto& task : loop_->pending()) n += task.label == "countDown";
        return n;
    };
    EXPECT_EQ(countdowns(), 1u);

    // Taken before the strong references go. The window, the navigation controller and the fixture
    // each keep the screen alive, so all three must let go before expired() can say anything about
    // the timer.
    std::weak_ptr<TNViewController> weak = screen_;
    show(std::make_shared<pf::ui::ViewController>());
    nav_.reset();
    screen_.reset();
    EXPECT_TRUE(weak.expired()) << "the timer does not hold the screen";
    EXPECT_EQ(countdowns(), 0u);
    const std::string title = button_->currentTitle();
    // Two seconds would bring at least one more tick, and so a new title, if the timer were still
    // running.
    loop_->advance(2);
    EXPECT_EQ(button_->currentTitle(), title);
}

TEST_F(ScreenBase, ResultCodesOfTheCodeRequest) {
    struct Row {
        const char* result;
        const char* message;  // nullptr: no "resultMsg"
        std::string shown;
        long tag;
        bool countdown;
        bool segue;
    };
    // A message from the server wins over the built-in text, as the two P3 rows show. P1 and X9
    // start the countdown although the result is not OK, so their tag stays 1; the other rows free
    // the button.
    const std::vector<Row> rows = {
        {"EC0", nullptr, "手机号已经存在，请登录", 0, false, true},
        {"EC12", "该号码已注册", "该号码已注册", 0, false, true},
        {"P1", nullptr, "尚不满1分钟，无法再次发送短信", 1, true, false},
        {"P2", nullptr, "短信发送失败，请重试", 0, false, false},
        {"P3", nullptr, "手机号码不合法", 0, false, false},
        {"P7", nullptr, "乐途通号不存在", 0, false, false},
        {"P3", "号码格式错误", "号码格式错误", 0, false, false},
        {"X9", "服务繁忙", "服务繁忙", 1, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(std::string(r.result) + (r.message ? r.message : ""));
        dismissAlerts();
        // EC0 and EC12 leave the login screen on the stack, which would spoil the next row's
        // count.
        nav_->popToRootViewController(false);
        loop_->advance(kSMSCountdownSeconds + 1);  // a countdown of the row before ends
        button_->setTag(0);
        sandbox::Json body = {{"result", r.result}};
        if (r.message) body["resultMsg"] = r.message;
        answer(body);
        request();
        EXPECT_EQ(alertText(), r.shown);
        EXPECT_EQ(button_->tag(), r.tag);
        EXPECT_EQ(screen_->isCountingDown(), r.countdown);
        EXPECT_EQ(nav_->viewControllers().size(), r.segue ? 2u : 1u);
        loop_->advance(0.6);
        EXPECT_EQ(alertText(), r.shown) << "the later generic message does not replace it";
    }
}

TEST_F(ScreenBase, RecoveryAndCardBindingAskWithTheirOwnMethods) {
    // P2 frees the button without a countdown, so the second press can follow straight away.
    answer({{"result", "P2"}});
    request("", true, false);
    // With both flags set the card binding method is used; the forget flag alone gives the
    // recovery method.
    request("", true, true);
    auto received = operatorServer().received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].envelope["serMethod"], "user.pwd.sms");
    EXPECT_EQ(received[0].envelope["parameters"][0]["str"], "13800000000");
    EXPECT_EQ(received[1].envelope["serMethod"], "bind.card");
    EXPECT_EQ(received[1].envelope["parameters"][0]["clazz"], "BindObj");
    EXPECT_EQ(received[1].envelope["parameters"][0]["cardNo"], "3100123456789012");
    EXPECT_EQ(received[1].envelope["parameters"][0]["phoneNo"], "13800000000");
}

TEST_F(ScreenBase, TransportFailureFreesTheButtonAtOnce) {
    // Nothing is expected to listen on this port, so the connection fails. The settings are
    // installed before the press so that the request goes there.
    settings_.operatorBase = "http://127.0.0.1:9/";
    AppSettings::install(settings_);
    screen_->requestSMSCodeWithSMSButton(button_, "", false, false);
    EXPECT_EQ(button_->tag(), 1);
    waitFor([&] { return button_->tag() == 0; });
    loop_->runUntilIdle();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{Townpass::kNetworkToastText});
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
}

// Mended: a press while another request of the same method is still out sent nothing and left the button
// refusing every later press; now the button is free again at once. The loading indicator is left to the request
// still out, whose reply hides it (the refusal used to hide that request's indicator).
TEST_F(ScreenBase, ARequestNotSentFreesTheButton) {
    // Asking also claims: a true answer marks the method as in flight, so the screen's own request
    // is refused.
    ASSERT_TRUE(Network::canRequestForMethod(std::string("user.register.security.code")));
    pf::ui::ProgressHUD::shared()->show("other");
    screen_->requestSMSCodeWithSMSButton(button_, "", false, false);
    // The refusal frees the button on a later turn of the loop, not within the press.
    EXPECT_EQ(button_->tag(), 1);
    loop_->runUntilIdle();
    EXPECT_EQ(button_->tag(), 0);
    EXPECT_FALSE(screen_->isCountingDown());
    EXPECT_TRUE(pf::ui::ProgressHUD::shared()->isVisible());
    EXPECT_TRUE(operatorServer().received().empty());
    // No reply will release the mark claimed above, so the test gives it back itself.
    Network::clearTokenForMethod(std::string("user.register.security.code"));
}

TEST_F(ScreenBase, VerificationCallsBackOnlyForAnAcceptedCode) {
    int calls = 0;
    // An empty code is refused on the screen, before any request.
    screen_->verifySMSWithSMSCode(std::string(""), "", [&] { ++calls; });
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "请输入验证码");
    EXPECT_TRUE(operatorServer().received().empty());
    // An alert left open would satisfy the wait in verify() as soon as the request arrived, before
    // the callback had run.
    dismissAlerts();

    auto verify = [&](sandbox::Json body) {
        answer(body);
        const auto before = operatorServer().received().size();
        bool done = false;
        screen_->verifySMSWithSMSCode(std::string("123456"), "", [&] {
            ++calls;
            done = true;
        });
        // An accepted code ends the wait through the callback, a refused one through its alert.
        // The server keeps earlier requests, so the count must grow past the one taken before the
        // call.
        waitFor([&] { return done || (operatorServer().received().size() > before && !alertText().empty()); });
        loop_->runUntilIdle();
    };
    verify({{"result", "OK"}, {"resultMsg", ""}});
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nav_->viewControllers().size(), 1u) << "no segue without an identifier";
    const auto sent = operatorServer().received().back().envelope;
    EXPECT_EQ(sent["serMethod"], "user.ck.security.code");
    EXPECT_EQ(sent["parameters"][0]["securityCode"], "123456");
    EXPECT_EQ(sent["parameters"][0]["phoneNo"], "13800000000");

    verify({{"result", "P6"}});
    EXPECT_EQ(alertText(), "验证码错误");
    EXPECT_EQ(calls, 1);
}

TEST_F(ScreenBase, AppearingRemovesTheWindowOverlaysOfOtherScreens) {
    auto overlay = std::make_shared<pf::ui::View>();
    overlay->setTag(kWindowOverlayTag);
    auto other = std::make_shared<pf::ui::View>();
    window_->addSubview(overlay);
    // Carries no overlay tag, so it shows that views are picked by tag and the window is not
    // simply emptied.
    window_->addSubview(other);
    nav_->pushViewController(std::make_shared<TNViewController>(), false);
    EXPECT_FALSE(overlay->superview());
    EXPECT_EQ(other->superview(), window_);
}

TEST_F(ScreenBase, MapCentringWaitsForTheFirstLocation) {
    std::optional<pf::ui::Coordinate> location;
    // The provider reads the local variable by reference, so each later assignment is what the
    // screen sees when it next asks.
    TNViewController::setUserLocationProvider([&] { return location; });
    auto map = std::make_shared<pf::ui::MapView>();
    screen_->setupReginForMapView(map, std::string(""));
    // A latitude this close to zero counts as no location, even though the optional holds a value.
    location = pf::ui::Coordinate{0.00001, 120.0};  // still no fix
    loop_->advance(1.0);
    EXPECT_EQ(map->region(), pf::ui::CoordinateRegion{});
    location = pf::ui::Coordinate{24.48, 118.09};
    loop_->advance(0.5);
    // The empty text passed above gives the default span of 0.02 degrees each way.
    EXPECT_EQ(map->region(), (pf::ui::CoordinateRegion{{24.48, 118.09}, {0.02, 0.02}}));
    // The location is known by now, so the map is centred within the call, and "0.5" becomes both
    // sides of the span.
    screen_->setupReginForMapView(map, std::string("0.5"));
    EXPECT_EQ(map->region().span, (pf::ui::CoordinateSpan{0.5, 0.5}));
    // The provider is static and refers to a local variable, so it must be cleared before the test
    // returns.
    TNViewController::setUserLocationProvider({});
}

}  // namespace

