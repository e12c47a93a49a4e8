// The card screens against the loopback server: what the user sees of balances, records and adding a card.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/ui/render.h"
#include "app/Classes/Tools/CustomAlertView.h"
#include "app/Classes/Tools/GXOptionMenu.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "app/account_cards/PersonalCentre.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "sandbox/city.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

class CardScreens : public AccountFixture {
protected:
    // What the face My cards shows now says in its part named `outlet` ("" for no face).
    static std::string onFace(const std::string& outlet) {
        auto carousel = shown<CardCarousel>("cardsView");
        auto label = carousel ? namedIn<pf::ui::Label>(carousel->currentItemView(), outlet) : nullptr;
        return label ? label->text() : std::string();
    }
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
    // The string picker sheet on screen.
    static std::shared_ptr<pf::ui::StringPickerSheet> pickerSheet() {
        std::function<std::shared_ptr<pf::ui::StringPickerSheet>(const pf::ui::ViewPtr&)> find = [&](const pf::ui::ViewPtr& v) {
            if (auto sheet = std::dynamic_pointer_cast<pf::ui::StringPickerSheet>(v)) return sheet;
            for (const auto& child : v->subviews())
                if (auto sheet = find(child)) return sheet;
            return std::shared_ptr<pf::ui::StringPickerSheet>();
        };
        auto window = pf::ui::Window::keyWindow();
        return window ? find(window) : nullptr;
    }
    // Chooses the card `number` through 切换卡片 and the card sheet, as a person does.
    void chooseCard(const std::string& number) {
        ASSERT_TRUE(tap("切换卡片")) << "the card choice takes a touch";
        auto sheet = pickerSheet();
        ASSERT_TRUE(sheet);
        const auto& numbers = sheet->rows();
        const auto chosen = std::find(numbers.begin(), numbers.end(), number);
        ASSERT_NE(chosen, numbers.end());
        ASSERT_TRUE(sheet->picker()->userSelectRow(chosen - numbers.begin(), 0));
        sheet->userDone();
        settle();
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
    EXPECT_EQ(textOf("eWalletBalanceLabel"), "36.50");
    EXPECT_EQ(textOf("eWalletBalanceTimeLabel"), "截止 2026-12-01");
    EXPECT_FALSE(shown("changeCardButton")) << "opened from My cards: no card choice";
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
    EXPECT_TRUE(shown("accountBalanceButton")->isUserInteractionEnabled());
    askAccount("123456");
    EXPECT_EQ(lastSent("card.bal.query")["quyType"], "2");
    EXPECT_EQ(textOf("accountBalanceButton"), "120.00");
    EXPECT_FALSE(shown("accountBalanceButton")->isUserInteractionEnabled());

    dismissAlerts();
    loop_->advance(2);
    ASSERT_TRUE(tap("鸿储"));
    settle();
    EXPECT_EQ(pf::ui::AlertView::visibleAlerts().back()->title(), "鸿储");
}

// The card choice beside the card number, not a full-width button under it; the account's description opens
// from a button titled with the account's name (it was a theme-coloured title on a theme-coloured button).
TEST_F(CardScreens, TheBalanceCardChoiceSharesTheNumbersRowAndTheAccountNameOpensItsDescription) {
    bindCard("3104000000000001");
    auto screen = balanceScreen("3104000000000001", false);
    ASSERT_TRUE(shown("changeCardButton"));
    const auto cardLabel = shown("cardLabel");
    ASSERT_TRUE(cardLabel);
    for (const pf::ui::ViewPtr& beside : {shown("sepLabel"), shown("changeCardButton")}) {
        ASSERT_TRUE(beside);
        EXPECT_EQ(beside->frame().y(), cardLabel->frame().y());
        EXPECT_GE(beside->frame().x(), cardLabel->frame().maxX());
    }
    EXPECT_TRUE(tap("切换卡片")) << "the card choice takes a touch";
    EXPECT_TRUE(pickerSheet());

    const auto description = shown<pf::ui::Button>("accountDescLabel");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->currentTitle(), "鸿储");
    EXPECT_NE(description->currentTitleColor(), description->backgroundColor()) << "the title shows on its button";
    EXPECT_LT(shown("accountBalanceButton")->frame().width(), screen->view()->bounds().width() / 2)
        << "the prompt is sized to its title";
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
        ASSERT_TRUE(balanceScreen("3104000000000001"));
        EXPECT_EQ(textOf("eWalletBalanceLabel"), c.balance);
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
    EXPECT_EQ(textOf("eWalletBalanceLabel"), "1.00");
    EXPECT_TRUE(shown("changeCardButton")) << "opened by the router: the card choice is offered";
    screen->requestBalance();  // an answer for card 1 on its way ...
    chooseCard("3104000000000002");  // ... while the user picks card 2
    EXPECT_EQ(textOf("cardLabel"), "3104000000000002");
    EXPECT_NE(textOf("eWalletBalanceLabel"), "1.00") << "card 1's answer is not shown for card 2";
    dismissAlerts();
    loop_->advance(2);
    screen->requestBalance();
    settle();
    EXPECT_EQ(textOf("eWalletBalanceLabel"), "2.00");
}

