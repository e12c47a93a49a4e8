// Navigation stacks, tab bars and the side menu.

#include "platform/foundation/environment.h"
#include <algorithm>

#include "platform/foundation/run_loop.h"
#include "platform/ui/extended_layout.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

namespace {

// The bar's frame starts at y 20 and is 44 high, so a screen below a visible bar starts at 20 + 44
// = 64. The bar's constructor and layoutContent both build on these constants, so the bar and the
// screen under it move together.
constexpr double kStatusBarHeight = 20;
constexpr double kNavigationBarHeight = 44;
constexpr double kTabBarHeight = 49;
// The room on a back button's left for the back indicator.
constexpr double kBackIndicatorWidth = 22;

// The root view of a container: lays the container's children out when resized.
class ContainerView : public View {
public:
    // The controllers pass callbacks that hold themselves weakly: the controller keeps this view
    // and the view keeps the callback, so a strong capture would keep both alive for good.
    ContainerView(Rect frame, std::function<void()> onLayout) : View(frame), onLayout_(std::move(onLayout)) {}
    void layoutSubviews() override {
        if (onLayout_) onLayout_();
    }

private:
    std::function<void()> onLayout_;
};

Rect screenRect() { return {{0, 0}, Application::shared().screenSize()}; }

// The screens that extend under the top bar, each with what the bar added to its root scroll view's top inset.
struct ExtendedScreens {
    // The screen is held weakly so that being listed doesn't keep it alive. The inset remembers
    // what has been added so far, which lets setCoveredTop apply just the difference and later
    // take it back.
    struct Entry {
        std::weak_ptr<const ViewController> screen;
        double inset = 0;
    };
    std::vector<Entry> entries;
    // Each lookup first drops the entries of screens that are gone. The pointer returned points
    // into the vector, so it must not be kept across a later lookup, addition or removal.
    Entry* find(const ViewController& screen) {
        std::erase_if(entries, [](const Entry& e) { return e.screen.expired(); });
        for (auto& e : entries)
            if (e.screen.lock().get() == &screen) return &e;
        return nullptr;
    }
};
ExtendedScreens& extendedScreens() { return Environment::current().get<ExtendedScreens>(); }

// Puts `child`'s view into `container` (below the container's bars) with `frame`.
void showChildView(const ViewPtr& container, const ViewControllerPtr& child, Rect frame, std::size_t index) {
    // Asking for the view loads it if needed. It is inserted only when it isn't already in the
    // container, so repeated layout passes change its frame but leave the order of the subviews
    // alone; the index counts on first insertion only.
    auto v = child->view();
    v->setFrame(frame);
    if (v->superview() != container) container->insertSubview(v, index);
}

}  // namespace

// ---- screens under the bar

void setExtendsUnderTopBar(ViewController& screen, bool extends) {
    // Leaving when nothing changes keeps a single entry per screen. A new entry starts at 0, and
    // the inset is added by the stack's next layoutContent.
    if (extends == extendsUnderTopBar(screen)) return;
    if (extends) {
        extendedScreens().entries.push_back({screen.weak_from_this(), 0});
    } else {
        // The added inset is taken back while the entry still exists: once it is erased,
        // setCoveredTop finds nothing and returns, and the scroll view would keep the extra space
        // at its top.
        setCoveredTop(screen, 0);
        std::erase_if(extendedScreens().entries, [&](const auto& e) { return e.screen.lock().get() == &screen; });
    }
    // The screen's top edge moves between 0 and the bar's bottom, which the stack works out in
    // layoutContent.
    if (auto nav = screen.navigationController()) nav->view()->setNeedsLayout();
}

bool extendsUnderTopBar(const ViewController& screen) { return extendedScreens().find(screen) != nullptr; }

// Applies the change from the last covered height instead of setting an absolute inset, so the
// screen's own inset survives. With an own inset of 10, covering 64 gives 74, and covering 0 again
// gives 10. Nothing happens for an unlisted screen, a view not loaded yet (this doesn't load it)
// or a root view that isn't a scroll view.
void setCoveredTop(ViewController& screen, double covered) {
    auto* entry = extendedScreens().find(screen);
    auto scroll = screen.isViewLoaded() ? std::dynamic_pointer_cast<ScrollView>(screen.view()) : nullptr;
    if (!entry || !scroll || covered == entry->inset) return;
    const double change = covered - entry->inset;
    entry->inset = covered;
    EdgeInsets inset = scroll->contentInset();
    inset.top += change;
    scroll->setContentInset(inset);
    // The content stays where it showed: below the bar.
    const Point offset = scroll->contentOffset();
    // The offset moves against the inset: when 64 is added, an offset of 0 becomes -64, which puts
    // the first row just below the bar.
    scroll->setContentOffset({offset.x, offset.y - change});
}

// ---- NavigationBar

NavigationBar::NavigationBar() : View(Rect{0, kStatusBarHeight, 320, kNavigationBarHeight}), style_(appearance()) {}

BarAppearance& NavigationBar::appearance() { return Environment::current().get<BarAppearance>(); }

// Observers hear real changes only, since an equal value returns before them. They run before the
// owner lays out again, so in their callback the top screen still has its old frame.
void NavigationBar::setHidden(bool hidden) {
    screenChanged();
    if (hidden == isHidden()) return;
    View::setHidden(hidden);
    hiddenObservers_.notify(hidden);
    if (owner_) owner_->layoutContent();
}

pf::Subscription NavigationBar::observeHidden(HiddenObserver o) { return hiddenObservers_.add(std::move(o)); }

// Read from the top screen at each call, so it needs no layout pass to be current; it is empty
// without an owner or with an empty stack.
std::string NavigationBar::titleText() const {
    auto* owner = owner_;
    auto top = owner ? owner->topViewController() : nullptr;
    if (!top) return {};
    return top->navigationItem().title();
}

// Rebuilds the bar's content from the top screen's item at each pass. The back button and left
// items advance `left`, the right items pull `right` inwards, and the title is placed last because
// a title view is limited by the room between the two.
void NavigationBar::layoutSubviews() {
    // Only what the bar put there itself goes; views that screens add to the bar stay.
    for (auto& s : managed_) s->removeFromSuperview();
    managed_.clear();
    backButton_.reset();
    itemButtons_.clear();
    titleLabel_.reset();
    auto* owner = owner_;
    auto top = owner ? owner->topViewController() : nullptr;
    if (!top) return;
    const auto& stack = owner->viewControllers();
    NavigationItem& item = top->navigationItem();
    const double w = bounds().width();

    double left = 8;
    // Any left item takes the back button's place, and the root screen gets none because there is
    // nothing under it.
    if (stack.size() > 1 && !item.hidesBackButton() && item.leftBarButtonItems().empty()) {
        auto& previous = stack[stack.size() - 2]->navigationItem();
        // The text comes from the screen below the top. A back item set there wins even when its
        // title is empty; "Back" stands in only when there is neither a back item nor a title.
        std::string title = previous.backBarButtonItem() ? previous.backBarButtonItem()->title : previous.title();
        if (!previous.backBarButtonItem() && title.empty()) title = "Back";
        backButton_ = std::make_shared<Button>();
        backButton_->setTitle(title);
        backButton_->setAccessibilityIdentifier("back");
        // Held weakly because the controller keeps the bar and the bar keeps this button: a strong
        // capture would close a cycle.
        std::weak_ptr<NavigationController> weakOwner =
            std::static_pointer_cast<NavigationController>(owner->weak_from_this().lock());
        backButton_->addAction([weakOwner](Control&) {
            if (auto o = weakOwner.lock()) o->backButtonPressed();
        });
        backButton_->setContentEdgeInsets({0, kBackIndicatorWidth, 0, 0});
        backButton_->sizeToFit();
        // At least 30 wide, so a button with a very short title can still be hit. At that width
        // the next item starts at 8 + 30 + 8 = 46.
        backButton_->setFrame({left, 0, std::max(backButton_->frame().width(), 30.0), kNavigationBarHeight});
        left += backButton_->frame().width() + 8;
        addSubview(backButton_);
        managed_.push_back(backButton_);
    }
    // Puts one item at x and returns the width it took, so that the caller can advance. A view
    // with a size of its own keeps it and is centred vertically (30 high gives y = 7, and one
    // taller than the bar stays at 0); otherwise it gets 44 by the bar's height.
    auto place = [&](const BarButtonItemPtr& it, double x) -> double {
        ViewPtr v = it->customView;
        if (!v) {
            auto b = BarButtonItem::makeButton(it);
            itemButtons_.push_back(b);
            v = b;
        }
        double width = v->frame().width() > 0 ? v->frame().width() : 44;
        v->setFrame({x, std::max(0.0, (kNavigationBarHeight - v->frame().height()) / 2), width,
                     v->frame().height() > 0 ? v->frame().height() : kNavigationBarHeight});
        addSubview(v);
        managed_.push_back(v);
        return width;
    };
    for (const auto& it : item.leftBarButtonItems()) left += place(it, left) + 8;
    double right = w - 8;
    // The first right item ends up outermost. On a bar 320 wide with items 44 wide, the first is
    // at 312 - 44 = 268 and the second at 260 - 44 = 216.
    for (const auto& it : item.rightBarButtonItems()) {
        double width = it->customView && it->customView->frame().width() > 0 ? it->customView->frame().width() : 44;
        // The position depends on the width, so a button is made here just to be measured; `place`
        // makes the one that is shown.
        if (!it->customView) width = std::max(44.0, BarButtonItem::makeButton(it)->frame().width());
        right -= width;
        place(it, right);
        right -= 8;
    }
    if (auto tv = item.titleView()) {
        // Centred, and no wider than the room the items leave it on both sides: a title view made for a wider bar
        // (before the device turned) never covers the back item or a button.
        const double room = std::max(0.0, 2 * std::min(w / 2 - left, right - w / 2));
        if (tv->frame().width() > room) tv->setFrame({tv->frame().x(), tv->frame().y(), room, tv->frame().height()});
        tv->setCenter({w / 2, kNavigationBarHeight / 2});
        addSubview(tv);
        managed_.push_back(tv);
    } else {
        titleLabel_ = std::make_shared<Label>();
        titleLabel_->setText(item.title());
        titleLabel_->setFont(style_.titleFont.value_or(Font::boldSystem(17)));
        if (style_.titleColor) titleLabel_->setTextColor(*style_.titleColor);
        titleLabel_->sizeToFit();
        // Moved up or down as the bar's style says for its default metrics (a bar that shows a line under its title).
        const auto adjusted = style_.titleVerticalPositionAdjustment.find(0);
        // Added to the centre at 22, so a negative value lifts the title: -4 puts its centre at
        // 18.
        const double shift = adjusted == style_.titleVerticalPositionAdjustment.end() ? 0 : adjusted->second;
        titleLabel_->setCenter({w / 2, kNavigationBarHeight / 2 + shift});
        addSubview(titleLabel_);
        managed_.push_back(titleLabel_);
    }
}

// ---- NavigationController

NavigationController::~NavigationController() {
    // Callers can hold the bar longer than the controller lives, and its owner is a plain pointer.
    // Once it is null, the bar's methods take their path without an owner.
    if (bar_) bar_->owner_ = nullptr;
}

// The stack is set after construction, because transition uses weak_from_this, which is still
// empty inside a constructor.
std::shared_ptr<NavigationController> NavigationController::withRoot(const ViewControllerPtr& root) {
    auto nav = std::make_shared<NavigationController>();
    if (root) nav->setViewControllers({root});
    return nav;
}

// Made on first use, so the bar can be hidden or changed before the controller's view is loaded;
// loadView then adds this same bar.
std::shared_ptr<NavigationBar> NavigationController::navigationBar() {
    if (!bar_) {
        bar_ = std::make_shared<NavigationBar>();
        bar_->owner_ = this;
    }
    return bar_;
}

// The view is set before the first layout, because layoutContent returns at once while no view is
// loaded.
void NavigationController::loadView() {
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(weak_from_this().lock());
    auto v = std::make_shared<ContainerView>(screenRect(), [weak] {
        if (auto n = weak.lock()) n->layoutContent();
    });
    setView(v);
    v->addSubview(navigationBar());
    layoutContent();
}

bool NavigationController::isNavigationBarHidden() const { return bar_ && bar_->isHidden(); }

void NavigationController::setNavigationBarHidden(bool hidden, bool) { screenChanged(); navigationBar()->setHidden(hidden); }

void NavigationController::layoutContent() {
    screenChanged();
    if (!isViewLoaded()) return;
    auto v = view();
    const Rect b = v->bounds();
    auto bar = navigationBar();
    bar->setFrame({0, kStatusBarHeight, b.width(), kNavigationBarHeight});
    bar->setNeedsLayout();
    // A hidden bar leaves the status bar's strip to the status bar: a stack that reaches up under it (as a window's
    // root does) begins its screens below it, so that nothing of them scrolls under the clock. Where the stack lies
    // is known once it is on a window: until then it is laid out again at the window's next layout pass (a stack
    // inside another screen, below that one's bar, keeps its screens at its top).
    const bool placed = v->window() != nullptr;
    if (!placed && bar->isHidden()) v->setNeedsLayout();
    // Only the part of the strip the stack really reaches into counts: a stack at y 0 in the
    // window gets 20, one at y 64 gets max(0, 20 - 64) = 0.
    const double underStatusBar = !placed || Application::shared().isStatusBarHidden()
                                      ? 0
                                      : std::max(0.0, kStatusBarHeight - v->frameInWindow().y());
    const double barBottom = bar->isHidden() ? underStatusBar : kStatusBarHeight + kNavigationBarHeight;
    // The screen goes under the bar: the bar stays in front of whatever the screen shows beyond its top (a
    // refresh header, a view moved up, a screen that extends under the bar), in the picture and for touches.
    const auto& children = v->subviews();
    // Inserting a screen at the bar's own index pushes the bar one place forward, which leaves it
    // in front.
    const auto barAt = static_cast<std::size_t>(std::find(children.begin(), children.end(), bar) - children.begin());
    if (auto t = topViewController()) {
        // In a container 320 by 480 with the bar shown, a plain screen gets y 64 and height 416.
        // One that extends under the bar gets the full 480, and the 64 covered go to setCoveredTop
        // as inset instead.
        const double top = extendsUnderTopBar(*t) ? 0 : barBottom;
        showChildView(v, t, {0, top, b.width(), b.height() - top}, std::min(barAt, children.size()));
        setCoveredTop(*t, barBottom - top);
    }
}


// A null screen or one already in the stack is ignored. A transition still running is ended first,
// since only one can be pending and its screens must get their end calls before new ones begin.
// The first screen pushed is shown without animation, as it replaces nothing.
void NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
    pf::checkMainThread("NavigationController::pushViewController");
    if (!vc || std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) return;
    finishTransition();
    auto from = topViewController();
    addChildViewController(vc);
    stack_.push_back(vc);
    transition(from, vc, animated && from != nullptr);
}

// The root can't be popped: with one screen or none the result is null. The stack is shortened
// before the transition, which lays out whatever is on top by then.
ViewControllerPtr NavigationController::popViewController(bool animated) {
    if (stack_.size() <= 1) return nullptr;
    finishTransition();
    auto from = stack_.back();
    stack_.pop_back();
    from->removeFromParentViewController();
    transition(from, stack_.back(), animated);
    return from;
}

// Returns the screens above `vc` in stack order: four screens popped to the second give the third
// and fourth. Only the old top goes through the transition. The result is empty if `vc` isn't in
// the stack or is already on top.
std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewControllerPtr& vc, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), vc);
    if (it == stack_.end() || *it == stack_.back()) return {};
    finishTransition();
    auto from = stack_.back();
    std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    for (auto& p : popped) p->removeFromParentViewController();
    transition(from, stack_.back(), animated);
    return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewController(bool animated) {
    if (stack_.empty()) return {};
    return popToViewController(stack_.front(), animated);
}

// Screens found in both lists keep their parent. Nulls are dropped and a repeated screen counts at
// its first place only, which can change which one is on top. If the top stays the same there is
// no transition, so the visible screen gets no appearance calls.
void NavigationController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool animated) {
    screenChanged();
    pf::checkMainThread("NavigationController::setViewControllers");
    finishTransition();
    std::erase(vcs, nullptr);
    auto from = topViewController();
    for (auto& old : stack_)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end()) old->removeFromParentViewController();
    stack_.clear();
    for (auto& vc : vcs) {
        if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) continue;
        addChildViewController(vc);
        stack_.push_back(vc);
    }
    auto to = topViewController();
    if (to != from) transition(from, to, animated && from && to);
}

// Runs after the stack has changed. It loads the new view, begins both appearances, swaps the
// views, then sends the ends: at once, or after the duration when animated. If the controller
// isn't on screen itself, the views are swapped without these calls, apart from the appearing case
// below.
void NavigationController::transition(const ViewControllerPtr& from, const ViewControllerPtr& to, bool animated) {
    // Holds the controller for the whole call, since the screens' appearance callbacks may let go
    // of the last other reference.
    auto self = weak_from_this().lock();
    for (auto& vc : stack_) {
        std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(self);
        // Set on every screen in the stack, not just the top, because the back button's title
        // comes from the screen beneath.
        vc->navigationItem().setOnChange([weak] {
            if (auto n = weak.lock(); n && n->bar_) n->bar_->setNeedsLayout();
        });
    }
    // Read once, so that the begin and end calls match even if a callback changes the controller's
    // state in between.
    const bool live = isAppeared();
    if (to && isViewLoaded()) to->view();  // loads the new screen first
    if (live) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (to) to->beginAppearanceTransition(true, animated);
    }
    if (isViewLoaded()) {
        if (from && from->isViewLoaded() && from != to) from->view()->removeFromSuperview();
        layoutContent();
    }
    // The screens now in the stack decide whether the tab bar shows, and with it the height this
    // stack gets.
    updateBottomBar();
    if (!live) {
        // The stack changed while it is itself appearing: the new top appears with it.
        if (isAppearing()) {
            // An old top caught halfway through appearing is taken out with a full begin and end.
            // The new top gets only its begin here.
            if (from && from->isAppearing()) {
                from->beginAppearanceTransition(false, false);
                from->endAppearanceTransition();
            }
            if (to) to->beginAppearanceTransition(true, animated);
        }
        return;
    }
    if (animated) {
        // Kept so that a following push, pop or replacement can end this transition early; the
        // task's id lets finishTransition cancel the timer.
        pending_ = Pending{from, to, true, 0};
        std::weak_ptr<ViewController> weak = self;
        pending_->task = RunLoop::main().postAfter(
            kTransitionDuration,
            [weak] {
                if (auto n = std::static_pointer_cast<NavigationController>(weak.lock())) n->finishTransition();
            },
            this, "navigation transition");
    } else {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
}

// Does nothing when no transition is pending. The record is copied and cleared before the end
// calls, so a callback that pushes or pops finds nothing pending and the same ends aren't sent
// twice.
void NavigationController::finishTransition() {
    if (!pending_) return;
    auto p = *pending_;
    pending_.reset();
    RunLoop::main().cancel(p.task);
    if (p.from) p.from->endAppearanceTransition();
    if (p.to) p.to->endAppearanceTransition();
}

void NavigationController::updateBottomBar() {
    if (auto tab = tabBarController()) tab->layoutContent();
}

// The root is left out because it was not pushed. A pushed screen that hides the bar keeps it
// hidden for those above it too, until it leaves the stack.
bool NavigationController::hidesBottomBarNow() const {
    for (std::size_t i = 1; i < stack_.size(); ++i)
        if (stack_[i]->hidesBottomBarWhenPushed()) return true;
    return false;
}

// The bar's back button comes here, so the top screen can refuse; popViewController called
// directly doesn't ask it. True means that a screen was really popped.
bool NavigationController::backButtonPressed() {
    if (stack_.size() <= 1) return false;
    if (!stack_.back()->navigationShouldPopOnBackButton()) return false;
    return popViewController(true) != nullptr;
}

// Looks one level up only: a screen presented by the presented one isn't followed.
ViewControllerPtr NavigationController::visibleViewController() const {
    auto top = topViewController();
    if (top && top->presentedViewController()) return top->presentedViewController();
    return top;
}

std::vector<ViewControllerPtr> NavigationController::appearanceChildren() const {
    if (auto t = topViewController()) return {t};
    return {};
}

ViewControllerPtr NavigationController::visibleLeaf() {
    if (auto t = topViewController()) return t;
    return weak_from_this().lock();
}

// ---- TabBar

TabBar::TabBar() : View(Rect{0, 0, 320, kTabBarHeight}) {}

// Makes the buttons anew and shares the width evenly: four tabs on 320 get 80 each, and the third
// starts at 160. With no tabs it returns before dividing by their number.
void TabBar::layoutSubviews() {
    for (auto& b : buttons_) b->removeFromSuperview();
    buttons_.clear();
    auto* owner = owner_;
    if (!owner) return;
    const auto& tabs = owner->viewControllers();
    if (tabs.empty()) return;
    const double w = bounds().width() / static_cast<double>(tabs.size());
    std::weak_ptr<TabBarController> weak = std::static_pointer_cast<TabBarController>(owner->weak_from_this().lock());
    const long current = owner->selectedIndex();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        const TabBarItem& item = tabs[i]->tabBarItem();
        auto b = std::make_shared<Button>(Rect{w * static_cast<double>(i), 0, w, kTabBarHeight});
        b->setTitle(item.title);
        b->setImage(item.image);
        b->setImage(item.selectedImage ? item.selectedImage : item.image, ControlState::Selected);
        b->setSelected(static_cast<long>(i) == current);
        b->setTag(item.tag);
        const long index = static_cast<long>(i);
        // Goes through userSelect rather than setSelectedIndex, so that the delegate is asked and
        // a second tap on the same tab returns its stack to the root.
        b->addAction([weak, index](Control&) {
            if (auto o = weak.lock()) o->userSelect(index);
        });
        buttons_.push_back(b);
        addSubview(b);
    }
}

// Buttons and tabs match by index. Both bounds are checked because the tabs can change before the
// next layout pass makes the buttons anew. A button that isn't one of the bar's gives no badge.
std::optional<std::string> TabBar::badgeFor(const Button& button) const {
    if (!owner_) return std::nullopt;
    const auto& tabs = owner_->viewControllers();
    for (std::size_t i = 0; i < buttons_.size() && i < tabs.size(); ++i)
        if (buttons_[i].get() == &button) return tabs[i]->tabBarItem().badgeValue;
    return std::nullopt;
}

// ---- TabBarController

TabBarController::~TabBarController() {
    // The bar may be held elsewhere after the controller is gone, so its plain pointer back is
    // cleared.
    if (tabBar_) tabBar_->owner_ = nullptr;
}

std::shared_ptr<TabBar> TabBarController::tabBar() {
    if (!tabBar_) {
        tabBar_ = std::make_shared<TabBar>();
        tabBar_->owner_ = this;
    }
    return tabBar_;
}

void TabBarController::loadView() {
    std::weak_ptr<TabBarController> weak = std::static_pointer_cast<TabBarController>(weak_from_this().lock());
    auto v = std::make_shared<ContainerView>(screenRect(), [weak] {
        if (auto t = weak.lock()) t->layoutContent();
    });
    setView(v);
    v->addSubview(tabBar());
    layoutContent();
}

// Either cause is enough, so setTabBarHidden(false) doesn't bring the bar back while the selected
// stack holds a screen that hides it.
bool TabBarController::isTabBarHidden() const {
    if (hiddenByUser_) return true;
    auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
    return nav && nav->hidesBottomBarNow();
}

void TabBarController::setTabBarHidden(bool hidden) {
    screenChanged();
    hiddenByUser_ = hidden;
    layoutContent();
}

// The bar's hidden state is settled first, since the height left for the tab depends on it: in a
// view 480 high, 431 with the bar and 480 without. Index 0 puts the tab's view behind the bar.
void TabBarController::layoutContent() {
    auto bar = tabBar();
    bar->setHidden(isTabBarHidden());
    bar->setNeedsLayout();
    if (!isViewLoaded()) return;
    auto v = view();
    const Rect b = v->bounds();
    bar->setFrame({0, b.height() - kTabBarHeight, b.width(), kTabBarHeight});
    const double h = bar->isHidden() ? b.height() : b.height() - kTabBarHeight;
    if (auto sel = selectedViewController()) showChildView(v, sel, {0, 0, b.width(), h}, 0);
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> vcs, bool) {
    screenChanged();
    std::erase(vcs, nullptr);
    auto from = selectedViewController();
    for (auto& old : tabs_)
        if (std::find(vcs.begin(), vcs.end(), old) == vcs.end()) old->removeFromParentViewController();
    tabs_.clear();
    for (auto& vc : vcs) {
        if (std::find(tabs_.begin(), tabs_.end(), vc) != tabs_.end()) continue;
        addChildViewController(vc);
        tabs_.push_back(vc);
    }
    // The selection is kept by position, not by screen: with index 2 selected, a new list of four
    // keeps 2, while a list of two falls back to 0.
    if (tabs_.empty())
        selected_ = -1;
    else if (selected_ < 0 || selected_ >= static_cast<long>(tabs_.size()))
        selected_ = 0;
    switchChild(from, selectedViewController());
}

ViewControllerPtr TabBarController::selectedViewController() const {
    return selected_ >= 0 && selected_ < static_cast<long>(tabs_.size()) ? tabs_[static_cast<std::size_t>(selected_)]
                                                                          : nullptr;
}

void TabBarController::setSelectedIndex(long index) {
    screenChanged();
    if (index < 0 || index >= static_cast<long>(tabs_.size()) || index == selected_) return;
    auto from = selectedViewController();
    selected_ = index;
    switchChild(from, selectedViewController());
}

void TabBarController::setSelectedViewController(const ViewControllerPtr& vc) {
    screenChanged();
    auto it = std::find(tabs_.begin(), tabs_.end(), vc);
    if (it != tabs_.end()) setSelectedIndex(static_cast<long>(it - tabs_.begin()));
}

// The same screen on both sides still needs a layout, as the tabs around it may have changed.
// Otherwise the old view goes and the new one comes between the begin and end calls, which are
// sent only when this controller is on screen. There is no animated form, so the ends follow at
// once.
void TabBarController::switchChild(const ViewControllerPtr& from, const ViewControllerPtr& to) {
    if (from == to) {
        layoutContent();
        return;
    }
    auto self = weak_from_this().lock();
    const bool live = isAppeared();
    if (to && isViewLoaded()) to->view();
    if (live) {
        if (from) from->beginAppearanceTransition(false, false);
        if (to) to->beginAppearanceTransition(true, false);
    }
    if (from && from->isViewLoaded() && isViewLoaded() && from->view()->superview() == view())
        from->view()->removeFromSuperview();
    layoutContent();
    if (live) {
        if (from) from->endAppearanceTransition();
        if (to) to->endAppearanceTransition();
    }
}

// The delegate may refuse before anything changes. It is told of the selection even when the tab
// was already selected, where setSelectedIndex does nothing. setSelectedIndex called directly
// neither asks nor tells it.
bool TabBarController::userSelect(long index) {
    screenChanged();
    if (index < 0 || index >= static_cast<long>(tabs_.size())) return false;
    auto self = weak_from_this().lock();
    auto vc = tabs_[static_cast<std::size_t>(index)];
    auto d = delegate();
    if (d && !d->shouldSelectViewController(*this, vc)) return false;
    // The selected tab chosen again returns its stack to its root, as the handset's tab bar does.
    if (index == selected_)
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewController(true);
    setSelectedIndex(index);
    if (d) d->didSelectViewController(*this, vc);
    return true;
}

std::vector<ViewControllerPtr> TabBarController::appearanceChildren() const {
    if (auto s = selectedViewController()) return {s};
    return {};
}

ViewControllerPtr TabBarController::visibleLeaf() {
    if (auto s = selectedViewController()) return s;
    return weak_from_this().lock();
}

// ---- SideMenuController

std::shared_ptr<SideMenuController> SideMenuController::make(const ViewControllerPtr& content,
                                                             const ViewControllerPtr& menu) {
    auto s = std::make_shared<SideMenuController>();
    s->setContentViewController(content);
    s->setMenuViewController(menu);
    return s;
}

void SideMenuController::loadView() {
    std::weak_ptr<SideMenuController> weak = std::static_pointer_cast<SideMenuController>(weak_from_this().lock());
    auto v = std::make_shared<ContainerView>(screenRect(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        const Rect b = s->view()->bounds();
        if (s->content_) showChildView(s->view(), s->content_, b, 0);
        // The menu is resized only if its view is loaded, so a layout pass doesn't load a menu
        // that was not opened.
        if (s->menu_ && s->menu_->isViewLoaded()) s->menu_->view()->setFrame(b);
    });
    setView(v);
    if (content_) showChildView(v, content_, v->bounds(), 0);
}

// The new content becomes a child and is loaded before the old one leaves, and the old one is
// removed between the begin and end calls. Setting the same content again does nothing.
void SideMenuController::setContentViewController(const ViewControllerPtr& vc, bool animated) {
    screenChanged();
    if (vc == content_) return;
    auto from = content_;
    const bool live = isAppeared();
    if (vc) addChildViewController(vc);
    content_ = vc;
    if (vc && isViewLoaded()) vc->view();
    if (live) {
        if (from) from->beginAppearanceTransition(false, animated);
        if (vc) vc->beginAppearanceTransition(true, animated);
    }
    if (from) {
        if (from->isViewLoaded()) from->view()->removeFromSuperview();
        from->removeFromParentViewController();
    }
    // Index 0 keeps new content behind a menu that is open at the time.
    if (vc && isViewLoaded()) showChildView(view(), vc, view()->bounds(), 0);
    if (live) {
        if (from) from->endAppearanceTransition();
        if (vc) vc->endAppearanceTransition();
    } else if (isAppearing()) {
        // The content changed while the container is itself appearing (a stack's pop still under way): the old
        // content goes at once, the new one appears with the container and ends its appearing when it does.
        if (from && from->isAppearing()) {
            from->beginAppearanceTransition(false, false);
            from->endAppearanceTransition();
        }
        if (vc) vc->beginAppearanceTransition(true, animated);
    }
}

void SideMenuController::setMenuViewController(const ViewControllerPtr& vc) {
    screenChanged();
    if (menu_ && menu_ != vc) {
        if (menu_->isViewLoaded()) menu_->view()->removeFromSuperview();
        menu_->removeFromParentViewController();
    }
    // The menu's view is not loaded here; presentMenuViewController does that when the menu is
    // first opened.
    menu_ = vc;
    menuVisible_ = false;
    if (vc) addChildViewController(vc);
}

void SideMenuController::presentMenuViewController(bool animated) {
    if (menuVisible_ || !menu_) return;
    auto self = std::static_pointer_cast<SideMenuController>(weak_from_this().lock());
    auto menu = menu_;
    if (auto d = delegate()) d->willShowMenu(*this, menu);
    // Set before the view goes in, so a second call returns at once and appearanceChildren already
    // counts the menu.
    menuVisible_ = true;
    const bool live = isAppeared();
    if (isViewLoaded()) {
        auto mv = menu->view();
        mv->setFrame(view()->bounds());
        view()->addSubview(mv);
    }
    if (live) menu->beginAppearanceTransition(true, animated);
    // While the container is itself appearing, the menu appears with it and ends its appearing when it does.
    else if (isAppearing()) menu->beginAppearanceTransition(true, animated);
    // Holds the controller and the menu until the delayed end has run, and uses the `live` of the
    // beginning so that an end is sent only where its begin was sent here.
    auto finish = [self, menu, live] {
        if (live) menu->endAppearanceTransition();
        if (auto d = self->delegate()) d->didShowMenu(*self, menu);
    };
    if (animated)
        (void)RunLoop::main().postAfter(kTransitionDuration, finish, this, "menu");  // ends the transition begun here
    else
        finish();
}

void SideMenuController::hideMenuViewController(bool animated) {
    if (!menuVisible_ || !menu_) return;
    auto self = std::static_pointer_cast<SideMenuController>(weak_from_this().lock());
    auto menu = menu_;
    if (auto d = delegate()) d->willHideMenu(*this, menu);
    menuVisible_ = false;
    // A menu that began appearing with its appearing container is told it goes, as one shown on an appeared one.
    const bool live = isAppeared() || menu->isAppearing();
    if (live) menu->beginAppearanceTransition(false, animated);
    // The view is removed here and not at the start, so the menu stays in place for the length of
    // an animated hide, although menuVisible_ is already false.
    auto finish = [self, menu, live] {
        if (menu->isViewLoaded()) menu->view()->removeFromSuperview();
        if (live) menu->endAppearanceTransition();
        if (auto d = self->delegate()) d->didHideMenu(*self, menu);
    };
    if (animated)
        (void)RunLoop::main().postAfter(kTransitionDuration, finish, this, "menu");  // ends the transition begun here
    else
        finish();
}

std::vector<ViewControllerPtr> SideMenuController::appearanceChildren() const {
    std::vector<ViewControllerPtr> out;
    if (content_) out.push_back(content_);
    if (menuVisible_ && menu_) out.push_back(menu_);
    return out;
}

// The content is given even while the menu is open over it; without content it is the controller
// itself.
ViewControllerPtr SideMenuController::visibleLeaf() {
    if (content_) return content_;
    return weak_from_this().lock();
}

}  // namespace pf::ui
