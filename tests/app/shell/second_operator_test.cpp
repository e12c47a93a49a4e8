#include <gtest/gtest.h>

#include <mutex>

#include "app/shell/SecondOperator.h"
#include "shell_fixture.h"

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
        settle();
    }
};

TEST_F(SecondOperator, BannerFollowsTheServerAndAnEmptyListKeepsIt) {
    ASSERT_TRUE(operatorServer().loadFixtures(sourcePath("sandbox/fixtures/operator")).ok());
    auto page = std::make_shared<UglyHomePageViewController>();
    nav->pushViewController(page, false);
    waitFor([&] { return requests() == 1 && Network::tokenDict().empty(); });
    settle();
    ASSERT_TRUE(page->banner);
    const std::string imageBase = AppSettings::shared()->imageServerBase;
    EXPECT_EQ(page->banner->imageURLs(),
              (std::vector<std::string>{imageBase + "img/banner/bus@2x.jpg", imageBase + "img/banner/offices@2x.jpg"}));
    EXPECT_EQ(operatorServer().received().back().envelope["parameters"][0]["clazz"], "HomeReq");

    // A tap on the first picture runs its action link.
    page->banner->selectCurrent();
    settle();
    EXPECT_EQ(nav->topViewController()->className(), "GreenTravelViewController");
    nav->popToViewController(page, false);
    settle();

    auto shown = page->banner;
    operatorServer().on(kSecondOperatorHomeMethod, [](const sandbox::Received&) {
        return sandbox::Reply::ok(JSON{{"bannerLst", JSON::array()}});
    });
    appearAndWait(page);
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(page->banner, shown);
}

TEST_F(SecondOperator, FixedGridButtonsDoNothing) {
    auto page = std::make_shared<UglyHomePageViewController>();
    (void)page->view();
    ASSERT_EQ(page->gridButtons().size(), 21u);
    for (const auto& button : page->gridButtons()) button->sendActionsForControlEvents(pf::ui::TouchUpInside);
    settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace
