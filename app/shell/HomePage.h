// The home page: the grid of function buttons and the banner row that the server's home definition describes,
// the message button, and the request that keeps the stored definition and the tab bar current.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/TNButton.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/HomePageDefinition.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::shell {

inline constexpr const char* kHomePageTitle = "掌上云帆";
// What the bar's buttons are known by: the message button on the right, the personal centre's on the left.
inline constexpr const char* kMessageButtonName = "消息";
inline constexpr const char* kPersonalCentreButtonName = "个人中心";
// The title grey of greyed (kind 4) items.
inline const pf::ui::Color kGreyedTitleColor = pf::ui::Color::rgb(0.863, 0.851, 0.851, 1);

// A row or column of views: arranged views are laid out one after another, each keeping its own height (vertical)
// or sharing the width equally (horizontal, "fill").
class HomeStackView : public pf::ui::View {
public:
    enum class Axis { Horizontal, Vertical };
    explicit HomeStackView(Axis axis = Axis::Vertical) : axis(axis) {}

    Axis axis;
    const std::vector<pf::ui::ViewPtr>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const pf::ui::ViewPtr& view);
    void removeArrangedSubview(const pf::ui::ViewPtr& view);  // also takes it out of the hierarchy
    void removeAllArrangedSubviews();
    // The sum of the arranged heights (vertical) or the largest one (horizontal).
    double contentHeight() const;
    void layoutSubviews() override;

private:
    std::vector<pf::ui::ViewPtr> arranged_;
};

// The rotating banner: one page per picture, side by side in a paging scroll view, inset at top and bottom; a
// page control with a dot per picture; a timer on the main loop that turns to the next page (after the last, the
// first) every kRotationInterval seconds while there are two pictures or more, except while a touch is on its way
// (pf::ui::Application::isTouchPending): the picture a person reaches for stays. A swipe turns the page by hand and
// starts the interval again; a tap names the index of the picture shown.
class HomeBannerView : public pf::ui::View {
public:
    static constexpr double kRotationInterval = 3;

    HomeBannerView(pf::ui::Rect frame, std::vector<std::string> imageURLs, std::function<void(long index)> onSelect,
                   double verticalInset = 14);

    const std::vector<std::string>& imageURLs() const { return urls_; }
    long currentIndex() const { return current_; }
    // Turns to the next picture (the timer does this), or the one before.
    void showNext();
    void showPrevious();
    // A tap on the picture shown.
    void selectCurrent();
    const std::vector<std::shared_ptr<pf::ui::ImageView>>& imageViews() const { return images_; }
    const std::shared_ptr<pf::ui::ScrollView>& scrollView() const { return scroll_; }
    const std::shared_ptr<pf::ui::PageControl>& pageControl() const { return pages_; }
    void layoutSubviews() override;

private:
    void showPage(long index);
    void startRotation();

    std::vector<std::string> urls_;
    std::function<void(long)> onSelect_;
    double inset_;
    long current_ = 0;
    std::shared_ptr<pf::ui::ScrollView> scroll_;
    std::shared_ptr<pf::ui::PageControl> pages_;
    std::vector<std::shared_ptr<pf::ui::ImageView>> images_;
    pf::ScheduledTask rotation_;  // goes with the view
};

// The tap of a Home menu item, for the home page and the second operator's page: a button carrying the item.
std::shared_ptr<VerticleButton> founctionButton();
void fillButtonFromItem(TNButton& button, const HomeMenuItem& item);
// Kind 3: the web address (after the sign-in check); kind 1: the server page; any other kind: the action link.
// `screen` is the page the sign-in offer appears on.
void functionPressed(const pf::ui::ViewControllerPtr& screen, const TNButton& button);
// A page's banner carousel: the pictures of its items, and the tap on item `index` run as the tap of a button
// carrying it (nothing for an index outside the list).
std::vector<std::string> bannerImageURLs(const std::vector<HomeMenuItem>& banners);
void bannerPressed(const pf::ui::ViewControllerPtr& screen, const std::vector<HomeMenuItem>& banners, long index);

