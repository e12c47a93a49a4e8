// The merchants and the activity news against the sandbox: the search's filters and pages (a failed page is asked
// again, never skipped), the combo box, a merchant's detail and map, and the activity detail's height.
#include <gtest/gtest.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/BranchService.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/promotions/PromotionScreens.h"
#include "platform/ui/driver.h"
#include "platform/ui/image_player.h"
#include "platform/ui/overlays.h"
#include "platform/ui/web_view.h"
#include "sandbox/branch_service.h"
#include "support/feature_fixture.h"

namespace Townpass::promotions {
namespace {

class Promotions : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        registerPromotions(routes());
        // The map a merchant opens is another feature's: a stand-in under its route, with its input.
        routes().screen<MapStandIn>({"ServiceCenter", "NearbyViewController"});
        service_.install(operatorServer());
        sharedState().currentUserLocation = Coordinate{24.5234, 119.6034};
        showStack();
    }
    struct MapStandIn : pf::ui::ViewController {
        using Input = MapPointsInput;
        MapStandIn() = default;
        explicit MapStandIn(Input given) : input(std::move(given)) {}
        Input input;
    };
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }
    // The activities are dated on the days before the sandbox's clock: 2026-12-02 09:30 in the city.
    sandbox::BranchService service_{{.now = [] { return 1796175000.0; }}};
};

TEST_F(Promotions, CouponMerchantsAreAskedWithTheDiscountFilterFromTheFirstRequest) {
    auto list = open<MerchantTableViewController>({.isCoupon = true});
    const auto sent = lastSent("shop.search.list");
    EXPECT_EQ(sent["tagValCoup"], "1");
    EXPECT_EQ(sent["pageNum"], "0");
    EXPECT_EQ(sent["clazz"], "ShoDepsReq");
    EXPECT_EQ(sent["lat"], "24.523400");
    std::vector<std::string> order;
    for (const auto& [key, value] : sent.items()) order.push_back(key);
    EXPECT_EQ(order, (std::vector<std::string>{"uuid", "clazz", "keywords", "lat", "lng", "pageNum", "tagValArea",
                                               "tagValRegion", "tagValNb", "tagValCoup"}));
    EXPECT_TRUE(shows("有折扣"));
    for (const auto& m : list->rows()) EXPECT_FALSE(m.saleDiscount.empty()) << m.name;
    EXPECT_TRUE(shows("8.8折"));
}

TEST_F(Promotions, AFailedLoadMoreIsAskedAgainNotSkippedAndAFilterStartsAtPageZero) {
    // The mended fault: the original advanced the page even when it did not arrive.
    auto list = open<MerchantTableViewController>();
    ASSERT_EQ(list->rows().size(), 10u);
    operatorServer().failNext(1);
    list->loadMore();
    settle();
    dismissAlerts();
    EXPECT_EQ(list->rows().size(), 10u);
    list->loadMore();
    settle();
    EXPECT_EQ(lastSent("shop.search.list")["pageNum"], "1");
    EXPECT_EQ(list->rows().size(), 12u);
    // A distance chosen in its box: page 0 again with "2000", the list replaced.
    ASSERT_TRUE(tap("全部距离"));
    loop_->advance(0.3);
    ASSERT_TRUE(tap("2000米"));
    settle();
    const auto sent = lastSent("shop.search.list");
    EXPECT_EQ(sent["tagValNb"], "2000");
    EXPECT_EQ(sent["pageNum"], "0");
    EXPECT_LT(list->rows().size(), 12u);
}

// An open filter list closes as the merchants scroll (it stayed open over the rows moving beneath it).
TEST_F(Promotions, AnOpenFilterListClosesWhenTheMerchantsScroll) {
    auto list = open<MerchantTableViewController>();
    ASSERT_GE(list->rows().size(), 4u);
    ASSERT_TRUE(tap("全部距离"));
    loop_->advance(0.3);
    settle();
    ASSERT_TRUE(shows("2000米"));
    auto scrolled = pf::ui::Driver().scroll(list->rows()[3].name, pf::ui::Driver::Scroll::Down);
    ASSERT_TRUE(scrolled) << scrolled.error().message;
    loop_->advance(0.2);
    settle();
    EXPECT_FALSE(shows("2000米"));
    EXPECT_EQ(sentCount("shop.search.list"), 1u) << "closed, nothing chosen";
}

