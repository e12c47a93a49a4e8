// The bus-transfer prize draw against the sandbox: the prize records and the prize history, the draw page's card
// panel and card search, the winners' pages, the ranking's pages and ring, and the user's prize history.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/promotions/PrizeHistory.h"
#include "app/promotions/PromotionScreens.h"
#include "platform/foundation/environment.h"
#include "platform/services/share.h"
#include "platform/ui/driver.h"
#include "platform/ui/drop_down_menu.h"
#include "sandbox/draw_service.h"
#include "support/drawn_text.h"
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

    void signIn(std::vector<std::string> cards, const std::string& user = kUser, const std::string& alias = "通勤卡") {
        TownpassPlartform::saveSetting(kUserIDKey, user);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
        TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), "林小红");
        TownpassPlartform::saveSetting(perUserKey(kCardNoKey), cards.empty() ? "" : cards.front());
        pf::Array list;
        for (const auto& c : cards) list.push_back(pf::Value(pf::Dict{{"cardNo", c}, {"alias", alias}}));
        TownpassPlartform::saveSetting(perUserKey(kCardListKey), list);
    }
    static PrizeHistory& history() { return pf::env().get<PrizeHistory>(); }
    // The draw page opened, read as a person sees it once its requests are in (settled()).
    // Mended race (of this test, not the page): the page draws its card panel when it opens, from the prize history
    // it then refreshes, and draws it again when the replies come, or, while requests still run (the title dots),
    // a second later. The test read the panel without letting that second pass, so now and then (once on a quiet
    // machine) the losing card's panel still showed the previous card's prize count and the name alone ("林小红").
    void openDrawPage() {
        open<GreenTravelViewController>();
        settled();
    }
    // Past the card panel's re-check: a panel drawn while the page's requests ran is drawn again a second later.
    void settled() {
        settle();
        loop_->advance(1.0);
        settle();
    }

    // What shows `query` on screen (see Driver::find), or null.
    static pf::ui::ViewPtr found(const std::string& query) {
        auto view = pf::ui::Driver().find(query);
        return view ? view.value() : nullptr;
    }
    static std::shared_ptr<pf::ui::Label> label(const std::string& outlet) {
        return std::dynamic_pointer_cast<pf::ui::Label>(found(outlet));
    }
    static std::string labelText(const std::string& outlet) {
        auto shown = label(outlet);
        return shown ? shown->text() : "<not shown>";
    }
    // The texts shown in `view` and what it holds, in the order they were added.
    static std::vector<std::string> textsIn(const pf::ui::View& view) {
        std::vector<std::string> texts;
        if (auto text = dynamic_cast<const pf::ui::Label*>(&view); text && !text->text().empty())
            texts.push_back(text->text());
        for (const auto& sub : view.subviews())
            if (!sub->isHidden())
                for (auto& t : textsIn(*sub)) texts.push_back(std::move(t));
        return texts;
    }
    // The texts of each row of the list shown as `outlet`, the rows below the fold too; none when it is not shown.
    static std::vector<std::vector<std::string>> rowTexts(const std::string& outlet) {
        std::vector<std::vector<std::string>> rows;
        auto table = std::dynamic_pointer_cast<pf::ui::TableView>(found(outlet));
        if (!table) return rows;
        for (long r = 0; r < table->numberOfRows(0); ++r)
            rows.push_back(textsIn(*table->dataSource()->cellForRow(*table, {0, r})));
        return rows;
    }
    // How many views named `outlet` show in the window.
    std::size_t countShown(const std::string& outlet) const {
        std::size_t n = 0;
        std::function<void(const pf::ui::View&)> walk = [&](const pf::ui::View& v) {
            if (v.isHidden()) return;
            n += v.accessibilityIdentifier() == outlet ? 1 : 0;
            for (const auto& sub : v.subviews()) walk(*sub);
        };
        walk(*window_);
        return n;
    }
    // The number typed and searched with the keyboard's search key.
    void searchCard(const std::string& number) {
        ASSERT_TRUE(type("请输入卡号查询中奖记录", number));
        ASSERT_TRUE(pf::ui::Driver().pressReturn());
        settle();
    }
    // What the page's share offers; its sheet is closed again.
    auto share() {
        EXPECT_TRUE(tap("分享"));
        settle();
        auto offered = pf::services::ShareService::offered();
        if (offered) tapAlert("取消");
        return offered;
    }
    template <class T>
    std::shared_ptr<T> top() const {
        return std::dynamic_pointer_cast<T>(nav_->topViewController());
    }
    // The draws are the three months before the sandbox's clock: 2026-12-01 09:30 in the city.
    sandbox::DrawService service_{{.now = [] { return 1796088600.0; }}};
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
    history().updateUserBusDrawData([&done] { ++done; });
    EXPECT_EQ(history().count(), 0);
    settle();
    EXPECT_EQ(done, 1);
    ASSERT_EQ(history().count(), 2);
    for (const auto& r : history().userBusDrawHistoryArray()) EXPECT_EQ(r.cards, std::vector<std::string>{kSampleCard});
    EXPECT_EQ(sentCount("bus.search.by.card"), 2u);
    EXPECT_EQ(lastSent("bus.search.by.card")["clazz"], "CommonCardNo");
}

