// The order list: its requests per type, paging, the rows, deleting and paying a waiting order again.
#include <gtest/gtest.h>

#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "app/payment/PaymentScreens.h"
#include "payment_fixture.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/network_services.h"
#include "platform/ui/driver.h"

namespace {

using payment_testing::PaymentFixture;
namespace payment = Townpass::payment;
using Kind = sandbox::Order::Kind;

class OrderList : public PaymentFixture {
protected:
    // Shows the list with `type` and waits for its first page.
    std::shared_ptr<payment::OrderListViewController> open(std::int64_t type) {
        auto list = std::make_shared<payment::OrderListViewController>(payment::OrderListViewController::Input{type});
        const auto before = server_->received().size();
        nav_->pushViewController(list, false);
        loop_->runUntilIdle();
        waitForRequests(before + 1);
        return list;
    }
    std::vector<std::string> names(const payment::OrderListViewController& list) {
        std::vector<std::string> out;
        for (const auto& o : list.rows()) out.push_back(o.orderName);
        return out;
    }
    std::string label(const pf::ui::TableViewCellPtr& cell, long tag) {
        auto l = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(tag));
        return l ? l->text() : "(none)";
    }
};

TEST_F(OrderList, EachTypeAsksForItsListAndKeepsItsRows) {
    order(Kind::TopUp, "1", "50.00");
    order(Kind::CardPurchase, "2", "30.00", "1", "diy");
    order(Kind::CardPurchase, "3", "30.00", "1", "DIY");
    order(Kind::CardPurchase, "4", "30.00", "1", "PVC");
    order(Kind::Leisure, "5", "100.00");
    struct Case {
        std::int64_t type;
        const char* method;
        std::vector<std::string> keys;
        std::vector<std::string> rows;
    } cases[] = {
        {0, "nfc.order.list", {"uuid", "clazz", "userId", "keyword", "pageNo"}, {"订单1"}},
        {1, "order.card.buy.list", {"uuid", "clazz", "userId", "keyword", "pageIndex"}, {"订单4"}},
        {2, "yearcard.order.list", {"uuid", "clazz", "userId", "keyword", "pageNum"}, {"订单5"}},
        {3, "order.card.buy.list", {"uuid", "clazz", "userId", "keyword", "pageIndex"}, {"订单2", "订单3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        server_->clearReceived();
        auto list = open(c.type);
        const auto request = server_->received().back();
        EXPECT_EQ(request.serMethod, c.method);
        const JSON parameter = sent(0);
        std::vector<std::string> keys;
        for (auto it = parameter.begin(); it != parameter.end(); ++it) keys.push_back(it.key());
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(sent(0)["userId"], user_);
        EXPECT_EQ(sent(0)[c.keys.back()], "0");
        EXPECT_EQ(names(*list), c.rows);
        // Mended fault: the card purchase lists keep their type (the two tabs would turn them into other lists):
        // a pull asks the same list again.
        EXPECT_EQ(!pf::ui::Driver().find("optionView").ok(), c.type == 1 || c.type == 3) << "the tabs are hidden";
        const auto asked = server_->received().size();
        list->tableView()->refreshHeader()->beginRefreshing();
        waitForRequests(asked + 1);
        EXPECT_EQ(server_->received().back().serMethod, c.method);
        EXPECT_EQ(names(*list), c.rows);
        nav_->popToRootViewController(false);
        loop_->runUntilIdle();
    }
}

TEST_F(OrderList, PagesAreAppendedAndAPullDownStartsAgain) {
    for (int i = 0; i < 13; ++i) order(Kind::Leisure, std::to_string(100 + i), "1.00");
    auto list = open(2);
    EXPECT_EQ(list->rows().size(), 10u);
    list->tableView()->refreshFooter()->beginRefreshing();
    waitForRequests(2);
    EXPECT_EQ(sent(1)["pageNum"], "1");
    EXPECT_EQ(list->rows().size(), 13u);
    EXPECT_FALSE(list->tableView()->refreshFooter()->isRefreshing());
    list->tableView()->refreshHeader()->beginRefreshing();
    waitForRequests(3);
    EXPECT_EQ(sent(2)["pageNum"], "0");
    EXPECT_EQ(list->rows().size(), 10u) << "exactly the first page remains";
    EXPECT_FALSE(list->tableView()->refreshHeader()->isRefreshing());

    // The other tab: the top-up list from page "0".
    ASSERT_TRUE(tap("卡充值"));
    loop_->runUntilIdle();
    waitForRequests(4);
    EXPECT_EQ(server_->received()[3].serMethod, "nfc.order.list");
    EXPECT_TRUE(list->rows().empty());
}

// A leisure order's detail asks the list to load again once it shows again: appearing then asks for the first page
// twice (the tab, then the refresh header); the transport runs one request of a method at a time, and its reply
// ends both.
TEST_F(OrderList, TheRefreshFlagReloadsOnAppearingAndOneReplyEndsBoth) {
    struct DetailStandIn : pf::ui::ViewController {
        using Input = Townpass::LeisureOrderDetailInput;
        explicit DetailStandIn(Input given) {
            if (given.refreshListWhenShown) given.refreshListWhenShown(true);
        }
    };
    Townpass::routes().screen<DetailStandIn>({"LeisureCard", "LeisureCardOrderDetailViewController"});
    order(Kind::Leisure, "1", "50.00");
    auto list = open(2);
    ASSERT_EQ(list->rows().size(), 1u);
    ASSERT_TRUE(pf::ui::Driver().selectRow(pf::ui::IndexPath{0, 0}));
    loop_->advance(0.5);
    ASSERT_TRUE(std::dynamic_pointer_cast<DetailStandIn>(nav_->topViewController()));
    const auto before = server_->received().size();
    nav_->popViewController(false);
    EXPECT_TRUE(list->tableView()->refreshHeader()->isRefreshing());
    loop_->runUntilIdle();
    waitForRequests(before + 1);
    EXPECT_EQ(server_->received().size(), before + 1);
    EXPECT_FALSE(list->tableView()->refreshHeader()->isRefreshing());
    EXPECT_EQ(list->rows().size(), 1u);
    EXPECT_EQ(list->title(), "我的订单");
}

// The search bar's text goes as "keyword" once its editing ends (the search key closes the keyboard); the top-up
// list sends none. The list starts again from its first page with the keyword.
TEST_F(OrderList, TheSearchBarAsksAgainWithItsKeyword) {
    order(Kind::Leisure, "1", "1.00");
    order(Kind::Leisure, "12", "1.00");
    order(Kind::Leisure, "3", "1.00");
    order(Kind::TopUp, "14", "1.00");
    auto list = open(2);
    ASSERT_EQ(list->rows().size(), 3u);
    ASSERT_TRUE(type("searchBar", "1"));
    EXPECT_TRUE(shown<pf::ui::TextField>("searchBar")->isFirstResponder());
    ASSERT_TRUE(pf::ui::Driver().pressReturn());
    settle();
    EXPECT_FALSE(shown<pf::ui::TextField>("searchBar")->isFirstResponder());
    EXPECT_EQ(names(*list), (std::vector<std::string>{"订单1", "订单12"}));
    EXPECT_EQ(server_->received().back().envelope["parameters"][0]["keyword"], "1");
    EXPECT_EQ(server_->received().back().envelope["parameters"][0]["pageNum"], "0");

    ASSERT_TRUE(tap("卡充值"));
    settle();
    EXPECT_EQ(server_->received().back().serMethod, "nfc.order.list");
    EXPECT_EQ(server_->received().back().envelope["parameters"][0]["keyword"], "") << "top-ups ignore the keyword";
    EXPECT_EQ(names(*list), (std::vector<std::string>{"订单14"}));
}

// Editing the rows hides the search bar (the header keeps only the tabs) and stops the bouncing; leaving brings
// both back.
TEST_F(OrderList, EditingHidesTheSearchBar) {
    auto list = open(0);
    const double withSearch = list->tableView()->tableHeaderView()->frame().size.height;
    EXPECT_TRUE(shown("searchBar"));
    list->setEditing(true, false);
    EXPECT_TRUE(list->tableView()->isEditing());
    EXPECT_FALSE(list->tableView()->bounces());
    EXPECT_LT(list->tableView()->tableHeaderView()->frame().size.height, withSearch);
    EXPECT_FALSE(pf::ui::Driver().find("searchBar").ok()) << "nobody can type into it";
    list->setEditing(false, false);
    EXPECT_TRUE(shown("searchBar"));
    EXPECT_TRUE(list->tableView()->bounces());
    EXPECT_EQ(list->tableView()->tableHeaderView()->frame().size.height, withSearch);
}

// The card purchase lists have no tabs: their search bar is the header's first line. Mended fault: the hidden tabs
// kept their 40 points, an empty band above the search bar.
TEST_F(OrderList, AListWithoutTabsKeepsNoRoomForThem) {
    struct Case {
        std::int64_t type;
        double searchTop, headerHeight;
    } cases[] = {{0, 47, 84}, {2, 47, 84}, {1, 7, 44}, {3, 7, 44}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto list = open(c.type);
        EXPECT_EQ(shown<pf::ui::TextField>("searchBar")->frame().y(), c.searchTop);
        EXPECT_EQ(list->tableView()->tableHeaderView()->frame().size.height, c.headerHeight);
        list->setEditing(true, false);
        EXPECT_EQ(list->tableView()->tableHeaderView()->frame().size.height, c.headerHeight - 44) << "editing";
        list->setEditing(false, false);
        nav_->popViewController(false);
        settle();
    }
}

TEST(OrderRows, StatusRules) {
    struct Case {
        const char* status;
        const char* accountType;
        const char* topUp;
        std::optional<std::string> text;
        std::string colour;
        bool actions, topUpText, info;
    } cases[] = {
        {"2", "1", "2", "已支付", "5F605D", false, true, false},
        {"2", "1", "3", "已支付", "C2C2C2", true, true, false},
        {"2", "1", "0", "已支付", "C2C2C2", true, true, false},
        {"1", "0", "", "已支付", "C2C2C2", true, false, true},
        // Mended fault: a paid order of another account type shows its own status, not the reused cell's.
        {"2", "0", "", "已支付", "C2C2C2", false, false, false},
        {"", "", "", "已支付", "C2C2C2", false, false, false},
    };
    for (const auto& c : cases) {
        payment::OrderRecord o;
        o.orderStatus = c.status;
        o.cardAccType = c.accountType;
        o.topupStatus = c.topUp;
        o.orderStatusStr = "已支付";
        auto look = payment::orderRowLook(o);
        SCOPED_TRACE(std::string(c.status) + "/" + c.accountType + "/" + c.topUp);
        EXPECT_EQ(look.statusText, c.text);
        EXPECT_EQ(look.statusColor, c.colour);
        EXPECT_EQ(look.showsRowActions, c.actions);
        EXPECT_EQ(look.showsTopUpStatus, c.topUpText);
        EXPECT_EQ(look.showsInfoButton, c.info);
    }
}

TEST(OrderListReply, ParserTable) {
    using J = JSON;
    struct Case {
        J reply;
        bool ok;
    } cases[] = {
        {{{"result", "OK"}, {"msg", {{"nfcOrdLstDtlLst", J::array({{{"orderId", "1"}, {"transMoney", 5}}})}}}}, true},
        {{{"result", "OK"}, {"msg", {{"nfcOrdLstDtlLst", J::array()}}}}, true},
        {{{"result", "OK"}, {"msg", {{"nfcOrdLstDtlLst", "none"}}}}, false},
        {{{"result", "OK"}, {"msg", {{"other", J::array()}}}}, false},
        {{{"result", "OK"}, {"msg", {{"nfcOrdLstDtlLst", J::array({"x"})}}}}, false},
        {{{"result", "OK"}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(payment::parseOrderListReply("nfc.order.list", "nfcOrdLstDtlLst", Townpass::Reply(c.reply)).ok(), c.ok)
            << c.reply.dump();
    auto rows = payment::parseOrderListReply("nfc.order.list", "nfcOrdLstDtlLst", Townpass::Reply(cases[0].reply));
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].transMoney, "5");
    EXPECT_EQ((*rows)[0].orderStatus, "");
}

TEST_F(OrderList, OnlyWaitingOrdersAreDeletedAfterTheQuestion) {
    order(Kind::TopUp, "1", "50.00", "2");
    order(Kind::TopUp, "2", "20.00", "1");
    auto list = open(0);
    ASSERT_EQ(names(*list), (std::vector<std::string>{"订单1", "订单2"}));
    auto table = list->tableView();
    EXPECT_FALSE(table->revealRowActions({0, 0}).ok()) << "a paid order cannot be swiped";
    auto paid = table->cellForRow({0, 0});
    ASSERT_TRUE(paid);
    EXPECT_TRUE(paid->contentView()->viewWithTag(8)->isHidden());
    EXPECT_EQ(label(paid, 1), "50.00");
    EXPECT_EQ(label(paid, 2), "已支付");
    auto waiting = table->cellForRow({0, 1});
    EXPECT_FALSE(waiting->contentView()->viewWithTag(8)->isHidden());
    EXPECT_FALSE(waiting->contentView()->viewWithTag(100)->isHidden());

    list->commitEditing(*table, pf::ui::CellEditingStyle::Delete, {0, 1});
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kDeleteSelectedOrderQuestion);
    tapAlert("取消");
    EXPECT_EQ(server_->received().size(), 1u);

    auto remove = std::dynamic_pointer_cast<pf::ui::Button>(waiting->contentView()->viewWithTag(103));
    ASSERT_TRUE(remove);
    remove->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kDeleteOrderQuestion);
    tapAlert("删除");
    waitForRequests(3);  // the delete, then the list again from page "0"
    EXPECT_EQ(server_->received()[1].serMethod, "prepay.order.del");
    EXPECT_EQ(sent(1), (JSON{{"uuid", Townpass::UUIDFromVendor()}, {"clazz", "CommonIdObj"}, {"id", "2"}}));
    EXPECT_EQ(server_->received()[2].serMethod, "nfc.order.list");
    EXPECT_EQ(names(*list), (std::vector<std::string>{"订单1"}));
    auto toast = Townpass::toast(list);
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->text(), payment::kOrderDeletedText);
}

