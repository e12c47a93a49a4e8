// The envelope check, the loading indicator, the per-screen toast and the common failure handler, on real
// screens of a key window, with the clock driven by hand.
#include <gtest/gtest.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "app/Classes/Tools/Theme.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

class ReplyCheck : public FeatureScreenFixture {};

// One reply and what it must lead to. Rows with generic set have an empty shown, because the
// generic message stands in for a text the reply did not supply.
struct Case {
    const char* name;
    const char* reply;  // JSON text; nullptr: no reply at all
    bool showErrorMsg;
    bool ok;
    std::string shown;  // the alert that shows at once ("" none)
    bool generic;       // the generic message follows 0.6 s later
};

// The rows fix an order of precedence. A "success" member decides before "result", and a "result"
// inside "msg" decides before the outer one. With "OK" outside, the class named in "msg" can still
// refuse, but only when it brings a text. Turning messages off silences the reply's own text, not
// the generic one, and a missing reply fails without showing anything.
TEST_F(ReplyCheck, EnvelopeDecisionsAndWhatTheyShow) {
    const std::vector<Case> cases = {
        {"plain OK", R"({"result":"OK"})", true, true, "", false},
        {"msg not a dictionary", R"({"result":"OK","msg":["1"]})", true, true, "", false},
        {"CommonMsgCode 1000", R"({"result":"OK","msg":{"clazz":"CommonMsgCode","resultCode":"1000","resultMsg":"已发送"}})", true, true, "已发送", false},
        {"CommonMsgCode other", R"({"result":"OK","msg":{"clazz":"CommonMsgCode","resultCode":"2000","resultMsg":"未通过"}})", true, false, "未通过", false},
        {"CommonMsgCode without message", R"({"result":"OK","msg":{"clazz":"CommonMsgCode","resultCode":"2000"}})", true, true, "", false},
        {"Leisure empty desc", R"({"result":"OK","msg":{"clazz":"LeisureCkCodeRes","respDesc":"","respCode":"NO"}})", true, true, "", false},
        {"Leisure refused", R"({"result":"OK","msg":{"clazz":"LeisureCkCodeRes","respDesc":"兑换码无效","respCode":"NO"}})", true, false, "兑换码无效", false},
        {"hospital 0", R"({"result":"OK","msg":{"clazz":"HospitalRegRes","resultCode":"0","resultMsg":"x"}})", true, true, "", false},
        {"hospital other", R"({"result":"OK","msg":{"clazz":"myHOSPITALlist","resultCode":"1","resultMsg":"号源已满"}})", true, false, "号源已满", false},
        {"refused with message", R"({"result":"E1","resultMsg":"卡号错误"})", true, false, "卡号错误", false},
        {"refused, messages off", R"({"result":"E1","resultMsg":"卡号错误"})", false, false, "", false},
        {"refused without message", R"({"result":"E1"})", true, false, "", true},
        {"generic even with messages off", R"({"result":"E1"})", false, false, "", true},
        {"not a dictionary", R"("text")", true, false, "", true},
        {"an array", R"(["1"])", true, false, "", true},
        {"band success first", R"({"success":"1","result":"E1","resultMsg":"不看"})", true, true, "", false},
        {"band success false", R"({"success":"0","result":"E1","resultMsg":"看"})", true, false, "看", false},
        {"inner result OK", R"({"result":"E1","msg":{"result":"OK"}})", true, true, "", false},
        {"inner result refused", R"({"result":"E1","resultMsg":"不看","msg":{"result":"NO"}})", true, false, "", true},
        {"no reply", nullptr, true, false, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An alert left by the row before would otherwise be read as this row's.
        dismissAlerts();
        Townpass::Reply reply;
        // With nullptr the Reply stays default-made, meaning no reply at all. That differs from a
        // reply whose JSON is of the wrong kind, which does bring up the generic message.
        if (c.reply) reply = Townpass::Reply(JSON::parse(c.reply));
        EXPECT_EQ(Townpass::isResponseObjectOK(nullptr, reply, c.showErrorMsg), c.ok);
        EXPECT_EQ(alertText(), "");  // alerts are queued: nothing shows inside the caller's code
        loop_->runUntilIdle();
        EXPECT_EQ(alertText(), c.shown);
        // Stops just short of the 0.6 s delay; the next 0.02 s takes the clock to 0.61 s, just
        // past it. A generic message that came early fails the check between the two steps.
        loop_->advance(0.59);
        EXPECT_EQ(alertText(), c.shown);
        loop_->advance(0.02);
        // Where no generic message is due, the first alert must still be there with its text
        // unchanged.
        EXPECT_EQ(alertText(), c.generic ? Townpass::kGenericErrorText : c.shown);
    }
}

// Both codes are refusals that carry a prompt of their own. Messages are switched off in the call,
// so an alert here shows that the update prompt does not obey that switch.
TEST_F(ReplyCheck, UpdatePromptShowsEvenWithMessagesOffAndStartsTheUpdate) {
    int updates = 0;
    Townpass::setUpdateApp([&] { ++updates; });
    for (const char* code : {"OR3", "OR9"}) {
        SCOPED_TRACE(code);
        dismissAlerts();
        JSON reply = {{"result", code}, {"resultMsg", "请升级到新版本"}};
        EXPECT_FALSE(Townpass::isResponseObjectOK(nullptr, reply, false));
        loop_->runUntilIdle();
        auto alerts = pf::ui::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_EQ(alerts[0]->message(), "请升级到新版本");
        // The update starts from the button and not from the check itself, so each round adds one
        // to updates.
        alerts[0]->userTapButton(0);
    }
    EXPECT_EQ(updates, 2);
    // The handler refers to the local counter, so it is taken out before the test returns.
    Townpass::setUpdateApp({});
}

// A table screen in a navigation stack: the receiver of requests in these tests.
class ListScreen : public TNViewController, public pf::ui::TableViewDataSource {
public:
    // The table is the screen's root view itself, which is what makes the static cast in table()
    // valid.
    void loadView() override { setView(std::make_shared<pf::ui::TableView>(pf::ui::Rect{0, 0, 320, 500})); }
    long numberOfRows(pf::ui::TableView&, long) override { return 0; }
    // With zero rows there is no cell to ask for, so a null cell is enough.
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return nullptr; }
    std::shared_ptr<pf::ui::TableView> table() { return std::static_pointer_cast<pf::ui::TableView>(view()); }
};

