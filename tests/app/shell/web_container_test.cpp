/*
 * Shows web screens on pages served from memory and checks what the application sends to a page,
 * what the page receives, and what the screen then does with its bars, its tabs, its alerts and
 * its stored cookie. In most tests `open` files the page's text under its address, shows the
 * screen and advances the loop, after which `scriptsRun()` tells what was sent and `recorded` what
 * the page's own script passed to record(). The two are compared separately, since a script can be
 * sent and still reach the page as something else. Whether a page counts as the operator's hangs
 * on a host override, which must be set before the page loads.
 */
#include <gtest/gtest.h>

#include "app/Classes/Common/Cipher.h"
#include "app/account_cards/AccountScreens.h"
#include "app/payment/Payment.h"

#include "app/shell/TabBar.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/ui/driver.h"
#include "web_pages_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using Townpass::payment::kPayFailedNotification;
using Townpass::payment::kPaySuccessNotification;

using testing_support::WebPagesFixture;

// isAuth answers true, so the screen goes on to its second step; authPass records its argument, so
// a test sees the token as the page's script received it, after unescaping.
const char* kBridgePage =
    "<script>function isAuth(){return true} function authPass(t){record(t); return 'ok'}</script>";
// Answers true only to 'IOS', so the bar hides only if the question is asked with exactly that
// argument.
const char* kFullScreenPage = "<script>function ZaziDivo_Has_NavBar(p){return p == 'IOS'}</script>";

class WebContainer : public WebPagesFixture {
protected:
    void SetUp() override {
        WebPagesFixture::SetUp();
        TNWebViewController::setOperatorWebHost(std::string("127.0.0.1"));
    }
    // The reverse order of SetUp: the override is dropped while its environment still stands.
    void TearDown() override {
        TNWebViewController::setOperatorWebHost(std::nullopt);
        WebPagesFixture::TearDown();
    }

    // The page is filed first because the fixture's loader answers an unknown address with an
    // error. A second call in one test puts a new navigation stack at the window's root, so the
    // earlier screen is no longer the one shown.
    std::shared_ptr<TNWebViewController> open(const std::string& url, const std::string& html) {
        pages[url] = html;
        auto web = TNWebViewController::initWithURLString(url);
        showInNavigation(web);
        loop_->advance(1.0);
        return web;
    }

    // Keeps the order in which the scripts ran and drops nothing, so a test that compares the
    // whole list also shows that no other script was sent.
    static std::vector<std::string> scripts(const TNWebViewController& web) {
        std::vector<std::string> out;
        for (const auto& run : web.scriptsRun()) out.push_back(run.script);
        return out;
    }

};

TEST(ScriptLiteral, NothingEndsTheLiteral) {
    const struct {
        std::string text;
        char quote;
        std::string literal;
    } cases[] = {
        {"abc", '\'', "'abc'"},
        {"ab\ncd", '\'', "'ab\\ncd'"},
        {"a'b\"c", '\'', "'a\\'b\"c'"},
        {"a'b\"c", '"', "\"a'b\\\"c\""},
        {"back\\slash", '\'', "'back\\\\slash'"},
        {std::string("nul\0x", 5), '\'', "'nul\\u0000x'"},
        {"line\xE2\x80\xA8sep", '\'', "'line\\u2028sep'"},
        {"令牌", '\'', "'令牌'"},
    };
    for (const auto& c : cases) EXPECT_EQ(scriptStringLiteral(c.text, c.quote), c.literal) << c.text;
}

class OperatorPages : public testing_support::EnvironmentFixture {};  // the host override lives in the environment

