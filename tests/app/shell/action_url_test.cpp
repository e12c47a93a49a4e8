/*
 * Checks how a link's text becomes an action and what the running shell then does with it. The
 * first test feeds texts straight to the parser. The others hand links to the shell and look at
 * the navigation stack, the alerts and the orders that reach the test server. Time in them is the
 * loop's own, moved by hand, so delays are measured exactly, while answers from the server are
 * awaited with waitFor.
 */
#include <gtest/gtest.h>

#include "app/Classes/Common/AppSettings.h"
#include "app/diy_card/CardMallScreens.h"
#include "app/payment/OrderPayment.h"
#include "platform/foundation/notification_center.h"
#include "platform/services/payment_clients.h"
#include "app/shell/ActionURL.h"
#include "app/shell/MessageViewController.h"
#include "shell_fixture.h"

using namespace Townpass::diy_card;


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

class ActionURLs : public ShellFixture {};

TEST(ActionURLParse, PairsPrefixesAndCase) {
    struct Case {
        std::string text;
        std::optional<std::string> action;  // none: not an action URL
        std::string id;
        std::string authFlag;
    };
    // Values come out in upper case, so "ab" gives "AB", and a missing ID reads as empty. AUTHFLAG
    // ends as "1" for both "1" and "yes", and as "0" when it is "0" or absent. The row of 100000
    // letters puts a very long first piece before the pair that counts.
    const Case cases[] = {
        {"quarn://ACTION=CARD&ID=12", "CARD", "12", "0"},
        {"zazidivo://action=card&id=12", "CARD", "12", "0"},
        {"QuarnDev://ACTION=CARD&ID=12", "CARD", "12", "0"},
        {"file://ACTION=CARD&ID=12", "CARD", "12", "0"},
        // An ordinary link whose query carries the pairs after a first parameter.
        {"https://example.com/p.html?from=home&action=message&id=7", "MESSAGE", "7", "0"},
        {"quarn://ACTION=CARD&ID=ab&AUTHFLAG=1", "CARD", "AB", "1"},
        {"quarn://ACTION=CARD&AUTHFLAG=yes", "CARD", "", "1"},
        {"quarn://ACTION=CARD&AUTHFLAG=0", "CARD", "", "0"},
        {"quarn://ACTION=CARD&ID=a=b", "CARD", "", "0"},         // a value holding "=" spoils its pair
        {"quarn://ACTION=NEWS&ACTION=CARD", "CARD", "", "0"},     // a later pair wins
        {"quarn://ACTION=CARD&ID=卡片%20一", "CARD", "卡片%20一", "0"},  // not decoded; non-ASCII kept
        {"quarn://ID=3", std::nullopt, "", ""},
        {"quarn://ACTION=&ID=3", std::nullopt, "", ""},
        {"", std::nullopt, "", ""},
        {"quarn://", std::nullopt, "", ""},
        {"&&&===&", std::nullopt, "", ""},
        {std::string(100000, 'A') + "&ACTION=CARD", "CARD", "", "0"},
    };
    for (const auto& c : cases) {
        auto url = shell::parseActionURL(c.text);
        // Stops the test on a mismatch, because the lines below read c.action without checking it
        // again. The text is cut to 80 characters so that the longest case does not flood the
        // failure message.
        ASSERT_EQ(url.has_value(), c.action.has_value()) << c.text.substr(0, 80);
        if (!url) continue;
        EXPECT_EQ(url->action, *c.action) << c.text.substr(0, 80);
        EXPECT_EQ(url->ID, c.id) << c.text.substr(0, 80);
        EXPECT_EQ(url->authFlag, c.authFlag) << c.text.substr(0, 80);
    }
    auto pay = shell::parseActionURL("quarn://ACTION=H5_PAY&ORDRNO=o123");
    ASSERT_TRUE(pay);
    EXPECT_EQ(pay->orderNo, "O123");
    // A PAYMODEL that was not given stays unset here; the payment test below shows it going out as
    // an empty string.
    EXPECT_FALSE(pay->payModel);
}

