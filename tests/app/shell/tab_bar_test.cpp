#include <gtest/gtest.h>

#include "app/band/link/SmartBandHandler.h"
#include "app/account_cards/AccountScreens.h"
#include "app/shell/HomePage.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/shell/TabBar.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "shell_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using Townpass::band::SmartBandHandler;
using Townpass::band::SmartBandUser;

using testing_support::ShellFixture;

JSON tabItem(const std::string& title, const std::string& kind, const std::string& action = "") {
    return JSON{{"title", title}, {"defineType", kind}, {"action", action}, {"actionId", ""}};
}

class TabBar : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        loader = std::make_shared<pf::net::ImageLoader>(pf::AppPaths::current().caches() + "/images");
        loader->setFetcher([this](const std::string& url, std::function<void(pf::Result<pf::Bytes>)> done) {
            fetched.push_back(url);
            auto it = icons.find(url);
            if (it == icons.end()) return done(pf::makeError("404", 404));
            done(it->second);
        });
        pf::env().set(loader);
    }
    void TearDown() override {
        ShellFixture::TearDown();
    }

    std::shared_ptr<TownpassTabBarController> build(const JSON& items) {
        auto tabs = shell::updateTabBarWithDataArray(items);
        loop_->advance(1.0);
        return tabs;
    }

    static pf::ui::ViewControllerPtr topOf(const pf::ui::ViewControllerPtr& tab) {
        return std::dynamic_pointer_cast<pf::ui::NavigationController>(tab)->topViewController();
    }

    std::shared_ptr<pf::net::ImageLoader> loader;
    std::map<std::string, pf::Bytes> icons;
    std::vector<std::string> fetched;
};

TEST_F(TabBar, EachKindMakesItsTabAndOtherKindsNone) {
    JSON web = tabItem("网页", "3");
    web["webUrl"] = "https://127.0.0.1/tab";
    JSON html = tabItem("说明", "1");
    html["desc"] = "<h1>说明</h1>";
    auto tabs = build(JSON::array({tabItem("首页", "2", "HOMEPAGE"), web, html, tabItem("无", "4", "CARD"),
                                   tabItem("旧版", "2", "NOSUCHCODE")}));
    tap(lastAlert(), "取消");  // the router's upgrade offer for the unknown code
    EXPECT_EQ(delegate().window->rootViewController(), tabs);
    ASSERT_EQ(tabs->viewControllers().size(), 3u);
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().title, "首页");
    EXPECT_TRUE(std::dynamic_pointer_cast<HomePageViewController>(topOf(tabs->viewControllers()[0])));
    auto webTab = std::dynamic_pointer_cast<TNWebViewController>(topOf(tabs->viewControllers()[1]));
    ASSERT_TRUE(webTab);
    EXPECT_EQ(webTab->url(), "https://127.0.0.1/tab");
    EXPECT_FALSE(webTab->showsUrlWhileLoading());
    auto htmlTab = std::dynamic_pointer_cast<TNWebViewController>(topOf(tabs->viewControllers()[2]));
    ASSERT_TRUE(htmlTab);
    EXPECT_EQ(htmlTab->url(), "file://" + shell::tabHTMLFilePath(2));
    for (const auto& tab : tabs->viewControllers()) {
        EXPECT_FALSE(tab->hidesBottomBarWhenPushed());
        ASSERT_TRUE(tab->tabBarItem().image);
        EXPECT_EQ(tab->tabBarItem().image->name, kTabPlaceholderImage);
    }
}

TEST_F(TabBar, TwoHtmlTabsKeepTheirOwnText) {
    JSON first = tabItem("一", "1");
    first["desc"] = "<p>第一页</p>";
    JSON second = tabItem("二", "1");
    second["desc"] = "<p>第二页</p>";
    auto tabs = build(JSON::array({first, second}));
    ASSERT_EQ(tabs->viewControllers().size(), 2u);
    std::set<std::string> urls;
    for (std::size_t i = 0; i < 2; ++i) {
        auto page = std::dynamic_pointer_cast<TNWebViewController>(topOf(tabs->viewControllers()[i]));
        ASSERT_TRUE(page);
        urls.insert(page->url());
        const std::string expected = i == 0 ? "<p>第一页</p>" : "<p>第二页</p>";
        EXPECT_EQ(pf::fs::readText(page->url().substr(7)).valueOr(""), expected);
    }
    EXPECT_EQ(urls.size(), 2u);
}

