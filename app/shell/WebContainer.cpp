/*
 * Shows web pages inside the app and carries messages between page and app. The factories restore
 * a stored cookie and keep the address, viewDidLoad starts the load, and the web view's delegate
 * calls then drive the title, the page commands and the strip that stands in for a hidden
 * navigation bar. Messages to the page go through runScript: payment results and, on the
 * operator's sign-in bridge page only, the session token. Strip and observers are made as the page
 * appears and dropped as it disappears. The way back uses the tab history that TabBarGate fills.
 */
#include "app/shell/WebContainer.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/environment.h"

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenHooks.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/AccountScreens.h"
#include "app/shell/ActionURL.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/FixedPages.h"
#include "app/shell/TabBar.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/net/network_services.h"
#include "platform/net/url.h"
#include "platform/ui/gestures.h"

namespace Townpass::shell {

using pf::ui::Color;
using pf::ui::Rect;

// ---- Addresses and script literals

std::string scriptStringLiteral(const std::string& text, char quote) {
    // Builds a JavaScript string literal that the text cannot end early: backslashes, the
    // delimiting quote and control characters are escaped, and other UTF-8 bytes pass unchanged.
    // The quote must be ' or ", since no other delimiter is escaped within the text. With ' as the
    // quote, it's becomes 'it\'s'.
    static const char* kHex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\\') out += "\\\\";
        else if (c == '\'' || c == '"') {
            // Only the delimiting quote needs a backslash; the other kind stands for itself.
            if (c == static_cast<unsigned char>(quote)) out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) {
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            // U+2028 and U+2029, in UTF-8 E2 80 A8 and E2 80 A9, count as line ends in older
            // JavaScript and would break the literal there.
            out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
            // Skips two of the three bytes; the loop's own step passes the third.
            i += 2;
        } else out += static_cast<char>(c);
    }
    out += quote;
    return out;
}

// ---- Settings of the container

namespace {

// The value lives in the environment rather than in a static, so it goes with the environment in
// use. Slot is local to the function and therefore a different type from the one in samplerSlot,
// which keeps the two entries apart.
std::optional<std::string>& hostOverride() {
    struct Slot {
        std::optional<std::string> value;
    };
    return pf::env().get<Slot>().value;
}

// While this is empty, updateStatusBarBackgroundColor searches the view tree with colourAt.
TNWebViewController::ColorSampler& samplerSlot() {
    struct Slot {
        TNWebViewController::ColorSampler value;
    };
    return pf::env().get<Slot>().value;
}

// The colour of the front-most visible view with a background at a point of the window, strips excepted.
std::optional<Color> colourAt(pf::ui::View& view, pf::ui::Point p, const pf::ui::View* skip) {
    // Goes from the last subview to the first, since later ones are drawn on top, and searches a
    // child's own subtree before taking the child's background. The background of the view passed
    // in is not considered, so the result is empty when no descendant has a colour at the point.
    const auto& subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto& v = *it;
        if (v.get() == skip || v->isHidden() || v->alpha() <= 0) continue;
        const Rect f = v->frame();
        if (!f.contains(p)) continue;
        // Converts the point to the child's coordinates, scroll offset included: for a frame at
        // (0, 20) and a bounds origin of (0, 100), the point (150, 60) becomes (150, 140).
        const pf::ui::Point inner{p.x - f.x() + v->bounds().x(), p.y - f.y() + v->bounds().y()};
        if (auto c = colourAt(*v, inner, skip)) return c;
        // A fully transparent background counts as none, and the search goes on to the views
        // behind.
        if (auto bg = v->backgroundColor(); bg && bg->a > 0) return bg;
    }
    return std::nullopt;
}

// Reads a JSON object keyed by the MD5 of the address. The digest covers the whole text, so the
// same page with another query finds no entry. A missing file, unreadable JSON or an entry without
// text for both Name and Value leaves the cookie store untouched.
void restoreCookie(const std::string& url) {
    auto text = pf::fs::readText(pf::AppPaths::current().inLibrary("webCache"));
    if (!text) return;
    auto store = Townpass::jsonFromData(text.value());
    if (!store || !store->is_object()) return;
    auto entry = store->find(MD5Digest(url));
    if (entry == store->end() || !entry->is_object()) return;
    auto name = entry->find("Name");
    auto value = entry->find("Value");
    if (name == entry->end() || value == entry->end() || !name->is_string() || !value->is_string()) return;
    // Members that are text go along as cookie properties, Name and Value included; numbers, nulls
    // and nested values are left out.
    pf::Dict properties;
    for (const auto& [k, v] : entry->items())
        if (v.is_string()) properties.set(k, v.get<std::string>());
    pf::net::CookieStore::shared().setCookie(url, name->get<std::string>(), value->get<std::string>(),
                                             std::move(properties));
}