TEST_F(Promotions, BeforeTheFirstLocationFixTheRefreshIndicatorRunsAloneAndTheFirstPageFollowsTheFix) {
    sharedState().currentUserLocation.reset();
    auto list = open<MerchantTableViewController>();
    auto header = list->tableView()->refreshHeader();
    ASSERT_TRUE(header);
    for (int second = 0; second < 3; ++second) {
        loop_->advance(1.0);
        settle();
    }
    EXPECT_EQ(sentCount("shop.search.list"), 0u) << "nothing is sent without a location";
    EXPECT_TRUE(header->isRefreshing()) << "the wait shows as a refresh still running";
    // Before, the empty list's placeholder offered its reload over the wait.
    EXPECT_FALSE(shows("重新加载"));
    EXPECT_FALSE(shows("没有数据或网络不太顺畅喔~"));

    sharedState().currentUserLocation = Coordinate{24.5234, 119.6034};
    loop_->advance(1.0);
    settle();
    EXPECT_EQ(sentCount("shop.search.list"), 1u) << "the first request within a second of the fix";
    EXPECT_EQ(lastSent("shop.search.list")["lat"], "24.523400");
    EXPECT_FALSE(header->isRefreshing());
    EXPECT_EQ(list->rows().size(), 10u);
}

TEST_F(Promotions, TheAreaBoxHoldsAllAreasAndTheStoredOnes) {
    TownpassPlartform::saveSetting(kMerchantRegionListKey,
                                   pf::Value(pf::Array{pf::Dict{{"area", pf::Dict{{"str", "老城商圈"}, {"id", "A1"}}},
                                                                {"regions", pf::Array{}}}}));
    auto list = open<MerchantTableViewController>();
    ASSERT_TRUE(tap("全部商圈"));
    loop_->advance(0.3);
    ASSERT_TRUE(tap("老城商圈"));
    settle();
    EXPECT_EQ(lastSent("shop.search.list")["tagValArea"], "A1");
    EXPECT_EQ(lastSent("shop.search.list")["tagValRegion"], "");
    EXPECT_EQ(list->rows().size(), 4u);  // the sandbox's merchants of area A1
    loop_->advance(0.5);
    // "全部商圈": both identifiers empty.
    ASSERT_TRUE(tap("老城商圈"));
    loop_->advance(0.3);
    ASSERT_TRUE(tap("全部商圈"));
    settle();
    EXPECT_EQ(lastSent("shop.search.list")["tagValArea"], "");
}

TEST_F(Promotions, AMerchantShowsItsFlagsCouponsAndItsMap) {
    auto detail = open<ShopDetailTableViewController>({"M01"});
    EXPECT_EQ(lastSent("shop.dept.detail")["str"], "M01");
    EXPECT_EQ(lastSent("shop.dept.detail")["id"], "");
    EXPECT_TRUE(pf::ui::Driver().find("merchange_coupon"));
    EXPECT_TRUE(pf::ui::Driver().find("merchant_rebate"));
    EXPECT_TRUE(pf::ui::Driver().find("couponContainerView"));
    EXPECT_EQ(detail->detailView()->contentSize().height, 337.0) << "the merchant and its coupons";
    EXPECT_TRUE(shows("白湾面线糊"));
    // The coupons' player shows its page dots at the bottom.
    auto player = shown<pf::ui::ImagePlayer>("couponPlayer");
    ASSERT_TRUE(player);
    EXPECT_FALSE(player->hidesPageControl());
    EXPECT_EQ(player->pageControl()->numberOfPages(), 1);
    EXPECT_EQ(player->autoScrollInterval(), 5);
    // A coupon's tap shows it full screen.
    ASSERT_TRUE(tap("coupon 1").ok());
    loop_->advance(0.6);
    auto browser = PhotoBrowser::visibleBrowser();
    ASSERT_TRUE(browser);
    EXPECT_TRUE(browser->image() || browser->url().find("127.0.0.1") != std::string::npos);
    browser->dismiss();
    ASSERT_TRUE(tap("地图"));
    settle();
    auto map = top<MapStandIn>();
    ASSERT_TRUE(map);
    EXPECT_EQ(map->input.title, "商家地图");
    ASSERT_EQ(map->input.points.size(), 1u);
    EXPECT_EQ(map->input.points[0].name, "白湾面线糊");
    EXPECT_EQ(map->input.points[0].id, "");
    EXPECT_FALSE(map->input.isNearby);

    auto plain = open<ShopDetailTableViewController>({"M02"});
    EXPECT_EQ(plain->detailView()->contentSize().height, 170.0) << "no coupons, no room for them";
    EXPECT_FALSE(pf::ui::Driver().find("couponContainerView"));
}