// Mended fault: 删除订单 on an order whose payment was open deleted it, and the payment made afterwards showed
// 支付成功！ for an order that had gone (the money paid for nothing). Neither the button nor the swipe deletes it
// while its payment is open (the person is told); the payment lands on the order; once answered, it can go.
TEST_F(OrderList, AnOrderWhosePaymentIsOpenIsNotDeleted) {
    order(Kind::TopUp, "1", "50.00");
    auto list = open(0);
    const auto row = [&](long tag) {
        auto cell = list->tableView()->cellForRow({0, 0});
        return cell ? std::dynamic_pointer_cast<pf::ui::Button>(cell->contentView()->viewWithTag(tag)) : nullptr;
    };
    ASSERT_TRUE(row(102));
    row(102)->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->advance(0.61);
    waitForRequests(2);
    ASSERT_TRUE(pf::pay::AlipayClient::waiting());

    row(103)->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kOrderBeingPaidText);
    dismissAlerts();
    list->commitEditing(*list->tableView(), pf::ui::CellEditingStyle::Delete, {0, 0});
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kOrderBeingPaidText);
    dismissAlerts();
    settle();
    for (const auto& r : server_->received()) EXPECT_NE(r.serMethod, "prepay.order.del");

    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Cancel));
    settle();
    dismissAlerts();
    ASSERT_TRUE(row(103));
    row(103)->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kDeleteOrderQuestion) << "an answered payment holds its order no more";
}

