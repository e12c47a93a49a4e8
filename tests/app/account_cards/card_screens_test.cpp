// The card screens against the loopback server: what the user sees of balances, records and adding a card.
#include <gtest/gtest.h>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/CustomAlertView.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class CardScreens : public AccountFixture {
protected:
    // The text field of the front alert.
    static std::shared_ptr<pf::ui::TextField> alertField() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        if (alerts.empty()) return nullptr;
        std::function<std::shared_ptr<pf::ui::TextField>(const pf::ui::ViewPtr&)> find = [&](const pf::ui::ViewPtr& v) {
            if (auto f = std::dynamic_pointer_cast<pf::ui::TextField>(v)) return f;
            for (const auto& child : v->subviews())
                if (auto f = find(child)) return f;
            return std::shared_ptr<pf::ui::TextField>();
        };
        return find(alerts.back()->contentView());
    }
    static void confirmTextAlert() {
        auto alerts = pf::ui::AlertView::visibleAlerts();
        auto content = alerts.empty() ? nullptr : std::dynamic_pointer_cast<CustomAlertView>(alerts.back()->contentView());
        if (content) content->textAlertViewConfirmButton.lock()->simulateTap();
    }
    void SetUp() override {
        AccountFixture::SetUp();
        signIn();
    }
    // The records of a card bound now, opened from My cards, with their first page.
    std::shared_ptr<TradeRecordViewController> openRecords() {
        bindCard("3104000000000001");
        auto records = open<TradeRecordViewController>({.cardNumber = "3104000000000001", .isFromMyCardView = true});
        settle();
        return records;
    }
    std::shared_ptr<InquiryBalanceViewController> balanceScreen(const std::string& cardNo, bool fromMyCards = true) {
        return open<InquiryBalanceViewController>({.name = "通勤卡", .cardNo = cardNo, .isFromMyCardsView = fromMyCards});
    }
};

TEST_F(CardScreens, TheBalanceScreenShowsTheEpurseAndTheAccountOnItsPassword) {
    bindCard("3104000000000001");
    auto screen = balanceScreen("3104000000000001");
    EXPECT_EQ(screen->eWalletBalanceLabel->text(), "36.50");
    EXPECT_EQ(screen->eWalletBalanceTimeLabel->text(), "截止 2026-12-01");
    EXPECT_TRUE(screen->changeCardButton->isHidden()) << "opened from My cards: no card choice";
    const auto sent = lastSent("card.bal.query");
    EXPECT_EQ(sent["quyType"], "1") << "the query type is text";
    EXPECT_EQ(sent["pwd"], "");
    EXPECT_EQ(sent["userId"], Townpass::currentUserID());

    // The account balance: an empty password never reaches the server; a wrong one keeps the button; the right
    // one shows the balance and the button stops answering.
    operatorServer().clearReceived();
    auto askAccount = [&](const std::string& password) {
        dismissAlerts();
        loop_->advance(1);
        EXPECT_TRUE(tap("点击查询 >"));
        auto field = alertField();
        EXPECT_TRUE(field && field->isSecureTextEntry()) << "the password is masked";
        if (field) field->userReplace({0, 0}, password);
        confirmTextAlert();
        settle();
    };
    askAccount("");
    EXPECT_EQ(alertText(), "密码不可以为空！");
    EXPECT_EQ(sentCount("card.bal.query"), 0u);
    askAccount("wrong");
    EXPECT_TRUE(shows("toast: 鸿储密码错误"));
    EXPECT_TRUE(screen->accountBalanceButton->isUserInteractionEnabled());
    askAccount("123456");
    EXPECT_EQ(lastSent("card.bal.query")["quyType"], "2");
    EXPECT_EQ(screen->accountBalanceButton->titleForState(pf::ui::ControlState::Normal), "120.00");
    EXPECT_FALSE(screen->accountBalanceButton->isUserInteractionEnabled());

    screen->showProyAccDescription();
    settle();
    EXPECT_EQ(pf::ui::AlertView::visibleAlerts().back()->title(), "鸿储");
}