TEST_F(CardScreens, RecordsPageByPageWithTheNoteAndTheListTypes) {
    auto records = openRecords();
    ASSERT_EQ(records->rows().size(), 10u);
    EXPECT_EQ(sentCount("card.trade.log.query"), 1u) << "opening asks for page 1 once (it was asked twice)";
    EXPECT_EQ(records->heightForRow(*records->tableView(), {0, 0}), 64.0);
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "1");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    auto note = [&] {
        auto footer = records->viewForFooter(*records->tableView(), 0);
        auto label = footer ? std::dynamic_pointer_cast<pf::ui::Label>(footer->subviews().front()) : nullptr;
        return label ? std::optional<std::string>(label->text()) : std::nullopt;
    };
    EXPECT_EQ(note(), "仅显示最近一个月内最后十笔交易记录");
    auto cell = records->cellForRow(*records->tableView(), {0, 1});
    EXPECT_EQ(namedIn<pf::ui::Label>(cell, "tradeTypeLabel")->text(), "消费");
    EXPECT_TRUE(namedIn(cell, "tradeAddressLabel")->isHidden()) << "a record without a place shows its amount alone";
    EXPECT_EQ(namedIn<pf::ui::Label>(cell, "noAddressTradeMoneyLabel")->text(), "2.01");

    // The loopback operator answers the last ten records of the month alone, as the note says: a pull-up brought an
    // eleventh under it.
    records->loadMore();
    settle();
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "2");
    EXPECT_EQ(records->rows().size(), 10u);
    EXPECT_EQ(note(), "仅显示最近一个月内最后十笔交易记录");
    // A server that answers more: past ten records the note's text goes, the footer stays.
    operatorServer().on("card.trade.log.query", [](const sandbox::Received&) {
        const sandbox::Json record{{"tradeType", "1"}, {"tradeTime", "2026-11-02 08:00:00"}, {"tradeMoney", "2.00"},
                                   {"cardNo", "3104000000000001"}, {"tradeUnit", "公交28路"}};
        return sandbox::Reply::ok({{"transLogDtlLst", sandbox::Json::array({record, record})}});
    });
    records->loadMore();
    settle();
    EXPECT_EQ(records->rows().size(), 12u);
    EXPECT_EQ(note(), "") << "more than ten records: the note's text goes, the footer stays";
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
    ASSERT_TRUE(tap("鸿储"));
    settle();
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "2");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    EXPECT_EQ(records->rows().size(), 10u);

    // A consumption opens the detail with the card and the amount, then its amount, place and time; a top-up with the
    // card and the amount, then its serial number, kind, amount, time and state.
    const std::vector<std::string> consumption{"卡号", "金额", "消费金额", "消费地点", "消费时间"};
    const std::vector<std::string> topUp{"卡号", "金额", "充值流水号", "充值方式", "充值金额", "充值时间", "充值状态"};
    for (const auto& [row, captions] : std::vector<std::pair<long, std::vector<std::string>>>{{0, consumption}, {2, topUp}}) {
        records->didSelectRow(*records->tableView(), {0, row});
        settle();
        auto detail = std::dynamic_pointer_cast<TradeRecordDetailViewController>(nav_->topViewController());
        ASSERT_TRUE(detail);
        for (const char* caption : {"卡号", "金额", "消费金额", "消费地点", "消费时间", "充值流水号", "充值方式",
                                    "充值金额", "充值时间", "充值状态"})
            EXPECT_EQ(shows(caption), std::find(captions.begin(), captions.end(), caption) != captions.end()) << caption;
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
    ASSERT_TRUE(tap("鸿储"));  // ... and the user switches to the account at once
    settle();
    ASSERT_EQ(records->rows().size(), 10u);
    EXPECT_EQ(records->rows().front().tradeUnit, "鸿储消费") << "the account's records";
    EXPECT_EQ(sentCount("card.trade.log.query"), 2u) << "the switch waited for the page out";
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "2");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    EXPECT_FALSE(header->isRefreshing());
}

// The same when the user chooses another card while a page is out: the new card's first page shows.
TEST_F(CardScreens, RecordsOfAnotherCardChosenWhileAPageIsOutShowItsFirstPage) {
    bindCard("3104000000000002", "备用");
    auto records = open<TradeRecordViewController>({.cardNumber = "3104000000000002"});
    settle();
    bindCard("3104000000000001");
    operatorServer().clearReceived();
    records->tableView()->refreshHeader()->beginRefreshing();  // the first card's page goes ...
    // ... and the user chooses the other card at once, with the button beside the card number (it once lay below
    // the list's header, where no touch reached it).
    chooseCard("3104000000000001");
    EXPECT_EQ(textOf("cardNoLabel"), "3104000000000001");
    EXPECT_EQ(lastSent("card.trade.log.query")["cardNo"], "3104000000000001");
    EXPECT_EQ(lastSent("card.trade.log.query")["pageNo"], "1");
    EXPECT_EQ(records->rows().size(), 10u);
}

// The records' list types and card row are laid out for the width the screen has, whenever it changes: opened turned
// then upright, 鸿储 lies within the screen and is chosen by a tap (it lay beyond the right edge); with 鸿储 chosen,
// turned and back, the strip is as before (it came back 30 points further left) and turned its two tabs share the
// turned width (they were squeezed into the left 320 points); and the "|" before 切换卡片 follows the button (it
// stayed where it stood upright).
TEST_F(CardScreens, TheRecordsTabsAndCardRowAreLaidOutForTheWidthWhateverTheTurn) {
    bindCard("3104000000000001");
    // The tab showing `title`: its cell, which takes the tap.
    const auto tab = [](const std::string& title) -> pf::ui::ViewPtr {
        auto view = shown(title);
        while (view && !std::dynamic_pointer_cast<GXOptionTopCell>(view)) view = view->superview();
        return view;
    };
    const auto expectLaidOut = [&](const char* when) {
        SCOPED_TRACE(when);
        const double w = pf::ui::Application::shared().screenSize().width;
        for (const char* title : {"电子钱包", "鸿储"}) {
            auto cell = tab(title);
            ASSERT_TRUE(cell) << title;
            const pf::ui::Rect at = cell->frameInWindow();
            EXPECT_NEAR(at.width(), w / 2, 1) << title << ": half the strip";
            EXPECT_GE(at.x(), -0.5) << title;
            EXPECT_LE(at.maxX(), w + 0.5) << title << ": within the screen";
            EXPECT_TRUE(pf::ui::Driver().checkReachable(cell)) << title;
        }
        const pf::ui::Rect sep = shown("sepLabel")->frameInWindow(), button = shown("changeCardButton")->frameInWindow();
        EXPECT_NEAR(sep.maxX(), button.x(), 0.5) << "the separator just before 切换卡片";
        EXPECT_NEAR(button.maxX(), w - 15, 0.5) << "切换卡片 at the right margin";
    };
    turn(pf::ui::DeviceOrientation::LandscapeLeft);
    ASSERT_TRUE(open<TradeRecordViewController>({.cardNumber = "3104000000000001"}));
    settle();
    expectLaidOut("opened turned");
    turn(pf::ui::DeviceOrientation::Portrait);
    loop_->advance(0.5);
    expectLaidOut("then upright");
    ASSERT_TRUE(tap("鸿储"));
    loop_->advance(0.5);
    settle();
    EXPECT_EQ(lastSent("card.trade.log.query")["queryType"], "2") << "the account's records";
    const pf::ui::Rect chosen = tab("鸿储")->frameInWindow();
    turn(pf::ui::DeviceOrientation::LandscapeLeft);
    loop_->advance(0.5);
    expectLaidOut("鸿储 chosen, turned");
    turn(pf::ui::DeviceOrientation::Portrait);
    loop_->advance(0.5);
    expectLaidOut("and back");
    EXPECT_EQ(tab("鸿储")->frameInWindow(), chosen) << "as before the turn";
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
    // Mended fault: the placeholder's icon lay over the card's number. The table begins below the list types and
    // the card, so the placeholder does too, and 切换卡片 stays within reach.
    EXPECT_LE(shown("cardNoLabel")->frameInWindow().maxY(), holder->frameInWindow().y());
    ASSERT_TRUE(shown("changeCardButton"));
    EXPECT_TRUE(pf::ui::Driver().checkReachable(shown("changeCardButton")));
}

TEST_F(CardScreens, AddingCardsTheLengthRuleTheNameRuleAndTheDefaultFlag) {
    auto add = open<AddCardViewController>();
    EXPECT_EQ(add->title(), "添加卡片");
    ASSERT_TRUE(type("cardNoTextFeild", "A123456789012345"));
    EXPECT_EQ(textOf("cardNoTextFeild"), "A12345678") << "nine characters after an A";
    ASSERT_TRUE(type("cardNoTextFeild", "31040000000000019999"));
    EXPECT_EQ(textOf("cardNoTextFeild"), "3104000000000001");
    // A long paste is cut by the field itself as it is typed, before the form measures or checks it.
    EXPECT_EQ(shown<pf::ui::TextField>("cardNoTextFeild")->maximumLength(), kCardNumberTypedMost);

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
    EXPECT_EQ(nav_->topViewController(), stackRoot_) << "the screen goes a second after the card was added";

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

    // A number typed in groups: the spaces are taken out before the check and of what is sent, and do not count
    // towards the length (such a number used to be cut while typing and refused as a wrong number).
    ASSERT_TRUE(open<AddCardViewController>());
    ASSERT_TRUE(type("cardNoTextFeild", "3104 0000 0000 0002"));
    EXPECT_EQ(textOf("cardNoTextFeild"), "3104 0000 0000 0002");
    ASSERT_TRUE(type("nickNameTextFeild", "第三"));
    ASSERT_TRUE(tap("comfirmButton"));
    settle();
    EXPECT_EQ(alertText(), "");
    EXPECT_EQ(lastSent("user.add.card")["cardNo"], "3104000000000002");
    loop_->advance(1);
    settle();

    // The nickname of a card: its number upper-cased, nothing cached.
    auto rename = open<AddCardViewController>({.cardNumber = "a1234567b", .nickName = "备用"});
    EXPECT_EQ(rename->title(), "修改昵称");
    EXPECT_EQ(textOf("nickNameTextFeild"), "备用");
    ASSERT_TRUE(type("nickNameTextFeild", "旅行"));
    ASSERT_TRUE(tap("comfirmButton"));
    settle();
    EXPECT_EQ(lastSent("user.edit.card")["cardNo"], "A1234567B");
    EXPECT_TRUE(shows("昵称修改成功!"));
}

// My cards: the cached cards' faces with their balances under a see-through bar, and, after a refused deletion, the
// main card unchanged (mended: a refused deletion moved the main card to the list's first card all the same); the
// last card deleted brings the theme's bar back. The status bar is black over the light header, as the bar's title
// and items are (mended: white, it did not read there).
TEST_F(CardScreens, MyCardsShowsTheFacesAndDeletesOnlyWhatTheServerTookAway) {
    bindCard("3104000000000001");
    bindCard("3104000000000002", "备用");
    auto cards = open<TownpassViewController>();
    settle();
    auto bar = nav_->navigationBar();
    const auto barIs = [&](bool seeThrough, pf::ui::Color ink, pf::ui::StatusBarStyle status) {
        EXPECT_EQ(bar->style().translucent, seeThrough);
        EXPECT_EQ(bar->style().titleColor, ink);
        EXPECT_EQ(bar->style().tintColor, ink);
        EXPECT_EQ(pf::ui::Application::shared().statusBarStyle(), status);
        EXPECT_EQ(shown("barBackdrop") != nullptr, seeThrough) << "the header's colour behind the bar";
    };
    barIs(true, pf::ui::Color::black(), pf::ui::StatusBarStyle::Default);
    // Turned, the header's colour stands behind the whole bar (mended: it kept its upright width, and past it the
    // turned bar showed the theme's colour).
    for (auto turn : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(turn);
        settle();
        ASSERT_TRUE(shown("barBackdrop"));
        EXPECT_EQ(shown("barBackdrop")->frame().width(), nav_->view()->bounds().width());
        EXPECT_EQ(nav_->view()->bounds().width() > 400, pf::ui::isLandscape(turn));
    }
    auto add = shown<pf::ui::Button>("addCardPressed");
    ASSERT_TRUE(add);
    EXPECT_TRUE(add->currentTitle().empty()) << "the add item is the picture \"add\"";
    EXPECT_TRUE(add->imageForState(pf::ui::ControlState::Normal));
    EXPECT_EQ(onFace("cardNoLabel"), "3104000000000001");
    EXPECT_EQ(onFace("cardMoneyLabel"), "36.50");
    EXPECT_FALSE(shown("修改")) << "the face offers no nickname change";
    EXPECT_EQ(shown<pf::ui::PageControl>("pageControl")->numberOfPages(), 2);
    EXPECT_EQ(textOf("VEXLOLeisureCardNameLabel"), "旅游年卡");
    EXPECT_EQ(textOf("VEXLOLeisureCardDeadlineLabel"), "6月1日开始办理，敬请期待！");
    EXPECT_TRUE(shows("卡功能"));
    EXPECT_TRUE(shows("卡套餐"));
    EXPECT_TRUE(shown("headerView")->isDescendantOf(cards->detailView().get())) << "it scrolls with the rows";
    ASSERT_TRUE(pf::ui::Driver().swipe("cardsView", pf::ui::SwipeDirection::SwipeLeft));
    settle();
    EXPECT_EQ(onFace("cardNameLabel"), "备用");
    EXPECT_EQ(shown<pf::ui::PageControl>("pageControl")->currentPage(), 1);
    EXPECT_EQ(lastSent("card.bal.query")["cardNo"], "3104000000000002") << "the card on show asks its balance";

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
    ASSERT_TRUE(pf::ui::Driver().swipe("cardsView", pf::ui::SwipeDirection::SwipeRight));
    settle();
    EXPECT_EQ(onFace("cardNoLabel"), "3104000000000001");
    cards->deleteCurrentCard();
    settle();
    ASSERT_EQ(cachedCards().size(), 1u);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "3104000000000002");
    cards->deleteCurrentCard();
    settle();
    EXPECT_FALSE(shows("卡功能")) << "the unbound layout has the introduction only";
    EXPECT_FALSE(shown("headerView")) << "no header";
    EXPECT_TRUE(shows("添加卡片")) << "the introduction";
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), "");
    barIs(false, pf::ui::Color::white(), pf::ui::StatusBarStyle::Default);
    EXPECT_FALSE(shown("addCardPressed"));
}

