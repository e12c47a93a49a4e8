// View controllers and their containers: navigation stacks, tab bars, side
// menus, modal presentation, segues and the storyboard registry.
//
// Appearance calls come in the platform's order. A push: the new controller's
// view loads (viewDidLoad), the old top gets viewWillDisappear, the new one
// viewWillAppear; when the transition ends (at once, or 0.35 s later on the
// main run loop when animated) the old one gets viewDidDisappear and the new one
// viewDidAppear. Pops, presentations, dismissals and tab switches follow the
// same pattern. Containers pass appearance on to the child they show.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/hook.h"
#include "platform/ui/view.h"

namespace pf::ui {

inline constexpr double kTransitionDuration = 0.35;

class ViewController;
class NavigationController;
class TabBarController;
using ViewControllerPtr = std::shared_ptr<ViewController>;

enum class SystemItem { None, Done, Cancel, Edit, Save, Add, FlexibleSpace, FixedSpace, Refresh, Action, Search };
// The title the handset gives a system item in its language (Device::info().language): 完成 and 取消 on a Chinese
// handset, Done and Cancel on an English one; "" for the spaces.
std::string systemItemTitle(SystemItem item);

class BarButtonItem {
public:
    using Action = std::function<void(BarButtonItem&)>;
    BarButtonItem() = default;
    BarButtonItem(std::string title, Action action = {}) : title(std::move(title)), action(std::move(action)) {}

    static std::shared_ptr<BarButtonItem> withTitle(std::string title, Action action = {});
    static std::shared_ptr<BarButtonItem> withImage(Image image, Action action = {});
    static std::shared_ptr<BarButtonItem> withSystemItem(SystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> withCustomView(ViewPtr view);

    std::string title;
    Image image;
    SystemItem systemItem = SystemItem::None;
    ViewPtr customView;
    std::optional<Color> tintColor;
    bool enabled = true;
    double width = 0;
    long tag = 0;
    Action action;

    // Runs the action when enabled; returns whether it ran.
    bool trigger();
    // The text shown for the item: its title, or the system item's name.
    std::string displayTitle() const;
    // A button that shows this item on a bar and triggers it when tapped.
    static std::shared_ptr<Button> makeButton(const std::shared_ptr<BarButtonItem>& item);
};
using BarButtonItemPtr = std::shared_ptr<BarButtonItem>;

class NavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    ViewPtr titleView() const { return titleView_; }
    void setTitleView(ViewPtr v);
    const std::vector<BarButtonItemPtr>& leftBarButtonItems() const { return left_; }
    const std::vector<BarButtonItemPtr>& rightBarButtonItems() const { return right_; }
    BarButtonItemPtr leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    BarButtonItemPtr rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setLeftBarButtonItem(BarButtonItemPtr item, bool animated = false);
    void setRightBarButtonItem(BarButtonItemPtr item, bool animated = false);
    void setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    void setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool animated = false);
    // The item shown on the next screen's back button (its title replaces this screen's title there).
    BarButtonItemPtr backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(BarButtonItemPtr item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h, bool animated = false);

    // Runs after every change (the navigation bar redraws).
    void setOnChange(std::function<void()> f) { screenChanged(); onChange_ = std::move(f); }

private:
    void changed() {
        screenChanged();
        if (onChange_) onChange_();
    }
    std::string title_;
    ViewPtr titleView_;
    std::vector<BarButtonItemPtr> left_, right_;
    BarButtonItemPtr back_;
    bool hidesBack_ = false;
    std::function<void()> onChange_;
};

// What started a segue: any value (the screen itself, a row's index path, a record), kept with its type. The
// receiving code reads it as the type it expects; any other type reads as nothing.
class SegueSender {
public:
    SegueSender() = default;
    template <class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, SegueSender>>>
    SegueSender(T value) : value_(std::move(value)) {}

    // The sender when it is exactly a T, else null.
    template <class T>
    const T* as() const {
        return std::any_cast<T>(&value_);
    }
    bool empty() const { return !value_.has_value(); }

private:
    std::any value_;
};

