// The bus-transfer prize draw against the sandbox: the prize records and the prize history, the draw page's card
// panel and card search, the winners' pages, the ranking's pages and ring, and the user's prize history.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/promotions/PrizeHistory.h"
#include "app/promotions/PromotionScreens.h"
#include "platform/foundation/environment.h"
#include "platform/services/share.h"
#include "platform/ui/driver.h"
#include "sandbox/draw_service.h"
#include "support/feature_fixture.h"

namespace Townpass::promotions {
namespace {

constexpr const char* kUser = "u7";
constexpr const char* kSampleCard = "3104000000000001";  // two prizes in the sandbox
constexpr const char* kFirstPrizeCard = "3104000000000100";  // one
constexpr const char* kLosingCard = "3104999999999999";  // none

class Draws : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        registerPromotions(routes());
        routes().screen<SignInStandIn>({"SignIn", "LoginViewController"});
        service_.install(operatorServer(), [](const sandbox::Received&) { return std::string(kUser); });
        showStack();
    }
    struct SignInStandIn : pf::ui::ViewController {};

    void signIn(std::vector<std::string> cards, const std::string& user = kUser) {
        TownpassPlartform::saveSetting(kUserIDKey, user);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
        TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "林小红");
        TownpassPlartform::saveSetting(perUserKey(kCardNoKey), cards.empty() ? "" : cards.front());
        pf::Array list;
        for (const auto& c : cards) list.push_back(pf::Value(pf::Dict{{"cardNo", c}, {"alias", "通勤卡"}}));
        TownpassPlartform::saveSetting(perUserKey(kCardListKey), list);
    }
    static PrizeHistory& history() { return pf::env().get<PrizeHistory>(); }
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }
    sandbox::DrawService service_;
};

Reply replyOf(const char* text) { return Reply(JSON::parse(text)); }

// ---- the records

TEST(DrawRecords, APrizeSearchReplyGivesRecordsOfOneCardEachOrNoAnswer) {
    struct Case {
        const char* what;
        const char* reply;
        std::optional<std::size_t> records;  // none: no answer
    };
    const Case cases[] = {
        {"two prizes", R"({"result":"OK","msg":{"busResultDltLst":[
            {"awardGrade":"二等奖","awardName":"200元","yearMonth":"1794700800000","cardNo":"A1234567B","extra":"x"},
            {"awardGrade":"三等奖","awardName":"50元","yearMonth":"1789430400000","cardNo":"A1234567B"}]}})",
         2},
        {"no list", R"({"result":"OK","msg":{}})", 0},
        {"no msg", R"({"result":"OK"})", 0},
        {"a refusal that lists nothing still answers", R"({"result":"EC1","resultMsg":"x","msg":{"busResultDltLst":[]}})", 0},
        {"an empty msg", R"({"result":"OK","msg":""})", std::nullopt},
        {"a null msg", R"({"result":"OK","msg":null})", std::nullopt},
        // Every value of a record is present: an item lacking one is left out.
        {"an item without its card", R"({"msg":{"busResultDltLst":[{"awardGrade":"一","awardName":"a","yearMonth":"1"}]}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto parsed = BusSearchByCard::parse(replyOf(c.reply));
        ASSERT_TRUE(parsed);
        ASSERT_EQ(parsed.value().has_value(), c.records.has_value());
        if (c.records) {
            EXPECT_EQ(parsed.value()->size(), *c.records);
        }
    }
    const auto two = BusSearchByCard::parse(replyOf(cases[0].reply)).value().value();
    EXPECT_EQ(two[0].itemNum, "*");
    EXPECT_TRUE(two[0].isRecord());
    EXPECT_EQ(two[0].time, "1794700800000");
    EXPECT_EQ(two[0].cards, std::vector<std::string>{"A1234567B"});
    EXPECT_EQ(two[1].awardName, "50元");
}