// The stored home definition when it reads as one (parseHomeDefinition). A stored value that does not (it did not
// decode, it is of another kind, or it is no definition) is set aside (setAsideSetting) and nothing is returned;
// nothing is returned either when nothing, or the empty text, is stored.
std::optional<JSON> storedHomeDefinition();
// Asks for the home definition without a page to show it on (the start, when there is no tab bar to come from a
// stored definition): a reply with a bottom menu is stored and builds the tab bar, whose home page then keeps it.
void requestHomeDefinitionForTabBar();

class HomePageViewController : public pf::ui::ViewController,
                               public HomeDataRequester,
                               public Townpass::ScreenBehaviour {
public:
    // The page is a grid in a table header: its table never shows the empty placeholder.
    bool skipsEmptyTableCheck() const override { return true; }
    HomePageViewController();
    ~HomePageViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Sends "home.define.info"; its reply, when it differs from the stored definition, is stored and applied and
    // rebuilds the tab bar.
    void requestHomeData() override;
    // Stores the definition and rebuilds the page (queued on the main queue). A definition with missing or
    // wrongly typed members is not stored and changes nothing.
    void updateWithResponseData(const JSON& responseData);
    void addFunctionButtonsWithBannerIndex(long bannerIndex);
    void addBanner();
    void updateHeaderViewFrame();
    double bannerHeight() const;
    void customBarButtonItems();
    void messagePressed();
    void gotoUserInfo();
    void leftBarButtonItemPressed() { gotoUserInfo(); }

    std::shared_ptr<pf::ui::TableView> tableView() const { return table_; }
    // What the header shows: its rows of buttons with the banner row among them, and the rotating banner in it.
    std::shared_ptr<const HomeStackView> stackView() const { return stackView_; }
    std::shared_ptr<const HomeStackView> bannerView() const { return bannerView_; }
    std::shared_ptr<HomeBannerView> banner() const { return banner_; }
    // The message button's badge, hidden for "" and "0".
    std::shared_ptr<const pf::ui::Label> messageBadge() const { return messageBadge_; }
    // The definition request still out (none once it has ended).
    std::shared_ptr<pf::net::DataTask> currentTask() const { return currentTask_.lock(); }

    // What the badge shows now ("" when hidden).
    std::string badgeValue() const;
    void setBadgeValue(const std::string& value);

private:
    std::shared_ptr<HomeStackView> stackView_;
    std::shared_ptr<HomeStackView> bannerView_;
    std::shared_ptr<HomeBannerView> banner_;  // the rotating banner inside bannerView_
    HomeGrid grid_;                           // the grid now built (buttonsInfo, padded)
    std::vector<HomeMenuItem> bannerArray_;
    long numberOfItemsPerRow_ = 3;
    double bannerMargin_ = 0;
    pf::ui::BarButtonItemPtr messageButton_;
    std::shared_ptr<pf::ui::Label> messageBadge_;
    // Weak: the task holds its completions, which hold this page, until it ends.
    std::weak_ptr<pf::net::DataTask> currentTask_;
    std::shared_ptr<pf::ui::TableView> table_;
    std::shared_ptr<pf::ui::View> header_;
    pf::ScheduledTask storedDefinitionTask_;  // the stored definition, applied 0.55 s after loading
    pf::ScheduledTask homeRequestTask_;       // the request, 0.6 s after appearing
    pf::ScheduledTask headerHeightTask_;      // the header height, settled 0.5 s after a rebuild
    pf::Subscription orientationObserver_;    // while the page is on screen
};

// Registers the home pages ("HomePage": "HomePageViewController" and "UglyHomePageViewController"), and the action
// code HOMEPAGE (the home page).
void registerHomePageScreens(Townpass::Routes& routes);

}  // namespace Townpass::shell