// A typed address without "scheme://" is taken as a web address.
std::string withScheme(const std::string& text) {
    if (text.empty()) return text;
    auto parsed = pf::net::URL::parse(text);
    return parsed && parsed->hasAuthority ? text : "http://" + text;
}

}  // namespace

// An override wins over the configured base address and is lowered here because isOperatorPage
// compares hosts exactly. A base that does not parse gives an empty host, which matches no page.
std::string TNWebViewController::operatorWebHost() {
    if (hostOverride()) return pf::text::toLowerAscii(*hostOverride());
    auto base = pf::net::URL::parse(pf::env().get<AppSettings>().operatorBase);
    return base ? base->host : std::string();
}

void TNWebViewController::setOperatorWebHost(std::optional<std::string> host) { hostOverride() = std::move(host); }

// Requires https and an equal host, so a subdomain of the operator's host does not count. The test
// for an empty host keeps an address without a host from matching when no operator host is known.
bool TNWebViewController::isOperatorPage(const std::string& url) {
    auto page = pf::net::URL::parse(url);
    const std::string host = operatorWebHost();
    return page && page->scheme == "https" && !host.empty() && page->host == host;
}

// The path is compared by its beginning, so longer paths that start with kSignInBridgePath count
// too. The release of the token in evaluatingJavaScript depends on this test.
bool TNWebViewController::isSignInBridgePage(const std::string& url) {
    auto page = pf::net::URL::parse(url);
    return page && isOperatorPage(url) && pf::text::startsWith(page->path, kSignInBridgePath);
}

void TNWebViewController::setColorSampler(ColorSampler sampler) { samplerSlot() = std::move(sampler); }

// ---- Life cycle

std::shared_ptr<TNWebViewController> TNWebViewController::initWithURL(const std::string& url) {
    // The cookie must be in the shared store before viewDidLoad sends the request.
    restoreCookie(url);
    std::shared_ptr<TNWebViewController> vc(new TNWebViewController());
    vc->url_ = url;
    vc->setHidesBottomBarWhenPushed(true);
    return vc;
}

std::shared_ptr<TNWebViewController> TNWebViewController::initWithURLString(const std::string& text,
                                                                              bool showUrlWhileLoading) {
    // The scheme is added before the cookie lookup, so a stored entry is found by the digest of
    // the completed address.
    auto vc = initWithURL(withScheme(text));
    vc->showUrlWhileLoading_ = showUrlWhileLoading;
    return vc;
}

// The window holds the strip as a subview, so the strip would stay on screen if the controller
// went away without viewWillDisappear.
TNWebViewController::~TNWebViewController() {
    if (showNavigationBarView_) showNavigationBarView_->removeFromSuperview();
}

// The web view is itself the screen's view. Later methods use webView_ without a test, so it has
// to be set here.
void TNWebViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    webView_ = std::make_shared<pf::ui::WebView>(Rect{0, 0, size.width, size.height});
    setView(webView_);
}

void TNWebViewController::viewDidLoad() {
    // Set before the load begins, so that the first request already reaches the delegate methods
    // below.
    webView_->setDelegate(pf::retained(this));
    setTitle(pf::Bundle::main().name);
    hideWebViewBoundaries_ = true;
    showLoadingBar_ = true;
    navigationButtonsHidden_ = true;
    // The store is shared, so the policy applies beyond this page and remains after it closes.
    pf::net::CookieStore::shared().setAcceptPolicy(pf::net::CookieStore::AcceptPolicy::Always);
    if (!url_.empty()) webView_->loadRequest(url_);
}

void TNWebViewController::showPlaceholderTitle() {
    if (url_.empty() || !showPageTitles_ || !showUrlWhileLoading_) return;
    std::string t = url_;
    for (const char* prefix : {"http://", "https://"}) t = pf::text::replaceAll(t, prefix, "");
    setTitle(t);
}