TEST_F(Draws, OverlappingRefreshesHoldEachRecordOnce) {
    // The mended fault: the replies of an earlier refresh were appended to a later one's history.
    signIn({kSampleCard, kFirstPrizeCard});
    int first = 0, second = 0;
    history().updateUserBusDrawData([&first] { ++first; });
    history().updateUserBusDrawData([&second] { ++second; });
    settle();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(history().count(), 3);
}

TEST_F(Draws, TheHistoryIsEmptiedAtSignOutAndForAUserWithoutCards) {
    // The mended fault: the next user (without cards, or nobody) saw the prizes of the user before.
    signIn({kSampleCard});
    history().updateUserBusDrawData();
    settle();
    ASSERT_EQ(history().count(), 2);
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), false);  // signed out
    TownpassPlartform::saveSetting(kUserIDKey, std::string());
    EXPECT_EQ(history().count(), 0);
    signIn({kSampleCard});
    EXPECT_EQ(history().count(), 0);  // forgotten, not hidden

    history().updateUserBusDrawData();
    settle();
    ASSERT_EQ(history().count(), 2);
    signIn({}, "u8");
    EXPECT_EQ(history().count(), 0);  // another user
    signIn({kSampleCard});
    history().updateUserBusDrawData();
    settle();
    signIn({}, kUser);
    history().updateUserBusDrawData();  // the same user, now without cards
    EXPECT_EQ(history().count(), 0);
    EXPECT_EQ(sentCount("bus.search.by.card"), 3u);
    // A reply that comes after its user signed out adds nothing.
    signIn({kSampleCard});
    history().updateUserBusDrawData();
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), false);
    settle();
    signIn({kSampleCard});
    EXPECT_EQ(history().count(), 0);
}

// ---- the prize-draw page

TEST_F(Draws, TheCardPanelCountsThePrizesOrEncouragesOrAsksToSignIn) {
    openDrawPage();
    EXPECT_EQ(labelText("userInfoLabel"), "亲，");
    EXPECT_EQ(labelText("userCardNoLabel"), "您还没有登录！");
    // Signed out the panel says that nobody has won: the label shows, readable on the white panel (it lay hidden
    // inside the prize count's plate, which shows only under a count).
    EXPECT_EQ(labelText("awardCountLabel"), "您尚未中奖");
    ASSERT_TRUE(label("awardCountLabel"));
    EXPECT_NE(label("awardCountLabel")->textColor(), pf::ui::Color::white());

    signIn({kSampleCard, kFirstPrizeCard});
    openDrawPage();
    EXPECT_EQ(lastSent("bus.draw")["id"], kUser);
    EXPECT_EQ(lastSent("bus.draw")["clazz"], "CommonIdObj");
    EXPECT_EQ(labelText("awardCountLabel"), "已中奖3次");
    EXPECT_EQ(labelText("userInfoLabel"), "林小红");
    // This month's winners, a card bound to nobody as "未绑定"; the months kept for the winners page.
    EXPECT_EQ(countShown("topWinnerCell"), 8u);
    EXPECT_TRUE(shows("未绑定"));
    EXPECT_TRUE(shows("2026年11月中奖名单"));
    EXPECT_EQ(storedDrawMonths().size(), 3u);

    signIn({kLosingCard});
    openDrawPage();
    EXPECT_FALSE(found("awardCountLabel")) << "no prize count without prizes";
    EXPECT_EQ(labelText("userInfoLabel"), "😥林小红,您还需要加油多多换乘哦！");
    ASSERT_TRUE(label("userCardNoLabel"));
    EXPECT_EQ(label("userCardNoLabel")->textColor(), colorWithHexString("#771e0e"));
}

TEST_F(Draws, ACardSearchRefusesABadNumberAndShowsAGoodOnesPrizesOverThePage) {
    signIn({kLosingCard});
    open<GreenTravelViewController>();
    for (const char* bad : {"31040000", "", "A1234567", "31040000000000011"}) {
        SCOPED_TRACE(bad);
        searchCard(bad);
        EXPECT_EQ(alertText(), "请输入正确卡号");
        dismissAlerts();
        EXPECT_FALSE(found("winners"));
    }
    searchCard(kSampleCard);
    ASSERT_TRUE(found("winners"));
    EXPECT_EQ(rowTexts("winners").size(), 2u);
    EXPECT_TRUE(shows("二等奖  200元充值券"));
    EXPECT_TRUE(shows("2026年11月"));
    EXPECT_EQ(TownpassPlartform::setting(kCardNumHistoryKey), (pf::Array{pf::Value(kSampleCard)}));
    ASSERT_TRUE(tap("关闭"));
    loop_->advance(0.5);
    EXPECT_FALSE(found("winners"));

    // A card without prizes, typed and searched as a person does: the one notice.
    searchCard("A1234567B");
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], "A1234567B");
    EXPECT_TRUE(found("winners"));
    EXPECT_TRUE(rowTexts("winners").empty());
    loop_->advance(kEmptyCheckDelay);
    EXPECT_TRUE(shows("没有找到中奖记录"));
}

// A prize shows whole where its row has room, and a figure is never cut inside its number, upright, turned and back:
// the page's top winner 乐途通充值卡100元 takes a second line (it showed "乐途通充值卡10…", which reads as a prize of
// 10), and a card's prize searched over the page goes on in lines under its grade (it was cut upright with empty
// rows below).
TEST_F(Draws, APrizeShowsWholeOnThePageAndInTheCardSearchUprightTurnedAndBack) {
    const std::string topPrize = "乐途通充值卡100元", searched = "三等奖  50元乘车券及白湾风光纪念卡一套";
    const std::string date = service_.monthDates().front();
    operatorServer().on("bus.draw", [date, topPrize](const sandbox::Received&) {
        return sandbox::Reply::ok({{"busDrawYMLst", sandbox::Json::array({{{"yearMonth", date}, {"id", "31"}}})},
                                   {"busResultDltLst", sandbox::Json::array({{{"trueName", "林*红"},
                                                                              {"yearMonth", date},
                                                                              {"cardNo", "3104********0100"},
                                                                              {"awardName", topPrize}}})}});
    });
    signIn({kLosingCard});
    openDrawPage();
    const auto turns = {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                        pf::ui::DeviceOrientation::Portrait};
    for (const auto way : turns) {
        (void)turn(way);
        settle();
        ASSERT_TRUE(pf::ui::Driver().scrollTo(topPrize)) << screenText();
        EXPECT_TRUE(testing_support::shownWhole(topPrize)) << static_cast<int>(way) << "\n" << screenText();
    }
    searchCard(kSampleCard);
    ASSERT_TRUE(found("winners"));
    for (const auto way : turns) {
        (void)turn(way);
        settle();
        EXPECT_TRUE(testing_support::shownWhole(searched)) << static_cast<int>(way) << "\n" << screenText();
    }
}

// A true name of twenty characters (the most the rename takes) shows whole in the card panel, beside the prize count
// and to a user without prizes, upright, turned and back: upright it was cut in one line beside the count with the
// room for more lines below it.
TEST_F(Draws, ATrueNameOfTwentyCharactersShowsWholeInTheCardPanel) {
    const std::string name = "欧阳诸葛司马端木上官长孙慕容令狐皇甫";
    for (const auto& [cards, shown] : {std::pair{std::vector<std::string>{kSampleCard, kFirstPrizeCard}, name},
                                       std::pair{std::vector<std::string>{kLosingCard}, "😥" + name + ",您还需要加油多多换乘哦！"}}) {
        signIn(cards);
        TownpassPlartform::saveSetting(perUserKey(kTrueNameKey), name);
        openDrawPage();
        ASSERT_EQ(labelText("userInfoLabel"), shown);
        for (const auto way : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                               pf::ui::DeviceOrientation::Portrait}) {
            (void)turn(way);
            settle();
            EXPECT_TRUE(testing_support::shownWhole(shown)) << static_cast<int>(way) << "\n" << screenText();
        }
    }
}