TEST(DrawRecords, GradePagesFoldIntoTheGradesAlreadyShown) {
    auto group = [](std::string grade, std::size_t cards) {
        PrizeEntry g{grade, grade + "奖", std::to_string(cards), {}, {}};
        for (std::size_t i = 0; i < cards; ++i) g.cards.push_back(grade + std::to_string(i));
        return g;
    };
    const auto merged = mergeGradeGroups(mergeGradeGroups({}, {group("A", 2), group("B", 1)}), {group("B", 3), group("C", 1)});
    ASSERT_EQ(merged.size(), 3u);
    EXPECT_EQ(merged[0].cards.size(), 2u);
    EXPECT_EQ(merged[1].cards.size(), 4u);
    EXPECT_EQ(merged[1].cards[1], "B0");
    EXPECT_EQ(merged[2].awardGrade, "C");
}

TEST(DrawRecords, TheRingCountsTheShareOfUsersBeaten) {
    struct Case {
        const char *order, *ratio;
        float total, percent;
    };
    for (const Case& c : {Case{"12", "0.8", 60, 20}, Case{"5", "1", 5 / 0.99999f, 99.999f}, Case{"5", "1.5", 5 / 0.99999f, 99.999f},
                          Case{"0", "0.5", 0.0001f, 0}}) {
        SCOPED_TRACE(std::string(c.order) + " " + c.ratio);
        const RankShare share = rankShare(c.order, c.ratio);
        EXPECT_NEAR(share.total, c.total, 1e-3);
        EXPECT_NEAR(share.percent(), c.percent, 1e-3);
    }
}

TEST_F(Draws, ShareLinksStayHttpsAndTheTextsCountThePrizesOrTheRank) {
    // The safe form: the link is shared as the operator server's https page, never turned into a plain http one.
    const std::string link = shareLink("s/ss.html");
    EXPECT_EQ(link.rfind("https://", 0), 0u) << link;
    EXPECT_EQ(drawShareText(3, "L"), "公交换乘赢大奖，我已经中奖3次了，你也来查查你的中奖情况吧:L");
    EXPECT_EQ(drawShareText(0, "L"), "公交换乘赢大奖，快来查查你的中奖情况吧:L");
    EXPECT_EQ(rankingShareText("12", "L"), "低碳出行，争做绿色达人，我的排名是12，你也测测你的排名吧:L");
    EXPECT_EQ(rankingShareText("", "L"), drawShareText(0, "L"));
    EXPECT_EQ(rankingShareText("0", "L"), drawShareText(0, "L"));
}

// ---- the prize history

TEST_F(Draws, TheHistoryHoldsEveryCardsPrizesAndRunsItsBlockOnceAfterTheLastCard) {
    signIn({kSampleCard, kLosingCard});
    int done = 0;
    history().refresh([&done] { ++done; });
    EXPECT_EQ(history().count(), 0);
    settle();
    EXPECT_EQ(done, 1);
    ASSERT_EQ(history().count(), 2);
    for (const auto& r : history().records()) EXPECT_EQ(r.cards, std::vector<std::string>{kSampleCard});
    EXPECT_EQ(sentCount("bus.search.by.card"), 2u);
    EXPECT_EQ(lastSent("bus.search.by.card")["clazz"], "CommonCardNo");
}

TEST_F(Draws, OverlappingRefreshesHoldEachRecordOnce) {
    // The mended fault: the replies of an earlier refresh were appended to a later one's history.
    signIn({kSampleCard, kFirstPrizeCard});
    int first = 0, second = 0;
    history().refresh([&first] { ++first; });
    history().refresh([&second] { ++second; });
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(history().count(), 3);
}

TEST_F(Draws, TheHistoryIsEmptiedAtSignOutAndForAUserWithoutCards) {
    // The mended fault: the next user (without cards, or nobody) saw the prizes of the user before.
    signIn({kSampleCard});
    history().refresh();
    settle();
    ASSERT_EQ(history().count(), 2);
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), false);  // signed out
    TownpassPlartform::saveSetting(kUserIDKey, std::string());
    EXPECT_EQ(history().count(), 0);
    signIn({kSampleCard});
    EXPECT_EQ(history().count(), 0);  // forgotten, not hidden

    history().refresh();
    settle();
    ASSERT_EQ(history().count(), 2);
    signIn({}, "u8");
    EXPECT_EQ(history().count(), 0);  // another user
    signIn({kSampleCard});
    history().refresh();
    settle();
    signIn({}, kUser);
    history().refresh();  // the same user, now without cards
    EXPECT_EQ(history().count(), 0);
    EXPECT_EQ(sentCount("bus.search.by.card"), 3u);
    // A reply that comes after its user signed out adds nothing.
    signIn({kSampleCard});
    history().refresh();
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), false);
    settle();
    signIn({kSampleCard});
    EXPECT_EQ(history().count(), 0);
}

// ---- the prize-draw page

TEST_F(Draws, TheCardPanelCountsThePrizesOrEncouragesOrAsksToSignIn) {
    auto page = open<GreenTravelViewController>();
    EXPECT_EQ(page->userInfoLabel->text(), "亲，");
    EXPECT_EQ(page->userCardNoLabel->text(), "您还没有登录！");
    EXPECT_EQ(page->awardCountLabel->text(), "您尚未中奖");

    signIn({kSampleCard, kFirstPrizeCard});
    page->requestList();
    settle();
    EXPECT_EQ(lastSent("bus.draw")["id"], kUser);
    EXPECT_EQ(lastSent("bus.draw")["clazz"], "CommonIdObj");
    EXPECT_FALSE(page->awardStatusView->isHidden());
    EXPECT_EQ(page->awardCountLabel->text(), "已中奖3次");
    EXPECT_EQ(page->userInfoLabel->text(), "林小红");
    // This month's winners, a card bound to nobody as "未绑定"; the months kept for the winners page.
    EXPECT_EQ(page->dataArray.size(), 8u);
    EXPECT_TRUE(shows("未绑定"));
    EXPECT_EQ(storedDrawMonths().size(), 3u);

    signIn({kLosingCard});
    page->requestList();
    settle();
    EXPECT_TRUE(page->awardStatusView->isHidden());
    EXPECT_EQ(page->userInfoLabel->text(), "😥林小红,您还需要加油多多换乘哦！");
    EXPECT_EQ(page->userCardNoLabel->textColor(), colorWithHexString("#771e0e"));
}

TEST_F(Draws, ACardSearchRefusesABadNumberAndShowsAGoodOnesPrizesOverThePage) {
    signIn({kLosingCard});
    auto page = open<GreenTravelViewController>();
    for (const char* bad : {"31040000", "", "A1234567", "31040000000000011"}) {
        SCOPED_TRACE(bad);
        page->searchCard(bad);
        settle();
        EXPECT_EQ(alertText(), "请输入正确卡号");
        dismissAlerts();
        EXPECT_FALSE(page->awardsVC);
    }
    page->searchCard(kSampleCard);
    settle();
    ASSERT_TRUE(page->awardsVC);
    EXPECT_TRUE(page->awardsVC->view()->superview());
    ASSERT_EQ(page->awardsVC->dataArray.size(), 2u);
    EXPECT_TRUE(shows("二等奖  200元充值券"));
    EXPECT_TRUE(shows("2026年11月"));
    EXPECT_EQ(TownpassPlartform::setting(kCardNumHistoryKey), (pf::Array{pf::Value(kSampleCard)}));
    page->closePressed();
    loop_->advance(0.5);
    EXPECT_FALSE(page->awardsVC->view()->superview());

    // A card without prizes, typed and searched as a person does: the one notice row.
    ASSERT_TRUE(type("请输入卡号查询中奖记录", "A1234567B"));
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], "A1234567B");
    EXPECT_TRUE(page->awardsVC->dataArray.empty());
    EXPECT_TRUE(shows("没有找到中奖记录"));
}

TEST_F(Draws, TheSearchHistoryKeepsANumberOnceAtTheFrontOfItsFirstSearch) {
    for (const char* n : {"A1234567B", "3104000000000001", "A1234567B"}) rememberSearchedCard(n);
    EXPECT_EQ(TownpassPlartform::setting(kCardNumHistoryKey),
              (pf::Array{pf::Value("3104000000000001"), pf::Value("A1234567B")}));
}

TEST_F(Draws, TheSearchFieldListsTheSearchedNumbersNewestFirstAndClearsThemOnItsLastRow) {
    auto page = open<GreenTravelViewController>();
    const auto& list = page->searchHistoryTable;
    auto rowTexts = [&] {
        std::vector<std::string> texts;
        for (long r = 0; r < list->numberOfRows(0); ++r) texts.push_back(list->cellForRow({0, r})->textLabel()->text());
        return texts;
    };
    EXPECT_TRUE(list->isHidden());

    // Nothing searched yet: the one row, which does nothing.
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_FALSE(list->isHidden());
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"没有搜索历史"});
    ASSERT_TRUE(tap("没有搜索历史"));
    EXPECT_TRUE(page->searchBar->text().empty());
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"没有搜索历史"});
    page->searchBar->resignFirstResponder();
    EXPECT_TRUE(list->isHidden());

    // Two numbers searched: newest first, then the clear row.
    for (const char* n : {"A1234567B", kSampleCard}) rememberSearchedCard(n);
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{kSampleCard, "A1234567B", "清除搜索历史"}));

    // A number's row puts it into the field, still edited; the user then searches it.
    ASSERT_TRUE(tap("A1234567B"));
    EXPECT_EQ(page->searchBar->text(), "A1234567B");
    EXPECT_TRUE(page->searchBar->isFirstResponder());
    EXPECT_FALSE(operatorServer().lastReceived("bus.search.by.card"));
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], "A1234567B");
    EXPECT_TRUE(list->isHidden());

    // Over a search's prizes too; its last row forgets every number.
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_TRUE(page->awardsVC->view()->superview());
    ASSERT_TRUE(tap("清除搜索历史"));
    EXPECT_FALSE(TownpassPlartform::hasSetting(kCardNumHistoryKey));
    EXPECT_EQ(rowTexts(), std::vector<std::string>{"没有搜索历史"});
}

TEST_F(Draws, SwipesTurnBetweenTheDrawAndTheRanking) {
    signIn({kSampleCard});
    auto page = open<GreenTravelViewController>();
    settle();
    pf::ui::Driver driver;
    struct Case {
        pf::ui::SwipeDirection direction;
        long segment;  // shown after the swipe
    };
    // Right on the draw and left on the ranking change nothing.
    for (const Case& c : {Case{pf::ui::SwipeRight, 0}, Case{pf::ui::SwipeLeft, 1}, Case{pf::ui::SwipeLeft, 1},
                          Case{pf::ui::SwipeRight, 0}}) {
        SCOPED_TRACE(c.direction);
        auto on = page->rankingVC ? page->rankingVC->view() : page->view();
        ASSERT_TRUE(driver.swipeView(on, c.direction));
        settle();
        EXPECT_EQ(page->segmentView->selectedSegmentIndex(), c.segment);
        EXPECT_EQ(page->shownSegment, c.segment);
        EXPECT_EQ(page->rankingVC != nullptr, c.segment == 1);
    }
}

TEST_F(Draws, ThePrizesButtonOpensTheHistoryOnlyForASignedInUserWithPrizes) {
    auto page = open<GreenTravelViewController>();
    page->awardDetailPressed();
    settle();
    EXPECT_TRUE(top<SignInStandIn>());
    nav_->popToRootViewController(false);
    signIn({kLosingCard});
    page = open<GreenTravelViewController>();
    page->awardDetailPressed();
    EXPECT_TRUE(top<GreenTravelViewController>());
    signIn({kSampleCard});
    page->requestList();
    settle();
    page->awardDetailPressed();
    settle();
    EXPECT_TRUE(top<UserAwardDetialViewController>());
}

TEST_F(Draws, SharingTheDrawCountsThePrizesShown) {
    signIn({kSampleCard});
    auto page = open<GreenTravelViewController>();
    settle();
    page->sharePressed();
    auto offered = pf::services::ShareService::offered();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, drawShareText(2, shareLink("s/ss.html")));
    EXPECT_EQ(offered->targets, kShareTargets);
    EXPECT_EQ(offered->appKey, sharedState().shareAppKey);
}

// ---- the ranking

TEST_F(Draws, TheRankingPagesItsListAndRingsTheChosenCardsRank) {
    signIn({kSampleCard, kLosingCard});
    auto page = open<GreenTravelViewController>();
    page->segmentView->userSelect(1);
    settle();
    auto ranking = page->rankingVC;
    ASSERT_TRUE(ranking);
    EXPECT_EQ(ranking->menu->items(), (std::vector<std::string>{"通勤卡 3104000000000001", "通勤卡 3104999999999999"}));
    EXPECT_EQ(page->navigationItem().titleView(), ranking->menu);
    EXPECT_EQ(lastSent("green.travel.top")["pageIndex"], "0");
    EXPECT_EQ(lastSent("green.travel.top")["id"], kUser);
    ASSERT_EQ(ranking->rows().size(), 20u);
    // The own rank: no device identifier at either level of its envelope.
    const auto self = operatorServer().lastReceived("green.travel.self");
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->envelope.contains("uuid"));
    EXPECT_FALSE(self->envelope["parameters"][0].contains("uuid"));
    EXPECT_EQ(self->envelope["parameters"][0]["clazz"], "GreenTraDaRenObj");
    EXPECT_EQ(ranking->myOrder, "12");
    EXPECT_NEAR(ranking->circleChart->shownPercent(), 20.0, 1e-3);
    EXPECT_NEAR(ranking->circleChart->shownFraction(), 0.2, 1e-6);
    EXPECT_EQ(ranking->circleChart->centreLabel->text(), "您打败了\n20.000%\n的用户");

    // A failed load-more is asked again, not skipped (the mended fault).
    operatorServer().failNext(1);
    ranking->loadMore();
    settle();
    EXPECT_EQ(ranking->rows().size(), 20u);
    ranking->loadMore();
    settle();
    EXPECT_EQ(lastSent("green.travel.top")["pageIndex"], "1");
    EXPECT_EQ(ranking->rows().size(), 40u);

    // Another card from the title's menu: no rank for it, the ring says so.
    ranking->menu->show();
    ranking->menu->choose(1);
    settle();
    EXPECT_EQ(lastSent("green.travel.self")["cardNo"], kLosingCard);
    EXPECT_EQ(ranking->circleChart->centreLabel->text(), "尚未发现您的\n绿色出行信息");
    EXPECT_EQ(ranking->circleChart->shownFraction(), 0);

    // Sharing while the ranking shows shares the ranking, and the draw page's segment 0 takes the menu away.
    page->sharePressed();
    ASSERT_TRUE(pf::services::ShareService::offered());
    EXPECT_EQ(pf::services::ShareService::offered()->text, rankingShareText("", shareLink("s/sd.html")));
    page->segmentView->userSelect(0);
    EXPECT_FALSE(page->rankingVC);
    EXPECT_FALSE(page->navigationItem().titleView());
}

// ---- the winners