// In each row that is refused, something other than the host carries the operator's name: the
// query, the path, the user name before an @, or the front of a longer host; or else the scheme is
// not https. Letter case and the explicit port 443 make no difference. The /home row shows that
// the bridge needs its path as well as the host.
TEST_F(OperatorPages, OnlyHttpsOnTheOperatorsHostCounts) {
    TNWebViewController::setOperatorWebHost(std::string("web.operator.test"));
    const struct {
        const char* url;
        bool operatorPage;
        bool bridge;
    } cases[] = {
        {"https://web.operator.test/3rd/tologin?from=app", true, true},
        {"https://WEB.operator.test:443/3rd/tologin", true, true},
        {"https://web.operator.test/home", true, false},
        {"http://web.operator.test/3rd/tologin", false, false},
        {"https://evil.test/?next=web.operator.test/3rd/tologin", false, false},
        {"https://evil.test/web.operator.test/3rd/tologin", false, false},
        {"https://web.operator.test@evil.test/3rd/tologin", false, false},
        {"https://web.operator.test.evil.test/3rd/tologin", false, false},
        {"https://evil.test\\@web.operator.test/3rd/tologin", false, false},
        {"zazidivo://ACTION=H5_PAY", false, false},
        {"", false, false},
    };
    // The expectations don't stop the test, so a failing row still lets the others run and the
    // override be cleared below.
    for (const auto& c : cases) {
        EXPECT_EQ(TNWebViewController::isOperatorPage(c.url), c.operatorPage) << c.url;
        EXPECT_EQ(TNWebViewController::isSignInBridgePage(c.url), c.bridge) << c.url;
    }
    TNWebViewController::setOperatorWebHost(std::nullopt);
}

TEST_F(WebContainer, FullScreenPageHidesTheBarAndTheStripBringsItBack) {
    auto web = open("https://127.0.0.1/full", kFullScreenPage);
    EXPECT_EQ(scripts(*web).back(), "ZaziDivo_Has_NavBar(\"IOS\");");
    ASSERT_TRUE(nav->isNavigationBarHidden());
    // The strip that brings the bar back, found by its text.
    auto shown = pf::ui::Driver(window).find(kShowNavigationBarText);
    ASSERT_TRUE(shown.ok()) << pf::ui::Driver(window).describe();
    auto label = std::dynamic_pointer_cast<pf::ui::Label>(shown.value());
    ASSERT_TRUE(label);
    // The label only carries the text; the view around it is the one placed over the window and
    // tapped.
    auto strip = label->superview();
    ASSERT_TRUE(strip);
    // Over the top of the window, leaving the back button's 60 points free.
    EXPECT_EQ(strip->frame(), (pf::ui::Rect{60, 0, window->frame().width() - 60, 40}));

    ASSERT_TRUE(pf::ui::Driver(window).tapView(strip).ok());
    loop_->advance(1);
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // The test's own shared pointers keep the label and the strip alive, so both can be read after
    // the tap even if they have left the window.
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(strip->viewWithTag(kStatusStripTag)->backgroundColor(), pf::ui::Color::clear());
}

// The question is sent to every ordinary page, and a page that doesn't define the function gives
// no true answer, so the bar stays.
TEST_F(WebContainer, PageWithoutTheBridgeFunctionsKeepsTheBar) {
    auto web = open("https://127.0.0.1/plain", "<p>no scripts</p>");
    EXPECT_FALSE(nav->isNavigationBarHidden());
    EXPECT_EQ(scripts(*web), std::vector<std::string>({"ZaziDivo_Has_NavBar(\"IOS\");"}));
}

TEST_F(WebContainer, SignInBridgeReceivesTheTokenAsOneLiteral) {
    signIn("1001");
    // With its quotes unescaped, this token would close the literal early and turn one call into
    // two: authPass('...cd') and then record('pwned').
    const std::string token = "ab\ncd');record('pwned";
    Townpass::saveSessionSecret(kUASTokenKey, token);
    auto web = open("https://127.0.0.1/3rd/tologin?service=x", kBridgePage);
    const auto sent = scripts(*web);
    // Exactly two scripts: the bridge page is asked isAuth and then given the token, and the
    // question about the navigation bar isn't put to it.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], "isAuth();");
    EXPECT_EQ(sent[1], "authPass('ab\\ncd\\');record(\\'pwned');");
    // The page got exactly the token, and nothing of it ran as script.
    EXPECT_EQ(recorded, std::vector<std::string>({token}));
}