// Mended fault: with a slow server, 搜索 tapped again while the first search was out searched the emptied bar, and
// 请输入正确卡号 stood over the card's prizes that came back. A search while one is out is not a second search.
TEST_F(Draws, SearchTappedAgainWhileACardsSearchIsOutIsNotASecondSearch) {
    signIn({kLosingCard});
    open<GreenTravelViewController>();
    auto& faults = operatorServer().faults();
    ASSERT_TRUE(type("请输入卡号查询中奖记录", kSampleCard));
    faults.slowNext(1, 30);
    ASSERT_TRUE(tap("搜索"));
    waitFor([&] { return faults.held() == 1; });
    ASSERT_TRUE(tap("搜索"));
    EXPECT_EQ(alertText(), "");
    faults.setServing(false);  // the slowed reply leaves now
    settle();
    faults.setServing(true);
    EXPECT_EQ(alertText(), "");
    std::size_t searches = 0;
    for (const auto& r : operatorServer().received())
        searches += r.serMethod == "bus.search.by.card" && r.envelope["parameters"][0]["cardNo"] == kSampleCard;
    EXPECT_EQ(searches, 1u);
    EXPECT_EQ(rowTexts("winners").size(), 2u) << "the card's prizes";
}

// Edited, the search field stands at the top with the navigation and segment bars hidden, its side button cancels
// while it is empty and searches once it holds a number, and the keyboard's search key searches (it only closed the
// keyboard; the bars stayed; a refused number stayed in the field).
TEST_F(Draws, TheEditedSearchFieldHidesTheBarsAndItsSearchKeySearches) {
    signIn({kLosingCard});
    open<GreenTravelViewController>();
    auto field = std::dynamic_pointer_cast<pf::ui::TextField>(found("searchBar"));
    ASSERT_TRUE(field);
    const double restingTop = field->frameInWindow().y();
    auto barsShown = [&] { return !nav_->isNavigationBarHidden() && found("绿色出行") != nullptr; };
    ASSERT_TRUE(barsShown());

    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_TRUE(nav_->isNavigationBarHidden()) << "the navigation bar hidden while the field is edited";
    EXPECT_FALSE(found("绿色出行")) << "and the segment bar";
    EXPECT_LT(field->frameInWindow().y(), restingTop) << "the field moves up into their room";
    EXPECT_TRUE(found("取消"));
    ASSERT_TRUE(type("请输入卡号查询中奖记录", "31040000"));
    EXPECT_TRUE(found("搜索")) << "a number typed: the side button searches";
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    EXPECT_EQ(alertText(), "请输入正确卡号");
    dismissAlerts();
    EXPECT_TRUE(field->text().empty()) << "a refused number is not left in the field";
    EXPECT_TRUE(barsShown());
    EXPECT_EQ(field->frameInWindow().y(), restingTop);

    searchCard(kSampleCard);
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], kSampleCard);
    EXPECT_TRUE(found("winners"));
    EXPECT_TRUE(field->text().empty());
    EXPECT_TRUE(barsShown());

    // "取消" ends the editing with nothing searched.
    const auto searches = sentCount("bus.search.by.card");
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    ASSERT_TRUE(tap("取消"));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_TRUE(barsShown());
    EXPECT_EQ(sentCount("bus.search.by.card"), searches);
}

// While the page's requests run (its title's loading dots) the card panel waits, drawn a second after they end.
TEST_F(Draws, TheCardPanelIsDrawnOnceThePagesRequestsHaveEnded) {
    signIn({kLosingCard});
    auto page = open<GreenTravelViewController>();
    ASSERT_EQ(labelText("userCardNoLabel").rfind("白湾每月都有", 0), 0u);
    TownpassPlartform::saveSetting(perUserKey(kISUserBound), false);
    GXTitleLoading::startAnimationTitle(*page);
    ASSERT_TRUE(GXTitleLoading::isAnimating(*page));
    page->checkBindStatus();
    loop_->advance(1.0);
    EXPECT_NE(labelText("userInfoLabel"), "亲，") << "not while the dots run";
    GXTitleLoading::stopAnimationTitle(*page);
    loop_->advance(1.0);
    EXPECT_EQ(labelText("userInfoLabel"), "亲，");
}

TEST_F(Draws, TheSearchHistoryKeepsANumberOnceAtTheFrontOfItsFirstSearch) {
    for (const char* n : {"A1234567B", "3104000000000001", "A1234567B"}) rememberSearchedCard(n);
    EXPECT_EQ(TownpassPlartform::setting(kCardNumHistoryKey),
              (pf::Array{pf::Value("3104000000000001"), pf::Value("A1234567B")}));
}

