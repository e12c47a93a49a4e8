// The leisure records and the purchase rules: the sale stop, the application and its "leisureYcObjStr", the totals
// with each discount kind, the automatic coupon, the score limits, the photo sizes and the applicant's checks.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Validation.h"
#include "app/leisure/LeisureMethods.h"
#include "app/leisure/LeisureScreens.h"
#include "platform/foundation/input_pattern.h"

namespace Townpass::leisure {
namespace {

// Builds the card record the sale-stop cases need, with each value stored as text. A null value
// must not get in here, since std::string cannot be built from a null pointer; the caller picks an
// empty Dict instead when there is no date.
pf::Dict dict(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    pf::Dict out;
    for (const auto& [k, v] : pairs) out.set(k, pf::Value(std::string(v)));
    return out;
}

// A set is stopped when its end, read as a number, is not later than the card's: 20271231 against
// 20280101 stops, 20271231 against 20271230 does not. An end without digits leaves the set on
// sale, although as a zero it would be below every card's date.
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
        // No card is an empty Dict, not a record with an empty endDate, so the case covers a
        // missing key.
        const pf::Dict card = c.endDate ? dict({{"endDate", c.endDate}}) : pf::Dict{};
        EXPECT_EQ(isSaleStopped(LeisureSet{.activityEnd = c.activityEnd}, card), c.stopped)
            << c.activityEnd << " / " << (c.endDate ? c.endDate : "none");
    }
    // Dropping the dashes keeps year, month and day in that order, so comparing the numbers
    // compares the dates. This holds as long as month and day have two digits each.
    EXPECT_EQ(digitsValue("2016-05-03"), 20160503);
}

// The price differs from the other two fields: it starts as the text "0", so an amount can be read
// from a record that was not filled in.
TEST(LeisureRules, TheZeroRedeemRecordIsWorthTheTextZero) {
    const RedeemRecord zero;
    EXPECT_EQ(zero.code, "");
    EXPECT_EQ(zero.price, "0");
    EXPECT_EQ(zero.expireDate, "");
}

TEST(LeisureRules, TheApplicationListIsPrefixedAndEscapesTheApplicantsText) {
    // The fields are given by position: the fifth text comes out as cardNo and the sixth as
    // cardPicId. A new card therefore has a face and no number, an old card a number and no face.
    // Reordering the members would swap them without a compile error, as they are all texts.
    SetApplication newCard{"201", "13800000001", "林\"小\"红\n", "690102199001011234", "", "11",
                           {{"1", "1234567890123456", "20271231"}}};
    SetApplication oldCard{"202", "13800000002", "王明", "690102199001015678", "3104000012345678", "", {}};
    const std::string text = leisureYcObjStr({newCard, oldCard});
    // rfind from position 0 can match at the very start only, so this is a test of the prefix.
    ASSERT_EQ(text.rfind("l[", 0), 0u);
    // The raw literal holds backslashes, so this looks at the escaped bytes themselves; the parsed
    // name further down shows that they turn back into the applicant's text.
    EXPECT_NE(text.find(R"(林\"小\"红\n)"), std::string::npos);
    // The leading l is not JSON, so it is cut off before parsing.
    const auto list = jsonFromData(text.substr(1));
    ASSERT_TRUE(list && list->is_array());
    ASSERT_EQ(list->size(), 2u);
    const JSON& first = (*list)[0];
    EXPECT_EQ(first["cardNo"], "");
    EXPECT_EQ(first["cardPicId"], "11");
    // Neither photo type is given in the records above; both come from the code that writes the
    // list.
    EXPECT_EQ(first["photoType"], "jpg");
    EXPECT_EQ(first["idType"], "jpg");
    EXPECT_EQ(first["name"], "林\"小\"红\n");
    EXPECT_EQ(first["salesArray"][0]["salesType"], "1");
    EXPECT_EQ(first["salesArray"][0]["salesKey"], "1234567890123456");
    EXPECT_EQ(first["salesArray"][0]["discount"], "");
    EXPECT_EQ((*list)[1]["cardNo"], "3104000012345678");
    EXPECT_TRUE((*list)[1]["salesArray"].empty());
}