// The user is signed in, a token is stored and the page defines both bridge functions, so the
// address alone can be what holds the token back. Each page is treated as an ordinary one and
// asked only about the bar.
TEST_F(WebContainer, TokenStaysAwayFromPagesThatOnlyLookLikeTheBridge) {
    signIn("1001");
    Townpass::saveSessionSecret(kUASTokenKey, "secret-token");
    for (const char* url : {"http://127.0.0.1/3rd/tologin", "https://evil.test/?r=127.0.0.1/3rd/tologin",
                            "https://127.0.0.1@evil.test/3rd/tologin"}) {
        recorded.clear();
        auto web = open(url, kBridgePage);
        EXPECT_EQ(scripts(*web), std::vector<std::string>({"ZaziDivo_Has_NavBar(\"IOS\");"})) << url;
        EXPECT_TRUE(recorded.empty()) << url;
    }
}

TEST_F(WebContainer, SignInBridgeOffersSignInInsteadOfAToken) {
    // Signed out: the sign-in offer.
    auto web = open("https://127.0.0.1/3rd/tologin", kBridgePage);
    loop_->runUntilIdle();
    EXPECT_EQ(scripts(*web), std::vector<std::string>({"isAuth();"}));
    EXPECT_EQ(alertMessages(), std::vector<std::string>({kLoginNeededText}));
    // Closes the first offer; otherwise it would still be listed beside the second one below.
    for (auto& a : pf::ui::AlertView::visibleAlerts()) a->userTapButton(0);

    // Signed in without a stored token: the offer to sign in again.
    signIn("1001");
    web = open("https://127.0.0.1/3rd/tologin", kBridgePage);
    loop_->runUntilIdle();
    EXPECT_EQ(scripts(*web), std::vector<std::string>({"isAuth();"}));
    EXPECT_EQ(alertMessages(), std::vector<std::string>({kLoginExpiredText}));
    EXPECT_TRUE(recorded.empty());
}

// Script 0 is the question about the bar, sent on loading, so the results are scripts 1 and 2: 1
// for success, 0 for failure. The quote inside the order number is escaped on the way and arrives
// plain in `recorded`.
TEST_F(WebContainer, PaymentResultsReachThePageWhileItIsShown) {
    auto web = open("https://127.0.0.1/order", "<script>function payResult(f, o){record(f + ':' + o)}</script>");
    web->setOrderNum("T2024\"001");
    auto& center = pf::NotificationCenter::defaultCenter();
    center.post(kPaySuccessNotification);
    center.post(kPayFailedNotification);
    EXPECT_EQ(web->scriptsRun()[1].script, "payResult(1,\"T2024\\\"001\");");
    EXPECT_EQ(web->scriptsRun()[2].script, "payResult(0,\"T2024\\\"001\");");
    EXPECT_EQ(recorded, std::vector<std::string>({"1:T2024\"001", "0:T2024\"001"}));

    // Covers the page without destroying it: `web` is still alive and in the stack, so a result
    // that isn't sent is held back because the page isn't shown.
    nav->pushViewController(std::make_shared<pf::ui::ViewController>(), false);
    loop_->advance(1);
    const auto before = web->scriptsRun().size();
    center.post(kPaySuccessNotification);
    EXPECT_EQ(web->scriptsRun().size(), before);
}

TEST_F(WebContainer, PageCommandsComeOnlyFromTheOperatorsPages) {
    // An empty screen at the root gives H5_BACK something to go back to; a web screen at the root
    // could not be popped.
    showInNavigation(std::make_shared<pf::ui::ViewController>());
    for (const auto& [page, popped] : std::vector<std::pair<std::string, bool>>{
             {"https://foreign.test/p", false}, {"http://127.0.0.1/p", false}, {"https://127.0.0.1/p", true}}) {
        pages[page] = "<p></p>";
        auto web = TNWebViewController::initWithURLString(page);
        nav->pushViewController(web, false);
        loop_->advance(1);
        // Without this, a page that never reached the top would pass below for one that was
        // popped.
        ASSERT_EQ(nav->topViewController(), web);
        web->webView()->loadRequest("zazidivo://ACTION=H5_BACK");
        loop_->advance(1);
        EXPECT_EQ(nav->topViewController() != web, popped) << page;
        nav->popToRootViewController(false);
        loop_->advance(1);
    }
}

