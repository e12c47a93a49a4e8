#include <gtest/gtest.h>

#include <mutex>

#include "app/shell/SecondOperator.h"
#include "platform/foundation/environment.h"
#include "shell_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;
using testing_support::sourcePath;

class SecondOperator : public ShellFixture {
protected:
    std::size_t requests() {
        std::size_t n = 0;
        for (const auto& r : operatorServer().received()) n += r.serMethod == kSecondOperatorHomeMethod;
        return n;
    }
    void appearAndWait(const std::shared_ptr<UglyHomePageViewController>& page) {
        const auto before = requests();
        page->viewWillAppear(false);
        waitFor([&] { return requests() > before && Network::tokenDict().empty(); });
        loop_->advance(1.0);
    }
};

TEST_F(SecondOperator, BannerFollowsTheServerAndAnEmptyListKeepsIt) {
    ASSERT_TRUE(operatorServer().loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
    auto page = std::make_shared<UglyHomePageViewController>();
    nav->pushViewController(page, false);
    waitFor([&] { return requests() == 1 && Network::tokenDict().empty(); });
    loop_->advance(1.0);
    ASSERT_TRUE(page->banner());
    const std::string imageBase = pf::env().get<AppSettings>().imageServerBase;
    EXPECT_EQ(page->banner()->imageURLs(),
              (std::vector<std::string>{imageBase + "img/banner/bus@2x.png", imageBase + "img/banner/offices@2x.png"}));
    EXPECT_EQ(operatorServer().received().back().envelope["parameters"][0]["clazz"], "HomeReq");

    // A tap on the first picture runs its action link.
    page->banner()->selectCurrent();
    loop_->advance(1.0);
    EXPECT_EQ(nav->topViewController()->className(), "GreenTravelViewController");
    // Coming back asks again; that request is awaited, so the next one is not refused as a repeat in flight.
    nav->popToViewController(page, false);
    waitFor([&] { return requests() == 2 && Network::tokenDict().empty(); });
    loop_->advance(1.0);

    auto shown = page->banner();
    operatorServer().on(kSecondOperatorHomeMethod, [](const sandbox::Received&) {
        return sandbox::Reply::ok(JSON{{"bannerLst", JSON::array()}});
    });
    appearAndWait(page);
    EXPECT_EQ(requests(), 3u);
    EXPECT_EQ(page->banner(), shown);
}

// Mended: the grid's buttons drew nothing (no title, no picture) and lay over the banner; each now shows what it
// is for, below the banner, where a person reaches it by scrolling.
TEST_F(SecondOperator, FixedGridButtonsShowTheirTitlesBelowTheBannerAndDoNothing) {
    auto page = std::make_shared<UglyHomePageViewController>();
    nav->pushViewController(page, false);
    settle();
    ASSERT_EQ(page->gridButtons().size(), 21u);
    for (const auto& title : UglyHomePageViewController::gridTitles()) {
        ASSERT_TRUE(pf::ui::Driver().scrollTo(title)) << title << "\n" << screenText();
        auto shown = pf::ui::Driver().find(title);
        ASSERT_TRUE(shown) << title;
        EXPECT_GE(shown.value()->frameInWindow().y(), page->headerView()->frameInWindow().maxY() - 0.5)
            << title << " lies over the banner";
        ASSERT_TRUE(tap(title)) << title;
    }
    loop_->advance(1.0);
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_EQ(nav->topViewController(), page);
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace

namespace {

// The second operator's home reply: banners only from a "msg" object whose "bannerLst" is a non-empty list of
// objects; anything else is refused whole, so the banner shown stays.
TEST(SecondOperatorReply, BannersOrRefusedWhole) {
    const struct {
        const char* reply;
        long banners;  // -1: refused
    } cases[] = {
        {R"({"result":"OK","msg":{"bannerLst":[{"iconSec":"a.png","title":"t"},{"iconSec":"b.png"}]}})", 2},
        {R"({"result":"OK","msg":{"bannerLst":[{"iconSec":["not text"]}]}})", 1},  // the item reads leniently
        {R"({"result":"OK","msg":{"bannerLst":[]}})", -1},
        {R"({"result":"OK","msg":{"bannerLst":[{"iconSec":"a.png"},"x"]}})", -1},
        {R"({"result":"OK","msg":{"bannerLst":{"iconSec":"a.png"}}})", -1},
        {R"({"result":"OK","msg":{"bannerLst":"a.png"}})", -1},
        {R"({"result":"OK","msg":{}})", -1},
        {R"({"result":"OK","msg":["bannerLst"]})", -1},
        {R"({"result":"OK","msg":"bannerLst"})", -1},
        {R"({"result":"OK"})", -1},
        {R"([{"bannerLst":[]}])", -1},
    };
    for (const auto& c : cases) {
        auto parsed = SecondOperatorHome::parse(Townpass::Reply(JSON::parse(c.reply)));
        ASSERT_EQ(parsed.ok(), c.banners >= 0) << c.reply;
        if (parsed.ok()) {
            EXPECT_EQ(static_cast<long>(parsed->size()), c.banners) << c.reply;
        } else {
            EXPECT_EQ(parsed.error().domain, pf::ErrorDomain::Reply) << c.reply;
        }
    }
    auto first = SecondOperatorHome::parse(Townpass::Reply(JSON::parse(cases[0].reply)));
    EXPECT_EQ(first->at(0).iconSec, "a.png");
    EXPECT_EQ(first->at(0).title, "t");
    EXPECT_FALSE(SecondOperatorHome::parse(Townpass::Reply()).ok());
}

}  // namespace