TEST_F(OrderList, AWaitingOrderIsPaidAgainByItsNumber) {
    auto o = order(Kind::TopUp, "1", "50.00");
    auto list = open(0);
    auto cell = list->tableView()->cellForRow({0, 0});
    auto pay = std::dynamic_pointer_cast<Townpass::TNButton>(cell->contentView()->viewWithTag(102));
    ASSERT_TRUE(pay);
    pay->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->advance(0.61);
    waitForRequests(2);
    EXPECT_EQ(server_->received()[1].serMethod, "base.pay.config");
    EXPECT_EQ(sent(1)["ordrNo"], o.orderNo);
    auto waiting = pf::pay::AlipayClient::waiting();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->tradeNo, o.orderNo);
}

// One payment per order, mended: once the payment application has answered the order paid, its row offers 去支付
// no more (it did until the server's next page, and a second tap paid it twice).
TEST_F(OrderList, AnOrderAnsweredPaidIsNotOfferedForPaymentAgain) {
    order(Kind::TopUp, "1", "50.00");
    auto list = open(0);
    const auto payButton = [&] {
        auto cell = list->tableView()->cellForRow({0, 0});
        return cell ? std::dynamic_pointer_cast<Townpass::TNButton>(cell->contentView()->viewWithTag(102)) : nullptr;
    };
    ASSERT_TRUE(payButton());
    EXPECT_FALSE(payButton()->isHidden());
    payButton()->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->advance(0.61);
    waitForRequests(2);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), payment::kPaySuccessText);
    tapAlert("确定");
    ASSERT_TRUE(payButton());
    EXPECT_TRUE(payButton()->isHidden());
}

