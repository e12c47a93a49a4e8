#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <vector>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/PersonalCentre.h"
#include "app/shell/HomePage.h"
#include "app/shell/MessageViewController.h"
#include "app/shell/TabBar.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/user_defaults.h"
#include "platform/net/image_loader.h"
#include "platform/net/network_services.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "shell_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;
using testing_support::sourcePath;

JSON item(const std::string& title, const std::string& kind, const std::string& action = "") {
    return JSON{{"title", title}, {"defineType", kind}, {"action", action}, {"authFlag", "0"},
                {"icon", ""},     {"iconSec", ""},      {"iconThi", ""},    {"webUrl", ""},
                {"desc", ""},     {"actionId", ""}};
}

JSON definition(std::size_t gridItems, const std::string& rowNo, const std::string& sliderRow) {
    JSON grid = JSON::array();
    for (std::size_t i = 0; i < gridItems; ++i) grid.push_back(item("g" + std::to_string(i), "2", "CARD"));
    return JSON{{"result", "OK"},
                {"resultMsg", ""},
                {"msg",
                 {{"bannerLst", JSON::array({item("b", "2", "YEARCARD")})},
                  {"gridLst", grid},
                  {"bottomMenuLst", JSON::array({item("首页", "2", "HOMEPAGE")})},
                  {"rowNo", rowNo},
                  {"sliderRow", sliderRow}}}};
}

TEST(HomeDefinition, MissingOrMistypedMembersRefuseTheWholeDefinition) {
    const JSON good = definition(4, "3", "1");
    ASSERT_TRUE(parseHomeDefinition(good).ok());
    const struct {
        const char* what;
        std::function<void(JSON&)> spoil;
    } cases[] = {
        {"no msg", [](JSON& d) { d.erase("msg"); }},
        {"msg is text", [](JSON& d) { d["msg"] = ""; }},
        {"msg is a list", [](JSON& d) { d["msg"] = JSON::array({d["msg"]}); }},
        {"msg is null", [](JSON& d) { d["msg"] = nullptr; }},
        {"grid not a list", [](JSON& d) { d["msg"]["gridLst"] = JSON::object(); }},
        {"banners not a list", [](JSON& d) { d["msg"]["bannerLst"] = "x"; }},
        {"bottom item not an object", [](JSON& d) { d["msg"]["bottomMenuLst"][0] = "首页"; }},
        {"title is a list", [](JSON& d) { d["msg"]["gridLst"][1]["title"] = JSON::array(); }},
        {"action is an object", [](JSON& d) { d["msg"]["gridLst"][0]["action"] = JSON::object(); }},
        {"rowNo not a number", [](JSON& d) { d["msg"]["rowNo"] = "three"; }},
        {"rowNo absurd", [](JSON& d) { d["msg"]["rowNo"] = "1000000"; }},
        {"sliderRow a list", [](JSON& d) { d["msg"]["sliderRow"] = JSON::array(); }},
    };
    for (const auto& c : cases) {
        JSON d = good;
        c.spoil(d);
        auto parsed = parseHomeDefinition(d);
        ASSERT_FALSE(parsed.ok()) << c.what;
        EXPECT_EQ(parsed.error().domain, pf::ErrorDomain::Reply) << c.what;
        // The reply as the transport hands it is read by the same rules.
        EXPECT_FALSE(HomeDefinitionQuery::parse(Townpass::Reply(d)).ok()) << c.what;
    }
    EXPECT_TRUE(HomeDefinitionQuery::parse(Townpass::Reply(good)).ok());
    EXPECT_FALSE(HomeDefinitionQuery::parse(Townpass::Reply()).ok());
    // Members the page does not read, and missing item members, are fine.
    JSON extra = good;
    extra["msg"]["gridLst"][0]["extra"] = JSON::array({1});
    extra["msg"]["gridLst"][1].erase("iconThi");
    EXPECT_TRUE(parseHomeDefinition(extra).ok());
}

// Missing fields read as empty (they were refused): no grid or banners, 0 columns, no banner row.
TEST(HomeDefinition, MissingListsAndCountsReadAsEmpty) {
    JSON d = definition(4, "3", "1");
    for (const char* name : {"bannerLst", "gridLst", "rowNo", "sliderRow"}) d["msg"].erase(name);
    auto parsed = parseHomeDefinition(d);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_TRUE(parsed.value().bannerLst.empty());
    EXPECT_TRUE(parsed.value().gridLst.empty());
    EXPECT_EQ(parsed.value().rowNo, 0);
    EXPECT_EQ(parsed.value().sliderRow, 0);
    EXPECT_EQ(parsed.value().bottomMenuLst.size(), 1u);
}