struct TabBarItem {
    std::string title;
    Image image;
    Image selectedImage;
    std::optional<std::string> badgeValue;
    long tag = 0;
};

class ViewController : public std::enable_shared_from_this<ViewController> {
public:
    ViewController();
    virtual ~ViewController();
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;
    // The screen's own class, as its type says ("NavigationController", "OrderListViewController").
    std::string className() const { return pf::unqualifiedTypeName(typeid(*this)); }

    // The root view, loaded on first access (loadView, then viewDidLoad through its hooks).
    ViewPtr view();
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(ViewPtr v);

    // Lifecycle, for subclasses; call the base implementation first.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}
    virtual void didReceiveMemoryWarning() {}
    bool isAppeared() const { return appearance_ == Appearance::Appeared; }
    // Between viewWillAppear and viewDidAppear.
    bool isAppearing() const { return appearance_ == Appearance::Appearing; }

    const std::string& title() const { return title_; }
    // Also sets the navigation item's title and the tab item's title.
    void setTitle(std::string t);
    NavigationItem& navigationItem() { return navItem_; }
    TabBarItem& tabBarItem() { return tabItem_; }
    void setTabBarItem(TabBarItem item) { screenChanged(); tabItem_ = std::move(item); }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool h) { screenChanged(); hidesBottomBar_ = h; }
    // Where the storyboard registry made this screen from (both empty for a screen made in code).
    const std::string& storyboardName() const { return storyboardName_; }
    const std::string& storyboardIdentifier() const { return storyboardId_; }
    void setStoryboardIdentifier(std::string id) { screenChanged(); storyboardId_ = std::move(id); }
    StatusBarStyle preferredStatusBarStyle() const { return statusBarStyle_; }
    void setPreferredStatusBarStyle(StatusBarStyle s) { screenChanged(); statusBarStyle_ = s; }

    // Containment.
    ViewControllerPtr parentViewController() const { return parent_.lock(); }
    const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
    void addChildViewController(const ViewControllerPtr& child);
    void removeFromParentViewController();
    // The nearest enclosing navigation or tab bar controller (through parents; a presented
    // controller is not inside its presenter's containers).
    std::shared_ptr<NavigationController> navigationController() const;
    std::shared_ptr<TabBarController> tabBarController() const;

    // Modal presentation. Presenting from a controller inside a container presents
    // from the outermost one; a controller that already presents refuses (the
    // completion does not run) and the result says why.
    Result<void> presentViewController(const ViewControllerPtr& vc, bool animated,
                                       std::function<void()> completion = {});
    // Dismisses what this controller (or its outermost container) presents or, when nothing is
    // presented there, this controller itself. A presentation still running finishes first.
    void dismissViewController(bool animated, std::function<void()> completion = {});
    // What this controller presents; for a controller inside containers, what the outermost presents.
    ViewControllerPtr presentedViewController() const;
    ViewControllerPtr presentingViewController() const { return presenting_.lock(); }

    // Segues: named transitions that a screen registers.
    enum class SegueKind { Push, Present };
    struct Segue {
        std::string identifier;
        ViewControllerPtr source;
        ViewControllerPtr destination;
        SegueSender sender;
    };
    using SegueFactory = std::function<ViewControllerPtr()>;
    // A destination made from the segue's sender (a screen that is handed what it shows when it is made).
    using SenderSegueFactory = std::function<ViewControllerPtr(const SegueSender& sender)>;
    void registerSegue(const std::string& identifier, SegueFactory factory, SegueKind kind = SegueKind::Push);
    void registerSegue(const std::string& identifier, SenderSegueFactory factory, SegueKind kind = SegueKind::Push);
    bool hasSegue(const std::string& identifier) const;
    // As code calls it: prepareForSegue, then the push or presentation. An unknown identifier
    // is an error (nothing happens). The sender is any value, or none.
    Result<void> performSegueWithIdentifier(const std::string& identifier, SegueSender sender = {});
    // As a tap on a wired control or cell triggers it: asks shouldPerformSegueWithIdentifier first.
    Result<void> triggerSegue(const std::string& identifier, SegueSender sender = {});
    virtual bool shouldPerformSegueWithIdentifier(const std::string& identifier, const SegueSender& sender) {
        return true;
    }
    virtual void prepareForSegue(Segue& segue) {}

    // The back button asks the top screen before popping; false keeps it.
    virtual bool navigationShouldPopOnBackButton() { return true; }

    // Hook points around the lifecycle calls of every controller.
    struct Hooks {
        Hook<void(ViewController&)> viewDidLoad;
        Hook<void(ViewController&, bool)> viewWillAppear;
        Hook<void(ViewController&, bool)> viewDidAppear;
        Hook<void(ViewController&, bool)> viewWillDisappear;
        Hook<void(ViewController&, bool)> viewDidDisappear;
        void reset();
    };
    static Hooks& hooks();

    // Appearance transitions, as containers and the window drive them: begin (will...) and end
    // (did...). They pass on to the children returned by appearanceChildren().
    void beginAppearanceTransition(bool appearing, bool animated);
    void endAppearanceTransition();
    // Children whose appearance follows this controller's (what it shows now).
    virtual std::vector<ViewControllerPtr> appearanceChildren() const;

    // The child that shows on screen inside this container (itself for a plain controller).
    virtual ViewControllerPtr visibleLeaf();