TEST_F(TabBar, IconsComeByScaleAndFromTheCacheOnTheNextBuild) {
    auto info = pf::Device::info();
    info.scale = 3;
    pf::Device::setInfo(info);
    const std::string iconURL = pf::env().get<AppSettings>().imageServerBase + "img/tab/home@3x.png";
    auto bitmap = pf::gfx::Bitmap::make(6, 6, 3);
    icons[iconURL] = pf::gfx::encodePng(pf::gfx::Image(bitmap.value())).value();
    JSON withIcon = tabItem("首页", "2", "HOMEPAGE");
    withIcon["iconThi"] = "img/tab/home@3x.png";
    withIcon["iconSec"] = "img/tab/home@2x.png";
    JSON withoutThi = tabItem("我的", "2", "PERSONALCENTER");
    withoutThi["iconSec"] = "img/tab/me@2x.png";
    const JSON items = JSON::array({withIcon, withoutThi});

    auto tabs = build(items);
    EXPECT_EQ(fetched, std::vector<std::string>({iconURL}));
    EXPECT_TRUE(pf::fs::exists(shell::tabIconCachePath(iconURL)));
    ASSERT_TRUE(tabs->viewControllers()[0]->tabBarItem().image);
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().image->name, iconURL);
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().selectedImage, tabs->viewControllers()[0]->tabBarItem().image);
    EXPECT_EQ(tabs->viewControllers()[1]->tabBarItem().image->name, kTabPlaceholderImage);

    icons.clear();
    loader->clearMemory();
    loader->clearDisk();
    tabs = build(items);
    EXPECT_EQ(fetched.size(), 1u);  // nothing new was fetched
    EXPECT_EQ(tabs->viewControllers()[0]->tabBarItem().image->name, iconURL);
    EXPECT_DOUBLE_EQ(tabs->viewControllers()[0]->tabBarItem().image->scale, 3);
    info.scale = 2;
    pf::Device::setInfo(info);
}

TEST_F(TabBar, GateSelectionHistoryAndHomeTab) {
    auto tabs = build(JSON::array({tabItem("首页", "2", "HOMEPAGE"), tabItem("我的卡片", "2", "USERCARDNO"),
                                   tabItem("智能手表", "2", "SMARTWATCH"), tabItem("个人中心", "2", "PERSONALCENTER")}));
    ASSERT_EQ(tabs->viewControllers().size(), 4u);

    // My cards while signed out: the sign-in offer, and the tab stays where it was.
    EXPECT_FALSE(tabs->userSelect(1));
    loop_->advance(1.0);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kLoginNeededText);
    tap(lastAlert(), "取消");

    signIn("1001");
    for (long i : {0L, 3L, 3L, 1L}) EXPECT_TRUE(tabs->userSelect(i));
    ASSERT_TRUE(shell::selectionHistory(*tabs));
    EXPECT_EQ(*shell::selectionHistory(*tabs), (std::vector<long>{0, 3, 3, 1}));

    // The watch tab with a band user: the band module opens on the current tab; the watch tab is neither selected
    // nor shown as the current item.
    pf::env().get<SmartBandHandler>().curUser = std::make_shared<SmartBandUser>();
    auto cards = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[1]);
    auto current = [&] {
        tabs->tabBar()->layoutIfNeeded();
        std::vector<long> on;
        for (std::size_t i = 0; i < tabs->tabBar()->itemButtons().size(); ++i)
            if (tabs->tabBar()->itemButtons()[i]->isSelected()) on.push_back(static_cast<long>(i));
        return on;
    };
    EXPECT_FALSE(tabs->userSelect(2));
    loop_->advance(1.0);
    EXPECT_EQ(tabs->selectedIndex(), 1);
    EXPECT_EQ(cards->topViewController()->className(), "RootViewController");
    EXPECT_TRUE(delegate().isInSmartBandModle);
    EXPECT_EQ(current(), std::vector<long>{1});

    // Selecting another tab leaves the band module, and the bar shows that tab.
    EXPECT_TRUE(tabs->userSelect(0));
    EXPECT_FALSE(delegate().isInSmartBandModle);
    EXPECT_EQ(current(), std::vector<long>{0});

    // The trap that was: the module opened from 首页 lies on top of 首页's stack, and choosing 首页 then counted as
    // the watch tab (its top screen the module's root), opened the module once more and signed in to the band
    // cloud again. Choosing 首页 leaves the module for the home page, with no sign-in.
    auto home = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[0]);
    EXPECT_FALSE(tabs->userSelect(2));
    loop_->advance(1.0);
    ASSERT_EQ(home->topViewController()->className(), "RootViewController");
    settle();
    const std::size_t signIns = bandServer().received().size();
    EXPECT_TRUE(tabs->userSelect(0));
    loop_->advance(1.0);
    settle();
    EXPECT_EQ(home->viewControllers().size(), 1u);
    EXPECT_FALSE(delegate().isInSmartBandModle);
    EXPECT_EQ(bandServer().received().size(), signIns);
    EXPECT_EQ(current(), std::vector<long>{0});

    // Without a band user the band sign-in runs first; its failure is told.
    pf::env().get<SmartBandHandler>().curUser.reset();
    bandServer().on({9001, 1, 1}, [](const sandbox::BandReceived&) { return sandbox::BandReply::failure("no"); });
    EXPECT_FALSE(tabs->userSelect(2));
    waitFor([] { return lastAlert() != nullptr; });
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kWatchLoginFailedText);
    tap(lastAlert(), "确定");
    EXPECT_EQ(tabs->selectedIndex(), 0);

    // The home tab returns to its root when selected again.
    home->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    home->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    loop_->advance(1.0);
    EXPECT_TRUE(tabs->userSelect(0));
    EXPECT_EQ(home->viewControllers().size(), 1u);
}