// Follows one screen through a failure while all forms of loading are on: title dots, a
// pull-to-refresh and a request for the loading text. One call of the common handler has to end
// them and leave a single toast.
TEST_F(ReplyCheck, TransportFailureHidesTheIndicatorEndsRefreshAndShowsTheNetworkToastOnce) {
    auto screen = std::make_shared<ListScreen>();
    show(pf::ui::NavigationController::withRoot(screen));
    // Gives the table the refresh header used further down; its action is empty because only the
    // header's state matters. The screen is shown first.
    Townpass::headerPullToRefresh([] {}, *screen->table());

    auto failOnce = [&] {
        bool failed = false;
        // Nothing listens on the discard port: the request fails in the transport.
        auto task = Network::POST("http://127.0.0.1:9/ac/ps", JSON{{"serMethod", "user.info"}},
                                  [](const Townpass::Reply&) {},
                                  [&](const pf::net::NetError& error) {
                                      // The handler runs before failed is set, so once the wait
                                      // ends its direct work is done. The idle run after the wait
                                      // then carries out what it queued.
                                      Townpass::handleRequestFailureWithSessionDataTask(screen, error);
                                      failed = true;
                                  });
        // Inside a lambda this assertion leaves only the lambda, not the test.
        ASSERT_TRUE(task);
        waitFor([&] { return failed; });
        loop_->runUntilIdle();
    };

    // The request itself starts the title dots on the current screen.
    bool started = false;
    // Despite its name, started turns true when this request has failed. Its callback leaves out
    // the common handler, so it adds no toast to those counted below.
    Network::POST("http://127.0.0.1:9/ac/ps", JSON{{"serMethod", "card.bal.query"}}, [](const Townpass::Reply&) {},
                  [&](const pf::net::NetError&) { started = true; });
    loop_->runUntilIdle();
    // Looked at before waiting for the failure, while the request is still the reason for the
    // dots.
    EXPECT_TRUE(GXTitleLoading::isAnimating(*screen));
    // Waits the request out, because its callback writes to a local of this test.
    waitFor([&] { return started; });

    // Refreshing has to begin before the loading text is asked for: the header already being busy
    // is what keeps the progress HUD away.
    screen->table()->refreshHeader()->beginRefreshing();
    Townpass::showLoadingView(std::string("正在加载..."));
    loop_->runUntilIdle();
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible()) << "no indicator during a pull-to-refresh";

    failOnce();
    EXPECT_FALSE(GXTitleLoading::isAnimating(*screen));
    EXPECT_FALSE(pf::ui::ProgressHUD::shared()->isVisible());
    EXPECT_FALSE(screen->table()->refreshHeader()->isRefreshing());
    // The pulling state is kept apart from the header, so it is checked in its own right; left
    // set, it could go on holding back the loading text.
    EXPECT_FALSE(Townpass::isTableViewPulling());
    EXPECT_EQ(toastTexts(), std::vector<std::string>{Townpass::kNetworkToastText});
    EXPECT_EQ(Townpass::toast(screen)->text(), Townpass::kNetworkToastText);

    // While that toast is on screen a second failure adds none; once it has gone, the next failure shows again
    // (mended: a screen that had shown the network toast once stayed silent about every later network failure).
    failOnce();
    EXPECT_EQ(toastTexts().size(), 1u);
    // One second of driven time is enough for the toast to leave, which clears the way for the
    // next failure to show its own.
    loop_->advance(1.0);
    EXPECT_TRUE(toastTexts().empty());
    failOnce();
    EXPECT_EQ(toastTexts(), std::vector<std::string>{Townpass::kNetworkToastText});
}

// Both receivers get the same text at first, which shows that a toast is told apart by its
// receiver and not by its words. The new text for a must then leave b's toast alone.
TEST_F(ReplyCheck, ToastsArePerReceiverAndANewTextReplacesTheOld) {
    auto a = std::make_shared<pf::ui::ViewController>();
    auto b = std::make_shared<pf::ui::ViewController>();
    Townpass::showToastWithMessage(a, "一");
    Townpass::showToastWithMessage(b, "一");
    EXPECT_EQ(toastTexts().size(), 2u);
    Townpass::showToastWithMessage(a, "二");
    EXPECT_EQ(toastTexts(), (std::vector<std::string>{"一", "二"}));
    EXPECT_EQ(Townpass::toast(a)->text(), "二");
    EXPECT_EQ(Townpass::toast(b)->text(), "一");
}

TEST_F(ReplyCheck, LoadingTextUsesTheProgressHudAndHidingRemovesBothForms) {
    auto screen = std::make_shared<TNViewController>();
    show(pf::ui::NavigationController::withRoot(screen));
    Townpass::showLoadingView(std::string("正在发送短信验证码..."), false);
    // The call without a text brings up the title dots and must leave the HUD and its status in
    // place, so both forms are on when hideLoadingView is called.
    Townpass::showLoading();
    loop_->runUntilIdle();
    auto hud = pf::ui::ProgressHUD::shared();
    EXPECT_TRUE(hud->isVisible());
    EXPECT_EQ(hud->status(), "正在发送短信验证码...");
    // Matches the false handed to showLoadingView above: the screen does not take input while this
    // text shows.
    EXPECT_FALSE(hud->allowsUserInteraction());
    EXPECT_EQ(hud->strokeColor, Townpass::themeColor());
    EXPECT_TRUE(GXTitleLoading::isAnimating(*screen));

    Townpass::hideLoadingView();
    loop_->runUntilIdle();
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(GXTitleLoading::isAnimating(*screen));
}

TEST_F(ReplyCheck, InsideASideMenuTheDotsDoNotShow) {
    auto content = std::make_shared<TNViewController>();
    auto menu = pf::ui::SideMenuController::make(pf::ui::NavigationController::withRoot(content),
                                                 std::make_shared<pf::ui::ViewController>());
    show(menu);
    // The content counts as the current screen even inside the menu, so the missing dots below are
    // due to the menu and not to a failure to find a screen.
    ASSERT_EQ(Townpass::currentScreen(), content);
    Townpass::showLoading();
    loop_->runUntilIdle();
    EXPECT_FALSE(GXTitleLoading::isAnimating(*content));
}

// The alert is never shown; its button handler is called directly with index 0, as a tap would do.
TEST_F(ReplyCheck, ClosingAnAlertSwitchesTheKeyboardManagerBackOn) {
    auto& keyboard = pf::env().get<Townpass::KeyboardManager>();
    // Switched off first so that the final check can only pass through the handler. keyboard is a
    // reference to the shared manager, so the handler's change is seen here.
    keyboard.enable = false;
    pf::ui::AlertView alert;
    Townpass::alertView(alert, 0);
    EXPECT_FALSE(keyboard.enable);  // queued on the main queue
    loop_->runUntilIdle();
    EXPECT_TRUE(keyboard.enable);
}

}  // namespace