void TNWebViewController::viewWillAppear(bool animated) {
    showPlaceholderTitle();
    auto& center = pf::NotificationCenter::defaultCenter();
    // The two payment observers are held until viewWillDisappear drops them, so results reach the
    // page only in that span. The weak binding keeps the notification centre from holding the
    // page.
    paySuccessObserver_ = center.subscribe(
        Townpass::payment::kPaySuccessNotification,
        pf::weakBind(this, &TNWebViewController::paySuccess));
    payFailedObserver_ = center.subscribe(
        Townpass::payment::kPayFailedNotification,
        pf::weakBind(this, &TNWebViewController::payFailed));
}

void TNWebViewController::viewDidAppear(bool animated) {
    // Reloading on each appearance also makes didFinishLoad run again, which gives the bridge page
    // another chance to receive the token after a sign-in.
    webView_->reload();
    if (auto nav = navigationController()) {
        hidesBarsOnSwipe_ = true;
        barObserver_ =
            nav->navigationBar()->observeHidden(pf::weakBind(this, &TNWebViewController::navigationBarHiddenChanged));
    }
    if (!showNavigationBarView_) buildStrip();
    // After a short wait, looks for a page that is the root of a tab: its tab bar is visible and
    // it has no left button. Pushed pages hide the bar, as initWithURL requests, and are passed
    // over. For a tab's root the bar is hidden and a Done button offers the way back instead.
    tabRootCheck_ = pf::RunLoop::main().after(
        pf::Seconds(0.1),
        pf::weakly(this,
                   [](TNWebViewController& self) {
                       auto tabs = self.tabBarController();
                       if (!tabs || tabs->isTabBarHidden() || self.navigationItem().leftBarButtonItem()) return;
                       tabs->setTabBarHidden(true);
                       self.navigationItem().setLeftBarButtonItem(pf::ui::BarButtonItem::withSystemItem(
                           pf::ui::SystemItem::Done,
                           pf::weakly(&self, [](TNWebViewController& page, pf::ui::BarButtonItem&) {
                               page.backToPreviousPage();
                           })));
                   }),
        "tab root check");
}

// Undoes what the two appearance methods set up. The strip lies on the window, so left in place it
// would cover the next screen and take its taps.
void TNWebViewController::viewWillDisappear(bool animated) {
    paySuccessObserver_.reset();
    payFailedObserver_.reset();
    barObserver_.reset();
    hidesBarsOnSwipe_ = false;
    removeStrip();
}

// Lays a transparent strip, 40 points high, over the top of the window from x = 60 to the right
// edge; a tap on it brings the navigation bar back. The left 60 points stay free for touches to
// what lies beneath. Without a window no strip is made, which is why the other methods test for
// it.
void TNWebViewController::buildStrip() {
    auto window = AppDelegate::sharedAppdelegate().window;
    if (!window) window = pf::ui::Application::shared().keyWindow();
    if (!window) return;
    const double w = window->frame().width();
    auto strip = std::make_shared<pf::ui::View>(Rect{60, 0, w - 60, 40});
    strip->setBackgroundColor(Color::clear());
    strip->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakBind(this, &TNWebViewController::showNavigationBar)));
    // The offset of -60 cancels the strip's own x, so the child spans the full window: at a width
    // of 320 the strip is 260 wide, while this view runs from 0 to 320.
    auto status = std::make_shared<pf::ui::View>(Rect{-60, 0, w, 20});
    status->setTag(kStatusStripTag);
    // The tags on this view and on the label are how later methods find them in the strip. Neither
    // takes touches, so taps reach the strip's recognizer.
    status->setBackgroundColor(Color::clear());
    status->setUserInteractionEnabled(false);
    strip->addSubview(status);
    auto label = std::make_shared<pf::ui::Label>(Rect{-60, 15, w, 20});
    label->setTag(kStripLabelTag);
    label->setUserInteractionEnabled(false);
    label->setFont(pf::ui::Font::system(8));
    label->setTextColor(Color::lightGray());
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    strip->addSubview(label);
    window->addSubview(strip);
    showNavigationBarView_ = strip;
}

void TNWebViewController::removeStrip() {
    if (showNavigationBarView_) showNavigationBarView_->removeFromSuperview();
    showNavigationBarView_.reset();
}

// Changes the bar only; the strip follows through navigationBarHiddenChanged, which observes the
// bar.
void TNWebViewController::showNavigationBar() {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(false, true);
}