protected:
    friend class Window;
    friend class NavigationController;
    friend class TabBarController;
    friend class SideMenuController;
    friend class Storyboard;

private:
    enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
    void callWillAppear(bool animated);
    void callDidAppear(bool animated);
    void callWillDisappear(bool animated);
    void callDidDisappear(bool animated);
    void finishDismissal(bool animated, std::function<void()> completion);
    // Runs `finish` now, or after the transition when animated; flushPresentation runs it early.
    void afterPresentation(bool animated, std::function<void()> finish);
    void flushPresentation();

    ViewPtr view_;
    std::string title_;
    NavigationItem navItem_;
    TabBarItem tabItem_;
    bool hidesBottomBar_ = false;
    std::string storyboardName_;
    std::string storyboardId_;
    StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
    std::weak_ptr<ViewController> parent_;
    std::vector<ViewControllerPtr> children_;
    ViewControllerPtr presented_;
    std::weak_ptr<ViewController> presenting_;
    std::function<void()> pendingPresentation_;
    TaskId pendingPresentationTask_ = 0;
    Appearance appearance_ = Appearance::Disappeared;
    bool transitionAnimated_ = false;
    struct SegueEntry {
        SenderSegueFactory factory;
        SegueKind kind;
    };
    std::map<std::string, SegueEntry> segues_;
};

// How all navigation bars of the application start out, and what one bar shows.
struct BarAppearance {
    int barStyle = 0;
    std::optional<Color> tintColor;
    std::optional<Color> barTintColor;
    bool translucent = true;
    std::map<int, Image> backgroundImages;  // per bar metrics (0 default)
    Image shadowImage;
    std::optional<Color> titleColor;
    std::optional<Font> titleFont;
    std::map<int, double> titleVerticalPositionAdjustment;  // per bar metrics
};

// The bar at the top of a navigation stack: title, back button and bar items
// (shown as buttons, so that the driver taps them like any other control).
class NavigationBar : public View {
public:
    NavigationBar();

    BarAppearance& style() { return style_; }
    const BarAppearance& style() const { return style_; }
    // What new bars copy.
    static BarAppearance& appearance();

    void setHidden(bool hidden) override;
    // Runs after every change of `hidden`, with the new value, until the handle goes.
    using HiddenObserver = std::function<void(bool hidden)>;
    [[nodiscard]] pf::Subscription observeHidden(HiddenObserver o);

