// Alerts (queued messages, button order, the one-alert rule), the call confirmation, the location warning,
// bar styling, pull-to-refresh set-up and button callbacks.
#include <gtest/gtest.h>

#include <functional>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Tools/CustomAlertView.h"
#include "app/Classes/Tools/KeyboardManager.h"
#include "platform/foundation/bundle.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;

// Nothing is added to the fixture. What the code under test puts off is carried out when a case
// runs loop_, so the place of each runUntilIdle() or advance() is part of what is checked.
class Alerts : public FeatureScreenFixture {};

// Titles come out in index order, and userTapButton() takes the same index: with {"删除", "取消"},
// tapping 1 is "取消".
std::vector<std::string> buttonTitles(const pf::ui::AlertView& alert) {
    std::vector<std::string> out;
    for (long i = 0; i < alert.numberOfButtons(); ++i) out.push_back(alert.buttonTitleAtIndex(i));
    return out;
}

TEST_F(Alerts, MessagesQueueAndOnlyOneAlertShowsAtATime) {
    // The main bundle is shared by the whole process, so it is kept here and put back below. The
    // message form used next names no title, and the alert is expected to take the bundle's
    // displayName, which therefore has to be installed first.
    const pf::Bundle saved = pf::Bundle::main();
    pf::Bundle b;
    b.displayName = "乐途通";
    pf::Bundle::install(b);
    Townpass::loadMessage("第一");
    Townpass::loadMessage("第二");
    EXPECT_TRUE(pf::ui::AlertView::visibleAlerts().empty()) << "shown only after the calling code";
    // Both queued messages have their turn here, in order: "第一" takes the screen, "第二" finds it
    // taken and is dropped, so one alert is left.
    loop_->runUntilIdle();
    auto alerts = pf::ui::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(), "第一");
    EXPECT_EQ(alerts[0]->title(), "乐途通");
    pf::Bundle::install(saved);
    EXPECT_EQ(buttonTitles(*alerts[0]), std::vector<std::string>{"确定"});
    ASSERT_EQ(Townpass::alertsArray().size(), 1u);

    // A second alert while the first is up is dropped for good; after the first closes, the next one shows.
    EXPECT_EQ(Townpass::loadMessage("第三", Townpass::AlertHandler{}), nullptr);
    // Closing takes the alert out of alertsArray() within the tap itself, with no turn of the
    // loop, so the very next call may show.
    alerts[0]->userTapButton(0);
    EXPECT_TRUE(Townpass::alertsArray().empty());
    // Passing a handler, even an empty one, picks the form that shows within the call and returns
    // the alert, or null when the one-alert rule drops it. That is why alertText() is read without
    // running the loop.
    auto next = Townpass::loadMessage("第四", Townpass::AlertHandler{});
    ASSERT_TRUE(next);
    EXPECT_EQ(alertText(), "第四");
}

// A message that follows another waits for it to close instead of being dropped by the one-alert rule (mended
// fault: the screen's own text after the server's message was lost), and what waits shows in order, one at a time.
TEST_F(Alerts, AFollowingMessageShowsOnceTheAlertOnScreenHasClosed) {
    Townpass::loadMessage("服务器的话");
    // All three are asked for before the loop runs, so nothing is on screen yet when the two
    // followers are queued; they must still give way to "服务器的话".
    Townpass::loadMessageAfterAlerts("其次");
    Townpass::loadMessageAfterAlerts("最后");
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "服务器的话");
    int handled = 0;
    pf::ui::AlertView::visibleAlerts().at(0)->userTapButton(0);
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "其次");
    // The closing button's own alert comes first; what waits follows it.
    auto second = pf::ui::AlertView::visibleAlerts().at(0);
    // The button is added to an alert already on screen. Its handler opens another alert from
    // inside the tap, the moment when the closing alert, the new one and the waiting "最后" compete
    // for the screen.
    second->addButton("再问", [&] {
        ++handled;
        Townpass::loadMessage("按钮的话", Townpass::AlertHandler{});
    });
    // addButton() appends, so the new button has the last index, whatever buttons the message came
    // with.
    second->userTapButton(second->numberOfButtons() - 1);
    loop_->runUntilIdle();
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(alertText(), "按钮的话");
    dismissAlerts();
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "最后");
    dismissAlerts();
    loop_->runUntilIdle();
    // An empty text stands for no alert on screen: the waiting messages are used up and none is
    // shown twice.
    EXPECT_EQ(alertText(), "");

    // With nothing on screen it shows at once, after the calling code.
    Townpass::loadMessageAfterAlerts("现在");
    EXPECT_EQ(alertText(), "");
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "现在");
}