TEST_F(Promotions, TheActivityListPagesAndItsDetailLoadsItsDescriptionWithoutAPicture) {
    auto list = open<ActivityListViewController>();
    EXPECT_EQ(lastSent("activity.news.list")["pageIndex"], "0");
    ASSERT_EQ(list->rows().size(), 10u);
    EXPECT_TRUE(shows("2026-12-01"));
    list->loadMore();
    settle();
    EXPECT_EQ(lastSent("activity.news.list")["pageIndex"], "1");
    EXPECT_EQ(list->rows().size(), 12u);

    // The sandbox serves no picture here: the mended fault loads the description all the same and adds no
    // picture term (the original divided by the missing picture's width and never loaded the description).
    auto detail = open<ActivityDetailViewController>({"A3"});
    EXPECT_EQ(lastSent("activity.news.dtl")["id"], "A3");
    auto web = std::dynamic_pointer_cast<pf::ui::WebView>(pf::ui::Driver().find("detailWebView").value());
    ASSERT_TRUE(web);
    // Measured once loaded: the loading view goes, and the description's row takes the height it measured.
    waitFor([&] { return web->scrollView()->contentSize().height > 0 && !pf::ui::ProgressHUD::shared()->isVisible(); });
    settle();
    EXPECT_EQ(web->requestURL(), "about:blank");
    EXPECT_NE(web->frame().height(), 53.0) << "the description measured";
    EXPECT_DOUBLE_EQ(detail->detailView()->contentSize().height, 152 + 75 + web->frame().height())
        << "the row is as long as the default picture's room and the description measured";
    EXPECT_TRUE(shows("城市卡活动第3期"));
    EXPECT_TRUE(shows("活动期间持城市卡乘坐公交、地铁，每次刷卡均可参与抽奖。")) << "the description as its page lays it out";
    // Mended: the row took the plain text's height, shorter than the page as laid out, and cut its last line.
    EXPECT_GE(web->frame().height(), web->scrollView()->contentSize().height);
}

// Mended fault: with the server failing, the news said 亲，暂时没有活动信息哦 as if there were none; a list that failed
// to load offers 重新加载, which loads it.
TEST_F(Promotions, ActivityNewsThatFailedToLoadAreNotShownAsNone) {
    operatorServer().failNext(1);
    auto list = open<ActivityListViewController>();
    dismissAlerts();
    loop_->advance(Townpass::kEmptyCheckDelay + 0.1);
    settle();
    EXPECT_TRUE(shows(Townpass::kReloaderDefaultText)) << screenText();
    EXPECT_FALSE(shows("亲，暂时没有活动信息哦"));
    ASSERT_TRUE(tap(Townpass::kReloaderDefaultButton).ok());
    settle();
    EXPECT_EQ(list->rows().size(), 10u);
}

TEST(ActivityRows, HeightsOfThePictureAndTheDescriptionOnce) {
    ActivityRowHeight h;
    EXPECT_EQ(h.pictureArrived(320, 0, 300), std::nullopt);  // no width: nothing, no division
    EXPECT_EQ(h.pictureArrived(320, 750, 300), 128);
    EXPECT_EQ(h.pictureArrived(320, 750, 600), std::nullopt) << "once only";
    EXPECT_TRUE(h.descriptionMeasured(400));
    EXPECT_FALSE(h.descriptionMeasured(500));
    EXPECT_EQ(h.detailHeight(), 400);
    EXPECT_EQ(activityDate("2016-05-12 10:20:30"), "2016-05-12");
    EXPECT_EQ(activityDate("2016-05"), std::nullopt);
    EXPECT_EQ(htmlText("<p>持卡&nbsp;乘车<b>享优惠</b></p>"), "持卡 乘车享优惠");
    EXPECT_EQ(discountText("8.8"), "8.8折");
    EXPECT_EQ(discountText(""), "");
    EXPECT_EQ(flagIcons({true, false, false, true, false}), (std::vector<std::string>{"merchange_coupon", "merchant_score"}));
}

}  // namespace
}  // namespace Townpass::promotions
