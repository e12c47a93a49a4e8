#include <algorithm>

#include <gtest/gtest.h>

#include "app/shell/ActionRouter.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/shell/FixedPages.h"
#include "app/shell/LaunchServices.h"
#include "app/shell/MessageViewController.h"
#include "app/shell/WebContainer.h"
#include "platform/foundation/environment.h"
#include "platform/net/http.h"
#include "platform/net/network_services.h"
#include "platform/services/share.h"
#include "platform/services/web_pages.h"
#include "platform/ui/driver.h"
#include "sandbox/web_pages.h"
#include "web_pages_fixture.h"


using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::WebPagesFixture;

class FixedPages : public WebPagesFixture {
protected:
    std::shared_ptr<WebViewController> push(long tag, std::string url = {}, std::string title = {}) {
        // Made as the application makes it: from the storyboard registry.
        auto page = Townpass::routes().make<WebViewController>({tag, std::move(url), std::move(title)});
        EXPECT_TRUE(page);
        if (!page) return nullptr;
        nav->pushViewController(page, false);
        loop_->advance(1.0);
        return page;
    }
};

TEST_F(FixedPages, EachTagShowsItsPageAndShareButton) {
    const std::string base = pf::env().get<AppSettings>().operatorBase;
    const struct {
        long tag;
        const char* title;
        std::string url;
        bool share;
    } cases[] = {
        {1, "关于", base + "s/a.html", false},        {2, "活动规则", base + "s/sr.html", false},
        {3, "授权协议", base + "s/la.html", false},   {4, "商业合作", base + "s/b.html", true},
        {5, "扫我下载", base + "s/sa.html", true},    {-1, "自由页", "https://127.0.0.1/free", false},
        {9, "", "", true},
    };
    for (const auto& c : cases) {
        const int cleared = pf::net::URLCache::shared().removeAllCount();
        auto page = push(c.tag, "https://127.0.0.1/free", "自由页");
        EXPECT_EQ(pf::net::URLCache::shared().removeAllCount(), cleared + 1) << c.tag;
        EXPECT_EQ(page->title(), c.title) << c.tag;
        EXPECT_EQ(page->navigationItem().rightBarButtonItem() != nullptr, c.share) << c.tag;
        const auto& history = page->webView()->history();
        EXPECT_EQ(history.empty() ? std::string() : history.front(), c.url) << c.tag;
        nav->popToRootViewController(false);
        loop_->advance(1.0);
    }
}

// The share button shows the sharing service's sheet with its eleven targets (kShareTargets); the target picked
// receives the text, the link (written with "http://" although the server's base uses "https://") and the picture,
// under the store channel's key whatever channel the launch registered.
TEST_F(FixedPages, SharingShowsTheSheetAndHandsTheContentToTheTargetPicked) {
    auto settings = pf::env().get<AppSettings>();
    settings.operatorBase = "https://127.0.0.1/";
    AppSettings::install(settings);
    auto deployment = pf::env().get<DeploymentSettings>();
    deployment.analyticsKeyStore = "0123456789abcdef01234567";
    deployment.analyticsKeyTest = "76543210fedcba9876543210";
    pf::env().set(std::make_shared<DeploymentSettings>(deployment));
    auto page = push(4);
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->navigationItem().rightBarButtonItem());
    page->navigationItem().rightBarButtonItem()->trigger();
    loop_->advance(1.0);

    using pf::services::ShareService;
    auto sheet = ShareService::sheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->title(), std::optional<std::string>(ShareService::kSheetTitle));
    std::vector<std::string> titles;
    for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
    EXPECT_EQ(titles, (std::vector<std::string>{"新浪微博", "腾讯微博", "人人网", "豆瓣", "微信好友", "微信朋友圈",
                                                "微信收藏", "QQ", "QQ空间", "邮件", "短信", "取消"}));
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("微信好友").ok());
    loop_->advance(1.0);
    EXPECT_FALSE(ShareService::sheet());
    const auto sent = ShareService::sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].target, "wxsession");
    EXPECT_EQ(sent[0].content.link, "http://127.0.0.1/s/b.html");
    EXPECT_EQ(sent[0].content.text, std::string(kShareText) + ":http://127.0.0.1/s/b.html");
    EXPECT_EQ(sent[0].content.imageName, "icon120_PH");
    EXPECT_EQ(sent[0].content.appKey, "0123456789abcdef01234567");
    EXPECT_EQ(sent[0].content.targets, kShareTargets);

    // Cancelling sends nothing.
    page->navigationItem().rightBarButtonItem()->trigger();
    loop_->advance(1.0);
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("取消").ok());
    loop_->advance(1.0);
    EXPECT_FALSE(ShareService::sheet());
    EXPECT_EQ(ShareService::sent().size(), 1u);
}

TEST_F(FixedPages, LinkReaderOpensOnlyTheExactShapes) {
    const struct {
        const char* link;
        bool opens;
        const char* jumpID;
        bool loads;
    } cases[] = {
        {"zazidivo://action=message&id=m12", true, "M12", false},
        {"zazidivo://action=message", true, "", false},
        {"zazidivo://action=message&id=1&authflag=0", true, "1", false},
        {"zazidivo://id=1&action=message", false, "", false},
        {"zazidivo://action=message&id=1&authflag=0&x=1", false, "", false},
        {"zazidivo://action=message=x", false, "", false},
        {"ZAZIDIVO://ACTION=MESSAGE", false, "", true},
    };
    for (const auto& c : cases) {
        auto page = push(-1, "https://127.0.0.1/free", "t");
        pages["https://127.0.0.1/free"] = "<p></p>";
        const std::size_t before = page->webView()->history().size();
        page->webView()->loadRequest(c.link, pf::ui::NavigationType::LinkClicked);
        loop_->advance(1.0);
        auto messages = std::dynamic_pointer_cast<MessageViewController>(nav->topViewController());
        EXPECT_EQ(messages != nullptr, c.opens) << c.link;
        if (messages) {
            EXPECT_EQ(messages->jumpID(), c.jumpID) << c.link;
        }
        EXPECT_EQ(page->webView()->history().size(), before + 1) << c.link;
        EXPECT_EQ(page->webView()->requestURL() == c.link, c.loads) << c.link;
        nav->popToRootViewController(false);
        loop_->advance(1.0);
    }
}