TEST_F(Draws, TheSearchFieldListsTheSearchedNumbersNewestFirstAndClearsThemOnItsLastRow) {
    open<GreenTravelViewController>();
    auto historyRows = [&] {
        auto list = found("searchHistory");
        return list ? textsIn(*list) : std::vector<std::string>{"<not shown>"};
    };
    auto field = std::dynamic_pointer_cast<pf::ui::TextField>(found("searchBar"));
    ASSERT_TRUE(field);
    EXPECT_FALSE(found("searchHistory"));

    // Nothing searched yet: the one row, which does nothing.
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_EQ(historyRows(), std::vector<std::string>{"没有搜索历史"});
    EXPECT_FALSE(tap("没有搜索历史"));
    EXPECT_TRUE(field->text().empty());
    ASSERT_TRUE(tap("取消"));
    EXPECT_FALSE(found("searchHistory"));

    // Two numbers searched: newest first, then the clear row.
    for (const char* n : {"A1234567B", kSampleCard}) rememberSearchedCard(n);
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_EQ(historyRows(), (std::vector<std::string>{kSampleCard, "A1234567B", "清除搜索历史"}));

    // A number's row puts it into the field, still edited; the user then searches it.
    ASSERT_TRUE(tap("A1234567B"));
    EXPECT_EQ(field->text(), "A1234567B");
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(operatorServer().lastReceived("bus.search.by.card"));
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], "A1234567B");
    EXPECT_FALSE(found("searchHistory"));

    // Over a search's prizes too; its last row forgets every number.
    ASSERT_TRUE(tap("请输入卡号查询中奖记录"));
    EXPECT_TRUE(found("winners"));
    ASSERT_TRUE(tap("清除搜索历史"));
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kCardNumHistoryKey));
    EXPECT_EQ(historyRows(), std::vector<std::string>{"没有搜索历史"});
}

TEST_F(Draws, SwipesTurnBetweenTheDrawAndTheRanking) {
    signIn({kSampleCard});
    auto page = open<GreenTravelViewController>();
    auto segments = std::dynamic_pointer_cast<pf::ui::SegmentedControl>(found("绿色出行"));
    ASSERT_TRUE(segments);
    pf::ui::Driver driver;
    struct Case {
        pf::ui::SwipeDirection direction;
        long segment;  // shown after the swipe
    };
    // Right on the draw and left on the ranking change nothing.
    for (const Case& c : {Case{pf::ui::SwipeRight, 0}, Case{pf::ui::SwipeLeft, 1}, Case{pf::ui::SwipeLeft, 1},
                          Case{pf::ui::SwipeRight, 0}}) {
        SCOPED_TRACE(c.direction);
        ASSERT_TRUE(driver.swipeView(page->view(), c.direction));
        settle();
        EXPECT_EQ(segments->selectedSegmentIndex(), c.segment);
        EXPECT_EQ(shows("您打败了"), c.segment == 1);
    }
}

// Opened on the ranking (the action GREENTRAVEL), the page shows the ranking alone: its own rows, covered, were still
// read out with the screen and offered to a finger ("我的奖品" refused as covered), so that the page read as the
// prize draw under the ranking; switching to the draw shows them.
TEST_F(Draws, OpenedOnTheRankingThePageOffersNothingItCovers) {
    signIn({kSampleCard});
    auto page = open<GreenTravelViewController>();
    page->selectSegmentLater(1);
    loop_->advance(0.2);
    settle();
    EXPECT_TRUE(shows("您打败了"));
    EXPECT_NE(screenText().find("segments: 公交抽奖 [绿色出行]"), std::string::npos);
    EXPECT_FALSE(found("我的奖品")) << "covered by the ranking";
    EXPECT_FALSE(shows("已中奖2次"));
    ASSERT_TRUE(tap("公交抽奖"));
    settle();
    EXPECT_TRUE(found("我的奖品"));
    ASSERT_TRUE(tap("我的奖品"));
    settle();
    EXPECT_TRUE(top<UserAwardDetialViewController>());
}

TEST_F(Draws, ThePrizesButtonOpensTheHistoryOnlyForASignedInUserWithPrizes) {
    open<GreenTravelViewController>();
    ASSERT_TRUE(tap("我的奖品"));
    settle();
    EXPECT_TRUE(top<SignInStandIn>());
    nav_->popToRootViewController(false);
    signIn({kLosingCard});
    open<GreenTravelViewController>();
    ASSERT_TRUE(tap("我的奖品"));
    settle();
    EXPECT_TRUE(top<GreenTravelViewController>());
    // The mended silence: with no prize the tap says why, in a message closed with 确定, instead of doing nothing.
    EXPECT_TRUE(shows(kNoRecordText)) << screenText();
    ASSERT_TRUE(tap("确定"));
    settle();
    nav_->popToRootViewController(false);
    signIn({kSampleCard});
    open<GreenTravelViewController>();
    ASSERT_TRUE(tap("我的奖品"));
    settle();
    EXPECT_TRUE(top<UserAwardDetialViewController>());
}