// One card on show: after a swipe as after a deletion below the fold, the face, its balance, the rows and every
// button are about the card the carousel shows, from the top of the rows. (A deletion used to put the buttons back
// on the first card while the carousel kept its place, so the next 删除此卡 removed a card not on show.)
TEST_F(CardScreens, MyCardsDeletingTheCardOnShowLeavesTheCarouselsCardForTheButtons) {
    for (const char* number : {"3104000000000001", "3104000000000002", "3104000000000003"})
        bindCard(number, std::string("卡") + number[15]);
    operatorServer().on("card.bal.query", [](const sandbox::Received& r) {
        const std::string card = r.envelope["parameters"][0]["cardNo"];
        return sandbox::Reply::ok({{"quyResult", {{"result", "1000"}}}, {"balance", "1" + card.substr(15) + ".00"}});
    });
    auto cards = open<TownpassViewController>();
    settle();
    ASSERT_TRUE(pf::ui::Driver().swipe("cardsView", pf::ui::SwipeDirection::SwipeLeft));
    settle();
    ASSERT_EQ(onFace("cardNoLabel"), "3104000000000002");
    const auto deleteOnShow = [&] {
        // Scrolled as a person does to the rows' end, where the row of the card's own actions is, below the fold.
        auto scrolled = pf::ui::Driver().scrollTo("删除此卡");
        ASSERT_TRUE(scrolled) << scrolled.error().message;
        settle();
        const auto tapped = tap("删除此卡");
        ASSERT_TRUE(tapped) << tapped.error().message;
        tapAlert("确定");
        settle();
        dismissAlerts();
        loop_->advance(2);
        // The card now on show, from the top under the bar (the rows stayed at their end, its face cut under the
        // status bar).
        EXPECT_EQ(cards->detailView()->contentOffset().y, 0);
        EXPECT_FALSE(nav_->isNavigationBarHidden());
    };
    deleteOnShow();
    EXPECT_EQ(lastSent("user.del.any.card")["cardNo"], "3104000000000002");
    ASSERT_EQ(cachedCards().size(), 2u);
    EXPECT_EQ(onFace("cardNoLabel"), "3104000000000003");
    EXPECT_EQ(onFace("cardMoneyLabel"), "13.00") << "the face shows its own card's balance";
    EXPECT_EQ(shown<pf::ui::PageControl>("pageControl")->currentPage(), 1);
    ASSERT_TRUE(tap("修改鸿储密码"));
    auto password = std::dynamic_pointer_cast<ChangeAccountPSWViewController>(nav_->topViewController());
    ASSERT_TRUE(password);
    EXPECT_EQ(textOf("cardNumTF"), "3104000000000003");
    nav_->popViewController(false);
    settle();
    ASSERT_TRUE(tap("交易记录"));
    auto records = std::dynamic_pointer_cast<TradeRecordViewController>(nav_->topViewController());
    ASSERT_TRUE(records);
    EXPECT_EQ(records->input().cardNumber, "3104000000000003");
    EXPECT_EQ(textOf("cardNoLabel"), "3104000000000003");
    nav_->popViewController(false);
    settle();

    deleteOnShow();
    EXPECT_EQ(lastSent("user.del.any.card")["cardNo"], "3104000000000003") << "the next delete takes the card on show";
    ASSERT_EQ(cachedCards().size(), 1u);
    EXPECT_EQ(cachedCards().front().cardNo, "3104000000000001");
    EXPECT_EQ(onFace("cardNoLabel"), "3104000000000001");
    EXPECT_EQ(onFace("cardMoneyLabel"), "11.00");
}

// The card header is 0.6 of the screen's view high, at most 310 points. Under that (a small screen) it scrolls with
// the table: it cannot be pulled down, and the navigation bar goes once the table has scrolled past 22 points.
// The header is 0.6 of the screen's height, at most 310 points. On a tall screen it stays just under the bar while
// the table scrolls under it, and leaves with the screen; on a small one it scrolls with the table, cannot be
// pulled down, and the bar goes past 22 points of scroll.
TEST_F(CardScreens, MyCardsHeaderStaysUnderTheBarOnATallScreenAndScrollsOnASmallOne) {
    bindCard("3104000000000001");
    auto cards = open<TownpassViewController>();
    auto table = cards->detailView();
    // The stack's room below its 64-point bar decides.
    const auto room = [&](double height) { nav_->view()->setFrame({0, 0, 320, height + 64}); };
    room(700);
    cards->setupCardsView();
    const auto header = shown("headerView");
    ASSERT_TRUE(header);
    EXPECT_DOUBLE_EQ(header->frame().height(), 310);
    EXPECT_EQ(header->superview(), nav_->view());
    const pf::ui::Rect fixedAt = header->frameInWindow();
    EXPECT_EQ(fixedAt.y(), 64) << "just under the bar";
    EXPECT_FALSE(header->isDescendantOf(table.get()));
    EXPECT_DOUBLE_EQ(shown("functionsCaption")->frameInWindow().y(), fixedAt.maxY())
        << "the rows begin below the fixed header";
    table->setContentSize({320, 2000});
    table->setContentOffset({0, 100});
    EXPECT_EQ(header->frameInWindow(), fixedAt);
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    table->setContentOffset({0, 0});

    room(480);
    cards->setupCardsView();
    EXPECT_DOUBLE_EQ(header->frame().height(), 288);
    EXPECT_TRUE(header->isDescendantOf(table.get())) << "the header is the first row";
    table->setContentOffset({0, 30});
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    table->setContentOffset({0, 10});
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    table->setContentOffset({0, -20});
    EXPECT_EQ(table->contentOffset().y, 0) << "the header is not pulled down";
    table->setContentOffset({0, 30});
    // Laid out again while the scroll has hidden the bar (a card deleted at the end of the rows): the room is still
    // the one below the bar, so the header stays a row (it became a fixed one over a blank bar).
    ASSERT_TRUE(nav_->isNavigationBarHidden());
    cards->setupCardsView();
    EXPECT_DOUBLE_EQ(header->frame().height(), 288);
    EXPECT_TRUE(header->isDescendantOf(table.get()));

    // Tall again, then gone: the fixed header goes with the screen.
    room(700);
    cards->setupCardsView();
    nav_->popViewController(false);
    settle();
    EXPECT_FALSE(nav_->isNavigationBarHidden()) << "the bar comes back when the screen goes";
    EXPECT_FALSE(header->superview());
}

// On the small screen (320x568) a finger's stroke down My cards hides the bar and so lets the rows' view grow: the
// rows come back within their end, the face's 交易记录, 修改鸿储密码 and 查询余额 below the status bar. (They rested
// past their end by the bar's height, the face's buttons half under the status bar.)
TEST_F(CardScreens, MyCardsOnTheSmallScreenRestsWithinItsRowsAfterAStroke) {
    bindCard("3104000000000001");
    auto cards = open<TownpassViewController>();
    settle();
    auto rows = cards->detailView();
    ASSERT_TRUE(shown("headerView")->isDescendantOf(rows.get())) << "the header scrolls with the rows";
    auto stroke = pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down);
    ASSERT_TRUE(stroke) << stroke.error().message;
    settle();
    loop_->advance(1);
    ASSERT_TRUE(nav_->isNavigationBarHidden());
    const double end = rows->contentSize().height + rows->contentInset().bottom - rows->bounds().height();
    EXPECT_LE(rows->contentOffset().y, std::max(0.0, end) + 0.5) << "resting within the rows";
    for (const char* button : {"交易记录", "修改鸿储密码", "查询余额"}) {
        auto shownButton = shown(button);
        ASSERT_TRUE(shownButton) << button;
        EXPECT_GE(shownButton->frameInWindow().y(), 20) << button << ": below the status bar";
    }
    EXPECT_FALSE(pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down)) << "at the rows' end";
}

// The only card deleted from the end of the scrolled rows: the introduction shows from its top under the plain bar,
// and scrolls without hiding it. (The bar the scrolled header hid stayed hidden and the introduction stayed scrolled,
// its sample card cut under the status bar, until a later stroke.)
TEST_F(CardScreens, MyCardsDeletingTheOnlyCardFromTheScrolledRowsShowsTheIntroductionFromItsTop) {
    bindCard("3104000000000001");
    auto cards = open<TownpassViewController>();
    settle();
    auto scrolled = pf::ui::Driver().scrollTo("删除此卡");
    ASSERT_TRUE(scrolled) << scrolled.error().message;
    settle();
    loop_->advance(1);
    ASSERT_TRUE(nav_->isNavigationBarHidden()) << "the scrolled header hid the bar";
    ASSERT_TRUE(tap("删除此卡"));
    tapAlert("确定");
    settle();
    loop_->advance(1);
    ASSERT_TRUE(shows("添加卡片"));
    EXPECT_FALSE(nav_->isNavigationBarHidden());
    EXPECT_EQ(cards->detailView()->contentOffset().y, 0);
    auto sample = namedIn(cards->view(), "sampleCardsView");
    ASSERT_TRUE(sample);
    EXPECT_GE(sample->frameInWindow().y(), nav_->navigationBar()->frameInWindow().maxY());
    ASSERT_TRUE(pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down));
    settle();
    loop_->advance(1);
    EXPECT_FALSE(nav_->isNavigationBarHidden()) << "the introduction scrolls under its bar";
}

// The first card added from the scrolled introduction: My cards shows its face from the top, under the bar (it
// kept the introduction's offset, the face under the bar).
TEST_F(CardScreens, MyCardsAddingTheFirstCardFromTheScrolledIntroductionShowsItsFaceFromTheTop) {
    auto cards = open<TownpassViewController>();
    settle();
    ASSERT_TRUE(pf::ui::Driver().scroll("", pf::ui::Driver::Scroll::Down));
    settle();
    ASSERT_GT(cards->detailView()->contentOffset().y, 0);
    ASSERT_TRUE(tap("添加卡片"));
    settle();
    if (!alertText().empty()) tapAlert("继续添加");
    loop_->advance(0.5);
    settle();
    ASSERT_TRUE(type("cardNoTextFeild", "3104000000000001"));
    ASSERT_TRUE(type("nickNameTextFeild", "通勤卡"));
    ASSERT_TRUE(tap("确定"));
    settle();
    dismissAlerts();
    loop_->advance(2);
    settle();
    ASSERT_EQ(nav_->topViewController(), cards);
    EXPECT_EQ(onFace("cardNoLabel"), "3104000000000001");
    EXPECT_EQ(cards->detailView()->contentOffset().y, 0);
    auto carousel = namedIn<CardCarousel>(cards->view(), "cardsView");
    ASSERT_TRUE(carousel && carousel->currentItemView());
    EXPECT_GE(carousel->currentItemView()->frameInWindow().y(), nav_->navigationBar()->frameInWindow().maxY());
}