TEST_F(CardScreens, BalanceAnswersThatFailOrLackTheirTextChangeNothingWrongly) {
    bindCard("3104000000000001");
    struct Case {
        const char* what;
        sandbox::Json msg;
        std::string balance, toast;
    } cases[] = {
        {"refused by the card server", {{"quyResult", {{"result", "2001"}, {"resultMsg", "卡片已挂失"}}}}, "", "卡片已挂失"},
        {"no balance", {{"quyResult", {{"result", "1000"}, {"resultMsg", "查询成功"}}}}, "", "查询成功"},
        {"no result message", {{"quyResult", {{"result", "2001"}}}}, "", ""},
        {"a result that is not a number", {{"quyResult", {{"result", "OK"}}}, {"balance", "99.00"}}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        operatorServer().on("card.bal.query", [msg = c.msg](const sandbox::Received&) { return sandbox::Reply::ok(msg); });
        auto screen = balanceScreen("3104000000000001");
        EXPECT_EQ(screen->eWalletBalanceLabel->text(), c.balance);
        EXPECT_EQ(shows("toast: " + c.toast), !c.toast.empty());
        nav_->popToRootViewController(false);
        loop_->advance(2);
    }
}

// An answer for the card chosen before arrives after the user chose another: it does not show under the new card.
TEST_F(CardScreens, ALateBalanceForThePreviousCardIsDropped) {
    bindCard("3104000000000001");
    bindCard("3104000000000002");
    std::vector<std::string> asked;
    operatorServer().on("card.bal.query", [&](const sandbox::Received& r) {
        const std::string card = r.envelope["parameters"][0]["cardNo"];
        return sandbox::Reply::ok({{"quyResult", {{"result", "1000"}}}, {"balance", card == "3104000000000001" ? "1.00" : "2.00"},
                                   {"quyTime", "2026-12-01"}});
    });
    auto screen = open<InquiryBalanceViewController>({.cardNo = "3104000000000001"});
    EXPECT_EQ(screen->eWalletBalanceLabel->text(), "1.00");
    screen->requestBalance();                  // an answer for card 1 on its way ...
    screen->cardNo = "3104000000000002";       // ... while the user picks card 2
    settle();
    EXPECT_EQ(screen->eWalletBalanceLabel->text(), "1.00") << "card 1's answer is not shown for card 2";
    screen->requestBalance();
    settle();
    EXPECT_EQ(screen->eWalletBalanceLabel->text(), "2.00");
    EXPECT_FALSE(screen->changeCardButton->isHidden()) << "opened by the router: the card choice is offered";
}

TEST_F(CardScreens, RecordsPageByPageWithTheNoteAndTheListTypes) {
    auto records = openRecords();
    ASSERT_EQ(records->rows().size(), 10u);
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "1");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    auto note = [&] {
        auto footer = records->viewForFooter(*records->tableView(), 0);
        auto label = footer ? std::dynamic_pointer_cast<pf::ui::Label>(footer->subviews().front()) : nullptr;
        return label ? std::optional<std::string>(label->text()) : std::nullopt;
    };
    EXPECT_EQ(note(), "仅显示最近一个月内最后十笔交易记录");
    auto cell = std::dynamic_pointer_cast<TradeRecordCell>(records->cellForRow(*records->tableView(), {0, 1}));
    EXPECT_EQ(cell->tradeTypeLabel->text(), "消费");
    EXPECT_TRUE(cell->tradeAddressLabel->isHidden()) << "a record without a place shows its amount alone";
    EXPECT_EQ(cell->noAddressTradeMoneyLabel->text(), "2.01");

    records->loadMore();
    settle();
    EXPECT_EQ(records->rows().size(), 12u);
    EXPECT_EQ(note(), "") << "more than ten records: the note's text goes, the footer stays";
    records->loadMore();  // beyond the last page
    settle();
    EXPECT_EQ(records->rows().size(), 12u);
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "3");

    // A page that fails is asked for again by the next load-more.
    operatorServer().on("card.trade.log.query", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "忙"); });
    records->loadMore();
    settle();
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "4");
    dismissAlerts();
    loop_->advance(1);
    accounts_.install(operatorServer());
    records->loadMore();
    settle();
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "4");

    // The other list starts again from page 1 with query type 2.
    records->optionView->selectTopOptionWithIndex(1);
    settle();
    EXPECT_EQ(records->listType, 1);
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "2");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    EXPECT_EQ(records->rows().size(), 10u);

    // A consumption opens the detail with sections of 2 and 3 rows, a top-up with 2 and 5.
    for (const auto& [row, rows] : std::vector<std::pair<long, std::vector<long>>>{{0, {2, 0, 3}}, {2, {2, 5, 0}}}) {
        records->didSelectRow(*records->tableView(), {0, row});
        settle();
        auto detail = std::dynamic_pointer_cast<TradeRecordDetailViewController>(nav_->topViewController());
        ASSERT_TRUE(detail);
        for (long section = 0; section < 3; ++section)
            EXPECT_EQ(detail->numberOfRows(*detail->tableView(), section), rows[static_cast<std::size_t>(section)]);
        nav_->popViewController(false);
        settle();
    }
}

