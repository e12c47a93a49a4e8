// A web view stand-in: it records navigations, asks its delegate as a browser
// would, takes its pages from a pluggable loader and evaluates script through a
// pluggable engine. Loads finish on the main run loop. A loaded page's text is laid
// out in a scroll view of its own, one block under the other (headings, paragraphs,
// links underlined, which a tap follows, pictures as their alt text).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/view.h"

namespace pf::ui {

class WebView;
class ScrollView;

// A block of a page's text as the stand-in lays it out.
struct WebBlock {
    enum class Kind { Heading, Text, Link, Picture };
    Kind kind = Kind::Text;
    std::string text;
    std::string href;  // a link's target
    int level = 0;     // a heading's, 1 to 6
    bool operator==(const WebBlock&) const = default;
};

// The blocks of a page's body, in order: the text of headings, paragraphs and list items, each link on its own,
// each picture by its alt text; scripts, styles and the head left out, entities decoded, blanks collapsed. At most
// kMaxWebPageBytes of the page are read and at most kMaxWebBlocks blocks made.
inline constexpr std::size_t kMaxWebPageBytes = 512 * 1024;
inline constexpr std::size_t kMaxWebBlocks = 1000;
std::vector<WebBlock> parseWebPage(std::string_view html);

enum class NavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    virtual bool shouldStartLoad(WebView&, const std::string& url, NavigationType) { return true; }
    virtual void didStartLoad(WebView&) {}
    virtual void didFinishLoad(WebView&) {}
    virtual void didFailLoad(WebView&, const Error&) {}
};

class WebView : public View {
public:
    using View::View;
    ~WebView() override;

    // The page behind a URL, at once; the default loader fails every URL (there is no network here).
    using Loader = std::function<Result<std::string>(const std::string& url)>;
    static void setLoader(Loader l);
    // The page behind a URL, fetched: `done` is called once, on the main run loop, with the page or an error (the
    // device's own fetch over the network, pf::services::installWebPageFetcher). Takes the place of the loader.
    using Fetcher = std::function<void(const std::string& url, std::function<void(Result<std::string>)> done)>;
    static void setFetcher(Fetcher f);
    // Script evaluation; the default engine answers "document.title" and "document.body.scrollHeight" (the laid-out
    // page's height in points, 0 before a page) and fails anything else.
    using ScriptEngine = std::function<Result<std::string>(WebView&, const std::string& script)>;
    static void setScriptEngine(ScriptEngine e);

    std::shared_ptr<WebViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<WebViewDelegate>& d) { screenChanged(); delegate_ = d; }

    void loadRequest(const std::string& url, NavigationType type = NavigationType::Other);
    void loadHTMLString(const std::string& html, const std::string& baseURL = {});
    void reload();
    void stopLoading();
    bool isLoading() const { return task_ != 0 || fetching_; }
    // The URL of the current (or last) request; "about:blank" for HTML without a base.
    const std::string& requestURL() const { return url_; }
    const std::string& html() const { return html_; }
    // The text of the page's <title> element.
    std::string pageTitle() const;
    // Every URL the view was asked to load, in order (refused ones included).
    const std::vector<std::string>& history() const { return history_; }

    void evaluateJavaScript(const std::string& script, std::function<void(Result<std::string>)> completion);
    bool scalesPageToFit = false;

    // The page's blocks (see parseWebPage) and the scroll view they are laid out in.
    const std::vector<WebBlock>& blocks() const { return blocks_; }
    std::shared_ptr<ScrollView> scrollView() const { return scroll_; }

    void layoutSubviews() override;

private:
    // Lays the page's blocks out anew in the scroll view, from its top.
    void showPage();
    // Asks `content` for the page, which it hands to its callback now or later; a load started after it, or a stop,
    // drops what it hands over.
    using Content = std::function<void(std::function<void(Result<std::string>)>)>;
    void start(const std::string& url, NavigationType type, Content content);
    void finishLoad(Result<std::string> page);
    std::weak_ptr<WebViewDelegate> delegate_;
    std::string url_, html_;
    std::vector<std::string> history_;
    TaskId task_ = 0;
    bool fetching_ = false;  // a fetch is under way (after task_ ran)
    std::uint64_t load_ = 0;  // the current load; a fetch of an earlier one is dropped
    std::vector<WebBlock> blocks_;
    std::shared_ptr<ScrollView> scroll_;
    std::string lastHTML_;
    bool lastWasHTML_ = false;
};

}  // namespace pf::ui