// Four cards, turned to landscape and back: each way the face shows whole above its page dots and the rows (turned,
// the header was lower than the faces: the dots lay on the card's number and 卡功能 over its balance and buttons),
// the faces' carousel spans the width, and the rows are laid out across it (the deadline ended where the upright
// row ends).
TEST_F(CardScreens, MyCardsTurnedShowsTheWholeFaceAboveItsDotsAndTheRowsAcrossTheWidth) {
    for (const char* number : {"3104000000000001", "3104000000000002", "3104000000000003", "3104000000000004"})
        bindCard(number);
    auto cards = open<TownpassViewController>();
    settle();
    for (auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        SCOPED_TRACE(pf::ui::isLandscape(orientation) ? "landscape" : "upright again");
        const pf::ui::Size screen = turn(orientation);
        cards->detailView()->setContentOffset({0, 0});
        auto carousel = namedIn<CardCarousel>(cards->view(), "cardsView");
        ASSERT_TRUE(carousel);
        ASSERT_TRUE(carousel->currentItemView());
        const pf::ui::Rect face = carousel->currentItemView()->frameInWindow();
        EXPECT_DOUBLE_EQ(carousel->frameInWindow().width(), screen.width);
        auto dots = namedIn(cards->view(), "pageControl");
        auto caption = namedIn(cards->view(), "functionsCaption");
        ASSERT_TRUE(dots && caption);
        EXPECT_GE(dots->frameInWindow().y(), face.maxY()) << "the dots below the face";
        EXPECT_GE(caption->frameInWindow().y(), dots->frameInWindow().maxY()) << "卡功能 below the dots";
        auto deadline = namedIn(cards->view(), "VEXLOLeisureCardDeadlineLabel");
        ASSERT_TRUE(deadline);
        EXPECT_DOUBLE_EQ(deadline->frameInWindow().maxX(), screen.width - 15);
        auto remove = namedIn(cards->view(), "deleteCardButton");
        ASSERT_TRUE(remove);
        EXPECT_DOUBLE_EQ(remove->superview()->frame().width(), screen.width);
    }
}

// My cards popped from a stack gives it back its plain bar: the theme's colour with a white title and items, and
// nothing of the header's colour behind it. (A screen being popped has left its stack already: every later screen of
// the stack kept the see-through bar's black title over the grey strip.)
TEST_F(CardScreens, MyCardsPoppedLeavesItsStackThePlainBar) {
    bindCard("3104000000000001");
    auto below = nav_->topViewController();
    auto cards = open<TownpassViewController>();
    settle();
    auto bar = nav_->navigationBar();
    ASSERT_EQ(bar->style().titleColor, pf::ui::Color::black());
    ASSERT_TRUE(pf::ui::Driver().back());
    settle();
    loop_->advance(1);
    ASSERT_EQ(nav_->topViewController(), below);
    EXPECT_FALSE(bar->style().translucent);
    EXPECT_EQ(bar->style().titleColor, pf::ui::Color::white());
    EXPECT_EQ(bar->style().tintColor, pf::ui::Color::white());
    EXPECT_FALSE(shown("barBackdrop")) << "the header's colour behind the bar";
}

// With no card bound My cards shows the card's introduction, the eight sample faces one at a time with their page
// dots, the add button and the link to more about the card; no header, no add item in the bar.
TEST_F(CardScreens, MyCardsWithoutACardShowsTheIntroductionAndTheEightSampleFaces) {
    auto cards = open<TownpassViewController>();
    EXPECT_FALSE(shown("headerView"));
    EXPECT_FALSE(shows("卡功能"));
    EXPECT_FALSE(cards->navigationItem().rightBarButtonItem());
    // The operator the package's settings name, the city's (it named another city's operator).
    const std::string issuer = sandbox::city::kOperator;
    EXPECT_EQ(textOf("tnkTitleLabel"), issuer);
    EXPECT_NE(textOf("tnkDescLabel").find("由" + issuer + "发行"), std::string::npos);
    for (const char* part : {"不计利息", "不可提现", "保修三年", "异形卡", "学生卡", "老人卡", "记名卡",
                             "不记名卡", "个人密码", "公交车", "商户", "公共应用"})
        EXPECT_NE(textOf("tnkDescLabel").find(part), std::string::npos) << part;
    EXPECT_TRUE(shows("添加卡片"));
    const auto samples = shown<CardCarousel>("sampleCardsView");
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->numberOfItems(), 8);
    EXPECT_EQ(shown<pf::ui::PageControl>("samplePageControl")->numberOfPages(), 8);
    for (long page = 1; page <= 8; ++page) {
        auto sample = std::dynamic_pointer_cast<pf::ui::ImageView>(samples->currentItemView());
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->image()->name, "card" + std::to_string(page) + ".png");
        EXPECT_TRUE(pf::ui::imagePixels(sample->image())) << "a face is drawn when the package has no picture";
        const pf::ui::Size size = sample->frame().size;
        EXPECT_NEAR(size.width / size.height, 285.0 / 186.0, 0.01);
        EXPECT_EQ(shown<pf::ui::PageControl>("samplePageControl")->currentPage(), page - 1);
        ASSERT_TRUE(pf::ui::Driver().swipe("sampleCardsView", pf::ui::SwipeDirection::SwipeLeft));
    }
    EXPECT_EQ(shown<pf::ui::PageControl>("samplePageControl")->currentPage(), 7) << "the last face stays";

    // The introduction lies inside the screen's side margins and wraps rather than being cut.
    const auto desc = shown("tnkDescLabel")->frame();
    EXPECT_EQ(desc.x(), 15);
    EXPECT_EQ(desc.maxX(), pf::ui::Application::shared().screenSize().width - 15);
    EXPECT_GT(desc.height(), 60);
}

