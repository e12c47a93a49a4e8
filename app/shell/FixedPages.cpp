/*
 * Shows web pages inside the app in two ways. One controller picks its page by a numeric tag or
 * takes a free address, loads it each time it appears, and turns links of the app's own scheme
 * into calls to handleAction instead of page loads. The same tag table feeds both the loading and
 * the share content, so a page's path is kept in one place. The other is a navigation controller
 * around a single inner page, closed by its bar button or by a drag, with both ways ending in the
 * same dismissal.
 */
#include "app/shell/FixedPages.h"

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/shell/ActionRouter.h"
#include "app/shell/HomePageLinks.h"
#include "app/shell/LaunchServices.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/net/network_services.h"
#include "platform/net/url.h"

namespace Townpass::shell {

WebViewController::WebViewController() : WebViewController(Input{}) {}

WebViewController::WebViewController(Input given) : input_(std::move(given)) {
    shareItem_ = pf::ui::BarButtonItem::withSystemItem(pf::ui::SystemItem::Action);
}

WebViewController::~WebViewController() = default;

// The last field decides whether the share button stays: tags 1 to 3 lose it, 4 and 5 keep it. An
// unlisted tag gives nullopt, which callers must test before using the page.
std::optional<WebViewController::Page> WebViewController::pageForTag(long tag) {
    switch (tag) {
        case 1: return Page{"关于", "s/a.html", false};
        case 2: return Page{"活动规则", "s/sr.html", false};
        case 3: return Page{"授权协议", "s/la.html", false};
        case 4: return Page{"商业合作", "s/b.html", true};
        case 5: return Page{"扫我下载", "s/sa.html", true};
        default: return std::nullopt;
    }
}

void WebViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, size.width, size.height});
    webView_ = std::make_shared<pf::ui::WebView>(root->bounds());
    root->addSubview(webView_);
    setView(root);
}

void WebViewController::viewDidLoad() {
    webView_->setDelegate(pf::retained(this));
    webView_->setFrame(view()->bounds());
    // Bound weakly because this controller owns the button; a strong binding would make a cycle
    // and neither would be freed.
    shareItem_->action =
        pf::weakBind(this, &WebViewController::sharePressed);
    navigationItem().setRightBarButtonItem(shareItem_);
}

void WebViewController::viewWillAppear(bool animated) {
    // Emptied before the request below, so that the page comes from the server rather than from an
    // earlier cached copy.
    pf::net::URLCache::shared().removeAll();
    std::string address;
    bool keepShare = true;
    if (auto page = pageForTag(input_.vcTag)) {
        setTitle(page->title);
        keepShare = page->shareable;
        // The table holds only relative paths, so each is turned into a full address here; a free
        // page's urlStr is used as given.
        address = Townpass::checkURLStringForString(page->path);
    } else if (input_.vcTag == -1) {
        setTitle(input_.titleStr);
        keepShare = false;
        address = input_.urlStr;
    }
    if (!keepShare) navigationItem().setRightBarButtonItem(nullptr);
    if (!address.empty()) webView_->loadRequest(address);
}

// Fits the web view again, as the view's bounds may have changed since viewDidLoad measured them.
void WebViewController::viewDidAppear(bool animated) { webView_->setFrame(view()->bounds()); }

void WebViewController::viewDidDisappear(bool animated) { webView_->stopLoading(); }

// Works from the tag alone, not from what the web view currently shows. Without a page for the tag
// the link is empty and the text ends at the colon.
pf::services::ShareContent WebViewController::shareContent() const {
    auto page = pageForTag(input_.vcTag);
    std::string link = page ? Townpass::checkURLStringForString(page->path) : std::string();
    if (pf::text::startsWith(link, "https://")) link = "http://" + link.substr(8);
    pf::services::ShareContent content;
    content.appKey = pf::env().get<DeploymentSettings>().analyticsKeyStore;
    content.link = link;
    content.text = std::string(kShareText) + ":" + link;
    content.imageName = kShareImageName;
    content.targets = kShareTargets;
    return content;
}

void WebViewController::sharePressed() { pf::services::ShareService::showShareSheet(shareContent()); }