TEST(HomeDefinition, GridRowsBlankCellsAndBannerPlace) {
    const struct {
        std::size_t items;
        const char* rowNo;
        const char* sliderRow;
        long rows;
        long blanks;
        long bannerBeforeRow;
    } cases[] = {
        {7, "3", "2", 3, 2, 1},   // the last row: one button and two blank cells
        {6, "3", "1", 2, 0, 0},   // banner above the grid
        {6, "3", "3", 2, 0, 2},   // rows + 1: below the last row
        {6, "3", "0", 2, 0, -1},  // out of range: no banner row
        {6, "3", "4", 2, 0, -1},
        {5, "0", "1", 0, 0, -1},  // no columns: no rows and no banner
        {1, "4", "1", 1, 3, 0},
    };
    for (const auto& c : cases) {
        auto d = parseHomeDefinition(definition(c.items, c.rowNo, c.sliderRow));
        ASSERT_TRUE(d.ok());
        const HomeGrid g = layoutHomeGrid(*d);
        EXPECT_EQ(g.rows, c.rows) << c.items << "/" << c.rowNo;
        long blanks = 0;
        for (const auto& cell : g.cells) blanks += cell ? 0 : 1;
        EXPECT_EQ(blanks, c.blanks) << c.items << "/" << c.rowNo;
        EXPECT_EQ(g.bannerBeforeRow, c.bannerBeforeRow) << c.items << "/" << c.sliderRow;
    }
}

TEST(HomeDefinition, OnlyTheFirstHiddenTopUpCodeAndItsTwinsGo) {
    std::vector<HomeMenuItem> grid;
    for (const auto& [title, action] : std::vector<std::pair<std::string, std::string>>{
             {"a", "CARD"}, {"top-up", "dzqbcz"}, {"b", "BUS"}, {"top-up", "dzqbcz"}, {"other", "DZQBCZ"}})
        grid.push_back(homeMenuItemFromJSON(item(title, "2", action)));
    const auto visible = visibleGridItems(grid);
    ASSERT_EQ(visible.size(), 3u);
    EXPECT_EQ(visible[0].title, "a");
    EXPECT_EQ(visible[1].title, "b");
    EXPECT_EQ(visible[2].title, "other");
}

TEST(HomeDefinition, HeaderGeometry) {
    EXPECT_DOUBLE_EQ(bannerRowHeight(375), 138);
    // Three rows of three on a 375-point page with a banner row: 3 * 408 / 3 + 138.
    EXPECT_DOUBLE_EQ(homeHeaderHeight(375, 3, 3, true), 408 + 138);
    EXPECT_DOUBLE_EQ(homeHeaderHeight(375, 3, 2, false), 272);
    EXPECT_DOUBLE_EQ(homeHeaderHeight(375, 0, 1, false), 136);  // no columns count as three
}

class HomePage : public ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        ASSERT_TRUE(operatorServer().loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
    }

    std::shared_ptr<HomePageViewController> showPage() {
        auto page = std::make_shared<HomePageViewController>();
        nav->pushViewController(page, false);
        loop_->advance(0.1);
        return page;
    }

    // Sends the home request now (or, with no page, lets the one the page's appearance asked for go 0.6 s
    // later) and waits for its reply to be handled.
    // Requests the pages made meanwhile (a rebuilt tab bar brings a home page of its own) are answered too, so
    // that no request is still on its way when the next one is counted.
    void requestAndWait(const std::shared_ptr<HomePageViewController>& page = nullptr) {
        settle();
        const auto before = homeRequests();
        if (page)
            page->requestHomeData();
        else
            loop_->advance(0.6);
        const bool done = loop_->runUntil([&] { return homeRequests() > before && Network::tokenDict().empty(); }, 10.0);
        if (!done) ADD_FAILURE() << "requests " << homeRequests() << " before " << before;
        loop_->advance(1);
        settle();
    }

    std::size_t homeRequests() {
        std::size_t n = 0;
        for (const auto& r : operatorServer().received()) n += r.serMethod == kHomeDefineMethod;
        return n;
    }

    std::string stored() { return Townpass::jsonDump(Townpass::jsonFromValue(TownpassPlartform::setting(kHomePageDataKey))); }

    // A page showing a stored definition with these banners (its own request refused), its alerts dismissed.
    std::shared_ptr<HomePageViewController> pageWithBanners(const JSON& banners) {
        JSON d = definition(3, "3", "1");
        d["msg"]["bannerLst"] = banners;
        return pageOfStored(d);
    }
    // A page showing the stored definition `d` (its own request refused), its alerts dismissed.
    std::shared_ptr<HomePageViewController> pageOfStored(const JSON& d) {
        TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(d));
        operatorServer().on(kHomeDefineMethod, [](const sandbox::Received&) {
            return sandbox::Reply{200, JSON{{"result", "ERR"}, {"resultMsg", "忙"}}};
        });
        auto page = showPage();
        requestAndWait();
        for (auto& alert : pf::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
        return page;
    }
};