TEST_F(TabBar, WatchTabWithoutABandUserSignsInToTheBandCloudAndOpensTheModule) {
    auto tabs = build(JSON::array({tabItem("首页", "2", "HOMEPAGE"), tabItem("智能手表", "2", "SMARTWATCH")}));
    ASSERT_EQ(tabs->viewControllers().size(), 2u);
    auto home = std::dynamic_pointer_cast<pf::ui::NavigationController>(tabs->viewControllers()[0]);
    auto& band = bandServer();
    signIn("1001");
    // A user with a true name: the band's default nickname is replaced on the body page, not refused with an alert.
    TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "张三");
    auto& hub = pf::env().get<SmartBandHandler>();
    ASSERT_FALSE(hub.curUser);
    auto hud = pf::ui::ProgressHUD::shared();

    // The blocking indicator while the sign-in runs, then the band module on the current tab.
    EXPECT_FALSE(tabs->userSelect(1));
    loop_->runUntilIdle();
    EXPECT_EQ(hud->status(), kWatchLoadingText);
    EXPECT_FALSE(hud->allowsUserInteraction());
    // The module's root on the tab's stack (its main page then opens the body data over it for the band's default
    // nickname).
    waitFor([&] {
        for (const auto& vc : home->viewControllers())
            if (vc->className() == "RootViewController") return true;
        return false;
    });
    loop_->advance(1.0);
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_TRUE(delegate().isInSmartBandModle);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(lastAlert());
    ASSERT_TRUE(hub.curUser);
    EXPECT_EQ(hub.curUser->userID, 2001);
    const pf::Value record = TownpassPlartform::setting(Townpass::band::kSmartBandUserDataKey);
    EXPECT_TRUE(record.isDict());
    // The tab's sign-in to the band cloud, then the main page's own as it loads.
    ASSERT_EQ(band.received().size(), 2u);
    EXPECT_EQ(band.received()[0].path, "/thirdpartjson");

    // The cloud refusing the sign-in: the failure is told, the stored record stays, the module does not open.
    home->popToRootViewController(false);
    EXPECT_TRUE(tabs->userSelect(0));
    hub.curUser.reset();
    band.on({9001, 1, 1}, [](const sandbox::BandReceived&) { return sandbox::BandReply::failure("refused"); });
    EXPECT_FALSE(tabs->userSelect(1));
    waitFor([] { return lastAlert() != nullptr; });
    loop_->advance(1.0);
    EXPECT_EQ(lastAlert()->message(), kWatchLoginFailedText);
    EXPECT_FALSE(hud->isVisible());
    tap(lastAlert(), "确定");
    EXPECT_EQ(home->viewControllers().size(), 1u);
    EXPECT_FALSE(hub.curUser);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::band::kSmartBandUserDataKey), record);

    // The band cloud out of reach: the common failure handling (indicator hidden, the network toast), no alert.
    EXPECT_TRUE(tabs->userSelect(0));
    // The home page's own requests (no operator server here) end, and their toast goes, first.
    settle();
    loop_->advance(2);
    ASSERT_TRUE(pf::ui::Toast::visibleToasts().empty());
    band.stop();
    EXPECT_FALSE(tabs->userSelect(1));
    settle();
    ASSERT_FALSE(pf::ui::Toast::visibleToasts().empty());
    EXPECT_EQ(pf::ui::Toast::visibleToasts().back()->text(), kNetworkToastText);
    EXPECT_FALSE(hud->isVisible());
    EXPECT_FALSE(lastAlert());
    EXPECT_EQ(home->viewControllers().size(), 1u);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::band::kSmartBandUserDataKey), record);
}

}  // namespace