// Keeps the strip in step with the bar. While the bar is hidden, the strip shows its hint and the
// page's colour; once the bar is back, both are cleared so that nothing is drawn over it.
void TNWebViewController::navigationBarHiddenChanged(bool hidden) {
    if (!showNavigationBarView_) return;
    auto label = std::dynamic_pointer_cast<pf::ui::Label>(showNavigationBarView_->viewWithTag(kStripLabelTag));
    auto status = showNavigationBarView_->viewWithTag(kStatusStripTag);
    if (hidden) {
        if (label) label->setText(kShowNavigationBarText);
        updateStatusBarBackgroundColor();
    } else {
        if (label) label->setText("");
        if (status) status->setBackgroundColor(Color::clear());
        Townpass::hideLoadingView();
    }
}

// Gives the status area the colour of the page beneath it, and only while the navigation bar is
// hidden. It is called again at several moments of a load because the colour under the point can
// change.
void TNWebViewController::updateStatusBarBackgroundColor() {
    if (!showNavigationBarView_) return;
    auto nav = navigationController();
    if (!nav || !nav->isNavigationBarHidden()) return;
    auto window = showNavigationBarView_->window();
    if (!window) return;
    // A fixed point in window coordinates, below the strip, which ends at y = 40.
    const pf::ui::Point point{150, 60};
    std::optional<Color> colour = samplerSlot() ? samplerSlot()(*window, point)
                                                : colourAt(*window, point, showNavigationBarView_.get());
    // When no colour is found, the empty value is passed on, so the colour of an earlier page does
    // not linger.
    if (auto status = showNavigationBarView_->viewWithTag(kStatusStripTag)) status->setBackgroundColor(colour);
}

// ---- The page

std::string TNWebViewController::runScript(const std::string& script) {
    // The callback writes to this local by reference and the value is read right after the call,
    // so evaluateJavaScript has to run its callback before it returns. A failed script gives an
    // empty string, the same as a script with an empty result.
    std::string result;
    webView_->evaluateJavaScript(script, [&](pf::Result<std::string> r) {
        if (r) result = r.value();
    });
    scripts_.push_back({script, result});
    return result;
}

// Checks a link for an app command before it loads. What counts is the page that asks, not the
// link's target: H5_PAY and H5_BACK go no further unless that page is the operator's, and other
// links are handed on together with their origin.
bool TNWebViewController::shouldStartLoad(pf::ui::WebView& view, const std::string& link, pf::ui::NavigationType) {
    // The page that asks for the load is the one still shown.
    const bool fromOperator = isOperatorPage(view.requestURL());
    if (auto action = shell::parseActionURL(link);
        action && (action->action == "H5_PAY" || action->action == "H5_BACK") && !fromOperator) {
        pf::log("page command refused from a page that is not the operator's: " + action->action);
    } else {
        (void)shell::handleActionUrlString(link, fromOperator ? ActionURLOrigin::OperatorPage
                                                                 : ActionURLOrigin::OtherApplication);
    }
    // The load goes ahead whether or not the link was handled as a command.
    return true;
}

void TNWebViewController::didStartLoad(pf::ui::WebView& view) {
    // From here on url_ follows the web view instead of the address the controller was made with,
    // so the placeholder title names the page now loading.
    url_ = view.requestURL();
    showPlaceholderTitle();
    updateStatusBarBackgroundColor();
}

void TNWebViewController::didFinishLoad(pf::ui::WebView& view) {
    if (showPageTitles_) {
        const std::string pageTitle = view.pageTitle();
        // A page without a title keeps the one already shown.
        if (!pageTitle.empty()) setTitle(pageTitle);
    }
    updateStatusBarBackgroundColor();
    // Samples the colour once more a little later, as the page may not be drawn yet when its load
    // is reported.
    statusStripRefresh_ = pf::RunLoop::main().after(
        pf::Seconds(0.1), pf::weakBind(this, &TNWebViewController::updateStatusBarBackgroundColor),
        "status strip colour");
    // The bridge page gets the token step only; the navigation bar script is not run on it.
    if (isSignInBridgePage(view.requestURL())) {
        evaluatingJavaScript();
        return;
    }
    // Only the exact answer "true" hides the bar. The strip must exist as well, since tapping it
    // is what shows the bar again.
    if (runScript(kNavBarScript) == "true" && showNavigationBarView_) {
        if (auto nav = navigationController()) nav->setNavigationBarHidden(true, true);
        if (auto label = std::dynamic_pointer_cast<pf::ui::Label>(showNavigationBarView_->viewWithTag(kStripLabelTag)))
            label->setText(kShowNavigationBarText);
        updateStatusBarBackgroundColor();
    }
}