TEST_F(HomePage, NewDefinitionIsStoredAppliedAndBuildsTheTabs) {
    auto page = showPage();
    EXPECT_EQ(page->title(), kHomePageTitle);
    requestAndWait();

    const auto received = operatorServer().received().back();
    // The messages fetched when the page appeared brought the server's time mark; the definition request sends it.
    EXPECT_EQ(received.envelope["parameters"][0],
              (JSON{{"clazz", "HomeReq"}, {"uuid", Townpass::UUIDFromVendor()}, {"lastSerTime", "1781856000000"},
                    {"userId", ""}}));
    ASSERT_NE(stored(), "\"\"");
    EXPECT_EQ(JSON::parse(stored())["msg"]["gridLst"].size(), 13u);

    // 12 shown items (the top-up item is taken out) in rows of 3, the banner row after the first row.
    ASSERT_EQ(page->stackView()->arrangedSubviews().size(), 5u);
    EXPECT_EQ(page->stackView()->arrangedSubviews()[1], page->bannerView());
    const double w = page->tableView()->frame().width();
    EXPECT_DOUBLE_EQ(page->tableView()->tableHeaderView()->frame().height(), homeHeaderHeight(w, 3, 4, true));
    auto firstRow = std::dynamic_pointer_cast<HomeStackView>(page->stackView()->arrangedSubviews()[0]);
    ASSERT_TRUE(firstRow);
    EXPECT_DOUBLE_EQ(firstRow->arrangedSubviews()[0]->frame().height(), w / 3 * 1.088);
    auto greyed = std::dynamic_pointer_cast<TNButton>(
        std::dynamic_pointer_cast<HomeStackView>(page->stackView()->arrangedSubviews()[4])->arrangedSubviews()[2]);
    ASSERT_TRUE(greyed);
    EXPECT_EQ(greyed->currentTitle(), "敬请期待");
    EXPECT_EQ(greyed->currentTitleColor(), kGreyedTitleColor);

    auto tabs = std::dynamic_pointer_cast<TownpassTabBarController>(delegate().window->rootViewController());
    ASSERT_TRUE(tabs);
    EXPECT_EQ(tabs->viewControllers().size(), 4u);
}

// A grid button shows its picture above its title, the title across the cell's width, as the renderer draws it
// (mended: the grid button's own layout was never asked, so its picture stood left of its title and the title ran to
// the cell's edge).
TEST_F(HomePage, GridButtonsShowTheirPictureAboveTheirTitleAcrossTheCell) {
    // The items' pictures, as the operator's file server has them.
    auto loader = std::make_shared<pf::net::ImageLoader>(pf::AppPaths::current().caches() + "/images");
    loader->setFetcher([](const std::string& url, std::function<void(pf::Result<pf::Bytes>)> done) {
        const std::string name = url.substr(url.find_last_of('/') + 1);
        done(pf::fs::readFile(sourcePath("sandbox/fixtures/operator-files/img/home/" + name)));
    });
    pf::env().set(loader);
    auto page = showPage();
    requestAndWait();
    std::shared_ptr<VerticleButton> branches;
    for (const auto& row : page->stackView()->arrangedSubviews())
        if (auto stack = std::dynamic_pointer_cast<HomeStackView>(row))
            for (const auto& cell : stack->arrangedSubviews())
                if (auto b = std::dynamic_pointer_cast<VerticleButton>(cell); b && b->currentTitle() == "服务网点")
                    branches = b;
    ASSERT_TRUE(branches);
    ASSERT_TRUE(loop_->runUntil([&] { return branches->currentImage() != nullptr; }, 10.0)) << "the item's picture";
    auto picture = pf::ui::renderView(*branches, 2);
    ASSERT_TRUE(picture);
    // The rows and columns (points) of the green picture and of the dark title.
    struct Ink {
        double top = 1e9, bottom = -1, left = 1e9, right = -1;
    } green, title;
    const auto& bitmap = picture->bitmap();
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x) {
            const auto p = bitmap.pixelAt(x, y).value();
            if (p.a < 200) continue;
            Ink* ink = p.g > 120 && p.r < 120 && p.b < 160 ? &green : p.r < 90 && p.g < 90 && p.b < 90 ? &title : nullptr;
            if (!ink) continue;
            ink->top = std::min(ink->top, y / 2.0);
            ink->bottom = std::max(ink->bottom, y / 2.0);
            ink->left = std::min(ink->left, x / 2.0);
            ink->right = std::max(ink->right, x / 2.0);
        }
    const double w = branches->bounds().width();
    ASSERT_GE(green.bottom, 0);
    ASSERT_GE(title.bottom, 0);
    EXPECT_LT(green.bottom, title.top) << "the picture above the title";
    EXPECT_NEAR((green.left + green.right) / 2, w / 2, 2) << "the picture in the middle";
    EXPECT_NEAR((title.left + title.right) / 2, w / 2, 2) << "the title in the middle of the cell's width";
    EXPECT_LT(title.bottom, branches->bounds().height()) << "the title inside the cell";
}