// The card's own actions: the top-up page under its setting (the button styled only when the top-up is enabled),
// the page of more about the card, the nickname form of the card on show, the account balance after its password.
TEST_F(CardScreens, MyCardsTopUpMoreInformationNicknameAndAccountBalance) {
    bindCard("3104000000000001");
    std::vector<std::string> actionPages, webPages;
    Townpass::setActionPageOpener([&](const std::string& url) { actionPages.push_back(url); });
    Townpass::setWebPageOpener([&](const std::string& url) { webPages.push_back(url); });
    TownpassPlartform::saveSetting(kPreChargeLinkKey, std::string("https://127.0.0.1/topup"));
    TownpassPlartform::saveSetting(kPreChargeEnableKey, std::string("1"));
    auto cards = open<TownpassViewController>();
    const auto recharge = shown<pf::ui::Button>("rechargeButton");
    ASSERT_TRUE(recharge) << "shown";
    EXPECT_EQ(recharge->currentTitle(), "立即充值");
    EXPECT_EQ(recharge->currentTitleColor(), Townpass::themeColor());
    ASSERT_TRUE(tap("立即充值"));
    EXPECT_EQ(actionPages, (std::vector<std::string>{"https://127.0.0.1/topup"}));
    cards->moreTownpassInfoPressed();
    ASSERT_EQ(webPages.size(), 1u);
    EXPECT_TRUE(webPages.front().ends_with("/Home/Nav/206")) << webPages.front();

    // The face's nickname button is hidden and takes no touch (the card list renames); its action opens the form
    // for the face's card, without its nickname.
    EXPECT_FALSE(tap("修改"));
    cards->modifyCardInfo(0);
    settle();
    auto rename = std::dynamic_pointer_cast<AddCardViewController>(nav_->topViewController());
    ASSERT_TRUE(rename);
    EXPECT_EQ(rename->title(), "修改昵称");
    loop_->advance(0.5);  // the form fills itself once it has come in
    EXPECT_EQ(textOf("cardNoTextFeild"), "3104000000000001");
    EXPECT_EQ(textOf("nickNameTextFeild"), "");
    nav_->popViewController(false);
    settle();

    // The account balance: never asked with an empty password; the right one shows it in the row.
    operatorServer().clearReceived();
    ASSERT_TRUE(tap("点击查询 >"));
    auto field = alertField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isSecureTextEntry());
    confirmTextAlert();
    settle();
    EXPECT_EQ(alertText(), "密码不可以为空！");
    EXPECT_EQ(sentCount("card.bal.query"), 0u);
    dismissAlerts();
    loop_->advance(1);
    ASSERT_TRUE(tap("点击查询 >"));
    field = alertField();
    ASSERT_TRUE(field);
    field->userReplace({0, 0}, "123456");
    confirmTextAlert();
    settle();
    EXPECT_EQ(lastSent("card.bal.query")["quyType"], "2");
    EXPECT_EQ(lastSent("card.bal.query")["pwd"], "123456");
    EXPECT_EQ(textOf("accountBalanceButton"), "120.00 元");

    // Without the top-up enabled the button is not offered.
    TownpassPlartform::saveSetting(kPreChargeEnableKey, std::string("0"));
    cards->updateViews();
    EXPECT_FALSE(shown("rechargeButton"));
    EXPECT_TRUE(recharge->isHidden());
}

// Mended: the certification form's 提交 was a button that sent nothing; the form has no server to go to, so 提交
// is plain text, not a control. The form is the one My cards opens with 实名认证.
TEST_F(CardScreens, TheCertificationFormOffersNoSubmitThatSendsNothing) {
    bindCard("3104000000000001");
    open<TownpassViewController>();
    ASSERT_TRUE(pf::ui::Driver().scrollTo("实名认证"));
    ASSERT_TRUE(tap("实名认证"));
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<CertificationViewController>(nav_->topViewController()));
    for (const char* field : {"nameTextFeild", "idNoTextFeild", "cardNoTextFeild", "phoneNoTextFeild"})
        EXPECT_TRUE(shown<pf::ui::TextField>(field)) << field;
    EXPECT_TRUE(shows("提交"));
    EXPECT_TRUE(pf::ui::Driver().tappable("提交").empty()) << pf::ui::Driver().describe();
}