// alertsArray() still lists an alert whose view was removed without closing. The one-alert rule
// must therefore go by what is on screen and not by the list being non-empty, or one such entry
// would block later alerts.
TEST_F(Alerts, AnAlertNoLongerOnScreenDoesNotHoldBackTheNextOne) {
    auto first = Townpass::loadMessage("旧的", Townpass::AlertHandler{});
    ASSERT_TRUE(first);
    first->removeFromSuperview();  // taken off the window without closing
    auto second = Townpass::loadMessage("新的", Townpass::AlertHandler{});
    ASSERT_TRUE(second) << "the stale entry is cleared and the new alert shows";
    EXPECT_TRUE(second->isVisible());
    // One entry, and it is the new alert: the stale one was replaced, not kept beside it.
    ASSERT_EQ(Townpass::alertsArray().size(), 1u);
    EXPECT_EQ(Townpass::alertsArray()[0], second);
}

TEST_F(Alerts, TwoButtonAlertsListTheOtherButtonFirstAndRunOnlyTheTappedHandler) {
    std::vector<std::string> ran;
    // The cancel title and handler are passed before the other button's, yet the buttons list the
    // other one first. So index 1 is "取消", and tapping it must leave only "cancel" in ran.
    auto alert = Townpass::loadMessage("确认删除？", "标题", "取消", [&] { ran.push_back("cancel"); }, "删除",
                                       [&] { ran.push_back("other"); });
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "标题");
    EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string>{"删除", "取消"}));
    alert->userTapButton(1);
    EXPECT_EQ(ran, std::vector<std::string>{"cancel"});
    EXPECT_FALSE(alert->isVisible());

    auto plain = Townpass::loadMessage("消息", "标题", "好的", nullptr);
    ASSERT_TRUE(plain);
    plain->userTapButton(0);  // a missing handler only closes the alert
    EXPECT_FALSE(plain->isVisible());
}

TEST_F(Alerts, CallConfirmationDialsOnlyAfterTheCallButton) {
    auto& app = pf::ui::Application::shared();
    // With no openable scheme set up by this case, the call is refused with a message. That
    // message is queued, hence the run of the loop before it is read; the confirmation further
    // down shows within the call.
    Townpass::callWithNumber("10086");
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "您的设备现在无法拨打电话");
    dismissAlerts();

    // Once "tel" can be opened, the same call asks first. The prompt sets the number between
    // spaces on a line of its own, while the address opened at the end is "tel:10086" without
    // them.
    app.setOpenableSchemes({"tel"});
    Townpass::callWithNumber("10086");
    auto alert = pf::ui::AlertView::visibleAlerts().at(0);
    EXPECT_EQ(alert->message(), "请确认拨打号码:\n 10086 ");
    EXPECT_EQ(buttonTitles(*alert), (std::vector<std::string>{"拨打", "取消"}));
    // Index 1 is "取消": the alert closes and no address is opened. Only the second prompt, tapped
    // at index 0, dials, so exactly one address is recorded.
    alert->userTapButton(1);
    EXPECT_TRUE(app.openedURLs().empty());
    Townpass::callWithNumber("10086");
    pf::ui::AlertView::visibleAlerts().at(0)->userTapButton(0);
    EXPECT_EQ(app.openedURLs(), std::vector<std::string>{"tel:10086"});
}

TEST_F(Alerts, LocationWarningOnlyWhenServicesAreOnAndThisApplicationIsDenied) {
    struct Row {
        bool enabled;
        int status;
        bool warns;
    };
    // The rows differ from the warning one, {true, 2}, by one value each: services off with the
    // same status, and services on with status 3. Neither alone may warn.
    for (const Row& r : {Row{false, 2, false}, Row{true, 2, true}, Row{true, 3, false}}) {
        SCOPED_TRACE(std::to_string(r.enabled) + "/" + std::to_string(r.status));
        // Clears the alert of the row before. Without it the warning of {true, 2} would still be
        // up when {true, 3} is read and would look like its own.
        dismissAlerts();
        // The row is captured by copy because the provider stays installed after this pass of the
        // loop, when a reference to r would no longer be valid.
        Townpass::setLocationServiceStateProvider([r] { return Townpass::LocationServiceState{r.enabled, r.status}; });
        Townpass::checkLocationService();
        loop_->runUntilIdle();
        EXPECT_EQ(!alertText().empty(), r.warns);
    }
    // The provider outlasts this case, so an empty one is put back for those that follow.
    Townpass::setLocationServiceStateProvider({});
}

TEST_F(Alerts, NavigationBarStyles) {
    // A null bar means the application's theme. It has to be styled before the bar below is made,
    // since a new bar takes its style from the theme.
    Townpass::updateNavigationBar(nullptr, 0);
    pf::ui::NavigationBar bar;
    EXPECT_FALSE(bar.style().translucent) << "new bars take the application's theme bar";
    EXPECT_EQ(bar.style().titleColor, pf::ui::Color::white());
    ASSERT_TRUE(bar.style().backgroundImages[0]);
    EXPECT_EQ(bar.style().backgroundImages[0]->size.height, 64);

    Townpass::updateNavigationBar(&bar, 1);
    EXPECT_TRUE(bar.style().translucent);
    EXPECT_EQ(bar.style().backgroundImages[0]->name, "");
    // Kept to compare with after style 2, which must leave the very image set by style 1 in place.
    const auto before = bar.style().backgroundImages[0];
    Townpass::updateNavigationBar(&bar, 2);
    EXPECT_TRUE(bar.style().translucent);
    EXPECT_EQ(bar.style().backgroundImages[0], before);
    // Going back to 0 must undo the translucency, as one bar can pass through several styles in
    // its life.
    Townpass::updateNavigationBar(&bar, 0);
    EXPECT_FALSE(bar.style().translucent);
}

TEST_F(Alerts, PullToRefreshTitlesAndTheFooterHiddenOnAnEmptyTable) {
    pf::ui::TableView table({0, 0, 320, 400});
    // One counter serves both callbacks, so a count of 1 after the header's pull also shows that
    // the footer's did not run.
    int loads = 0;
    Townpass::headerPullToRefresh([&] { ++loads; }, table);
    Townpass::footerPullToRefresh([&] { ++loads; }, table);
    EXPECT_EQ(table.refreshHeader()->titleForState(pf::ui::RefreshState::Refreshing), "正在刷新数据...");
    auto footer = table.refreshFooter();
    const std::vector<std::pair<pf::ui::RefreshState, std::string>> titles = {
        {pf::ui::RefreshState::Idle, ""},
        {pf::ui::RefreshState::Pulling, "松开开始加载"},
        {pf::ui::RefreshState::Refreshing, "加载中..."},
        {pf::ui::RefreshState::WillRefresh, "准备加载"},
        {pf::ui::RefreshState::NoMoreData, "没有更多的数据啦"}};
    for (const auto& [state, title] : titles) EXPECT_EQ(footer->titleForState(state), title);
    // The table was given no rows, so the footer stays out of sight although it is set up with all
    // its titles.
    EXPECT_TRUE(footer->isHidden());
    table.refreshHeader()->simulatePull();
    EXPECT_EQ(loads, 1);
    // This moves the footer to NoMoreData, and currentTitle() then follows the state to the last
    // title of the list above.
    footer->endRefreshingWithNoMoreData();
    EXPECT_EQ(footer->currentTitle(), "没有更多的数据啦");
}

TEST_F(Alerts, ASecondButtonCallbackReplacesTheFirst) {
    auto button = std::make_shared<pf::ui::Button>();
    std::vector<std::string> ran;
    Block::addAction(*button, [&](pf::ui::Button&) { ran.push_back("first"); });
    // Comparing addresses checks that the callback is handed the tapped button itself; another one
    // would leave "?" in ran.
    Block::addAction(*button, [&](pf::ui::Button& b) { ran.push_back(&b == button.get() ? "second" : "?"); });
    button->simulateTap();
    // Runs the stored callback directly, without a tap. Together with simulateTap() that gives
    // "second" twice; a "first" anywhere would mean that callbacks pile up instead of being
    // replaced.
    Block::action(*button);
    EXPECT_EQ(ran, (std::vector<std::string>{"second", "second"}));
    auto bare = std::make_shared<pf::ui::Button>();
    Block::action(*bare);  // nothing stored: nothing happens
}