TEST_F(Draws, SharingTheDrawCountsThePrizesShown) {
    signIn({kSampleCard});
    open<GreenTravelViewController>();
    auto offered = share();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, drawShareText(2, shareLink("s/ss.html")));
    EXPECT_EQ(offered->targets, kShareTargets);
    EXPECT_EQ(offered->appKey, sharedState().shareAppKey);
}

// ---- the ranking

TEST_F(Draws, TheRankingPagesItsListAndRingsTheChosenCardsRank) {
    signIn({kSampleCard, kLosingCard});
    auto page = open<GreenTravelViewController>();
    ASSERT_TRUE(tap("绿色出行"));
    settle();
    auto menu = std::dynamic_pointer_cast<pf::ui::DropDownMenu>(page->navigationItem().titleView());
    ASSERT_TRUE(menu) << "the card menu is the page's title";
    EXPECT_EQ(menu->items(), (std::vector<std::string>{"通勤卡 3104000000000001", "通勤卡 3104999999999999"}));
    EXPECT_EQ(lastSent("green.travel.top")["pageIndex"], "0");
    EXPECT_EQ(lastSent("green.travel.top")["id"], kUser);
    EXPECT_EQ(rowTexts("ranking").size(), 20u);
    // The own rank: no device identifier at either level of its envelope.
    const auto self = operatorServer().lastReceived("green.travel.self");
    ASSERT_TRUE(self);
    EXPECT_FALSE(self->envelope.contains("uuid"));
    EXPECT_FALSE(self->envelope["parameters"][0].contains("uuid"));
    EXPECT_EQ(self->envelope["parameters"][0]["clazz"], "GreenTraDaRenObj");
    EXPECT_EQ(labelText("rankLabel"), "您打败了\n20.000%\n的用户");
    auto ring = std::dynamic_pointer_cast<QVCircleChart>(found("rankLabel")->superview());
    ASSERT_TRUE(ring);
    EXPECT_NEAR(ring->shownPercent(), 20.0, 1e-3);
    EXPECT_NEAR(ring->shownFraction(), 0.2, 1e-6);
    auto offered = share();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, rankingShareText("12", shareLink("s/sd.html")))
        << "the card's rank";

    // A failed load-more is asked again, not skipped (the mended fault).
    operatorServer().failNext(1);
    auto pulled = swipe("ranking", pf::ui::SwipeUp);
    ASSERT_TRUE(pulled) << pulled.error().message;
    settle();
    dismissAlerts();
    EXPECT_EQ(rowTexts("ranking").size(), 20u);
    ASSERT_TRUE(swipe("ranking", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("green.travel.top")["pageIndex"], "1");
    EXPECT_EQ(rowTexts("ranking").size(), 40u);

    // Another card from the title's menu: no rank for it, the ring says so.
    ASSERT_TRUE(tap("通勤卡 3104000000000001"));
    loop_->advance(0.6);
    ASSERT_TRUE(tap("通勤卡 3104999999999999"));
    settle();
    EXPECT_EQ(lastSent("green.travel.self")["cardNo"], kLosingCard);
    EXPECT_EQ(labelText("rankLabel"), "尚未发现您的\n绿色出行信息");
    EXPECT_EQ(ring->shownFraction(), 0);

    // Sharing while the ranking shows shares the ranking, and the draw page's segment 0 takes the menu away.
    loop_->advance(0.6);
    offered = share();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, rankingShareText("", shareLink("s/sd.html")));
    ASSERT_TRUE(tap("公交抽奖"));
    settle();
    EXPECT_FALSE(found("rankLabel"));
    EXPECT_FALSE(page->navigationItem().titleView());
}

// A card of the longest name a card takes (nine characters) shows its name and its number whole in the title's menu,
// upright and turned: the title takes a second line where the bar's room holds no one line of them (it showed
// "乐途通充值卡10…").
TEST_F(Draws, TheCardMenusTitleShowsTheLongestCardNameWithItsNumberWhole) {
    const std::string item = std::string("乐途通充值卡100 ") + kSampleCard;
    signIn({kSampleCard}, kUser, "乐途通充值卡100");
    open<GreenTravelViewController>();
    ASSERT_TRUE(tap("绿色出行"));
    settle();
    for (const auto turn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                            pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(turn);
        settle();
        SCOPED_TRACE(pf::ui::Application::shared().screenSize().width);
        EXPECT_TRUE(shows(item)) << screenText();
    }
    // The menu dropped: its row shows it whole as well.
    ASSERT_TRUE(tap("dropDownTitle"));
    settle();
    EXPECT_TRUE(shows(item)) << screenText();
}

