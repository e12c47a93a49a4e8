// The fixed information pages of the operator's server (about, activity rules, licence, business cooperation,
// download) and free pages by address, with their own reader of "zazidivo://" links; and the in-app browser
// screen that a drag closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/services/share.h"
#include "platform/ui/gestures.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"

namespace Townpass::shell {

inline constexpr const char* kShareText = "白湾乐途通自己的APP，网点查询，业务办理，商业合作，还在等什么";
inline constexpr const char* kShareImageName = "icon120_PH";

// What pages 4 and 5 share with, in the sheet's order: every target (SharedState.h).
using Townpass::kShareTargets;

class WebViewController : public pf::ui::ViewController, public pf::ui::WebViewDelegate {
public:
    using Input = Townpass::FixedPageInput;
    WebViewController();
    explicit WebViewController(Input given);
    ~WebViewController() override;

    std::shared_ptr<pf::ui::WebView> webView() const { return webView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    // The sharing service's sheet with the page's text, link and picture, under the application key of the store
    // channel (whatever channel the launch registered).
    void sharePressed();
    pf::services::ShareContent shareContent() const;

    // The link reader: "zazidivo://" links open screens and never load.
    bool shouldStartLoad(pf::ui::WebView&, const std::string& url, pf::ui::NavigationType) override;
    void didStartLoad(pf::ui::WebView&) override;
    void didFinishLoad(pf::ui::WebView&) override;
    void didFailLoad(pf::ui::WebView&, const pf::Error&) override;

    // The page of a tag: its title and path; nothing for tags without a page.
    struct Page {
        std::string title;
        std::string path;
        bool shareable = false;
    };
    static std::optional<Page> pageForTag(long tag);

private:
    const Input input_{};
    pf::ui::BarButtonItemPtr shareItem_;  // the navigation bar's right item while the page may be shared
    std::shared_ptr<pf::ui::WebView> webView_;
};

// Registers the fixed pages' screen ("HomePage": "WebViewController"); whoever opens it hands it its tag.
void registerFixedPageScreens(Townpass::Routes& routes);

// The in-app browser screen: the page under a bar of its own, with the page's title (its address while it loads)
// and the close button 完成, as the system's browser screen shows it; a drag anywhere on it closes it too.
class TNSafariViewController : public pf::ui::NavigationController,
                               public pf::ui::GestureRecognizerDelegate,
                               public Townpass::ScreenBehaviour {
public:
    static constexpr const char* kCloseTitle = "完成";
    static std::shared_ptr<TNSafariViewController> initWithURL(const std::string& url);
    bool leavesByDrag() const override { return true; }

    // The page's web view (made with the screen's view).
    std::shared_ptr<pf::ui::WebView> webView() const;

    void viewDidLoad() override;
    void dismissYourSelf();
    bool gestureRecognizerShouldBegin(pf::ui::GestureRecognizer&) override;
    bool shouldRecognizeSimultaneously(pf::ui::GestureRecognizer&, pf::ui::GestureRecognizer&) override { return true; }

protected:
    TNSafariViewController() = default;

private:
    class Page;
    std::shared_ptr<Page> page_;
    std::shared_ptr<pf::ui::PanGestureRecognizer> backGesture_;
};

}  // namespace Townpass::shell