TEST_F(Draws, TheWinnersComePageByPageByGradeAndAFailedPageIsAskedAgain) {
    signIn({kSampleCard});
    auto draw = open<GreenTravelViewController>();
    settle();  // the months of the draw are stored
    auto winners = open<AwardViewController>();
    settle();
    EXPECT_EQ(winners->monthLabel->text(), "2026年11月");
    EXPECT_EQ(lastSent("bus.grade.item")["id"], "31");
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "0");
    ASSERT_EQ(winners->dataArray.size(), 3u);  // the first 20 winners: 3 first prizes, 9 second, 8 third
    EXPECT_EQ(winners->dataArray[1].itemNum, "9");
    EXPECT_EQ(winners->dataArray[2].cards.size(), 8u);
    EXPECT_TRUE(shows("9名"));

    operatorServer().failNext(1);
    winners->requestDrawListData();
    settle();
    dismissAlerts();
    EXPECT_FALSE(winners->lastPage());
    winners->requestDrawListData();
    settle();
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "1");
    ASSERT_EQ(winners->dataArray.size(), 3u);
    EXPECT_EQ(winners->dataArray[2].cards.size(), 24u);  // the third prizes of both pages in one section
    winners->requestDrawListData();
    settle();
    EXPECT_TRUE(winners->lastPage());  // page 2 brought nothing
    const auto asked = sentCount("bus.grade.item");
    winners->requestDrawListData();
    settle();
    EXPECT_EQ(sentCount("bus.grade.item"), asked);

    // Another month: from its first page.
    winners->chooseMonth(2);
    loop_->advance(0.1);
    settle();
    EXPECT_EQ(winners->monthLabel->text(), "2026年09月");
    EXPECT_EQ(lastSent("bus.grade.item")["id"], "29");
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "0");
    EXPECT_FALSE(winners->lastPage());
}

// ---- the prize history screen

TEST_F(Draws, ThePrizeHistoryListsTheWinsByMonthAscendingWithTheNoticeAfterTheLast) {
    auto none = open<UserAwardDetialViewController>();
    loop_->advance(0);
    settle();
    EXPECT_EQ(none->nameLabel->text(), "亲，");
    EXPECT_EQ(none->cardNoLabel->text(), "您还没有登录！");
    EXPECT_EQ(none->awardCountLabel->text(), "您尚未中奖");
    EXPECT_TRUE(shows("没有找到中奖记录"));
    EXPECT_EQ(none->heightForFooter(*none->tableView, 0), 0.0);

    signIn({kFirstPrizeCard, kSampleCard});
    history().refresh();
    settle();
    auto screen = open<UserAwardDetialViewController>();
    loop_->advance(0);
    settle();
    EXPECT_EQ(screen->awardCountLabel->text(), "您已中奖3次");
    EXPECT_EQ(screen->dataArray, (std::vector<std::string>{"2026年09月", "2026年11月"}));
    ASSERT_EQ(screen->dataDict[1].second.size(), 2u);
    std::set<std::string> november;
    for (const auto& win : screen->dataDict[1].second) november.insert(win.cardNum);
    EXPECT_EQ(november, (std::set<std::string>{kFirstPrizeCard, kSampleCard}));
    EXPECT_EQ(screen->heightForFooter(*screen->tableView, 0), 0.0);
    EXPECT_EQ(screen->heightForFooter(*screen->tableView, 1), 54.0);
    auto footer = screen->viewForFooter(*screen->tableView, 1);
    ASSERT_TRUE(footer);
    ASSERT_FALSE(footer->subviews().empty());
    EXPECT_EQ(std::dynamic_pointer_cast<pf::ui::Label>(footer->subviews().front())->text(), "领奖说明");
    screen->sharePressed();
    ASSERT_TRUE(pf::services::ShareService::offered());
    EXPECT_EQ(pf::services::ShareService::offered()->text, drawShareText(3, shareLink("s/ss.html")));
}

}  // namespace
}  // namespace Townpass::promotions