// Turned and back, the ranking lays out its ring, heading and list for each size: its list once stayed as low as the
// turned screen left it and was carried to the bottom of the portrait page, its first row at the foot of the screen.
TEST_F(Draws, TheRankingsListStaysUnderItsHeadingWhenTheDeviceTurnsAndBack) {
    signIn({kSampleCard});
    open<GreenTravelViewController>();
    ASSERT_TRUE(tap("绿色出行"));
    settle();
    auto list = found("ranking");
    ASSERT_TRUE(list);
    const pf::ui::Rect portrait = list->frameInWindow();
    for (const auto turn : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(turn);
        window_->layoutIfNeeded();
        settle();
        const pf::ui::Rect shown = list->frameInWindow();
        const auto screen = pf::ui::Application::shared().screenSize();
        EXPECT_EQ(shown.y(), portrait.y()) << "right under the heading";
        EXPECT_EQ(shown.width(), screen.width);
        EXPECT_GT(shown.height(), 0);
    }
    EXPECT_EQ(list->frameInWindow(), portrait);
}

// ---- the winners

TEST_F(Draws, TheWinnersComePageByPageByGradeAndAFailedPageIsAskedAgain) {
    signIn({kSampleCard});
    open<GreenTravelViewController>();  // the months of the draw are stored
    open<AwardViewController>();
    EXPECT_EQ(labelText("monthLabel"), "2026年11月");
    EXPECT_EQ(lastSent("bus.grade.item")["id"], "31");
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "0");
    // The first 20 winners: 3 first prizes, 9 second, 8 third; a row per grade, its band's three texts over its cards.
    auto rows = rowTexts("winners");
    ASSERT_EQ(rows.size(), 3u);
    ASSERT_GE(rows[1].size(), 2u);
    EXPECT_EQ(rows[1][1], "9名");
    EXPECT_EQ(rows[2].size(), 3u + 8u);
    EXPECT_TRUE(shows("9名"));

    operatorServer().failNext(1);
    ASSERT_TRUE(swipe("winners", pf::ui::SwipeUp));
    settle();
    dismissAlerts();
    ASSERT_TRUE(swipe("winners", pf::ui::SwipeUp)) << "a failed page is not the last";
    settle();
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "1");
    rows = rowTexts("winners");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].size(), 3u + 24u) << "the third prizes of both pages in one row";
    ASSERT_TRUE(swipe("winners", pf::ui::SwipeUp));
    settle();
    const auto asked = sentCount("bus.grade.item");
    EXPECT_FALSE(swipe("winners", pf::ui::SwipeUp)) << "page 2 brought nothing: the list has ended";
    settle();
    EXPECT_EQ(sentCount("bus.grade.item"), asked);

    // Another month: from its first page.
    ASSERT_TRUE(tap("选择月份"));
    tapAlert("2026年09月");
    loop_->advance(0.1);
    settle();
    EXPECT_EQ(labelText("monthLabel"), "2026年09月");
    EXPECT_EQ(lastSent("bus.grade.item")["id"], "29");
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "0");
    EXPECT_TRUE(swipe("winners", pf::ui::SwipeUp)) << "the new month has not ended";
}

TEST_F(Draws, TheWinnersSearchPanelShowsACardsPrizesAndClosingItStartsTheMonthAgain) {
    signIn({kSampleCard});
    open<GreenTravelViewController>();  // the months of the draw are stored
    open<AwardViewController>();
    ASSERT_TRUE(swipe("winners", pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "1");

    ASSERT_TRUE(tap("搜索"));
    EXPECT_FALSE(found("monthLabel")) << "the panel in the month's place";
    EXPECT_EQ(rowTexts("winners").size(), 3u) << "the month's grades stay under the panel until a search brings more";
    ASSERT_TRUE(type("输入完整卡号进行查询", "3104"));
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_EQ(alertText(), "请输入正确卡号");
    dismissAlerts();
    EXPECT_EQ(rowTexts("winners").size(), 3u) << "a refused number changes nothing";
    // Mended: a search that failed emptied the list; the entries shown stay, the network toast says why.
    ASSERT_TRUE(type("输入完整卡号进行查询", kFirstPrizeCard));
    operatorServer().failNext(1);
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_FALSE(toastTexts().empty());
    EXPECT_EQ(rowTexts("winners").size(), 3u) << "the month's grades kept";
    ASSERT_TRUE(type("输入完整卡号进行查询", kSampleCard));
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    EXPECT_EQ(lastSent("bus.search.by.card")["cardNo"], kSampleCard);
    EXPECT_EQ(rowTexts("winners").size(), 2u) << "a row per prize";
    EXPECT_TRUE(shows("三等奖  50元乘车券及白湾风光纪念卡一套"));
    EXPECT_FALSE(swipe("winners", pf::ui::SwipeDown)) << "a card's prizes are not pulled";
    ASSERT_TRUE(type("输入完整卡号进行查询", kFirstPrizeCard));
    operatorServer().failNext(1);
    ASSERT_TRUE(tap("搜索"));
    settle();
    EXPECT_EQ(rowTexts("winners").size(), 2u) << "the earlier card's prizes kept";
    EXPECT_TRUE(shows("三等奖  50元乘车券及白湾风光纪念卡一套"));

    // Closing the panel: the chosen month again from its first page.
    const auto asked = sentCount("bus.grade.item");
    ASSERT_TRUE(tap("取消"));
    settle();
    EXPECT_EQ(labelText("monthLabel"), "2026年11月");
    EXPECT_EQ(sentCount("bus.grade.item"), asked + 1);
    EXPECT_EQ(lastSent("bus.grade.item")["pageIndex"], "0");
    EXPECT_EQ(rowTexts("winners").size(), 3u);
    EXPECT_TRUE(swipe("winners", pf::ui::SwipeUp)) << "its pages pulled again";
}

// The longest prize the sandbox names shows whole in the month's winners (its grade's band) and in the user's prize
// history, upright, turned and back (mended: both showed it on one line of a fixed width, cut short upright).
TEST_F(Draws, TheLongestPrizeShowsWholeInTheWinnersAndTheHistoryUprightTurnedAndBack) {
    const std::string prize = "50元乘车券及白湾风光纪念卡一套";
    signIn({kSampleCard});
    history().updateUserBusDrawData();
    settle();
    open<GreenTravelViewController>();  // the months of the draw are stored
    for (const bool winners : {true, false}) {
        SCOPED_TRACE(winners ? "the winners" : "the prize history");
        if (winners)
            open<AwardViewController>();
        else
            open<UserAwardDetialViewController>();
        loop_->advance(0);
        settle();
        for (const auto way : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                               pf::ui::DeviceOrientation::Portrait}) {
            (void)turn(way);
            ASSERT_TRUE(pf::ui::Driver().scrollTo(prize)) << screenText();
            settle();
            EXPECT_TRUE(testing_support::shownWhole(prize)) << static_cast<int>(way) << "\n" << screenText();
        }
    }
}

// ---- the prize history screen

TEST_F(Draws, ThePrizeHistoryListsTheWinsByMonthAscendingWithTheNoticeAfterTheLast) {
    open<UserAwardDetialViewController>();
    loop_->advance(0);
    settle();
    EXPECT_EQ(labelText("nameLabel"), "亲，");
    EXPECT_EQ(labelText("cardNoLabel"), "您还没有登录！");
    EXPECT_EQ(labelText("awardCountLabel"), "您尚未中奖");
    EXPECT_TRUE(shows("没有找到中奖记录"));
    EXPECT_FALSE(shows("领奖说明"));

    signIn({kFirstPrizeCard, kSampleCard});
    history().updateUserBusDrawData();
    settle();
    open<UserAwardDetialViewController>();
    loop_->advance(0);
    settle();
    EXPECT_EQ(labelText("awardCountLabel"), "您已中奖3次");
    // The months ascending, each with its wins under it, and the notice after the last.
    auto rows = found("AwardDetailHeaderCell");
    ASSERT_TRUE(rows);
    const auto texts = textsIn(*rows->superview()->superview());
    auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
    EXPECT_LT(at("2026年09月"), at("2026年11月"));
    const std::set<std::string> november(texts.begin() + at("2026年11月"), texts.end());
    EXPECT_TRUE(november.count(kFirstPrizeCard) && november.count(kSampleCard));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), std::string(kSampleCard)), 2) << "a win in each month";
    EXPECT_EQ(at("领奖说明"), static_cast<long>(texts.size()) - 2) << "after the last month, once";
    auto offered = share();
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, drawShareText(3, shareLink("s/ss.html")));
}

}  // namespace
}  // namespace Townpass::promotions