// Mended fault: after a payment answer the row kept 等待支付 until the list was fetched again by hand. Every answer
// (paid, failed, or the server's refusal of an order paid meanwhile) fetches the list again, and the row shows the
// order's status as the server says it.
TEST_F(OrderList, EveryPaymentAnswerShowsTheOrdersAsTheServerHasThem) {
    const auto o = order(Kind::TopUp, "1", "50.00");
    auto list = open(0);
    const auto statusShown = [&] { return label(list->tableView()->cellForRow({0, 0}), 2); };
    const auto listRequests = [&] {
        std::size_t n = 0;
        for (const auto& r : server_->received()) n += r.serMethod == "nfc.order.list";
        return n;
    };
    const auto pay = [&] {
        auto cell = list->tableView()->cellForRow({0, 0});
        auto button = std::dynamic_pointer_cast<Townpass::TNButton>(cell->contentView()->viewWithTag(102));
        ASSERT_TRUE(button);
        button->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
        loop_->advance(0.61);
        settle();
    };
    ASSERT_EQ(statusShown(), "等待支付");

    // Failed: asked again, still waiting.
    std::size_t asked = listRequests();
    pay();
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Failure));
    loop_->runUntilIdle();
    dismissAlerts();
    settle();
    EXPECT_GT(listRequests(), asked);
    EXPECT_EQ(statusShown(), "等待支付");

    // Paid meanwhile (the payment service told the server), then refused by the server: asked again, paid.
    asked = listRequests();
    ASSERT_TRUE(orders_->notifyPaid(o.orderNo));
    pay();
    EXPECT_FALSE(pf::pay::AlipayClient::waiting());
    dismissAlerts();
    settle();
    EXPECT_GT(listRequests(), asked);
    EXPECT_EQ(statusShown(), "已支付");
}