// From {0, 2, 2} Done goes to tab 0 and one of the repeated 2s is dropped. From {1, 0, 2} it goes
// to 0, the latest tab other than 2, and not to 1. With {2} alone there is no earlier tab, and tab
// 0 is chosen.
TEST_F(WebContainer, DoneOnATabRootPageGoesBackToThePreviousTab) {
    const struct {
        std::vector<long> history;
        long selected;
        long expectedTab;
        std::vector<long> historyAfter;
    } cases[] = {
        {{0, 2, 2}, 2, 0, {0, 2}},
        {{2}, 2, 0, {2}},
        {{1, 0, 2}, 2, 0, {1, 0, 2}},
    };
    for (const auto& c : cases) {
        auto tabs = std::make_shared<TownpassTabBarController>();
        std::vector<pf::ui::ViewControllerPtr> vcs;
        for (int i = 0; i < 3; ++i) vcs.push_back(pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>()));
        pages["https://127.0.0.1/tab"] = "<p></p>";
        auto web = TNWebViewController::initWithURLString("https://127.0.0.1/tab");
        vcs[2] = pf::ui::NavigationController::withRoot(web);
        tabs->setViewControllers(vcs);
        window->setRootViewController(tabs);
        window->makeKeyAndVisible();
        // Selected before the history is written, so whatever this selection records is replaced
        // by the case's own list.
        tabs->setSelectedIndex(c.selected);
        *shell::selectionHistory(*tabs) = c.history;  // the tabs chosen before, as the gate records them
        loop_->advance(1);
        // A tab root page gets the Done item in place of the tab bar.
        ASSERT_TRUE(web->navigationItem().leftBarButtonItem());
        EXPECT_EQ(web->navigationItem().leftBarButtonItem()->systemItem, pf::ui::SystemItem::Done);
        EXPECT_TRUE(tabs->isTabBarHidden());
        web->navigationItem().leftBarButtonItem()->trigger();
        EXPECT_EQ(tabs->selectedIndex(), c.expectedTab);
        EXPECT_EQ(*shell::selectionHistory(*tabs), c.historyAfter);
        EXPECT_FALSE(tabs->isTabBarHidden());
    }
}

// Creating the screen is enough to restore the cookie; it is never shown here. A cache that isn't
// a dictionary must give no cookie and no failure. Entries are keyed by the MD5 of the page's
// address, so the one for /other stays out and a single cookie comes back.
TEST_F(WebContainer, StoredCookieIsRestoredForItsPage) {
    const std::string url = "https://127.0.0.1/with-cookie";
    const std::string cache = pf::AppPaths::current().inLibrary("webCache");
    ASSERT_TRUE(pf::fs::writeFileAtomic(cache, std::string_view("not a dictionary")).ok());
    (void)TNWebViewController::initWithURL(url);
    EXPECT_TRUE(pf::net::CookieStore::shared().cookiesForURL(url).empty());

    JSON store{{MD5Digest(url), {{"Name", "SID"}, {"Value", "abc"}, {"Domain", "127.0.0.1"}}},
               {MD5Digest("https://127.0.0.1/other"), {{"Name", "OTHER"}, {"Value", "x"}}}};
    ASSERT_TRUE(pf::fs::writeFileAtomic(cache, std::string_view(store.dump())).ok());
    (void)TNWebViewController::initWithURL(url);
    auto cookies = pf::net::CookieStore::shared().cookiesForURL(url);
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0].name, "SID");
    EXPECT_EQ(cookies[0].value, "abc");
}

}  // namespace
