/*
 * Tests the monthly card draw and the travel ranking through sealed requests over loopback HTTPS,
 * so paging, masking and session checks run together. The fixture installs account and draw
 * handlers on one server; the draw side asks the account side whose session a request carries and
 * which cards a user has. A Handset keeps the cookie from sign-in for its later calls. Some tests
 * also use the service object directly, to learn the month ids or to add a winner. The month
 * arithmetic is tested without a server, on a fixed clock.
 */
#include "sandbox/draw_service.h"

#include <gtest/gtest.h>

#include "sandbox/account_service.h"
#include "sandbox/web_pages.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;

class DrawServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        accounts_.install(server_);
        // The callback turns a request's session id into its user, which is how a profile request
        // from nobody, or for somebody else, can be refused.
        draws_.install(server_, [this](const Received& r) { return accounts_.sessionUser(r.sessionId); });
        ASSERT_TRUE(server_.start().ok());
        user_ = accounts_.addUser("13800000001", "secret1");
    }
    // The month id goes in "id" and the page, counted from 0, goes as text. The whole reply is
    // returned, so a caller can read either "result" or "msg".
    Json gradePage(Handset& h, const std::string& month, int page) {
        return h.call("bus.grade.item", {{"clazz", "CommonIdPage"}, {"pageIndex", std::to_string(page)}, {"id", month}});
    }
    OperatorServer server_{testing::testKeys()};
    AccountService accounts_;
    DrawService draws_{{.cardsOf = [this](const std::string& user) { return accounts_.cardsOf(user); }}};
    std::string user_;
};

// The loop stops at the first empty page, so `page` ends as the number of pages that had winners.
// A grade can be split over two pages; its cards are therefore summed over the pages and compared
// with itemNum, which is the grade's total and not its share of one page.
TEST_F(DrawServiceTest, AMonthsWinnersComeInPagesOfWinnersGroupedByGradeUntilAnEmptyPage) {
    Handset h{server_.port(), {}};
    const std::string month = draws_.monthIDs().front();
    std::map<std::string, std::size_t> cards;
    std::map<std::string, std::string> counts;
    int page = 0;
    for (;; ++page) {
        const Json groups = gradePage(h, month, page)["msg"]["busGradeObjLst"];
        if (groups.empty()) break;
        std::size_t onPage = 0;
        for (const auto& g : groups) {
            cards[g["awardGrade"]] += g["busGradeItm"].size();
            counts[g["awardGrade"]] = g["itemNum"];
            onPage += g["busGradeItm"].size();
        }
        EXPECT_LE(onPage, DrawService::kWinnersPage);
    }
    EXPECT_EQ(page, 2);  // 36 winners: 20, then 16
    EXPECT_EQ(gradePage(h, month, 0)["msg"]["busGradeObjLst"][0]["busGradeItm"][0]["cardNo"], "3104********0100");
    ASSERT_EQ(cards.size(), 3u);
    for (const auto& [grade, n] : cards) EXPECT_EQ(std::to_string(n), counts[grade]) << grade;
    // A month the draw never had is refused.
    EXPECT_EQ(gradePage(h, "7", 0)["result"], "EC4");
}

// Mended fault: the draws were of three fixed months of 2026, whatever the day; they are the three months before the
// clock's month in the city (just past midnight of New Year's Day there, still December in UTC).
TEST(DrawMonths, AreTheThreeMonthsBeforeTheClocksMonthInTheCity) {
    // The city is eight hours ahead of UTC. Each expected date is the 15th of a month at 00:00 UTC
    // in milliseconds, newest first: 1697328000000 is 2023-10-15. In the second case UTC still
    // reads 2023-12-31 16:30, and a month taken from that would start the list at November instead
    // of December.
    const struct {
        double now;
        std::vector<std::string> dates;
    } cases[] = {{1699999980, {"1697328000000", "1694736000000", "1692057600000"}},   // 2023-11-15 06:13
                 {1704040200, {"1702598400000", "1700006400000", "1697328000000"}}};  // 2024-01-01 00:30
    for (const auto& c : cases)
        EXPECT_EQ(DrawService({.now = [&c] { return c.now; }}).monthDates(), c.dates) << c.now;
}

// Mended fault: the rules page promised other prizes (top-ups of 100, 20 and 5 yuan) than the winners' list gave and
// the card panel announces (three prizes of 2000 yuan a month); it names each grade with the list's prize.
TEST_F(DrawServiceTest, TheRulesPageNamesThePrizesTheWinnersListGives) {
    Handset h{server_.port(), {}};
    std::string rules;
    for (const auto& page : webPages())
        if (page.path == "/s/sr.html") rules = page.html;
    ASSERT_FALSE(rules.empty());
    // The first page is enough here, because its winners already cover all three grades.
    const Json groups = gradePage(h, draws_.monthIDs().front(), 0)["msg"]["busGradeObjLst"];
    ASSERT_EQ(groups.size(), 3u);
    for (const auto& g : groups) {
        const std::string grade = g["awardGrade"], prize = g["awardName"];
        EXPECT_NE(rules.find(grade + "：" + prize), std::string::npos) << grade << " " << prize;
    }
    EXPECT_EQ(groups[0]["itemNum"], "3");
    EXPECT_NE(rules.find("一等奖：2000元现金，每月3名"), std::string::npos);
}

TEST_F(DrawServiceTest, ACardsPrizesAreTheMonthsItWonIn) {
    Handset h{server_.port(), {}};
    auto prizes = [&](const std::string& card) {
        return h.call("bus.search.by.card", {{"clazz", "CommonCardNo"}, {"cardNo", card}})["msg"]["busResultDltLst"];
    };
    const Json sample = prizes("3104000000000001");
    ASSERT_EQ(sample.size(), 2u);
    EXPECT_EQ(sample[0]["awardGrade"], "二等奖");
    EXPECT_EQ(sample[0]["yearMonth"], draws_.monthDates()[0]);
    EXPECT_EQ(sample[1]["awardGrade"], "三等奖");
    EXPECT_EQ(sample[1]["cardNo"], "3104000000000001");
    EXPECT_TRUE(prizes("3104999999999999").empty());
    // Added to the service while the server runs. The card that had no prize a moment ago now has
    // one, so the answer follows the current winners.
    draws_.addWinner(draws_.monthIDs()[1], "特别奖", "公交年票", "3104999999999999");
    ASSERT_EQ(prizes("3104999999999999").size(), 1u);
    EXPECT_EQ(prizes("3104999999999999")[0]["awardName"], "公交年票");
}

TEST_F(DrawServiceTest, TheDrawPagesProfileIsTheSignedInUsersOnly) {
    Handset h{server_.port(), {}};
    // The same parameters are refused before sign-in and answered after it, so the session decides
    // and not the id sent.
    const Json params = {{"clazz", "CommonIdObj"}, {"id", user_}};
    EXPECT_EQ(h.call("bus.draw", params)["result"], "EC1");
    // Nobody named: the months and the winners without a profile.
    const Json open = h.call("bus.draw", {{"clazz", "CommonIdObj"}, {"id", ""}})["msg"];
    EXPECT_EQ(open["busDrawYMLst"].size(), 3u);
    EXPECT_FALSE(open.contains("userInfo"));
    ASSERT_EQ(h.signIn("13800000001", "secret1")["msg"]["result"], "OK");
    EXPECT_EQ(h.call("bus.draw", {{"clazz", "CommonIdObj"}, {"id", "somebody"}})["result"], "EC1");
    const Json msg = h.call("bus.draw", params)["msg"];
    EXPECT_EQ(msg["busDrawYMLst"].size(), 3u);
    EXPECT_EQ(msg["busDrawYMLst"][0]["id"], draws_.monthIDs()[0]);
    ASSERT_EQ(msg["busResultDltLst"].size(), 8u);
    EXPECT_TRUE(msg["busResultDltLst"][2]["trueName"].is_null());  // a card bound to nobody
    // Other people's names and numbers are masked, as a real server sends them.
    EXPECT_EQ(msg["busResultDltLst"][0]["trueName"], "林*红");
    EXPECT_EQ(msg["busResultDltLst"][0]["cardNo"], "3104********0100");
    EXPECT_TRUE(msg["userInfo"]["cardNo"].is_null());                // no card yet
}

TEST_F(DrawServiceTest, TheRankingComesInPagesAndACardsOwnRankGivesTheShareBehindIt) {
    Handset h{server_.port(), {}};
    auto page = [&](int n) {
        return h.call("green.travel.top", {{"clazz", "CommonIdPage"}, {"id", user_}, {"pageIndex", std::to_string(n)}})
            ["msg"]["travelDaRenLst"];
    };
    EXPECT_EQ(page(0).size(), 20u);
    // Index 11 is rank 12, which agrees with the myOrder "12" that the full card number gets
    // below.
    EXPECT_EQ(page(0)[11]["cardNo"], "3104********0001");  // masked
    EXPECT_EQ(page(1)[0]["ord"], "21");
    EXPECT_EQ(page(2).size(), 5u);
    EXPECT_TRUE(page(3).empty());
    auto own = [&](const std::string& card) {
        return h.call("green.travel.self", {{"clazz", "GreenTraDaRenObj"}, {"cardNo", card}, {"pageIndex", "0"}})["msg"];
    };
    const Json sample = own("3104000000000001");
    EXPECT_EQ(sample["myOrder"], "12");
    EXPECT_EQ(sample["myRatio"], "0.8");
    // A card outside the ranking gets an empty order, not a missing field.
    EXPECT_EQ(own("3104999999999999")["myOrder"], "");
}

}  // namespace
}  // namespace sandbox