// Worked through for the first row: 98 + 20 - 10 - 500/100 = 103.00, as 100 points are worth ￥1.
// The flag before the points decides whether they count: the second row holds 500 points too, but
// stays at 98 - 10 = 88.00.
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
        // The summary leaves out each part that is worth nothing, so a free face reads the same as
        // no face. It repeats the set's price as given, while the total has two decimals.
        EXPECT_EQ(summaryText(c.pricing), c.summary);
        EXPECT_EQ(totalText(totalOf(c.pricing)), c.total) << c.summary;
    }
    // A redeem code must pay the whole order.
    EXPECT_TRUE(codePaysWholeOrder(totalOf({"98", std::nullopt, "98", false, ""})));
    // 98 + 20 - 98 leaves 20 to pay, so a code that covers the set but not the face is refused.
    EXPECT_FALSE(codePaysWholeOrder(totalOf({"98", std::string("20"), "98", false, ""})));
    // The total must be exactly zero: a code worth 100 on an order of 98 gives -2 and is refused
    // as well.
    EXPECT_FALSE(codePaysWholeOrder(totalOf({"98", std::nullopt, "100", false, ""})));
    // The two prices are compared as amounts, not as texts, so "100" equals "100.00"; a difference
    // of one fen is enough to refuse.
    EXPECT_TRUE(codeFitsPrice("100", "100.00"));
    EXPECT_FALSE(codeFitsPrice("100", "99.99"));
}

// The form's foot from its state: the amount in fen, a visible code that leaves an amount open refused, and which
// controls show.
TEST(LeisureRules, TheOrderFormsModelPricesAndPicksItsControls) {
    // After the pricing and the discount mode, the state's three flags are old card, points
    // accepted and code field visible. In these rows the score shows in mode "2", its box needs
    // the points flag too, the cart button goes with a new card, and a code is refused when it is
    // visible and the amount is not 0.
    struct Case {
        const char* what;
        OrderFormState state;
        long long fen;
        bool codeRefused, showsScore, showsScoreBox, showsCart;
    } cases[] = {
        {"coupon and points, new card", {{"98", std::string("20"), "10", true, "500"}, "2", false, true, false},
         10300, false, true, true, true},
        {"old card, points not taken", {{"98", std::nullopt, "10", false, ""}, "2", true, false, false},
         8800, false, true, false, false},
        {"a code paying all", {{"98", std::nullopt, "98", false, ""}, "1", true, true, true}, 0, false, false, false,
         false},
        {"a code leaving the face", {{"98", std::string("20"), "98", false, ""}, "1", false, true, true}, 2000, true,
         false, false, true},
        {"a code paying more", {{"98", std::nullopt, "100", false, ""}, "1", true, false, true}, -200, true, false,
         false, false},
        {"a code not shown is not checked", {{"98", std::string("20"), "98", false, ""}, "1", false, false, false},
         2000, false, false, false, true},
    };
    for (const auto& c : cases) {
        const OrderFormModel m = orderFormModel(c.state);
        EXPECT_EQ(m.totalFen, c.fen) << c.what;
        // The model's text is held against the pricing functions, so the form cannot show another
        // total than the one they calculate.
        EXPECT_EQ(m.total, totalText(totalOf(c.state.pricing))) << c.what;
        EXPECT_EQ(m.codeRefused, c.codeRefused) << c.what;
        EXPECT_EQ(m.showsScore, c.showsScore) << c.what;
        EXPECT_EQ(m.showsScoreBox, c.showsScoreBox) << c.what;
        EXPECT_EQ(m.showsCartButton, c.showsCart) << c.what;
    }
}

// The sets, faces and coupons are read by their parsers into their fields; a list longer than its bound is refused
// whole, and an entry that is not an object is left out.
TEST(LeisureRules, TheRecordParsersReadTheirFieldsAndRefuseTooLongALists) {
    // Wraps a message in the envelope of a successful reply, so each parser is run on the whole
    // reply and finds its list under msg.
    const auto reply = [](JSON msg) { return Townpass::Reply(JSON{{"result", "OK"}, {"msg", std::move(msg)}}); };
    // The keys are matched letter by letter, gourpId and descirtion included; spelling them
    // otherwise here would leave the fields unfilled. feeSet arrives as the number 98 and is kept
    // as the text "98".
    const auto sets = GroupList::parse(reply({{"sceneryGroupDtlList",
                                               {{{"gourpId", "201"}, {"typeName", "年卡"}, {"feeSet", 98},
                                                 {"descirtion", "<p>说明</p>"}, {"sellFlag", "2"}},
                                                "not a set"}}}));
    ASSERT_TRUE(sets);
    ASSERT_EQ(sets.value().size(), 1u);
    EXPECT_EQ(sets.value()[0].groupId, "201");
    EXPECT_EQ(sets.value()[0].feeSet, "98");
    EXPECT_EQ(sets.value()[0].description, "<p>说明</p>");
    EXPECT_EQ(sets.value()[0].sellFlag, "2");

    const auto faces = CardFaceSelect::parse(reply(
        {{"cardFaceSelectDtlLst", {{{"cardTypeName", "标准卡"}, {"cardLst", {{{"id", "11"}, {"currentCost", "20"}}}}}}}}));
    ASSERT_TRUE(faces);
    // The type's name stands once on the group and is copied into each of its faces, so a face can
    // be handed on alone. at() throws on an empty list, which fails the test instead of reading
    // past the end.
    EXPECT_EQ(faces.value().at(0).cards.at(0), (CardFace{.id = "11", .currentCost = "20", .cardTypeName = "标准卡"}));

    const auto coupons = DiscountList::parse(reply(
        {{"ycSalesCodeDtlLst", {{{"scId", "c1"}, {"price", "10"}, {"status", "0"}, {"isExpired", "0"}}}}}));
    ASSERT_TRUE(coupons);
    EXPECT_TRUE(isUsable(coupons.value().usable.at(0)));
    // The reply has no score, so the field falls back to "0" rather than to an empty text.
    EXPECT_EQ(coupons.value().userScore, "0");

    JSON many = JSON::array();
    // Counting up to and including the bound makes one entry too many, the smallest list that must
    // be refused.
    for (std::size_t i = 0; i <= kMaxCoupons; ++i) many.push_back({{"scId", std::to_string(i)}});
    EXPECT_FALSE(DiscountList::parse(reply({{"userYcScDtlLst", many}})));
    JSON manySets = JSON::array();
    for (std::size_t i = 0; i <= kMaxSets; ++i) manySets.push_back({{"gourpId", std::to_string(i)}});
    EXPECT_FALSE(GroupList::parse(reply({{"sceneryGroupDtlList", manySets}})));

    // The bookings' spots and records arrive typed as well (they were loose dictionaries), a page bounded.
    const auto spots = BookSpotList::parse(reply({{"bookSpotLst",
                                                   {{{"spotId", "s1"}, {"spotName", "白湾植物园"}, {"userBookFlag", 1},
                                                     {"spotUsableNum", 3}, {"bookLogId", "b9"}},
                                                    "not a spot"}}}));
    ASSERT_TRUE(spots);
    // Comparing whole records also checks that the fields the reply lacks keep their defaults. The
    // numbers 1 and 3 become texts here too.
    EXPECT_EQ(spots.value(), (std::vector<TouristSpot>{{.spotId = "s1", .spotName = "白湾植物园", .userBookFlag = "1",
                                                        .spotUsableNum = "3", .bookLogId = "b9"}}));
    const auto records = BookLogList::parse(reply(
        {{"userBookSpotLogs", {{{"bookLogId", "b9"}, {"spotName", "白湾植物园"}, {"bookDate", "2026-12-20"}, {"bookStatus", "1"}}}}}));
    ASSERT_TRUE(records);
    EXPECT_EQ(records.value(), (std::vector<BookingRecord>{{"b9", "白湾植物园", "2026-12-20", "1"}}));
    JSON manySpots = JSON::array();
    for (std::size_t i = 0; i <= kMaxBookingPage; ++i) manySpots.push_back({{"spotId", std::to_string(i)}});
    EXPECT_FALSE(BookSpotList::parse(reply({{"bookSpotLst", manySpots}})));
    EXPECT_FALSE(BookLogList::parse(reply({{"userBookSpotLogs", manySpots}})));
}

// With b used, c expired and e excluded by the caller's test, a and d remain at 10 each, and the
// earlier one wins. A later coupon must therefore be strictly dearer to replace the one held.
TEST(LeisureRules, TheBestCouponIsTheFirstUsableOneOfTheHighestPrice) {
    auto coupon = [](const char* id, const char* price, const char* status, const char* expired) {
        return Coupon{.scId = id, .price = price, .status = status, .isExpired = expired};
    };
    const std::vector<Coupon> coupons = {
        coupon("a", "10", "0", "0"),
        coupon("b", "20", "1", "0"),  // used
        coupon("c", "15", "0", "1"),  // run out
        coupon("d", "10", "0", "0"),
        coupon("e", "12", "0", "0"),  // in the cart
    };
    auto best = bestCoupon(coupons, [](const Coupon& c) { return c.scId == "e"; });
    ASSERT_TRUE(best);
    EXPECT_EQ(best->scId, "a");
    // A usable coupon worth nothing is not picked; the empty second argument means that no coupon
    // is excluded.
    EXPECT_FALSE(bestCoupon({coupon("z", "0", "0", "0")}, {}));
}

// A refused identity check: a stop for the operator's own cards (9 characters beginning with an A in either case, or
// 16 beginning with its prefix), a question for another 16-digit card, nothing for any other length.
TEST(LeisureRules, ARefusedIdentityCheckByTheCardNumber) {
    // Length and beginning must both fit: 310400001234 has the prefix but 12 characters, so
    // nothing happens, and B12345678 has the length but the wrong letter.
    const struct {
        const char* card;
        IdentityRefusal wanted;
    } cases[] = {{"A12345678", IdentityRefusal::Stop},         {"a12345678", IdentityRefusal::Stop},
                 {"B12345678", IdentityRefusal::Nothing},      {"3104000012345678", IdentityRefusal::Stop},
                 {"6222000012345678", IdentityRefusal::AskToContinue}, {"310400001234", IdentityRefusal::Nothing},
                 {"", IdentityRefusal::Nothing}};
    for (const auto& c : cases) EXPECT_EQ(identityRefusal(c.card, "310400"), c.wanted) << c.card;
}