TEST_F(HomePage, SameDefinitionAgainRebuildsNothing) {
    auto page = showPage();
    requestAndWait();
    const auto tabs = delegate().window->rootViewController();
    const auto firstRow = page->stackView()->arrangedSubviews().front();
    const auto before = homeRequests();
    requestAndWait(page);
    EXPECT_EQ(homeRequests(), before + 1);
    EXPECT_EQ(delegate().window->rootViewController(), tabs);
    EXPECT_EQ(page->stackView()->arrangedSubviews().front(), firstRow);
}

TEST_F(HomePage, RefusedOrIncompleteRepliesKeepTheStoredDefinition) {
    const JSON kept = definition(4, "2", "1");
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(kept));
    const struct {
        const char* what;
        std::function<JSON()> reply;
    } cases[] = {
        {"empty bottom menu", [] { JSON d = definition(7, "3", "1"); d["msg"]["bottomMenuLst"] = JSON::array(); return d; }},
        {"grid not a list", [] { JSON d = definition(7, "3", "1"); d["msg"]["gridLst"] = "none"; return d; }},
        {"rowNo not a number", [] { JSON d = definition(7, "3", "1"); d["msg"]["rowNo"] = "three"; return d; }},
        {"item not an object", [] { JSON d = definition(7, "3", "1"); d["msg"]["bottomMenuLst"][0] = 1; return d; }},
        {"refused", [] { return JSON{{"result", "ERR"}, {"resultMsg", "系统维护"}}; }},
    };
    auto mutex = std::make_shared<std::mutex>();
    auto current = std::make_shared<JSON>(JSON{{"result", "ERR"}, {"resultMsg", "忙"}});
    operatorServer().on(kHomeDefineMethod, [mutex, current](const sandbox::Received&) {
        std::lock_guard lock(*mutex);
        return sandbox::Reply{200, *current};
    });
    auto page = showPage();
    requestAndWait();  // the page's own request at appearance
    const auto root = delegate().window->rootViewController();
    for (const auto& c : cases) {
        {
            std::lock_guard lock(*mutex);
            *current = c.reply();
        }
        requestAndWait(page);
        EXPECT_EQ(JSON::parse(stored()), kept) << c.what;
        EXPECT_EQ(delegate().window->rootViewController(), root) << c.what;
    }
}