TEST_F(Alerts, TextAlertHandsTheTypedTextToTheTappedButton) {
    auto& keyboard = pf::env().get<Townpass::KeyboardManager>();
    std::string got;
    auto field = Townpass::loadTextAlert("修改名称", "取消", nullptr, "确定", [&](const std::string& t) { got = t; });
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(field->isSecureTextEntry());
    // The prompt changes the distance on the shared keyboard manager while it is up, and closing
    // must restore the default, or fields on other screens would keep the prompt's value.
    EXPECT_EQ(keyboard.keyboardDistanceFromTextField, CustomAlertView::kKeyboardDistance);
    auto alert = pf::ui::AlertView::visibleAlerts().at(0);
    EXPECT_FALSE(alert->dismissesOnBackgroundTouch);
    // The range {0, 0} replaces nothing at the start, so the text is simply inserted into the
    // empty field.
    field->userReplace({0, 0}, "我的卡");
    // The prompt's buttons belong to its content view and not to the alert, so they are tapped
    // there and not through userTapButton().
    auto content = std::dynamic_pointer_cast<CustomAlertView>(alert->contentView());
    ASSERT_TRUE(content);
    content->textAlertViewConfirmButton.lock()->simulateTap();
    EXPECT_EQ(got, "我的卡");
    EXPECT_FALSE(alert->isVisible());
    EXPECT_EQ(keyboard.keyboardDistanceFromTextField, Townpass::KeyboardManager::kDefaultDistance);

    // Built directly and never shown: kind 1 hides what is typed, while a kind the view does not
    // know, 7, builds no subviews at all.
    CustomAlertView secret("密码", 1, "取消", nullptr, "确定", nullptr);
    EXPECT_TRUE(secret.textAlertViewTF.lock()->isSecureTextEntry());
    CustomAlertView bare("x", 7, "取消", nullptr, "确定", nullptr);
    EXPECT_TRUE(bare.subviews().empty());
}