// The score field takes a whole number that does not begin with 0, or nothing; the code fields four groups of four
// digits with single blanks between.
TEST(LeisureRules, TheFieldsPatterns) {
    // canBegin judges a text still being typed, so the empty field passes and "0" is refused at
    // once, as no accepted score starts with it.
    auto score = pf::text::InputPattern::compile(kScorePattern);
    ASSERT_TRUE(score);
    for (const char* taken : {"", "1", "500", "1000", "90"}) EXPECT_TRUE(score->canBegin(taken)) << taken;
    for (const char* refused : {"0", "05", "5.5", "-5", "5a", " 5"}) EXPECT_FALSE(score->canBegin(refused)) << refused;
    auto code = pf::text::InputPattern::compile(kRedeemCodePattern);
    ASSERT_TRUE(code);
    EXPECT_TRUE(code->matches("1111 2222 3333 4444"));
    // Each of these fails as a beginning already: 1111222233334444 has a digit where the first
    // blank is due, and the second text has one digit too many.
    for (const char* refused : {"1111222233334444", "1111 2222 3333 44445", "1111-2222", "abcd"})
        EXPECT_FALSE(code->canBegin(refused)) << refused;
}

// The arguments are the user's points, then the most the order takes. The hint names the smaller:
// 300 of 500 gives the user's own, 800 against 500 the order's limit. A zero on either side has
// its own message.
TEST(LeisureRules, ScoreFieldAndItsLimits) {
    EXPECT_EQ(scoreField("0", "500").placeholder, "抱歉，您暂时没有积分可用");
    EXPECT_FALSE(scoreField("0", "500").enabled);
    EXPECT_EQ(scoreField("800", "0").placeholder, "抱歉，此处不可以使用积分");
    EXPECT_EQ(scoreField("300", "500").placeholder, "您有300积分可用");
    EXPECT_EQ(scoreField("800", "500").placeholder, "您最多可用500积分");
    EXPECT_TRUE(scoreField("800", "500").enabled);
    // Here 400 is within the order's 500 but above the user's 300; the next line is the reverse,
    // 600 within 800 but above 500.
    EXPECT_EQ(scoreProblem("400", "300", "500"), "抱歉，输入的积分数不能超过您的可用积分");
    EXPECT_EQ(scoreProblem("600", "800", "500"), "抱歉，输入的积分数不能超过最多可用积分");
    // The limit itself is allowed, and an empty field counts as no points rather than as an error.
    EXPECT_EQ(scoreProblem("500", "800", "500"), std::nullopt);
    EXPECT_EQ(scoreProblem("", "800", "500"), std::nullopt);
}

TEST(LeisureRules, PhotoAndCropSizes) {
    auto near = [](PhotoSize s, double w, double h) { return std::abs(s.width - w) < 0.01 && std::abs(s.height - h) < 0.01; };
    // The longer side is brought to the limit and the other follows: 2000 * 640 / 3000 = 426.67. A
    // photo within the limit, as on the next line, is not enlarged.
    EXPECT_TRUE(near(scaledPhotoSize(3000, 2000, kPhotoLimit), 640, 426.67));
    EXPECT_TRUE(near(scaledPhotoSize(500, 600, kPhotoLimit), 500, 600));
    EXPECT_TRUE(near(scaledPhotoSize(500, 800, kPhotoLimit), 400, 640));
    EXPECT_TRUE(near(scaledPhotoSize(600, 1500, 1000), 400, 1000));
    // The crop area keeps the photo's shape: 300 wide, 20 less than the screen, gives 300 * 60 /
    // 100 = 180.
    EXPECT_TRUE(near(cropSizeFor({100, 60}, {320, 568}), 300, 180));
    // An upright shape 300 wide would be 500 high; the height is held to 374 instead and the width
    // follows, 374 * 60 / 100 = 224.4.
    EXPECT_TRUE(near(cropSizeFor({60, 100}, {320, 568}), 224.4, 374));
}

TEST(LeisureRules, HtmlBecomesPlainText) {
    // A line break stands between two paragraphs but not after the last one, and the entities are
    // decoded.
    EXPECT_EQ(plainTextOfHtml("<p>一年&nbsp;畅游</p><p>12个景点 &amp; 更多</p>"), "一年 畅游\n12个景点 & 更多");
    EXPECT_EQ(plainTextOfHtml("无标签"), "无标签");
}

}  // namespace
}  // namespace Townpass::leisure