// Safe form: the server puts the session's "token" and "uasToken" in "msg" of the home reply, and the whole reply
// was stored in the settings file. They go to the keychain only; the stored definition leaves them out, and the
// same definition again still rebuilds nothing.
TEST_F(HomePage, SessionSecretsOfTheReplyStayOutOfTheSettingsFile) {
    operatorServer().on(kHomeDefineMethod, [](const sandbox::Received&) {
        JSON d = definition(4, "3", "1");
        d["msg"]["token"] = "tok-secret-1";
        d["msg"]["uasToken"] = "uas-secret-2";
        return sandbox::Reply{200, d};
    });
    auto page = showPage();
    requestAndWait();
    EXPECT_EQ(JSON::parse(stored()), definition(4, "3", "1"));
    EXPECT_EQ(Townpass::sessionSecret(kTokenKey), "tok-secret-1");
    EXPECT_EQ(Townpass::sessionSecret(kUASTokenKey), "uas-secret-2");
    ASSERT_TRUE(pf::UserDefaults::standard().synchronize().ok());
    const pf::Bytes bytes = pf::fs::readFile(pf::UserDefaults::standard().filePath()).valueOr(pf::Bytes{});
    // The value as the next start opens it, and the file as it lies on disk (its values sealed): neither holds them.
    const auto kept = pf::UserDefaults(pf::UserDefaults::standard().filePath()).object(kHomePageDataKey.name);
    ASSERT_TRUE(kept && kept->isBytes());
    const std::string plain(kept->asBytes().begin(), kept->asBytes().end());
    ASSERT_NE(plain.find("bottomMenuLst"), std::string::npos);  // the definition itself is there
    for (const std::string& text : {plain, std::string(bytes.begin(), bytes.end())}) {
        EXPECT_EQ(text.find("tok-secret-1"), std::string::npos);
        EXPECT_EQ(text.find("uas-secret-2"), std::string::npos);
    }

    const auto firstRow = page->stackView()->arrangedSubviews().front();
    requestAndWait(page);
    EXPECT_EQ(page->stackView()->arrangedSubviews().front(), firstRow);
}

// Mended fault: a stored definition holding invalid UTF-8 (one flipped byte in the settings file) made the page's
// dump of it throw at every start. It is written with each bad piece replaced and the page builds as usual.
TEST_F(HomePage, StoredDefinitionWithInvalidUTF8StillLoads) {
    JSON d = definition(5, "2", "4");
    d["msg"]["gridLst"][0]["title"] = "g\xC3";
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(d));
    auto page = std::make_shared<HomePageViewController>();
    ASSERT_NO_THROW((void)page->view());
    ASSERT_NO_THROW(loop_->advance(0.6));
    EXPECT_EQ(page->stackView()->arrangedSubviews().size(), 4u);
}

TEST_F(HomePage, StoredDefinitionIsAppliedHalfASecondAfterLoading) {
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(definition(5, "2", "4")));
    auto page = std::make_shared<HomePageViewController>();
    (void)page->view();
    loop_->advance(0.5);
    EXPECT_TRUE(page->stackView()->arrangedSubviews().empty());
    loop_->advance(0.1);
    // 5 items in rows of 2: three rows, the banner row after the last one.
    ASSERT_EQ(page->stackView()->arrangedSubviews().size(), 4u);
    EXPECT_EQ(page->stackView()->arrangedSubviews().back(), page->bannerView());
}

TEST_F(HomePage, HeaderFollowsTheDeviceTurningWhileShown) {
    // The server refuses the page's own request, which keeps the stored definition, and that reply is waited for:
    // what the header measures no longer depends on whether the served definition has come back yet (it used to,
    // and came back after the checks only because the loopback server held every reply's body back for a delayed
    // acknowledgement).
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(definition(6, "3", "1")));
    operatorServer().on(kHomeDefineMethod, [](const sandbox::Received&) {
        return sandbox::Reply{200, JSON{{"result", "ERR"}, {"resultMsg", "忙"}}};
    });
    auto page = showPage();
    requestAndWait();
    page->tableView()->setFrame({0, 0, 568, 320});
    pf::NotificationCenter::defaultCenter().post(pf::ui::kDeviceOrientationDidChangeNotification);
    EXPECT_DOUBLE_EQ(page->tableView()->tableHeaderView()->frame().height(), homeHeaderHeight(568, 3, 2, true));
    page->tableView()->setFrame({0, 0, 320, 568});
    nav->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    loop_->advance(1.0);
    pf::NotificationCenter::defaultCenter().post(pf::ui::kDeviceOrientationDidChangeNotification);
    EXPECT_DOUBLE_EQ(page->tableView()->tableHeaderView()->frame().height(), homeHeaderHeight(568, 3, 2, true));
}