    // What the bar shows now (rebuilt on layout).
    std::string titleText() const;
    std::shared_ptr<Button> backButton() const { return backButton_; }
    const std::vector<std::shared_ptr<Button>>& itemButtons() const { return itemButtons_; }
    void layoutSubviews() override;

private:
    friend class NavigationController;
    NavigationController* owner_ = nullptr;  // cleared when the controller goes
    BarAppearance style_;
    pf::ObserverList<bool> hiddenObservers_;
    std::shared_ptr<Label> titleLabel_;
    std::shared_ptr<Button> backButton_;
    std::vector<std::shared_ptr<Button>> itemButtons_;
    std::vector<ViewPtr> managed_;  // what layout put on the bar
};

class NavigationController : public ViewController {
public:
    static std::shared_ptr<NavigationController> withRoot(const ViewControllerPtr& root);
    ~NavigationController() override;

    void loadView() override;
    void pushViewController(const ViewControllerPtr& vc, bool animated);
    // Each returns the controllers it removed (empty when nothing was popped).
    ViewControllerPtr popViewController(bool animated);
    std::vector<ViewControllerPtr> popToRootViewController(bool animated);
    std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& vc, bool animated);
    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
    ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The top controller, or what it presents.
    ViewControllerPtr visibleViewController() const;

    std::shared_ptr<NavigationBar> navigationBar();
    bool isNavigationBarHidden() const;
    void setNavigationBarHidden(bool hidden, bool animated = false);
    // The back button's path: asks the top screen, then pops animated.
    bool backButtonPressed();

    // Whether a pushed controller of the stack asks to hide the tab bar.
    bool hidesBottomBarNow() const;

    std::vector<ViewControllerPtr> appearanceChildren() const override;
    ViewControllerPtr visibleLeaf() override;

private:
    friend class NavigationBar;
    void transition(const ViewControllerPtr& from, const ViewControllerPtr& to, bool animated);
    void finishTransition();
    void updateBottomBar();
    void layoutContent();
    std::vector<ViewControllerPtr> stack_;
    std::shared_ptr<NavigationBar> bar_;
    struct Pending {
        ViewControllerPtr from, to;
        bool animated = false;
        TaskId task = 0;
    };
    std::optional<Pending> pending_;
};

class TabBarControllerDelegate {
public:
    virtual ~TabBarControllerDelegate() = default;
    virtual bool shouldSelectViewController(TabBarController&, const ViewControllerPtr&) { return true; }
    virtual void didSelectViewController(TabBarController&, const ViewControllerPtr&) {}
};

// The bar of tab items (one button per item).
class TabBar : public View {
public:
    TabBar();
    const std::vector<std::shared_ptr<Button>>& itemButtons() const { return buttons_; }
    // The badge of the tab item that `button` shows.
    std::optional<std::string> badgeFor(const Button& button) const;
    std::optional<Color> selectedTintColor;
    std::optional<Color> barTintColor;
    Image backgroundImage;
    void layoutSubviews() override;

private:
    friend class TabBarController;
    TabBarController* owner_ = nullptr;  // cleared when the controller goes
    std::vector<std::shared_ptr<Button>> buttons_;
};

class TabBarController : public ViewController {
public:
    ~TabBarController() override;
    void loadView() override;

    void setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated = false);
    const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
    long selectedIndex() const { return selected_; }
    // Programmatic selection: no delegate calls; out-of-range indexes are ignored.
    void setSelectedIndex(long index);
    ViewControllerPtr selectedViewController() const;
    void setSelectedViewController(const ViewControllerPtr& vc);
    // A tap on a tab: asks the delegate, selects, tells the delegate. Returns whether it selected.
    bool userSelect(long index);

    std::shared_ptr<TabBar> tabBar();
    // Hidden when set so, or while the selected navigation stack holds a pushed controller
    // that hides the bottom bar.
    bool isTabBarHidden() const;
    void setTabBarHidden(bool hidden);

    std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<TabBarControllerDelegate>& d) { screenChanged(); delegate_ = d; }

    std::vector<ViewControllerPtr> appearanceChildren() const override;
    ViewControllerPtr visibleLeaf() override;