// Passes the session token to the page once three things hold: the page asks for it, the user is
// signed in, and a token is stored. If one of the last two is missing, sign-in is requested and
// this run ends; a later load of the page starts the check afresh.
void TNWebViewController::evaluatingJavaScript() {
    // The token is for the operator's sign-in bridge page only, whoever asks.
    if (!webView_ || !isSignInBridgePage(webView_->requestURL())) return;
    // Another answer, including the empty result of a failed script, ends the exchange before the
    // sign-in state is looked at.
    if (runScript(kIsAuthScript) != "true") return;
    auto self = pf::retained(this);
    if (!Townpass::isLoginAlready()) {
        Townpass::checkLoginForViewController(self, false);
        return;
    }
    const auto token = Townpass::sessionSecret(kUASTokenKey);
    if (!token || token->empty()) {
        Townpass::checkLoginForViewController(self, true);
        return;
    }
    // The token goes in as a string literal, so no text of it can become script.
    const std::string result = runScript("authPass(" + scriptStringLiteral(*token, '\'') + ");");
    pf::logRedacted("authPass: " + result);
}

// For a successful order A1 the script reads payResult(1,"A1"); and a failure sends 0 in place of
// 1. The literal's escaping keeps a quote in the order number from ending the argument.
void TNWebViewController::tellWebPayResult(bool success) {
    const std::string script =
        std::string("payResult(") + (success ? "1" : "0") + "," + scriptStringLiteral(orderNum_, '"') + ");";
    pf::log("payResult: " + runScript(script));
}

// Returns a position in the history, not a tab index. The entry before the last should be the
// previous tab; while it equals the current one, the last entry is popped. With tab 2 selected,
// the history 0, 2, 2 becomes 0, 2 and the result is 0. Without an earlier tab the result is
// negative: -1 for one entry or no history, -2 for an empty one.
long TNWebViewController::indexForPreviousPage() {
    auto tabs = tabBarController();
    std::vector<long>* history = tabs ? selectionHistory(*tabs) : nullptr;
    if (!history) return -1;
    for (;;) {
        // The size is made signed before the subtraction; as an unsigned value it would wrap
        // around for fewer than two entries.
        const long i = static_cast<long>(history->size()) - 2;
        if (i >= 0 && (*history)[static_cast<std::size_t>(i)] == tabs->selectedIndex()) {
            history->pop_back();
            continue;
        }
        return i;
    }
}

void TNWebViewController::backToPreviousPage() {
    auto tabs = tabBarController();
    if (!tabs) return;
    // This call may shorten the history, so the entry is read only afterwards. A negative position
    // selects tab 0.
    const long i = indexForPreviousPage();
    const std::vector<long>* history = selectionHistory(*tabs);
    tabs->setSelectedIndex(i < 0 || !history ? 0 : (*history)[static_cast<std::size_t>(i)]);
    // Brings back the tab bar that the check in viewDidAppear hid.
    tabs->setTabBarHidden(false);
}

// ---- Opening pages


namespace {

// Null when there is no current screen or it is in no navigation controller; the two openers below
// then show nothing.
std::shared_ptr<pf::ui::NavigationController> currentNavigation() {
    auto current = AppDelegate::sharedAppdelegate().currentScreen();
    return current ? current->navigationController() : nullptr;
}

}  // namespace

void loadActionPageForURLString(const std::string& url) {
    auto vc = TNWebViewController::initWithURLString(url, false);
    if (auto nav = currentNavigation()) nav->pushViewController(vc, true);
}

void loadPageForURLString(const std::string& url) {
    auto nav = currentNavigation();
    if (!nav) return;
    // Compared as numbers, because as text "10" would sort before "9". From version 9 on the page
    // is presented in TNSafariViewController with the address as given; below that it is pushed as
    // a web container, which adds a missing scheme.
    if (pf::text::integerValue(pf::Device::systemVersion()) >= 9) {
        (void)nav->presentViewController(TNSafariViewController::initWithURL(url), true);
        return;
    }
    nav->pushViewController(TNWebViewController::initWithURLString(url), true);
}

// Registers both openers with the action code, so it has to run before a link that opens a page is
// handled.
void installWebContainer() {
    setActionPageOpener([](const std::string& url) { loadActionPageForURLString(url); });
    setWebPageOpener([](const std::string& url) { loadPageForURLString(url); });
}

}  // namespace Townpass::shell
