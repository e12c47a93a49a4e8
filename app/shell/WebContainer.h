// The web container: the application's web pages with the exchanges the operator's pages expect - a navigation
// bar that hides on request with a strip that brings it back, the sign-in hand-over to the operator's sign-in
// bridge page, payment results, action links, and a back button for web pages that are tab roots.
//
// Only the operator's own pages (https, the operator's web host exactly) receive the sign-in token and may use the
// page commands "H5_PAY" and "H5_BACK".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/payment/OrderPayment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace Townpass::shell {

inline constexpr const char* kShowNavigationBarText = "下拉或点击此处显示导航栏";
inline constexpr const char* kNavBarScript = "ZaziDivo_Has_NavBar(\"IOS\");";
inline constexpr const char* kIsAuthScript = "isAuth();";
inline constexpr const char* kSignInBridgePath = "/3rd/tologin";
inline constexpr long kStripLabelTag = 1;
inline constexpr long kStatusStripTag = 2;

// A text as a script string literal in the given quotes (' or "): quotes, backslashes, line breaks (as \n),
// other control characters and the two script line separators are escaped, so the text can never end the
// literal.
std::string scriptStringLiteral(const std::string& text, char quote = '\'');

class TNWebViewController : public pf::ui::ViewController,
                            public pf::ui::WebViewDelegate,
                            public Townpass::payment::PayOrderNumberReceiver {
public:
    // Restores the stored cookie of the address, then makes the container (hidden bottom bar when pushed).
    static std::shared_ptr<TNWebViewController> initWithURL(const std::string& url);
    // A text without a scheme is given "http://".
    static std::shared_ptr<TNWebViewController> initWithURLString(const std::string& text,
                                                                  bool showUrlWhileLoading = true);
    ~TNWebViewController() override;

    // The operator's web host (lower case). By default the host of the operator's server base.
    static std::string operatorWebHost();
    static void setOperatorWebHost(std::optional<std::string> host);
    // The page address is one of the operator's pages: https and exactly the operator's web host.
    static bool isOperatorPage(const std::string& url);
    // The operator's sign-in bridge page: an operator page whose path begins with "/3rd/tologin".
    static bool isSignInBridgePage(const std::string& url);

    // The colour of the window's picture at a point (the status strip takes it). Replaceable for the renderer.
    using ColorSampler = std::function<std::optional<pf::ui::Color>(pf::ui::Window& window, pf::ui::Point point)>;
    static void setColorSampler(ColorSampler sampler);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Web view delegate.
    bool shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) override;
    void didStartLoad(pf::ui::WebView&) override;
    void didFinishLoad(pf::ui::WebView&) override;

    // PayOrderNumberReceiver: the order a page asked to pay.
    void setOrderNum(const std::string& orderNum) override { orderNum_ = orderNum; }

    void tellWebPayResult(bool success);
    void paySuccess() { tellWebPayResult(true); }
    void payFailed() { tellWebPayResult(false); }
    void evaluatingJavaScript();
    void updateStatusBarBackgroundColor();
    void showNavigationBar();
    long indexForPreviousPage();
    void backToPreviousPage();
    void showPlaceholderTitle();

    // The page's address, and whether the bar shows it while the page loads.
    const std::string& url() const { return url_; }
    bool showsUrlWhileLoading() const { return showUrlWhileLoading_; }
    std::shared_ptr<pf::ui::WebView> webView() const { return webView_; }

    // Every script run in the page, in order, with its result (tests and diagnostics).
    struct ScriptRun {
        std::string script;
        std::string result;
    };
    const std::vector<ScriptRun>& scriptsRun() const { return scripts_; }

protected:
    TNWebViewController() = default;

private:
    // Facilities of a web view screen.
    std::string url_;  // the page address
    bool showUrlWhileLoading_ = true;
    bool showPageTitles_ = true;
    bool hideWebViewBoundaries_ = false;
    bool showLoadingBar_ = false;
    bool navigationButtonsHidden_ = false;
    bool hidesBarsOnSwipe_ = false;  // the navigation bar hides when the user swipes in the page
    std::string orderNum_;
    std::shared_ptr<pf::ui::View> showNavigationBarView_;

    std::string runScript(const std::string& script);
    void buildStrip();
    void removeStrip();
    void navigationBarHiddenChanged(bool hidden);
    std::shared_ptr<pf::ui::WebView> webView_;
    std::vector<ScriptRun> scripts_;
    pf::Subscription barObserver_;  // the navigation bar's hidden state, while on screen
    pf::Subscription paySuccessObserver_, payFailedObserver_;  // while the page is on screen
    pf::ScheduledTask tabRootCheck_;                            // 0.1 s after appearing
    pf::ScheduledTask statusStripRefresh_;                      // 0.1 s after a page finished loading
};


// Pushes a web container with the page on the current screen's navigation stack (animated).
void loadActionPageForURLString(const std::string& url);
// From operating system release 9 the in-app browser screen is presented; before that the web container is
// pushed.
void loadPageForURLString(const std::string& url);

// Makes the web container the opener of the action pages other screens link to, and the in-app browser the
// opener of their plain web pages. Once at start-up.
void installWebContainer();

}  // namespace Townpass::shell