// Mended fault: the records stayed empty when the user switched lists while a page was out (the old list's page
// was dropped and the new list's request refused, its method still in flight).
TEST_F(CardScreens, RecordsSwitchedWhileAReloadIsOutShowTheOtherListsFirstPage) {
    auto records = openRecords();
    ASSERT_EQ(records->rows().size(), 10u);
    ASSERT_EQ(records->rows().front().tradeUnit, "公交28路");
    operatorServer().clearReceived();
    auto header = records->tableView()->refreshHeader();
    header->beginRefreshing();                         // the pull-down's first page goes ...
    records->optionView->selectTopOptionWithIndex(1);  // ... and the user switches to the account at once
    settle();
    ASSERT_EQ(records->rows().size(), 10u);
    EXPECT_EQ(records->rows().front().tradeUnit, "鸿储消费") << "the account's records";
    EXPECT_EQ(sentCount("card.trade.log.query"), 2u) << "the switch waited for the page out";
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "2");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    EXPECT_FALSE(header->isRefreshing());
}

TEST_F(CardScreens, AnEmptyRecordListShowsTheScreensEmptyText) {
    bindCard("3104000000000001");
    operatorServer().on("card.trade.log.query", [](const sandbox::Received&) {
        return sandbox::Reply::ok({{"transLogDtlLst", sandbox::Json::array()}});
    });
    auto records = open<TradeRecordViewController>({.cardNumber = "3104000000000001"});
    settle();
    loop_->advance(1.5);
    settle();
    loop_->advance(1.5);
    EXPECT_TRUE(records->rows().empty());
    EXPECT_FALSE(records->viewForFooter(*records->tableView(), 0));
    auto holder = Townpass::placeHolderView(*records->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), "亲,仅支持查询一个月内最后10笔交易记录哦！");
}