private:
    friend class NavigationController;
    void layoutContent();
    void switchChild(const ViewControllerPtr& from, const ViewControllerPtr& to);
    std::vector<ViewControllerPtr> tabs_;
    long selected_ = -1;
    bool hiddenByUser_ = false;
    std::shared_ptr<TabBar> tabBar_;
    std::weak_ptr<TabBarControllerDelegate> delegate_;
};

class SideMenuController;

class SideMenuDelegate {
public:
    virtual ~SideMenuDelegate() = default;
    virtual void willShowMenu(SideMenuController&, const ViewControllerPtr& menu) {}
    virtual void didShowMenu(SideMenuController&, const ViewControllerPtr& menu) {}
    virtual void willHideMenu(SideMenuController&, const ViewControllerPtr& menu) {}
    virtual void didHideMenu(SideMenuController&, const ViewControllerPtr& menu) {}
};

// A content controller with a menu controller that slides in beside it.
class SideMenuController : public ViewController {
public:
    static std::shared_ptr<SideMenuController> make(const ViewControllerPtr& content, const ViewControllerPtr& menu);
    void loadView() override;

    ViewControllerPtr contentViewController() const { return content_; }
    void setContentViewController(const ViewControllerPtr& vc, bool animated = false);
    ViewControllerPtr menuViewController() const { return menu_; }
    void setMenuViewController(const ViewControllerPtr& vc);
    // Shows the menu (animated: it finishes after the transition duration).
    void presentMenuViewController(bool animated = true);
    void hideMenuViewController(bool animated = true);
    bool isMenuVisible() const { return menuVisible_; }

    Image backgroundImage;
    bool contentViewShadowEnabled = false;
    bool parallaxEnabled = true;
    bool scaleContentView = true;
    bool panGestureEnabled = true;

    std::shared_ptr<SideMenuDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(const std::shared_ptr<SideMenuDelegate>& d) { screenChanged(); delegate_ = d; }

    std::vector<ViewControllerPtr> appearanceChildren() const override;
    ViewControllerPtr visibleLeaf() override;

private:
    ViewControllerPtr content_, menu_;
    bool menuVisible_ = false;
    std::weak_ptr<SideMenuDelegate> delegate_;
};

// The storyboard registry: (storyboard, identifier) -> factory. A screen is registered once, in its feature's
// register function; what the registry makes answers its storyboard and identifier from the registration. A
// factory may take what the opener hands the new screen (any value; empty when the opener gives nothing).
class Storyboard {
public:
    using Factory = std::function<ViewControllerPtr()>;
    using InputFactory = std::function<ViewControllerPtr(const std::any& input)>;
    // The screen type T, made with its default constructor.
    template <class T>
    static void registerScreen(const std::string& storyboard, const std::string& identifier) {
        static_assert(std::is_base_of_v<ViewController, T>);
        registerFactory(storyboard, identifier, [] { return std::make_shared<T>(); });
    }
    // A screen that needs more than its constructor (a container with its content, say).
    static void registerFactory(const std::string& storyboard, const std::string& identifier, Factory factory);
    static void registerFactory(const std::string& storyboard, const std::string& identifier, InputFactory factory);
    static bool has(const std::string& storyboard, const std::string& identifier);
    // A new controller with its storyboard and identifier set, made with `input`; an error for an unknown pair and
    // when the factory makes nothing (an input it does not take, say).
    static Result<ViewControllerPtr> instantiate(const std::string& storyboard, const std::string& identifier,
                                                 const std::any& input = {});
};

// The controllers that show on screen in `window`, outermost first: from the root through
// presented controllers, the selected tab, the top of navigation stacks and side-menu content.
std::vector<ViewControllerPtr> visibleViewControllerChain(const Window& window);
// The innermost of them (null without a root controller).
ViewControllerPtr visibleViewController(const Window& window);

}  // namespace pf::ui