// Turned, the header's rows are as the header counts them at the turned width, and the banner's picture keeps the
// gap it has upright to the grid row under it (mended: the rows and the banner kept their upright heights inside a
// header counted for the turned width, which left a white band 86 points high between the banner and the grid).
TEST_F(HomePage, TurnedTheHeaderRowsTakeTheHeightItCountsAndTheBannerKeepsItsGap) {
    auto page = pageOfStored(definition(6, "3", "1"));
    // Two grid rows and the banner's, the banner's next to a grid row.
    const auto rows = page->stackView()->arrangedSubviews();
    ASSERT_EQ(rows.size(), 3u);
    const auto at = std::find(rows.begin(), rows.end(), page->bannerView()) - rows.begin();
    ASSERT_LT(at, 3);
    ASSERT_FALSE(page->banner()->imageViews().empty());
    std::vector<pf::ui::ViewPtr> grid = rows;
    grid.erase(grid.begin() + at);
    // Between the banner's picture and the grid row next to it, in the window.
    const auto gap = [&, picture = page->banner()->imageViews().front()] {
        return at + 1 < 3 ? rows[static_cast<std::size_t>(at + 1)]->frameInWindow().y() - picture->frameInWindow().maxY()
                          : picture->frameInWindow().y() - rows[static_cast<std::size_t>(at - 1)]->frameInWindow().maxY();
    };
    const double upright = gap();
    EXPECT_DOUBLE_EQ(upright, kBannerMargin);

    ASSERT_DOUBLE_EQ(turn(pf::ui::DeviceOrientation::LandscapeLeft).width, 568);
    const double w = page->tableView()->frame().width();
    ASSERT_DOUBLE_EQ(w, 568);
    EXPECT_NEAR(gap(), upright, 0.5) << "a band between the banner and the grid";
    const double rowHeight = w / 3 * kCellHeightRatio;
    for (const auto& row : grid) {
        EXPECT_NEAR(row->frame().height(), rowHeight, 0.5);
        for (const auto& cell : std::dynamic_pointer_cast<const HomeStackView>(row)->arrangedSubviews())
            EXPECT_NEAR(cell->frame().height(), rowHeight, 0.5);
    }
    EXPECT_NEAR(rows.back()->frame().maxY(), page->tableView()->tableHeaderView()->frame().height(), 0.5)
        << "the header ends with its last row";
}

// What the page scheduled or observed for itself is its own: when the page goes, its delayed request, its
// stored-definition step and its orientation observation go with it (nothing cancelled by hand).
TEST_F(HomePage, ItsDelayedCallsAndObservationsGoWithThePage) {
    TownpassPlartform::saveSetting(kHomePageDataKey, Townpass::valueFromJSON(definition(6, "3", "1")));
    auto countPending = [this] {
        std::size_t n = 0;
        for (const auto& task : loop_->pending())
            n += task.label == "home request" || task.label == "apply stored home definition";
        return n;
    };
    // The stack's title dots follow the device's turns too; they belong to the stack, not to the page.
    auto pageObservers = [this] {
        return pf::NotificationCenter::defaultCenter().observerCount(pf::ui::kDeviceOrientationDidChangeNotification) -
               (GXTitleLoading::gxIndicatorView(*nav) ? 1 : 0);
    };
    const auto observersBefore = pageObservers();
    auto page = std::make_shared<HomePageViewController>();
    nav->pushViewController(page, false);
    loop_->runUntilIdle();
    EXPECT_EQ(countPending(), 2u) << "the stored definition and the request wait";
    EXPECT_EQ(pageObservers(), observersBefore + 1);

    nav->popViewController(false);
    page.reset();
    EXPECT_EQ(countPending(), 0u);
    EXPECT_EQ(pageObservers(), observersBefore);
    const auto requests = homeRequests();
    loop_->advance(1);
    EXPECT_EQ(homeRequests(), requests);
}

TEST_F(HomePage, ItemTaps) {
    // The served definition is ignored (empty bottom menu), so no rebuilt tab bar takes the window while the taps
    // are made: each lands on this page's stack whenever the page's own request comes back.
    operatorServer().on(kHomeDefineMethod, [](const sandbox::Received&) {
        JSON d = definition(3, "3", "1");
        d["msg"]["bottomMenuLst"] = JSON::array();
        return sandbox::Reply{200, d};
    });
    auto page = showPage();
    auto tapItem = [&](JSON json) {
        auto button = founctionButton();
        fillButtonFromItem(*button, homeMenuItemFromJSON(json));
        functionPressed(page, *button);
        loop_->advance(1.0);
    };
    // A web item that needs a signed-in user, while signed out: the sign-in offer, and no page.
    JSON web = item("web", "3");
    web["webUrl"] = "https://127.0.0.1/page";
    web["authFlag"] = "1";
    tapItem(web);
    EXPECT_EQ(nav->topViewController(), page);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), kLoginNeededText);
    tap(lastAlert(), "取消");

    // A greyed item does nothing, even with the flag.
    JSON greyed = item("greyed", "4", "CARD");
    greyed["authFlag"] = "1";
    tapItem(greyed);
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(alertCount(), 0u);

    // A server page opens made absolute in the web container.
    JSON serverPage = item("guide", "1");
    serverPage["desc"] = "s/guide.html";
    tapItem(serverPage);
    auto container = std::dynamic_pointer_cast<TNWebViewController>(nav->topViewController());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->url(), operatorServer().base() + "s/guide.html");
}