TEST_F(CardScreens, AddingCardsTheLengthRuleTheNameRuleAndTheDefaultFlag) {
    auto add = open<AddCardViewController>();
    EXPECT_EQ(add->title(), "添加卡片");
    ASSERT_TRUE(type("cardNoTextFeild", "A123456789012345"));
    EXPECT_EQ(add->cardNoTextFeild->text(), "A12345678") << "nine characters after an A";
    ASSERT_TRUE(type("cardNoTextFeild", "31040000000000019999"));
    EXPECT_EQ(add->cardNoTextFeild->text(), "3104000000000001");

    const std::pair<const char*, const char*> names[] = {{"", "请填写卡片昵称"}, {"一二三四五六七八九十", "卡片昵称长度必须小于10"}};
    for (const auto& [name, message] : names) {
        ASSERT_TRUE(type("nickNameTextFeild", name));
        ASSERT_TRUE(tap("comfirmButton"));
        settle();
        EXPECT_EQ(alertText(), message);
        dismissAlerts();
    }
    EXPECT_EQ(sentCount("user.add.card"), 0u);

    ASSERT_TRUE(type("nickNameTextFeild", "一二三四五六七八九"));
    ASSERT_TRUE(tap("comfirmButton"));
    settle();
    EXPECT_EQ(lastSent("user.add.card")["defaultFlag"], "1") << "the first card";
    EXPECT_EQ(lastSent("user.add.card")["alias"], lastSent("user.add.card")["trueName"]);
    EXPECT_TRUE(hasCachedCards());
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "3104000000000001");
    loop_->advance(1);
    settle();
    EXPECT_EQ(nav_->topViewController(), root_) << "the screen goes a second after the card was added";

    // A second card, typed in lower case, goes as typed with the flag "0" and leaves the main card.
    open<AddCardViewController>();
    ASSERT_TRUE(type("cardNoTextFeild", "a1234567b"));
    ASSERT_TRUE(type("nickNameTextFeild", "备用"));
    ASSERT_TRUE(tap("comfirmButton"));
    settle();
    EXPECT_EQ(lastSent("user.add.card")["cardNo"], "a1234567b");
    EXPECT_EQ(lastSent("user.add.card")["defaultFlag"], "0");
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "3104000000000001");
    loop_->advance(1);
    settle();

    // The nickname of a card: its number upper-cased, nothing cached.
    auto rename = open<AddCardViewController>({.cardNumber = "a1234567b", .nickName = "备用"});
    EXPECT_EQ(rename->title(), "修改昵称");
    EXPECT_EQ(rename->nickNameTextFeild->text(), "备用");
    rename->nickNameTextFeild->setText("旅行");
    rename->btnConfirmPressed();
    settle();
    EXPECT_EQ(lastSent("user.edit.card")["cardNo"], "A1234567B");
    EXPECT_TRUE(shows("昵称修改成功!"));
}

// My cards: the cached cards' faces with their balances and, after a refused deletion, the main card unchanged.
TEST_F(CardScreens, MyCardsShowsTheFacesAndDeletesOnlyWhatTheServerTookAway) {
    bindCard("3104000000000001");
    bindCard("3104000000000002", "备用");
    auto cards = open<TownpassViewController>();
    settle();
    EXPECT_EQ(cards->cardFace->cardNoLabel->text(), "3104000000000001");
    EXPECT_EQ(cards->cardFace->cardMoneyLabel->text(), "36.50");
    EXPECT_EQ(cards->VEXLOLeisureCardNameLabel->text(), "旅游年卡");
    EXPECT_EQ(cards->VEXLOLeisureCardDeadlineLabel->text(), "6月1日开始办理，敬请期待！");
    EXPECT_EQ(cards->numberOfSections(*cards->tableView()), 7);
    ASSERT_TRUE(pf::ui::Driver().swipe("cardFace", pf::ui::SwipeDirection::SwipeLeft));
    settle();
    EXPECT_EQ(cards->cardFace->cardNameLabel->text(), "备用");

    // A refused deletion keeps the list and the main card.
    const std::string main = TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey));
    operatorServer().on("user.del.any.card", [](const sandbox::Received&) { return sandbox::Reply::failure("EC8", "不能删除"); });
    cards->deleteCurrentCard();
    settle();
    EXPECT_EQ(cachedCards().size(), 2u);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), main);
    dismissAlerts();
    loop_->advance(1);

    accounts_.install(operatorServer());
    cards->currentCardIndex = 0;
    cards->deleteCurrentCard();
    settle();
    ASSERT_EQ(cachedCards().size(), 1u);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "3104000000000002");
    cards->deleteCurrentCard();
    settle();
    EXPECT_FALSE(cards->isBindedCard);
    EXPECT_EQ(cards->numberOfSections(*cards->tableView()), 2);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "");
}

}  // namespace
