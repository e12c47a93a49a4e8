// The branch rules: the filter columns, the detail's type colours and service grid, the map's
// throttle and keys, and the transit summaries.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/branches/BranchMethods.h"
#include "support/test_environment.h"

namespace Townpass::branches {
namespace {

TEST(BranchRules, TheFilterColumns) {
    // Without the server's categories: the built-in seven; "银行自助终端" is code "3".
    const auto builtIn = branchCategories({});
    ASSERT_EQ(builtIn.size(), 7u);
    EXPECT_EQ(builtIn[0], (Category{"", "全部类型"}));
    EXPECT_EQ(builtIn[2], (Category{"3", "银行自助终端"}));
    const auto server = branchCategories(pf::Array{pf::Dict{{"", "全部"}}, pf::Dict{{"1", "自有"}}});
    EXPECT_EQ(server, (std::vector<Category>{{"", "全部类型"}, {"1", "自有"}}));
    EXPECT_EQ(branchServiceNames(pf::Array{"全部", "售卡"}), (std::vector<std::string>{"全部服务", "售卡"}));
    EXPECT_TRUE(branchServiceNames({}).empty());
    struct Case {
        long row;
        std::string value;
    };
    for (const auto& [row, value] : {Case{0, ""}, Case{1, "500"}, Case{3, "2000"}, Case{4, "5000"}, Case{9, ""}})
        EXPECT_EQ(distanceFilterValue(kBranchDistances, row), value) << row;
    EXPECT_EQ(branchDistanceText("850"), "850 m");
    EXPECT_EQ(branchDistanceText("1234"), "1.2 km");
}

TEST(BranchRules, TheDetailsTypeColoursPictureAndServiceGrid) {
    EXPECT_EQ(branchTypeColour("自有"), "E43E40");
    EXPECT_EQ(branchTypeColour("加盟"), "FFA837");
    EXPECT_EQ(branchTypeColour("自助终端"), "A0D011");
    EXPECT_EQ(branchTypeColour("其他"), std::nullopt);
    EXPECT_EQ(branchPicturePath("usercontent\\ServiceOfficeFiles\\a.png"), "usercontent/ServiceOfficeFiles\\a.png");

    const pf::Array stored{"全部", "售卡", "现金充值", "补登充值"};
    const auto grid = serviceGrid(stored, std::string("现金充值,售卡"), 320);
    ASSERT_EQ(grid.size(), 3u);
    EXPECT_EQ(grid[0].name, "售卡");
    EXPECT_TRUE(grid[0].ticked);
    EXPECT_EQ(grid[0].image, (pf::ui::Rect{13, 52, 17, 17}));
    EXPECT_EQ(grid[0].label, (pf::ui::Rect{34, 50, 116, 21}));
    EXPECT_TRUE(grid[1].ticked);
    EXPECT_EQ(grid[1].image, (pf::ui::Rect{162, 52, 17, 17}));
    EXPECT_EQ(grid[1].label, (pf::ui::Rect{184, 50, 116, 21}));
    EXPECT_FALSE(grid[2].ticked);
    EXPECT_EQ(grid[2].image, (pf::ui::Rect{13, 81, 17, 17}));
    // Before the first reply every name unticked; an empty "serviceDtl": no grid.
    const auto before = serviceGrid(stored, std::nullopt, 320);
    ASSERT_EQ(before.size(), 3u);
    EXPECT_FALSE(before[0].ticked);
    EXPECT_TRUE(serviceGrid(stored, std::string(), 320).empty());
}

// A detail reply without "serviceDtl" draws every stored name unticked; a null or empty one draws no grid.
TEST(BranchRules, ADetailWithoutItsServicesDrawsTheNamesUnticked) {
    const pf::Array stored{"全部", "售卡", "现金充值"};
    auto detail = [](JSON msg) {
        auto parsed = BranchDetailQuery::parse(Townpass::Reply(JSON{{"result", "OK"}, {"msg", std::move(msg)}}));
        EXPECT_TRUE(parsed);
        return parsed ? parsed.value() : BranchDetail{};
    };
    const BranchDetail absent = detail(JSON{{"name", "灯塔营业厅"}});
    EXPECT_EQ(absent.serviceDtl, std::nullopt);
    const auto grid = serviceGrid(stored, absent.serviceDtl, 320);
    ASSERT_EQ(grid.size(), 2u);
    EXPECT_FALSE(grid[0].ticked || grid[1].ticked);
    EXPECT_TRUE(serviceGrid(stored, detail(JSON{{"serviceDtl", nullptr}}).serviceDtl, 320).empty());
    EXPECT_EQ(detail(JSON{{"serviceDtl", "售卡"}}).serviceDtl, "售卡");
}

TEST(BranchRules, TheMapsThrottleKeysAndSpan) {
    NearbyThrottle throttle;
    EXPECT_TRUE(throttle.shouldSend(1000, 0));
    throttle.sent(1000);
    // The 0.1 m rule: a radius within 0.1 m of the last one sent goes nowhere, whenever it comes.
    EXPECT_FALSE(throttle.shouldSend(1000.05, 5));
    // The 0.3 s rule: a new radius too soon after the last request.
    EXPECT_TRUE(throttle.shouldSend(2000, 10));
    throttle.sent(2000);
    EXPECT_FALSE(throttle.shouldSend(3000, 10.2));
    EXPECT_TRUE(throttle.shouldSend(3000, 10.31));
    // After appearing (the last radius 0) any radius goes.
    throttle.reset();
    EXPECT_TRUE(throttle.shouldSend(3000, 20));

    EXPECT_EQ(coordinateKey(24.48f, 118.09f), "24.480000--118.089996");
    // A user 0.01 degrees north of the point: a span of about 0.04.
    EXPECT_NEAR(std::stod(givenPointSpan(24.49f, 24.48f)), 0.04, 1e-4);
}

TEST(BranchRules, TransitSummaries) {
    pf::location::Route route;
    auto step = [](std::string text, std::optional<std::string> vehicle = std::nullopt) {
        pf::location::RouteStep s;
        s.instruction = std::move(text);
        s.vehicleTitle = std::move(vehicle);
        return s;
    };
    route.steps = {step("步行200米到站台"), step("乘坐12路,经过5站,在下车,到达A站", "12路"), step("步行1.5公里"),
                   step("乘坐地铁1号线,经过3站", "地铁1号线"), step("步行80米到达终点")};
    route.duration = {0, 0, 25};
    const TransitSummary s = transitSummary(route);
    EXPECT_EQ(s.walks, "1780");
    EXPECT_EQ(s.stations, "8");
    EXPECT_EQ(s.duration, "25分钟");
    EXPECT_EQ(s.vehicle, "12路-地铁1号线");
    EXPECT_EQ(s.instructions.size(), 5u);
    route.duration = {1, 2, 0};
    EXPECT_EQ(transitSummary(route).duration, "1天2小时");

    EXPECT_EQ(walkingText("1200"), "1.2 千米");
    EXPECT_EQ(walkingText("850"), "850 米");
    EXPECT_EQ(summaryText(s, 0, 3), "12路-地铁1号线      1/3\n25分钟/8站 步行 1.8 千米");
    EXPECT_EQ(colorInstruction("乘坐12路,在下车,<font color=\"#123\">白湾站</font>"), "乘坐12路,白湾站</font>");
    EXPECT_TRUE(stepRides("乘坐12路,经过5站", s.vehicle));
    EXPECT_FALSE(stepRides("步行200米", s.vehicle));
    EXPECT_FALSE(stepRides("步行200米", ""));

    using pf::location::SearchError;
    EXPECT_EQ(transitMessage(SearchError::TooClose, false)->text, "起点终点太近啦，推荐您试试步行路线");
    EXPECT_FALSE(transitMessage(SearchError::TooClose, false)->hidesSummary);
    EXPECT_TRUE(transitMessage(SearchError::None, false)->hidesSummary);
    EXPECT_TRUE(transitMessage(SearchError::NotFound, false)->hidesSummary);
    EXPECT_EQ(transitMessage(SearchError::None, true), std::nullopt);
}

}  // namespace
}  // namespace Townpass::branches