// Mended fault: the page reappearing while its request still ran cancelled it, the guard refused the new one
// while the cancelled one was still marked, and the cancelled one ended in the network toast: the application's
// own cancellation shown as a network failure, and no refresh at all. The cancelled request ends through the
// failure callback without the toast, and the refused one is sent from there.
TEST_F(HomePage, ReplacingItsOwnRequestShowsNoNetworkToastAndStillRefreshes) {
    // The server holds the first two requests it gets: the first until the page has cancelled its own, so that
    // one is still running when the page asks again, and the replacement until the test has taken hold of it (a
    // replacement answered at once could end before the test saw it run); every later request is answered at
    // once.
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto release = [gate, released] {
        if (!released->exchange(true)) gate->set_value();
    };
    struct ReleaseAtEnd {
        std::function<void()> release;
        ~ReleaseAtEnd() { release(); }
    } releaseAtEnd{release};
    auto calls = std::make_shared<std::atomic<int>>(0);
    operatorServer().on(kHomeDefineMethod, [open, calls](const sandbox::Received&) {
        if (calls->fetch_add(1) < 2) open.wait_for(std::chrono::seconds(10));
        return sandbox::Reply{200, definition(6, "3", "1")};
    });

    auto page = showPage();
    loop_->advance(0.6);  // the first request goes
    auto first = page->currentTask();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->state(), pf::net::Task::State::Running);
    page->requestHomeData();  // cancels it; the guard refuses the new one while the first is marked
    EXPECT_FALSE(page->currentTask());
    waitFor([&] { return first->state() == pf::net::Task::State::Completed; });
    // The page holds its request weakly (the request's completions hold the page); the test keeps the replacement.
    std::shared_ptr<pf::net::DataTask> replacement;
    waitFor([&] {
        if (!replacement) replacement = page->currentTask();
        return replacement != nullptr;
    });
    EXPECT_NE(replacement, first);
    release();
    waitFor([&] { return replacement->state() == pf::net::Task::State::Completed; });
    loop_->advance(1.0);
    EXPECT_FALSE(Townpass::toast(page));
    // The replacement's reply was applied: the served definition is stored and shown (two rows and the banners).
    ASSERT_NE(stored(), "\"\"");
    EXPECT_EQ(JSON::parse(stored())["msg"]["gridLst"].size(), 6u);
    EXPECT_EQ(page->stackView()->arrangedSubviews().size(), 3u);
}

// The banner row turns its pages on the main loop's timer; a tap opens the banner shown, and a swipe turns the
// page by hand.
TEST_F(HomePage, BannersRotateAndATapOpensTheOneShown) {
    JSON banners = JSON::array({item("年卡", "2", "YEARCARD"), item("消息", "2", "MESSAGE"), item("卡", "2", "CARD")});
    banners[1]["actionId"] = "7";
    auto page = pageWithBanners(banners);
    auto banner = page->banner();
    ASSERT_TRUE(banner);
    const double w = banner->bounds().width();
    ASSERT_GT(w, 0);
    ASSERT_EQ(banner->imageViews().size(), 3u);
    EXPECT_DOUBLE_EQ(banner->imageViews()[2]->frame().x(), 2 * w);
    EXPECT_DOUBLE_EQ(banner->scrollView()->contentSize().width, 3 * w);
    EXPECT_FALSE(banner->pageControl()->isHidden());
    EXPECT_EQ(banner->pageControl()->numberOfPages(), 3);

    auto shows = [&](long index) {
        EXPECT_EQ(banner->currentIndex(), index);
        EXPECT_EQ(banner->pageControl()->currentPage(), index);
        EXPECT_DOUBLE_EQ(banner->scrollView()->contentOffset().x, static_cast<double>(index) * w);
    };
    const long start = banner->currentIndex();
    loop_->advance(HomeBannerView::kRotationInterval);
    shows((start + 1) % 3);
    // Turn to the second banner, whatever the clock did meanwhile, and tap it: its own link opens.
    while (banner->currentIndex() != 1) banner->showNext();
    ASSERT_TRUE(pf::ui::Driver().tapView(banner->imageViews()[1]).ok());
    loop_->advance(1.0);
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages) << pf::ui::Driver().describe();
    EXPECT_EQ(messages->jumpID(), "7");
    nav->popViewController(false);
    loop_->advance(0.1);

    // A swipe turns back by hand (before the first comes the last) and the interval starts again from it.
    while (banner->currentIndex() != 0) banner->showNext();
    ASSERT_TRUE(pf::ui::Driver().swipeView(banner, pf::ui::SwipeRight).ok());
    shows(2);
    loop_->advance(HomeBannerView::kRotationInterval - 0.1);
    shows(2);
    loop_->advance(0.1);
    shows(0);

    // The timer goes with the page.
    auto rotations = [this] {
        std::size_t n = 0;
        for (const auto& task : loop_->pending()) n += task.label == "banner rotation";
        return n;
    };
    EXPECT_EQ(rotations(), 1u);
    nav->popViewController(false);
    loop_->advance(0.1);
    banner.reset();
    page.reset();
    // The requests the page sent when it showed again hold it until their replies have come: then it goes, and
    // its timer with it.
    waitFor([&] { return rotations() == 0; });
}

