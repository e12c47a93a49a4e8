/*
 * Drives web views, the page parser, a map view and the application's URL opening through their
 * public calls, and checks what they report. Page loads are the asynchronous part: a request is
 * put to the delegate at once, the page comes from a loader or fetcher function set on the WebView
 * class, and the tests run the fixture's loop before they look for the outcome. WebLog turns the
 * delegate calls into strings, so their order can be compared. The map and application tests need
 * no loop, as their effects are visible as soon as a call returns.
 */
#include "ui_fixture.h"

#include <cmath>
#include <functional>
#include <map>

#include "platform/ui/controls.h"
#include "platform/ui/map_view.h"
#include "platform/ui/web_view.h"

namespace pf::ui::test {
namespace {

// Also acts as the gate: shouldStartLoad logs the question first and then turns down the one URL
// held in refuse, so a refused load still leaves a "should" entry but no "start".
struct WebLog : WebViewDelegate {
    std::vector<std::string> events;
    std::string refuse;
    bool shouldStartLoad(WebView&, const std::string& url, NavigationType) override {
        events.push_back("should " + url);
        return url != refuse;
    }
    void didStartLoad(WebView&) override { events.push_back("start"); }
    void didFinishLoad(WebView& w) override { events.push_back("finish " + w.pageTitle()); }
    void didFailLoad(WebView&, const Error& e) override { events.push_back("fail " + std::to_string(e.code)); }
};

using WebMapTest = UiTest;

TEST_F(WebMapTest, WebViewAsksItsDelegateAndFinishesOnTheRunLoop) {
    auto web = std::make_shared<WebView>();
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    // Knows a single page and fails every other URL with code -1009, which lets the same loader
    // serve the success and the failure steps.
    WebView::setLoader([](const std::string& url) -> Result<std::string> {
        if (url == "http://127.0.0.1/page") return std::string("<html><TITLE>活动</TITLE></html>");
        return makeError("offline", -1009);
    });

    // The question and the start are reported before loadRequest returns; the finish waits for the
    // loop. The page spells its tag TITLE, so finding the title also shows that tag names are read
    // without regard to case.
    web->loadRequest("http://127.0.0.1/page");
    EXPECT_EQ(log->events, (std::vector<std::string>{"should http://127.0.0.1/page", "start"}));
    EXPECT_TRUE(web->isLoading());
    loop->runUntilIdle();
    EXPECT_EQ(log->events.back(), "finish 活动");
    EXPECT_EQ(web->requestURL(), "http://127.0.0.1/page");

    // Has to be set before the request, since the delegate is asked during loadRequest.
    log->refuse = "http://127.0.0.1/blocked";
    web->loadRequest("http://127.0.0.1/blocked");
    EXPECT_EQ(log->events.back(), "should http://127.0.0.1/blocked");
    EXPECT_EQ(web->requestURL(), "http://127.0.0.1/page");  // a refused load changes nothing

    // Stopped before the loop has run, so neither a finish nor a failure is reported. The reload
    // then asks for the same page again and, left to run, brings the loader's error.
    web->loadRequest("http://127.0.0.1/missing");
    web->stopLoading();
    loop->runUntilIdle();
    EXPECT_EQ(log->events.back(), "start");  // stopped before it finished
    web->reload();
    loop->runUntilIdle();
    EXPECT_EQ(log->events.back(), "fail -1009");

    // Markup given directly has no address of its own, so the view reports about:blank, while the
    // title is still taken from the markup.
    web->loadHTMLString("<title>说明</title><p>x</p>");
    loop->runUntilIdle();
    EXPECT_EQ(web->requestURL(), "about:blank");
    // The loop is not run between these calls and the comparison of answers, so each callback must
    // have been called before evaluateJavaScript returned.
    std::vector<std::string> answers;
    web->evaluateJavaScript("document.title", [&](Result<std::string> r) { answers.push_back(r ? r.value() : "error"); });
    web->evaluateJavaScript("document.body.scrollHeight", [&](Result<std::string> r) { answers.push_back(r ? r.value() : "error"); });
    // Set after the first two scripts on purpose: those get the view's own answers, and the third,
    // the same script as the second, now gets the engine's "480".
    WebView::setScriptEngine([](WebView&, const std::string& script) -> Result<std::string> {
        return script == "document.body.scrollHeight" ? Result<std::string>(std::string("480")) : makeError("no");
    });
    web->evaluateJavaScript("document.body.scrollHeight", [&](Result<std::string> r) { answers.push_back(r ? r.value() : "error"); });
    // The stand-in's own answer to the page's height is the height it laid the page out to.
    const auto laidOut = std::lround(web->scrollView()->contentSize().height);
    // Keeps the comparison below from passing on a page that was never laid out, where both sides
    // would be "0".
    EXPECT_GT(laidOut, 0);
    EXPECT_EQ(answers, (std::vector<std::string>{"说明", std::to_string(laidOut), "480"}));
}

// A fetched page comes when its fetch answers: the view loads until then, and a page asked for before another load
// or a stop is dropped when it comes late.
TEST_F(WebMapTest, AFetchedPageShowsWhenItComesAndALateOneIsDropped) {
    auto web = std::make_shared<WebView>(Rect{0, 0, 320, 300});
    auto log = std::make_shared<WebLog>();
    web->setDelegate(log);
    std::map<std::string, std::function<void(Result<std::string>)>> waiting;
    // Keeps each completion callback under its URL instead of answering, so the test chooses when
    // and in which order the pages arrive.
    WebView::setFetcher([&](const std::string& url, std::function<void(Result<std::string>)> done) {
        waiting[url] = std::move(done);
    });
    web->loadRequest("https://127.0.0.1/first");
    loop->runUntilIdle();
    // Asserted because operator[] on a missing key would insert an empty std::function, and
    // calling that throws.
    ASSERT_TRUE(waiting.count("https://127.0.0.1/first"));
    EXPECT_TRUE(web->isLoading());
    web->loadRequest("https://127.0.0.1/second");
    loop->runUntilIdle();
    // The answer to the superseded request changes nothing: the view goes on loading the second
    // page and has no blocks yet.
    waiting["https://127.0.0.1/first"](std::string("<title>一</title><p>第一页</p>"));
    EXPECT_TRUE(web->isLoading());
    EXPECT_TRUE(web->blocks().empty());
    // Delivering the awaited page finishes the load inside the callback, with no further turn of
    // the loop.
    waiting["https://127.0.0.1/second"](std::string("<title>二</title><p>第二页</p>"));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(log->events.back(), "finish 二");
    ASSERT_EQ(web->blocks().size(), 1u);
    EXPECT_EQ(web->blocks().front().text, "第二页");

    web->loadRequest("https://127.0.0.1/third");
    loop->runUntilIdle();
    web->stopLoading();
    // After a stop the late answer neither replaces the page on show nor reaches the delegate,
    // whose last entry stays "start".
    waiting["https://127.0.0.1/third"](std::string("<p>第三页</p>"));
    EXPECT_EQ(web->blocks().front().text, "第二页");
    EXPECT_EQ(log->events.back(), "start");
}

// A page's text, as the stand-in reads it: blocks in order, what does not show left out, references decoded, and
// malformed or endless markup read without running past its end.
TEST_F(WebMapTest, APageIsReadIntoBlocksOfItsText) {
    using K = WebBlock::Kind;
    // Rules shown by the input: runs of spaces and line breaks become one space; the title, style,
    // script and comment give no block; &#x4E00; is read as hexadecimal and &#20108; as decimal; a
    // link splits its paragraph into three blocks; a picture without alt text is dropped; and <br>
    // ends a block within its list item. The last number of a block is 1 for the <h1> and 0 for
    // the rest.
    const auto blocks = parseWebPage(
        "<html><head><title>服务协议</title><style>p{color:red}</style></head><body>"
        "<h1>用户服务协议</h1><p>第一条  本协议&amp;条款\n适用于 &lt;您&gt;&#x4E00;&#20108;。</p>"
        "<script>document.write('不显示')</script><!-- 注释 -->"
        "<p>详见<a href='http://127.0.0.1/more'>更多 说明</a>。<img src=x.png alt=\"活动海报\"><img src=y.png></p>"
        "<ul><li>一</li><li>二<br>三</li></ul></body></html>");
    EXPECT_EQ(blocks, (std::vector<WebBlock>{{K::Heading, "用户服务协议", "", 1},
                                             {K::Text, "第一条 本协议&条款 适用于 <您>一二。", "", 0},
                                             {K::Text, "详见", "", 0},
                                             {K::Link, "更多 说明", "http://127.0.0.1/more", 0},
                                             {K::Text, "。", "", 0},
                                             {K::Picture, "活动海报", "", 0},
                                             {K::Text, "一", "", 0},
                                             {K::Text, "二", "", 0},
                                             {K::Text, "三", "", 0}}));
    // Each string breaks off or misuses one construct: an open element, an attribute cut short, a
    // script without an end, a reference too large for 32 bits, a heading level that does not
    // exist, stray brackets. Only the absence of an exception is checked, not the blocks.
    for (const char* broken : {"<p>未完", "<a href=\"x", "<script>", "&#xFFFFFFFFF;<h9>x", "<img alt='a", "<<<>>>"})
        EXPECT_NO_THROW((void)parseWebPage(broken)) << broken;
    // Zero and a lone surrogate are no valid characters, so each reference becomes one U+FFFD.
    EXPECT_EQ(parseWebPage("<p>&#0;&#xD800;</p>").front().text, "\uFFFD\uFFFD");
    std::string endless;
    for (int i = 0; i < 5000; ++i) endless += "<p>段</p>";
    // Of the 5000 paragraphs exactly kMaxWebBlocks are kept; the surplus is dropped without an
    // error.
    EXPECT_EQ(parseWebPage(endless).size(), kMaxWebBlocks);
}

// The page's text is laid out one block under the other, in a scroll view as long as the page, where a link is
// followed by a tap and the screen's text shows the page.
TEST_F(WebMapTest, ALoadedPageShowsItsTextScrollsAndFollowsALink) {
    auto screen = std::make_shared<ViewController>();
    show(screen);
    auto web = std::make_shared<WebView>(Rect{0, 0, 320, 300});
    screen->view()->addSubview(web);
    std::string page = "<h2>活动详情</h2>";
    for (int i = 0; i < 30; ++i) page += "<p>第" + std::to_string(i) + "段说明文字</p>";
    // Placed after thirty paragraphs so that the link starts out below the 300-point view.
    page += "<a href=\"http://127.0.0.1/next\">下一页</a>";
    std::vector<std::string> loaded;
    WebView::setLoader([&](const std::string& url) -> Result<std::string> {
        loaded.push_back(url);
        return url == "http://127.0.0.1/next" ? std::string("<p>第二页</p>") : page;
    });
    web->loadRequest("http://127.0.0.1/activity");
    loop->runUntilIdle();
    window->layoutIfNeeded();
    Driver driver(window);
    const std::string shown = driver.describe();
    EXPECT_NE(shown.find("web: http://127.0.0.1/activity\n"), std::string::npos) << shown;
    EXPECT_NE(shown.find("label: 活动详情\n"), std::string::npos) << shown;
    ASSERT_TRUE(web->scrollView());
    // The steps below rely on this: were the page no longer than the view, there would be nothing
    // to scroll.
    EXPECT_GT(web->scrollView()->contentSize().height, 300);

    EXPECT_FALSE(driver.tap("下一页"));  // below the fold
    // The driver taps only what is on show, so the link has to be scrolled into view first. The
    // tap merely begins the load, hence the run of the loop after it.
    ASSERT_TRUE(driver.scrollTo("下一页"));
    ASSERT_TRUE(driver.tap("下一页"));
    loop->runUntilIdle();
    EXPECT_EQ(loaded.back(), "http://127.0.0.1/next");
    EXPECT_EQ(web->scrollView()->contentOffset(), (Point{0, 0}));  // a new page shows from its top
    EXPECT_NE(driver.describe().find("label: 第二页"), std::string::npos);
}

TEST_F(WebMapTest, MapRegionAnnotationsAndUserLocation) {
    struct MapLog : MapViewDelegate {
        int regions = 0;
        std::vector<Coordinate> fixes;
        void regionDidChange(MapView&, bool) override { ++regions; }
        void didUpdateUserLocation(MapView&, Coordinate c) override { fixes.push_back(c); }
    };
    auto map = std::make_shared<MapView>();
    auto log = std::make_shared<MapLog>();
    map->setDelegate(log);
    // Setting the region and moving the centre report one change each, which makes two, and moving
    // the centre keeps the span.
    map->setRegion({{30.25, 120.16}, {0.02, 0.02}});
    map->setCenterCoordinate({31, 121});
    EXPECT_EQ(map->region().span.latitudeDelta, 0.02);
    EXPECT_EQ(log->regions, 2);

    auto a = std::make_shared<Annotation>();
    a->title = "网点";
    map->addAnnotation(a);
    // Adding the same annotation again has no effect, and removing the selected one below also
    // clears the selection.
    map->addAnnotation(a);
    EXPECT_EQ(map->annotations().size(), 1u);
    map->selectAnnotation(a);
    map->removeAnnotation(a);
    EXPECT_EQ(map->selectedAnnotation(), nullptr);

    EXPECT_FALSE(map->userLocation());
    map->setUserLocation(Coordinate{30, 120});  // not shown: no report
    map->setShowsUserLocation(true);
    // The single recorded fix is this one: switching the display on does not report the position
    // set while it was off.
    map->setUserLocation(Coordinate{30.1, 120.1});
    ASSERT_EQ(log->fixes.size(), 1u);
    EXPECT_EQ(log->fixes[0], (Coordinate{30.1, 120.1}));
}

TEST_F(WebMapTest, ApplicationOpensOnlyWhatItCan) {
    auto& app = Application::shared();
    EXPECT_FALSE(app.canOpenURL("tel:10086"));
    EXPECT_FALSE(app.openURL("tel:10086"));
    app.setOpenableSchemes({"tel", "alipay://pay"});
    EXPECT_TRUE(app.openURL("tel:10086"));
    EXPECT_TRUE(app.canOpenURL("alipay://pay"));
    EXPECT_FALSE(app.canOpenURL("alipay://other"));
    EXPECT_FALSE(app.canOpenURL(""));
    // The refused attempt at the start and the mere canOpenURL questions leave no entry.
    EXPECT_EQ(app.openedURLs(), (std::vector<std::string>{"tel:10086"}));
    app.setApplicationIconBadgeNumber(3);
    EXPECT_EQ(Application::shared().applicationIconBadgeNumber(), 3);
    // Overlays and screens go on the key window.
    EXPECT_EQ(Window::keyWindow(), nullptr);
    // A window does not become key by being made; until this call keyWindow() is null.
    window->makeKeyAndVisible();
    EXPECT_EQ(Window::keyWindow(), window);
    auto strip = std::make_shared<View>();
    strip->setTag(200000);
    window->addSubview(strip);
    EXPECT_EQ(window->subviewsWithTag(200000).size(), 1u);
    EXPECT_EQ(window->viewWithTag(200000), strip);
}

}  // namespace
}  // namespace pf::ui::test