// The card account password: the form's checks in their order, each stopping before anything is sent; the card
// number cannot be changed; a change the server refuses leaves the screen as typed; an accepted one shows its toast
// and the screen goes half a second later.
TEST_F(CardScreens, TheCardAccountPasswordChecksSendsAndClosesHalfASecondLater) {
    bindCard("3104000000000001");
    auto screen = open<ChangeAccountPSWViewController>({"3104000000000001"});
    EXPECT_EQ(textOf("cardNumTF"), "3104000000000001");
    EXPECT_FALSE(shown("cardNumTF")->isUserInteractionEnabled());
    for (const char* field : {"oldPSWTF", "changeNewPSWTF", "againNewPSWTF"})
        EXPECT_TRUE(shown<pf::ui::TextField>(field)->isSecureTextEntry()) << field;

    struct Case {
        const char *oldPassword, *newPassword, *again, *message;
    } const cases[] = {
        {"", "abc123", "abc123", "请输入旧密码"},
        {"123456", "", "abc123", "请输入密码"},
        {"123456", "abc123", "", "请输入确认密码"},
        {"123456", "abc123", "ABC123", "密码和确认密码不一致"},  // letter case counts
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(type("oldPSWTF", c.oldPassword));
        ASSERT_TRUE(type("changeNewPSWTF", c.newPassword));
        ASSERT_TRUE(type("againNewPSWTF", c.again));
        ASSERT_TRUE(tap("submitButton"));
        settle();
        EXPECT_EQ(alertText(), c.message);
        dismissAlerts();
    }
    EXPECT_EQ(sentCount("user.change.acc.pwd"), 0u);

    // A wrong old password: the server's message, the screen stays with what was typed.
    ASSERT_TRUE(type("oldPSWTF", "654321"));
    ASSERT_TRUE(type("changeNewPSWTF", "abc123"));
    ASSERT_TRUE(type("againNewPSWTF", "abc123"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    EXPECT_EQ(alertText(), "原密码错误");
    dismissAlerts();
    EXPECT_EQ(nav_->topViewController(), screen);
    EXPECT_EQ(textOf("changeNewPSWTF"), "abc123");

    ASSERT_TRUE(type("oldPSWTF", "123456"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    const auto sent = lastSent("user.change.acc.pwd");
    EXPECT_EQ(sent["clazz"], "ProyAcctPwdChangeObj");
    EXPECT_EQ(sent["cardNo"], "3104000000000001");
    EXPECT_EQ(sent["userId"], Townpass::currentUserID());
    EXPECT_EQ(sent["oldPwd"], "123456");
    EXPECT_EQ(sent["newPwd"], "abc123");
    EXPECT_EQ(sent["reNewPwd"], "abc123");
    EXPECT_TRUE(shows("密码修改成功!"));
    loop_->advance(0.4);
    settle();
    EXPECT_EQ(nav_->topViewController(), screen) << "not at once";
    loop_->advance(0.2);
    settle();
    EXPECT_EQ(nav_->topViewController(), stackRoot_);

    // The server took the new password: the old one is refused now.
    ASSERT_TRUE(open<ChangeAccountPSWViewController>({"3104000000000001"}));
    ASSERT_TRUE(type("oldPSWTF", "123456"));
    ASSERT_TRUE(type("changeNewPSWTF", "x"));
    ASSERT_TRUE(type("againNewPSWTF", "x"));
    ASSERT_TRUE(tap("submitButton"));
    settle();
    EXPECT_EQ(alertText(), "原密码错误");
}

// An empty card number (a screen opened without one) is refused first.
TEST_F(CardScreens, TheCardAccountPasswordNeedsACardNumber) {
    ASSERT_TRUE(open<ChangeAccountPSWViewController>());
    ASSERT_TRUE(tap("submitButton"));
    settle();
    EXPECT_EQ(alertText(), "请输入正确卡号");
    EXPECT_EQ(sentCount("user.change.acc.pwd"), 0u);
}

// The card list: "修改昵称" opens the nickname form for the row's card; "删除" takes the card from the cache and the
// rows. Another card's deletion leaves the main card as it was; the main card's own moves it to the first card left
// (mended: it was left naming the card just deleted, which the prize draw and the awards then showed as the user's).
// A refused deletion redraws the rows from the unchanged list.
TEST_F(CardScreens, TheCardListRenamesAndDeletesAndKeepsTheMainCardOnABoundCard) {
    bindCard("3104000000000001");
    bindCard("3104000000000002", "备用");
    bindCard("3104000000000003", "三号");
    const std::string main = TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey));
    ASSERT_FALSE(main.empty());
    auto list = open<CardListViewController>();
    ASSERT_EQ(list->tableView()->numberOfRows(1), 3);
    EXPECT_TRUE(shows("+ 添加其他卡号"));
    EXPECT_EQ(list->numberOfSections(*list->tableView()), 3);

    ASSERT_TRUE(pf::ui::Driver().swipe("备用", pf::ui::SwipeDirection::SwipeLeft));
    ASSERT_TRUE(tap("修改昵称"));
    settle();
    auto rename = std::dynamic_pointer_cast<AddCardViewController>(nav_->topViewController());
    ASSERT_TRUE(rename);
    loop_->advance(0.5);  // the form fills itself once it has come in
    EXPECT_EQ(textOf("cardNoTextFeild"), "3104000000000002");
    EXPECT_EQ(textOf("nickNameTextFeild"), "备用");
    nav_->popViewController(false);
    settle();

    operatorServer().on("user.del.any.card", [](const sandbox::Received&) { return sandbox::Reply::failure("EC8", "不能删除"); });
    list->deleteRow(0);
    settle();
    EXPECT_EQ(alertText(), "不能删除");
    dismissAlerts();
    EXPECT_EQ(list->tableView()->numberOfRows(1), 3);
    EXPECT_EQ(cachedCards().size(), 3u);

    accounts_.install(operatorServer());
    const auto rowOf = [&](bool ofMain) {
        const auto cards = cachedCards();
        for (std::size_t i = 0; i < cards.size(); ++i)
            if ((cards[i].cardNo == main) == ofMain) return static_cast<long>(i);
        return -1L;
    };
    list->deleteRow(rowOf(false));
    settle();
    EXPECT_TRUE(shows("删除成功！"));
    ASSERT_EQ(list->tableView()->numberOfRows(1), 2);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), main) << "another card went";
    dismissAlerts();
    loop_->advance(2);

    list->deleteRow(rowOf(true));
    settle();
    ASSERT_EQ(cachedCards().size(), 1u);
    EXPECT_NE(cachedCards().front().cardNo, main);
    EXPECT_EQ(TownpassPlartform::setting(Townpass::perUserKey(kCardNoKey)), cachedCards().front().cardNo);
}

// Signed out, the card list has no sections, does not scroll and asks the server nothing.
TEST_F(CardScreens, TheCardListSignedOutIsEmpty) {
    bindCard("3104000000000001");
    TownpassPlartform::saveSetting(Townpass::perUserKey(Townpass::kISUserBound), false);
    operatorServer().clearReceived();
    auto list = open<CardListViewController>();
    EXPECT_EQ(list->numberOfSections(*list->tableView()), 0);
    EXPECT_FALSE(shows("+ 绑定卡号")) << "no rows, not even the add row";
    EXPECT_FALSE(list->tableView()->isScrollEnabled());
    EXPECT_EQ(sentCount("user.card.list"), 0u);
}

}  // namespace