bool WebViewController::shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) {
    if (!pf::text::startsWith(url, "zazidivo://")) return true;
    // Upper-casing lets keys match in any case, but it covers the values too, so handleAction
    // receives them in capitals.
    const std::string rest = pf::text::replaceAll(pf::text::toUpperAscii(url), "ZAZIDIVO://", "");
    std::vector<std::pair<std::string, std::string>> pairs;
    bool wellFormed = true;
    for (const auto& part : pf::text::split(rest, "&")) {
        auto kv = pf::text::split(part, "=");
        // One part that is not exactly key=value drops the whole link, so no action runs on
        // half-read parameters.
        if (kv.size() != 2) {
            wellFormed = false;
            break;
        }
        pairs.emplace_back(kv[0], kv[1]);
    }
    if (wellFormed) {
        // Keys count by position as well as name: ACTION, then ID, then AUTHFLAG. A missing id is
        // passed as "" and a missing flag as "0"; another order or number of pairs runs nothing.
        if (pairs.size() == 1 && pairs[0].first == "ACTION")
            shell::handleAction(pairs[0].second, "", "0");
        else if (pairs.size() == 2 && pairs[0].first == "ACTION" && pairs[1].first == "ID")
            shell::handleAction(pairs[0].second, pairs[1].second, "0");
        else if (pairs.size() == 3 && pairs[0].first == "ACTION" && pairs[1].first == "ID" &&
                 pairs[2].first == "AUTHFLAG")
            shell::handleAction(pairs[0].second, pairs[1].second, pairs[2].second);
    }
    // Reached by every link of this scheme, acted on or not, since the web view must not try to
    // load it.
    pf::log("link kept from the page: " + url);
    return false;
}

void WebViewController::didStartLoad(pf::ui::WebView&) { Townpass::showLoading(); }
// Finishing and failing both take the loading view down; without the failure case it would stay
// over the page after an error.
void WebViewController::didFinishLoad(pf::ui::WebView&) { Townpass::hideLoadingView(); }
void WebViewController::didFailLoad(pf::ui::WebView&, const pf::Error&) { Townpass::hideLoadingView(); }

void registerFixedPageScreens(Routes& routes) { routes.screen<WebViewController>({"HomePage", "WebViewController"}); }

// ---- In-app browser

// The browser's page: the web view under the browser's bar, titled by the page.
class TNSafariViewController::Page : public pf::ui::ViewController, public pf::ui::WebViewDelegate {
public:
    explicit Page(std::string url) : url_(std::move(url)) {}
    std::shared_ptr<pf::ui::WebView> webView;

    void loadView() override {
        const auto size = pf::ui::Application::shared().screenSize();
        webView = std::make_shared<pf::ui::WebView>(pf::ui::Rect{0, 0, size.width, size.height});
        webView->setBackgroundColor(pf::ui::Color::white());
        setView(webView);
    }
    void viewDidLoad() override {
        webView->setDelegate(pf::retained(this));
        if (!url_.empty()) webView->loadRequest(url_);
    }
    // The host stands in as title until the page's own is known; an address that does not parse
    // leaves the title alone.
    void didStartLoad(pf::ui::WebView& view) override {
        if (auto address = pf::net::URL::parse(view.requestURL())) setTitle(address->host);
    }
    void didFinishLoad(pf::ui::WebView& view) override {
        // A title that is blank after trimming is ignored, so the host set at the start stays.
        if (const std::string title = pf::text::trim(view.pageTitle()); !title.empty()) setTitle(title);
    }

private:
    std::string url_;
};

std::shared_ptr<TNSafariViewController> TNSafariViewController::initWithURL(const std::string& url) {
    // Plain new, because the constructor is protected and make_shared could not reach it.
    std::shared_ptr<TNSafariViewController> vc(new TNSafariViewController());
    vc->page_ = std::make_shared<Page>(url);
    // The controller holds the page and the page's bar holds this button, so the handler refers
    // back weakly to avoid a cycle.
    auto close = pf::ui::BarButtonItem::withTitle(kCloseTitle, pf::weakly(vc.get(), [](TNSafariViewController& self,
                                                                                      pf::ui::BarButtonItem&) {
                                                      self.dismissYourSelf();
                                                  }));
    close->systemItem = pf::ui::SystemItem::Done;
    vc->page_->navigationItem().setLeftBarButtonItem(close);
    vc->setViewControllers({vc->page_});
    return vc;
}

std::shared_ptr<pf::ui::WebView> TNSafariViewController::webView() const {
    // Asking for the view makes the page run loadView, which creates the web view; otherwise it
    // could still be null here.
    if (page_) (void)page_->view();
    return page_ ? page_->webView : nullptr;
}

void TNSafariViewController::viewDidLoad() {
    pf::ui::NavigationController::viewDidLoad();
    backGesture_ = std::make_shared<pf::ui::PanGestureRecognizer>();
    backGesture_->setDelegate(pf::retained(this));
    view()->addGestureRecognizer(backGesture_);
}

void TNSafariViewController::dismissYourSelf() { dismissViewController(true); }

// The question whether the drag may begin serves as the trigger: the screen is dismissed at once,
// and false keeps the recognizer from going on to track the drag.
bool TNSafariViewController::gestureRecognizerShouldBegin(pf::ui::GestureRecognizer&) {
    dismissYourSelf();
    return false;
}

}  // namespace Townpass::shell
