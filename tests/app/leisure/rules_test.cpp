// The leisure records and the purchase rules: the sale stop, the application and its "leisureYcObjStr", the totals
// with each discount kind, the automatic coupon, the score limits, the photo sizes and the applicant's checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Validation.h"
#include "app/leisure/LeisureMethods.h"
#include "app/leisure/LeisureScreens.h"

namespace Townpass::leisure {
namespace {

pf::Dict dict(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    pf::Dict out;
    for (const auto& [k, v] : pairs) out.set(k, pf::Value(std::string(v)));
    return out;
}

TEST(LeisureRules, SaleStopComparesTheDigitsOfTheSetsEndWithTheCardsEnd) {
    struct Case {
        const char* activityEnd;
        const char* endDate;  // nullptr: no card record
        bool stopped;
    } cases[] = {
        {"2027-12-31", nullptr, false},      // without a card every set is on sale
        {"2027-12-31", "2027-12-31", true},  // the card's set lasts as long
        {"2027-12-31", "2028-01-01", true},
        {"2027-12-31", "2027-12-30", false},  // the sale ends the day after the card's set
        {"", "2030-01-01", false},            // no end given
        {"无", "2030-01-01", false},          // no digit in it
    };
    for (const auto& c : cases) {
        const pf::Dict card = c.endDate ? dict({{"endDate", c.endDate}}) : pf::Dict{};
        EXPECT_EQ(isSaleStopped(dict({{"activityEnd", c.activityEnd}}), card), c.stopped)
            << c.activityEnd << " / " << (c.endDate ? c.endDate : "none");
    }
    EXPECT_EQ(digitsValue("2016-05-03"), 20160503);
}

TEST(LeisureRules, TheZeroRedeemRecordIsWorthTheTextZero) {
    const pf::Dict zero = zeroRedeemRecord();
    EXPECT_EQ(text(zero, "RedeemCode"), "");
    EXPECT_EQ(text(zero, "RedeemPrice"), "0");
    EXPECT_EQ(text(zero, "SaleCodeExpireDate"), "");
}

TEST(LeisureRules, TheApplicationListIsPrefixedAndEscapesTheApplicantsText) {
    SetApplication newCard{"201", "13800000001", "林\"小\"红\n", "350203199001011234", "", "11",
                           {{"1", "1234567890123456", "20271231"}}};
    SetApplication oldCard{"202", "13800000002", "王明", "350203199001015678", "3104000012345678", "", {}};
    const std::string text = leisureYcObjStr({newCard, oldCard});
    ASSERT_EQ(text.rfind("l[", 0), 0u);
    EXPECT_NE(text.find(R"(林\"小\"红\n)"), std::string::npos);
    const auto list = jsonFromData(text.substr(1));
    ASSERT_TRUE(list && list->is_array());
    ASSERT_EQ(list->size(), 2u);
    const JSON& first = (*list)[0];
    EXPECT_EQ(first["cardNo"], "");
    EXPECT_EQ(first["cardPicId"], "11");
    EXPECT_EQ(first["photoType"], "jpg");
    EXPECT_EQ(first["idType"], "jpg");
    EXPECT_EQ(first["name"], "林\"小\"红\n");
    EXPECT_EQ(first["salesArray"][0]["salesType"], "1");
    EXPECT_EQ(first["salesArray"][0]["salesKey"], "1234567890123456");
    EXPECT_EQ(first["salesArray"][0]["discount"], "");
    EXPECT_EQ((*list)[1]["cardNo"], "3104000012345678");
    EXPECT_TRUE((*list)[1]["salesArray"].empty());
}

TEST(LeisureRules, TotalsWithEachDiscountKind) {
    struct Case {
        Pricing pricing;
        const char* summary;
        const char* total;
    } cases[] = {
        {{"98", std::string("20"), "10", true, "500"}, "卡套餐￥98+卡￥20-优惠￥10-积分￥5.00", "￥103.00"},
        {{"98", std::nullopt, "10", false, "500"}, "卡套餐￥98-优惠￥10", "￥88.00"},   // old card, box unticked
        {{"98", std::string("0"), "", false, ""}, "卡套餐￥98", "￥98.00"},             // a face that costs nothing
        {{"98", std::nullopt, "98", false, ""}, "卡套餐￥98-优惠￥98", "￥0.00"},        // a redeem code
        {{"98", std::nullopt, "100", false, ""}, "卡套餐￥98-优惠￥100", "￥-2.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(summaryText(c.pricing), c.summary);
        EXPECT_EQ(totalText(totalOf(c.pricing)), c.total) << c.summary;
    }
    // A redeem code must pay the whole order.
    EXPECT_TRUE(codePaysWholeOrder(totalOf({"98", std::nullopt, "98", false, ""})));
    EXPECT_FALSE(codePaysWholeOrder(totalOf({"98", std::string("20"), "98", false, ""})));
    EXPECT_FALSE(codePaysWholeOrder(totalOf({"98", std::nullopt, "100", false, ""})));
    EXPECT_TRUE(codeFitsPrice("100", "100.00"));
    EXPECT_FALSE(codeFitsPrice("100", "99.99"));
}

TEST(LeisureRules, TheBestCouponIsTheFirstUsableOneOfTheHighestPrice) {
    const std::vector<pf::Dict> coupons = {
        dict({{"scId", "a"}, {"price", "10"}, {"status", "0"}, {"isExpired", "0"}}),
        dict({{"scId", "b"}, {"price", "20"}, {"status", "1"}, {"isExpired", "0"}}),   // used
        dict({{"scId", "c"}, {"price", "15"}, {"status", "0"}, {"isExpired", "1"}}),   // run out
        dict({{"scId", "d"}, {"price", "10"}, {"status", "0"}, {"isExpired", "0"}}),
        dict({{"scId", "e"}, {"price", "12"}, {"status", "0"}, {"isExpired", "0"}}),   // in the cart
    };
    auto best = bestCoupon(coupons, [](const pf::Dict& c) { return text(c, "scId") == "e"; });
    ASSERT_TRUE(best);
    EXPECT_EQ(text(*best, "scId"), "a");
    EXPECT_FALSE(bestCoupon({dict({{"scId", "z"}, {"price", "0"}, {"status", "0"}, {"isExpired", "0"}})}, {}));
}

TEST(LeisureRules, ScoreFieldAndItsLimits) {
    EXPECT_EQ(scoreField("0", "500").placeholder, "抱歉，您暂时没有积分可用");
    EXPECT_FALSE(scoreField("0", "500").enabled);
    EXPECT_EQ(scoreField("800", "0").placeholder, "抱歉，此处不可以使用积分");
    EXPECT_EQ(scoreField("300", "500").placeholder, "您有300积分可用");
    EXPECT_EQ(scoreField("800", "500").placeholder, "您最多可用500积分");
    EXPECT_TRUE(scoreField("800", "500").enabled);
    EXPECT_EQ(scoreProblem("400", "300", "500"), "抱歉，输入的积分数不能超过您的可用积分");
    EXPECT_EQ(scoreProblem("600", "800", "500"), "抱歉，输入的积分数不能超过最多可用积分");
    EXPECT_EQ(scoreProblem("500", "800", "500"), std::nullopt);
    EXPECT_EQ(scoreProblem("", "800", "500"), std::nullopt);
}

TEST(LeisureRules, PhotoAndCropSizes) {
    auto near = [](PhotoSize s, double w, double h) { return std::abs(s.width - w) < 0.01 && std::abs(s.height - h) < 0.01; };
    EXPECT_TRUE(near(scaledPhotoSize(3000, 2000, kPhotoLimit), 640, 426.67));
    EXPECT_TRUE(near(scaledPhotoSize(500, 600, kPhotoLimit), 500, 600));
    EXPECT_TRUE(near(scaledPhotoSize(500, 800, kPhotoLimit), 400, 640));
    EXPECT_TRUE(near(scaledPhotoSize(600, 1500, 1000), 400, 1000));
    EXPECT_TRUE(near(cropSizeFor({100, 60}, {320, 568}), 300, 180));
    EXPECT_TRUE(near(cropSizeFor({60, 100}, {320, 568}), 224.4, 374));
}

TEST(LeisureRules, HtmlBecomesPlainText) {
    EXPECT_EQ(plainTextOfHtml("<p>一年&nbsp;畅游</p><p>12个景点 &amp; 更多</p>"), "一年 畅游\n12个景点 & 更多");
    EXPECT_EQ(plainTextOfHtml("无标签"), "无标签");
}

}  // namespace
}  // namespace Townpass::leisure