TEST_F(Alerts, EveryWayAnAlertClosesSwitchesTheKeyboardManagerBackOn) {
    // A screen switches the keyboard manager off while its alert is up (the card designer's price prompt) and
    // relies on the alert's closing to switch it on again, whichever button closes it.
    auto& keyboard = pf::env().get<Townpass::KeyboardManager>();
    // Taps the prompt's confirm or cancel button. It looks the alert up at the time of the tap, so
    // it must run while one is showing.
    auto tapTextAlert = [](bool confirm) {
        auto alert = pf::ui::AlertView::visibleAlerts().at(0);
        auto content = std::dynamic_pointer_cast<CustomAlertView>(alert->contentView());
        (confirm ? content->textAlertViewConfirmButton : content->textAlertViewCancelButton).lock()->simulateTap();
    };
    struct Case {
        const char* what;
        std::function<void()> open;
        std::function<void()> close;
    } cases[] = {
        {"price prompt, cancelled",
         [] { loadTextAlert("请输入作品的售价，合法的价格是1-999之间的整数。", "取消", nullptr, "确定", nullptr); },
         [&] { tapTextAlert(false); }},
        {"price prompt, confirmed", [] { loadTextAlert("售价", "取消", nullptr, "确定", nullptr); },
         [&] { tapTextAlert(true); }},
        {"message", [] { loadMessage("请输入合法的公开价格", AlertHandler{}); },
         [] { pf::ui::AlertView::visibleAlerts().at(0)->userTapButton(0); }},
        {"two buttons, cancel", [] { loadMessage("确认？", "取消", nullptr, "好", nullptr); },
         [] { pf::ui::AlertView::visibleAlerts().at(0)->userTapButton(1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set anew for each row, because the row before ends with the manager switched on.
        keyboard.enable = false;
        c.open();
        // Run before the check so that anything the opening queued has happened: showing the alert
        // must not itself switch the manager on.
        loop_->runUntilIdle();
        ASSERT_EQ(pf::ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_FALSE(keyboard.enable) << "off while the alert is up";
        c.close();
        // The alert is gone within the tap, but the switch comes one turn of the loop later. Code
        // that reads enable straight after closing still sees false.
        EXPECT_TRUE(pf::ui::AlertView::visibleAlerts().empty());
        EXPECT_FALSE(keyboard.enable) << "queued on the main queue";
        loop_->runUntilIdle();
        EXPECT_TRUE(keyboard.enable);
    }
}

// A preview known only by its address loads its picture as it shows (it stayed black before: nothing loaded it).
TEST_F(Alerts, ImagePreviewOpensHalfASecondLaterAndLoadsAPictureKnownByItsAddress) {
    auto loader = std::make_shared<pf::net::ImageLoader>("");
    std::vector<std::string> asked;
    // Holds the loader's completion so that the case decides when the picture arrives, and can
    // look at the preview while it is still waiting.
    std::function<void(pf::Result<pf::Bytes>)> arrive;
    loader->setFetcher([&](const std::string& url, std::function<void(pf::Result<pf::Bytes>)> done) {
        asked.push_back(url);
        arrive = std::move(done);
    });
    // The loader must be in the environment before the preview opens, as the picture is asked for
    // when the browser shows.
    pf::env().set(loader);
    Townpass::previewImageWithURLString("http://127.0.0.1/a.png");
    // 0.49 s is just short of the half second and 0.01 s more completes it, which pins the delay
    // from both sides.
    loop_->advance(0.49);
    EXPECT_FALSE(Townpass::PhotoBrowser::visibleBrowser());
    loop_->advance(0.01);
    auto browser = Townpass::PhotoBrowser::visibleBrowser();
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->url(), "http://127.0.0.1/a.png");
    EXPECT_EQ(browser->currentIndex(), 0);
    // An ASSERT, because arrive is empty until the fetcher has been asked, and calling an empty
    // std::function throws.
    ASSERT_EQ(asked, std::vector<std::string>{"http://127.0.0.1/a.png"});
    auto shown = std::dynamic_pointer_cast<pf::ui::ImageView>(browser->subviews().front());
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->image()) << "on its way";
    auto bitmap = pf::gfx::Bitmap::make(8, 4).value();
    arrive(pf::gfx::encodePng(pf::gfx::Image(std::move(bitmap))).value());
    waitFor([&] { return shown->image() != nullptr; });
    // Size is in points, so times the scale it gives pixels: 8, the bitmap's width, whatever the
    // scale is.
    EXPECT_EQ(shown->image()->size.width * shown->image()->scale, 8);
}

// Fault mended: a preview opened upright and then turned kept its upright size, the picture in the top left of the
// turned window and black beside it (the card order's 卡片图片); opened turned and then upright, it kept the turned
// size. Its picture and close cover now fill the window it is in after each turn, as if opened there. And the status
// bar is hidden while it shows (turned, the clock was drawn over the picture's top) and back once it closes.
TEST_F(Alerts, AnImagePreviewFillsItsWindowWheneverTheDeviceTurns) {
    auto& application = pf::ui::Application::shared();
    for (const auto openedIn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft}) {
        turn(openedIn);
        Townpass::previewImage(pf::ui::makeImage("card", {8, 4}));
        loop_->advance(0.5);
        auto browser = Townpass::PhotoBrowser::visibleBrowser();
        ASSERT_TRUE(browser);
        // Opened upright, the preview is turned and turned back; opened turned, the first step
        // keeps the orientation and the second stands it upright. Both directions are covered, as
        // well as a turn that changes nothing.
        for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
            const pf::ui::Size screen = turn(orientation);
            const pf::ui::Rect whole{{0, 0}, screen};
            EXPECT_EQ(browser->frameInWindow(), whole);
            for (const auto& part : browser->subviews())
                EXPECT_EQ(part->frameInWindow(), whole) << part->className() << " at " << screen.width;
            EXPECT_TRUE(application.isStatusBarHidden()) << "at " << screen.width;
        }
        // The preview has to be closed before the next pass, which opens its own and looks it up
        // through visibleBrowser().
        ASSERT_TRUE(tap("PhotoBrowserClose"));
        EXPECT_FALSE(Townpass::PhotoBrowser::visibleBrowser());
        EXPECT_FALSE(application.isStatusBarHidden());
    }
}

TEST_F(Alerts, ModalTestOnTheCurrentScreen) {
    auto home = std::make_shared<pf::ui::ViewController>();
    auto tabs = std::make_shared<pf::ui::TabBarController>();
    tabs->setViewControllers({pf::ui::NavigationController::withRoot(home)});
    show(tabs);
    // A navigation stack that is a tab of the root counts as not modal. The two checks below each
    // change one thing about where the current screen sits.
    EXPECT_FALSE(Townpass::isModal());

    auto form = std::make_shared<pf::ui::ViewController>();
    ASSERT_TRUE(home->presentViewController(pf::ui::NavigationController::withRoot(form), false).ok());
    loop_->runUntilIdle();
    EXPECT_TRUE(Townpass::isModal()) << "a presented navigation stack";

    // Nothing is presented here, yet the answer is true: a screen outside any navigation stack
    // counts as modal too.
    show(std::make_shared<pf::ui::ViewController>());
    EXPECT_TRUE(Townpass::isModal()) << "a screen without a navigation stack";
}

}  // namespace