// A banner reached by its automatic turn can be tapped by a person who takes their time: while a touch is on its way
// (the simulator's prompt awaiting the person's next command) the turns hold, and the picture shown stays. (The
// 活动 banner, once turned to by itself, turned away before a person's tap came, which was then refused as outside
// the banner's visible part.)
TEST_F(HomePage, ABannerTheTimerTurnedToWaitsForTheTouchOnItsWay) {
    JSON banners = JSON::array({item("年卡", "2", "YEARCARD"), item("活动", "2", "MESSAGE")});
    banners[1]["actionId"] = "9";
    auto page = pageWithBanners(banners);
    auto banner = page->banner();
    ASSERT_TRUE(banner);
    while (banner->currentIndex() != 0) loop_->advance(HomeBannerView::kRotationInterval);
    // The timer turns to 活动; then the person reads the screen and reaches for it, long after the next turn was due.
    loop_->advance(HomeBannerView::kRotationInterval);
    ASSERT_EQ(banner->currentIndex(), 1);
    pf::ui::Application::shared().setTouchPending(true);
    for (int turn = 0; turn < 5; ++turn) {
        loop_->advance(HomeBannerView::kRotationInterval);
        EXPECT_EQ(banner->currentIndex(), 1) << "after " << turn + 1 << " turns' time";
    }
    const auto tapped = pf::ui::Driver().tap("活动");
    pf::ui::Application::shared().setTouchPending(false);
    ASSERT_TRUE(tapped.ok()) << tapped.error().message;
    loop_->advance(1.0);
    auto messages = top<MessageViewController>();
    ASSERT_TRUE(messages) << pf::ui::Driver().describe();
    EXPECT_EQ(messages->jumpID(), "9");
    // Once the touch has landed, the turns go on.
    nav->popViewController(false);
    loop_->advance(0.1);
    const long shown = banner->currentIndex();
    loop_->advance(HomeBannerView::kRotationInterval);
    EXPECT_NE(banner->currentIndex(), shown);
}

class HomeBanner : public testing_support::EnvironmentFixture {};

TEST_F(HomeBanner, OnePictureNeitherTurnsNorShowsPageDots) {
    std::vector<long> tapped;
    auto banner = std::make_shared<HomeBannerView>(pf::ui::Rect{0, 0, 320, 120}, std::vector<std::string>{""},
                                                   [&](long i) { tapped.push_back(i); });
    banner->layoutIfNeeded();
    EXPECT_TRUE(banner->pageControl()->isHidden());
    loop_->advance(10 * HomeBannerView::kRotationInterval);
    EXPECT_EQ(banner->currentIndex(), 0);
    banner->selectCurrent();
    EXPECT_EQ(tapped, std::vector<long>{0});
    // No pictures: a tap names nothing.
    auto empty = std::make_shared<HomeBannerView>(pf::ui::Rect{0, 0, 320, 120}, std::vector<std::string>{},
                                                  [&](long i) { tapped.push_back(i); });
    empty->selectCurrent();
    EXPECT_EQ(tapped.size(), 1u);
}

// The bar's left button leads to the personal centre.
TEST_F(HomePage, LeftBarButtonOpensThePersonalCentre) {
    auto page = showPage();
    ASSERT_TRUE(page->navigationItem().leftBarButtonItem());
    ASSERT_TRUE(pf::ui::Driver().tap(kPersonalCentreButtonName).ok()) << pf::ui::Driver().describe();
    loop_->advance(0.1);
    EXPECT_TRUE(top<Townpass::account_cards::UserInfoViewController>());
}

}  // namespace