// Mended fault: a paid order stayed 等待支付 until a restart when the list's fetch after the answer failed, or when
// the answer never came (the payment application left open). Once a payment was started here, its outcome is settled
// with the server after a failed fetch (again a moment later while the network is there), when the network is back
// and at every return of the handset.
TEST_F(OrderList, APaymentsOutcomeIsSettledAfterAFailedFetchTheNetworkBackAndAReturn) {
    const auto first = order(Kind::TopUp, "1", "50.00");
    const auto second = order(Kind::TopUp, "2", "20.00");
    const auto third = order(Kind::TopUp, "3", "10.00");
    auto list = open(0);
    const auto statusOf = [&](const std::string& orderNo) {
        for (long row = 0; row < static_cast<long>(list->rows().size()); ++row)
            if (list->rows()[static_cast<std::size_t>(row)].orderNo == orderNo)
                return label(list->tableView()->cellForRow({0, row}), 2);
        return std::string("(no row)");
    };
    const auto pay = [&](const std::string& orderNo) {
        for (long row = 0; row < static_cast<long>(list->rows().size()); ++row) {
            if (list->rows()[static_cast<std::size_t>(row)].orderNo != orderNo) continue;
            auto cell = list->tableView()->cellForRow({0, row});
            auto button = std::dynamic_pointer_cast<Townpass::TNButton>(cell->contentView()->viewWithTag(102));
            ASSERT_TRUE(button);
            button->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
        }
        loop_->advance(0.61);
        settle();
    };

    // Paid, and the fetch after the answer fails: asked again a moment later.
    pay(first.orderNo);
    ASSERT_TRUE(orders_->notifyPaid(first.orderNo));
    server_->failNext(1);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    tapAlert("确定");
    settle();
    dismissAlerts();
    EXPECT_EQ(statusOf(first.orderNo), "等待支付");
    loop_->advance(payment::kSettleRetryDelay + 0.1);
    settle();
    EXPECT_EQ(statusOf(first.orderNo), "已支付");

    // Paid with the network gone: nothing until it is back.
    pay(second.orderNo);
    ASSERT_TRUE(orders_->notifyPaid(second.orderNo));
    pf::net::Reachability::shared().setStatus(pf::net::Reachability::NotReachable);
    server_->setDown(true);
    ASSERT_TRUE(pf::pay::AlipayClient::answer(pf::pay::Outcome::Success));
    loop_->runUntilIdle();
    tapAlert("确定");
    settle();
    dismissAlerts();
    loop_->advance(payment::kSettleRetryDelay + 0.1);
    settle();
    EXPECT_EQ(statusOf(second.orderNo), "等待支付");
    server_->setDown(false);
    pf::net::Reachability::shared().setStatus(pf::net::Reachability::ViaWiFi);
    pf::NotificationCenter::defaultCenter().post(Townpass::kNetworkReachableNotification);
    settle();
    EXPECT_EQ(statusOf(second.orderNo), "已支付");

    // Paid in the payment application, which never answers: the handset's return settles it.
    pay(third.orderNo);
    ASSERT_TRUE(orders_->notifyPaid(third.orderNo));
    pf::NotificationCenter::defaultCenter().post(pf::ui::kApplicationWillEnterForegroundNotification);
    settle();
    EXPECT_EQ(statusOf(third.orderNo), "已支付");
}

// Mended fault: with the server failing, the list said 亲，还没有订单哦 as if there were no orders. A list that failed
// to load says so and offers 重新加载, which loads it; an empty list that arrived is still 亲，还没有订单哦.
TEST_F(OrderList, AListThatFailedToLoadIsNotShownAsEmpty) {
    server_->failNext(1);
    auto list = open(2);
    settle();
    dismissAlerts();
    loop_->advance(Townpass::kEmptyCheckDelay + 0.1);
    auto holder = Townpass::placeHolderView(*list->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), Townpass::kReloaderDefaultText);
    EXPECT_EQ(holder->bt()->currentTitle(), Townpass::kReloaderDefaultButton);
    ASSERT_TRUE(tap(Townpass::kReloaderDefaultButton));
    settle();
    loop_->advance(Townpass::kEmptyCheckDelay + 0.1);
    holder = Townpass::placeHolderView(*list->tableView());
    ASSERT_TRUE(holder);
    EXPECT_EQ(holder->lb()->text(), "亲，还没有订单哦");
}

// A record without an order number has nothing to pay: the user is told so and nothing is sent (it used to send
// "base.pay.config" with an empty "ordrNo" and report the stand-in's answer as 支付成功！).
TEST_F(OrderList, AWaitingOrderWithoutANumberIsNotPaid) {
    sandbox::Order o = order(Kind::TopUp, "1", "50.00");
    o.orderId = "2";
    o.orderNo.clear();
    o.name = "订单2";
    orders_->addOrder(o);
    auto list = open(0);
    ASSERT_EQ(list->rows().size(), 2u);
    for (long row = 0; row < 2; ++row) {
        auto cell = list->tableView()->cellForRow({0, row});
        auto pay = std::dynamic_pointer_cast<Townpass::TNButton>(cell->contentView()->viewWithTag(102));
        ASSERT_TRUE(pay);
        if (!pay->data["orderNo"].stringOr().empty()) continue;
        server_->clearReceived();
        pay->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
        loop_->advance(1);
        settle();
        EXPECT_EQ(alertText(), payment::kNoOrderNumberText);
        EXPECT_TRUE(server_->received().empty());
        EXPECT_FALSE(pf::pay::AlipayClient::waiting());
        return;
    }
    FAIL() << "no row without an order number";
}

// A row is laid out for the width it shows at: on a 414-point screen the payment note ends at the right margin (it
// stood where a 320-point row ends, as did the status and the row's buttons).
TEST_F(OrderList, ARowIsLaidOutForTheWidthItShowsAt) {
    order(Kind::TopUp, "1", "50.00");
    for (const double width : {414.0, 320.0}) {
        SCOPED_TRACE(width);
        pf::ui::Application::shared().setScreenSize({width, 736});
        window_->setFrame({0, 0, width, 736});
        auto list = open(0);
        list->view()->layoutIfNeeded();
        auto cell = list->tableView()->cellForRow({0, 0});
        ASSERT_TRUE(cell);
        EXPECT_DOUBLE_EQ(namedIn(cell, "orderStatus")->frameInWindow().maxX(), width - 15);
        EXPECT_DOUBLE_EQ(cell->contentView()->viewWithTag(8)->frameInWindow().maxX(), width - 15);
        nav_->popViewController(false);
        loop_->runUntilIdle();
    }
}

TEST_F(OrderList, TheWaitingInformation) {
    order(Kind::TopUp, "1", "50.00");
    auto list = open(0);
    auto info = std::dynamic_pointer_cast<pf::ui::Button>(list->tableView()->cellForRow({0, 0})->contentView()->viewWithTag(8));
    info->sendActionsForControlEvents(pf::ui::ControlEvent::TouchUpInside);
    loop_->runUntilIdle();
    auto alerts = pf::ui::AlertView::visibleAlerts();
    ASSERT_FALSE(alerts.empty());
    EXPECT_EQ(alerts.back()->title(), "等待支付");
    EXPECT_EQ(alerts.back()->buttonTitleAtIndex(0), "我知道了");
}

}  // namespace