TEST_F(FixedPages, ADragClosesTheInAppBrowser) {
    auto browser = TNSafariViewController::initWithURL("https://127.0.0.1/page");
    ASSERT_TRUE(nav->presentViewController(browser, false).ok());
    loop_->advance(1.0);
    ASSERT_EQ(nav->presentedViewController(), browser);

    // A finger dragged across it, as the simulator's monkey drags a screen that says it leaves that way.
    ASSERT_TRUE(Townpass::screenBehaviour(*browser) && Townpass::screenBehaviour(*browser)->leavesByDrag());
    (void)pf::ui::Driver().drag({20, 300}, {220, 300});
    loop_->advance(1.0);
    EXPECT_EQ(nav->presentedViewController(), nullptr);
}

// Other features open the operator's pages through the shell: a plain page in the in-app browser, presented; an
// action page in the web container, pushed.
TEST_F(FixedPages, FeaturesOpenPlainPagesInTheBrowserAndActionPagesInTheContainer) {
    installWebContainer();
    auto root = std::make_shared<pf::ui::ViewController>();
    showInNavigation(root);
    Townpass::openWebPage("https://127.0.0.1/Home/Nav/206");
    loop_->advance(1.0);
    auto browser = std::dynamic_pointer_cast<TNSafariViewController>(nav->presentedViewController());
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->webView()->requestURL(), "https://127.0.0.1/Home/Nav/206");
    browser->dismissYourSelf();
    loop_->advance(1.0);
    ASSERT_FALSE(nav->presentedViewController());

    Townpass::openActionPage("https://127.0.0.1/topup");
    loop_->advance(1.0);
    EXPECT_TRUE(std::dynamic_pointer_cast<TNWebViewController>(nav->topViewController()));
}

// Every page the operator's server serves opens, fetched over the network as the handset fetches it, shows its
// text, and is left by the back a person finds: the fixed pages' route and the web container pushed with the
// navigation bar's back button, the in-app browser presented with its own 完成 (which the hospital's agreement page,
// opened in the browser, lacked: only quitting left it).
class ServedPages : public testing_support::ShellFixture {
protected:
    void SetUp() override {
        ShellFixture::SetUp();
        installWebContainer();
        pf::services::installWebPageFetcher();
        sandbox::serveWebPages(operatorServer());
    }
    // Until the pages asked for have come (a page's fetch is no request of the server road, which settle() awaits).
    void settlePages() {
        settle();
        waitFor([] { return pf::net::runningTaskCount() == 0; });
        settle();
    }
    // The page shows its title as its first heading, and `back` leaves it for the root screen.
    void readAndLeave(const std::string& what, const std::string& heading) {
        settlePages();
        EXPECT_TRUE(shows(heading)) << what << "\n" << screenText();
        auto left = pf::ui::Driver().back();
        EXPECT_TRUE(left.ok()) << what << ": " << (left.ok() ? "" : left.error().message);
        settle();
        loop_->advance(1.0);
        EXPECT_EQ(nav->topViewController(), root) << what;
        EXPECT_EQ(nav->presentedViewController(), nullptr) << what;
    }
};

TEST_F(ServedPages, EachPageOpensWithItsTextAndLeavesByBack) {
    const std::string base = operatorServer().base();
    for (const auto& page : sandbox::webPages()) {
        const std::string url = base + page.path.substr(1);
        Townpass::openWebPage(url);
        readAndLeave("browser " + page.path, page.title);
        Townpass::openActionPage(url);
        readAndLeave("container " + page.path, page.title);
    }
    for (long tag = 1; tag <= 5; ++tag) {
        auto page = Townpass::routes().make<WebViewController>({tag, {}, {}});
        ASSERT_TRUE(page);
        nav->pushViewController(page, true);
        const std::string path = "/" + WebViewController::pageForTag(tag)->path;
        const auto served = std::find_if(sandbox::webPages().begin(), sandbox::webPages().end(),
                                         [&](const sandbox::WebPage& p) { return p.path == path; });
        ASSERT_NE(served, sandbox::webPages().end()) << path;
        readAndLeave("fixed page " + std::to_string(tag), served->title);
    }
}

// The in-app browser is titled by the page once it has come, by the page's host while it loads; a page that does not
// come leaves the browser with its 完成.
TEST_F(ServedPages, TheBrowserIsTitledByItsPageAndLeavesWhenThePageFails) {
    const std::string base = operatorServer().base();
    Townpass::openWebPage(base + "s/hosp/agreement.html");
    auto browser = std::dynamic_pointer_cast<TNSafariViewController>(nav->presentedViewController());
    ASSERT_TRUE(browser);
    loop_->advance(0);
    EXPECT_EQ(browser->topViewController()->title(), "127.0.0.1");
    settlePages();
    EXPECT_EQ(browser->topViewController()->title(), "预约挂号服务协议");
    EXPECT_TRUE(shows("实名预约")) << screenText();  // the page's first part, in sight
    ASSERT_TRUE(pf::ui::Driver().back().ok());
    settle();
    loop_->advance(1.0);

    Townpass::openWebPage(base + "s/nothing-here.html");
    readAndLeave("a page that is not there", "完成");
}

}  // namespace