TEST_F(ActionURLs, ActionLinkOpensItsScreenWithUpperCasedIdentifier) {
    EXPECT_TRUE(shell::handleActionUrlString("quarn://ACTION=CARD&ID=x9"));
    loop_->advance(1.0);
    auto detail = top<CardDetailViewController>();
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->input().cardID, "X9");
    // Not an action URL: the caller goes on with it.
    EXPECT_FALSE(shell::handleActionUrlString("https://example.com/index.html"));
    EXPECT_FALSE(shell::handleActionUrlString(""));
}

TEST_F(ActionURLs, BackCommandPopsAndShowsTheBar) {
    shell::handleActionUrlString("quarn://ACTION=MESSAGE");
    loop_->advance(1.0);
    // Hidden beforehand, so that the last expectation can only hold if the command itself shows
    // the bar.
    nav->setNavigationBarHidden(true);
    EXPECT_TRUE(shell::handleActionUrlString("zazidivo://ACTION=H5_BACK", ActionURLOrigin::OperatorPage));
    loop_->advance(1.0);
    EXPECT_EQ(nav->topViewController(), root);
    EXPECT_FALSE(nav->isNavigationBarHidden());
}

// A page of the operator pays at once; another application's URL asks the user first.
TEST_F(ActionURLs, PaymentByOrderNumberAsksWhenAnotherApplicationStartsIt) {
    auto& server = operatorServer();
    server.on("base.pay.config", [](const sandbox::Received&) { return sandbox::Reply::ok(JSON{{"payInfo", "x"}}); });
    // The reply reaches the launcher: for Alipay its missing key fails the payment, WeChat Pay gets a request.
    int failed = 0;
    auto failures = pf::NotificationCenter::defaultCenter().subscribe(
        Townpass::payment::kPayFailedNotification, [&](const pf::Notification&) { ++failed; });

    // No origin is passed, and the default one counts as another application, hence the question.
    EXPECT_TRUE(shell::handleActionUrlString("quarn://ACTION=H5_PAY&ORDRNO=A1&PAYMODEL=2"));
    loop_->advance(1.0);
    auto confirm = lastAlert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->message(), kPayConfirmText);
    // A full second is longer than the 0.6 s an order waits, so an empty server record means that
    // the unanswered question holds the order back, not the delay.
    loop_->advance(1.0);
    EXPECT_TRUE(server.received().empty());
    ASSERT_TRUE(tap(confirm, "支付"));
    loop_->advance(0.6);
    waitFor([&] { return failed == 1; });
    ASSERT_EQ(server.received().size(), 1u);
    const JSON order = server.received()[0].envelope["parameters"][0];
    EXPECT_EQ(order["clazz"], "CommonOrder");
    EXPECT_EQ(order["ordrNo"], "A1");
    EXPECT_EQ(order["payModel"], "2");

    // From the operator's page: no question; the order waits 0.6 s.
    server.clearReceived();
    for (auto& a : pf::ui::AlertView::visibleAlerts()) a->dismissWithClickedButtonIndex(-1, false);
    // Counted after the first payment's alerts are dismissed, so an equal count later means the
    // second order raised none.
    const auto alertsBefore = alertCount();
    EXPECT_TRUE(shell::handleActionUrlString("quarn://ACTION=H5_PAY&ORDRNO=B2", ActionURLOrigin::OperatorPage));
    loop_->runUntilIdle();
    EXPECT_EQ(alertCount(), alertsBefore);
    // 0.59 s and then 0.02 s more bracket the 0.6 s wait: nothing is sent at 0.59, and the order
    // goes by 0.61.
    loop_->advance(0.59);
    EXPECT_TRUE(server.received().empty());
    loop_->advance(0.02);
    waitFor([&] { return pf::pay::WeChatClient::sentRequests().size() == 1; });
    EXPECT_EQ(server.received()[0].envelope["parameters"][0]["payModel"], "");
}

TEST_F(ActionURLs, WaitsForTheLaunchAdvertisement) {
    delegate().isAdShowing = true;
    // False although the link is a valid action: it is not opened now but kept until the
    // advertisement has gone.
    EXPECT_FALSE(shell::handleActionUrlString("quarn://ACTION=CARD&ID=1"));
    loop_->advance(2.0);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    delegate().isAdShowing = false;
    // The link is not handed over again; the screen that opens comes from the first call.
    loop_->advance(0.5);
    loop_->advance(1.0);
    EXPECT_TRUE(top<CardDetailViewController>());
    // The root and one card screen: the wait opened the link once, not once for each time it
    // looked.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace
