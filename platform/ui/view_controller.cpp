/*
 * Builds and shows screens: bar items become buttons, view controllers load their views on demand,
 * and appearance changes, modal presentation, segues and storyboard factories decide which
 * controller is on screen. A view is created the first time view() is asked for it, and a
 * begin/end pair of appearance calls then takes the controller and its appearance children through
 * will and did callbacks. Presentations are kept on the outermost parent, which holds at most one
 * presented controller and one unfinished transition, so every new present or dismiss first
 * flushes the pending one. Lifecycle hooks, the upright build flag and the storyboard registry are
 * held by the current Environment rather than by a controller.
 */
#include "platform/ui/view_controller.h"

#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"

#include <algorithm>
#include <map>

#include "platform/foundation/run_loop.h"

namespace pf::ui {

// ---- BarButtonItem

BarButtonItemPtr BarButtonItem::withTitle(std::string title, Action action) {
    return std::make_shared<BarButtonItem>(std::move(title), std::move(action));
}

BarButtonItemPtr BarButtonItem::withImage(Image image, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->image = std::move(image);
    item->action = std::move(action);
    return item;
}

BarButtonItemPtr BarButtonItem::withSystemItem(SystemItem system, Action action) {
    auto item = std::make_shared<BarButtonItem>();
    item->systemItem = system;
    item->action = std::move(action);
    return item;
}

BarButtonItemPtr BarButtonItem::withCustomView(ViewPtr view) {
    auto item = std::make_shared<BarButtonItem>();
    item->customView = std::move(view);
    return item;
}

// Returns whether an action ran, so a disabled item or one without an action gives false.
bool BarButtonItem::trigger() {
    if (!enabled || !action) return false;
    auto keep = action;  // the action may replace itself
    keep(*this);
    return true;
}

std::string systemItemTitle(SystemItem item) {
    // The search is pinned to position 0, so "zh-Hans" matches while a "zh" further along the
    // string does not.
    const bool chinese = pf::Device::info().language.rfind("zh", 0) == 0;
    switch (item) {
        case SystemItem::Done: return chinese ? "完成" : "Done";
        case SystemItem::Cancel: return chinese ? "取消" : "Cancel";
        case SystemItem::Edit: return chinese ? "编辑" : "Edit";
        case SystemItem::Save: return chinese ? "存储" : "Save";
        case SystemItem::Add: return "+";
        case SystemItem::Refresh: return chinese ? "刷新" : "Refresh";
        case SystemItem::Action: return chinese ? "分享" : "Action";
        case SystemItem::Search: return chinese ? "搜索" : "Search";
        // An empty result tells displayTitle() to go on to its next source.
        default: return {};
    }
}

// The first source that yields text wins: the explicit title, then the system item's localized
// title, then the image's name. An item with none of these gives an empty string.
std::string BarButtonItem::displayTitle() const {
    if (!title.empty()) return title;
    if (auto system = systemItemTitle(systemItem); !system.empty()) return system;
    if (image) return image->name;
    return {};
}

// Title, image, tint, enabled state and tag are copied once, so later changes to the item do not
// reach a button already made. A tap still goes through trigger(), which reads the item's current
// action and enabled flag. The button's action holds the item strongly and keeps it alive. Sizing
// comes last because it depends on the title and image.
std::shared_ptr<Button> BarButtonItem::makeButton(const BarButtonItemPtr& item) {
    auto b = std::make_shared<Button>();
    b->setTitle(item->displayTitle());
    if (item->image) b->setImage(item->image);
    if (item->tintColor) b->setTintColor(item->tintColor);
    b->setEnabled(item->enabled);
    b->setTag(item->tag);
    b->addAction([item](Control&) { item->trigger(); });
    b->sizeToFit();
    return b;
}

// ---- NavigationItem

void NavigationItem::setTitle(std::string t) {
    screenChanged();
    title_ = std::move(t);
    changed();
}

void NavigationItem::setTitleView(ViewPtr v) {
    screenChanged();
    titleView_ = std::move(v);
    changed();
}

// A null item leaves the left side empty. The unnamed bool is ignored, here and in the setters
// below, so the change applies at once.
void NavigationItem::setLeftBarButtonItem(BarButtonItemPtr item, bool) {
    screenChanged();
    left_.clear();
    if (item) left_.push_back(std::move(item));
    changed();
}

void NavigationItem::setRightBarButtonItem(BarButtonItemPtr item, bool) {
    screenChanged();
    right_.clear();
    if (item) right_.push_back(std::move(item));
    changed();
}

void NavigationItem::setLeftBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    screenChanged();
    // Nulls are dropped before storing, so code walking the list need not test its entries.
    std::erase(items, nullptr);
    left_ = std::move(items);
    changed();
}

void NavigationItem::setRightBarButtonItems(std::vector<BarButtonItemPtr> items, bool) {
    screenChanged();
    std::erase(items, nullptr);
    right_ = std::move(items);
    changed();
}

void NavigationItem::setBackBarButtonItem(BarButtonItemPtr item) {
    screenChanged();
    back_ = std::move(item);
    changed();
}

void NavigationItem::setHidesBackButton(bool h, bool) {
    screenChanged();
    hidesBack_ = h;
    changed();
}

// ---- ViewController

ViewController::ViewController() = default;

// Delayed steps hold controllers weakly, so nothing needs cancelling here (and the main
// loop may already be gone when the application object goes at exit).
ViewController::~ViewController() = default;

// The hooks belong to the current Environment, so one set is shared by all controllers running in
// it.
ViewController::Hooks& ViewController::hooks() { return Environment::current().get<Hooks>(); }

void ViewController::Hooks::reset() {
    viewDidLoad.reset();
    viewWillAppear.reset();
    viewDidAppear.reset();
    viewWillDisappear.reset();
    viewDidDisappear.reset();
}

namespace {

// A screen is built for the handset held upright, whichever way it is held, and a turned handset's screen is then
// turned as a turn does: its view goes from the upright size to the turned one and carries what the screen laid out
// by the same rules. So a screen opened turned is laid out as the same screen opened upright and then turned, and
// turned upright again it is as opened upright; a screen reading the width while it builds reads the same one from
// its view's bounds and from the screen's size. Held while a build runs (screens build others while they build).
struct UprightBuild {
    // Set only by the outermost build on a turned handset. While it is true, nested view() calls
    // see the upright screen size and leave the turning to that outer build.
    bool running = false;
};

}  // namespace

// Loads the view on first use and returns the same one afterwards. The order is loadView(), a
// plain fallback view if that set none, then viewDidLoad. An override of loadView() must call
// setView() before it asks for view(), because view() starts loading again for as long as view_ is
// null.
ViewPtr ViewController::view() {
    if (view_) return view_;
    auto& application = Application::shared();
    auto& build = Environment::current().get<UprightBuild>();
    const Size shown = application.screenSize();
    const Size upright{shown.height, shown.width};
    // For example, with a turned screen of 844 x 390, shown is 844 x 390 and upright is 390 x 844;
    // the build runs at 390 x 844 and the finished view is then resized to 844 x 390. Only a view
    // whose size is still exactly the upright one is resized, so a screen that chose its own size
    // keeps it.
    const bool turned = !build.running && isLandscape(application.deviceOrientation());
    {
        // The screen's size is the turned one again however the build ends.
        struct Upright {
            UprightBuild& build;
            Size shown;
            bool turned;
            ~Upright() {
                if (!turned) return;
                build.running = false;
                Application::shared().setScreenSize(shown);
            }
        } during{build, shown, turned};
        if (turned) {
            build.running = true;
            application.setScreenSize(upright);
        }
        loadView();
        if (!view_) setView(std::make_shared<View>(Rect{{0, 0}, application.screenSize()}));
        // Runs while the upright size is still in force, so measurements taken in viewDidLoad
        // agree with those taken in loadView().
        hooks().viewDidLoad.call(*this, [](ViewController& vc) { vc.viewDidLoad(); });
    }
    // Built at the upright screen's size (as a screen's view is until its container places it): turned with it, and
    // laid out at once, as a turn lays its window out (a stack places its top screen anew).
    if (turned && view_ && view_->bounds().size == upright) {
        view_->setFrame({view_->frame().origin, shown});
        view_->layoutIfNeeded();
    }
    return view_;
}

// The old view is detached from this controller before the new one is linked back to it. Setting
// null unloads the view, and the next view() call builds it and runs viewDidLoad again.
void ViewController::setView(ViewPtr v) {
    screenChanged();
    if (view_) view_->setViewController({});
    view_ = std::move(v);
    if (view_) view_->setViewController(weak_from_this());
    // A screen's view carries what the screen laid out along when its container gives it another size (below a
    // bar, above the tab bar, turned); containers lay their children out themselves.
    if (view_ && !dynamic_cast<NavigationController*>(this) && !dynamic_cast<TabBarController*>(this))
        view_->setResizesSubviews(true);
}

void ViewController::loadView() {
    auto v = std::make_shared<View>(Rect{{0, 0}, Application::shared().screenSize()});
    v->setBackgroundColor(Color::white());
    setView(v);
}

// Overwrites the tab item's and navigation item's titles too, so a title meant for just one of
// them has to be set after this call.
void ViewController::setTitle(std::string t) {
    screenChanged();
    title_ = t;
    tabItem_.title = t;
    navItem_.setTitle(std::move(t));
}

// A child has one parent at a time: it is taken from its old parent before being added here. Null,
// the controller itself and a child already present are ignored. The parent owns its children
// while the link back is weak, which avoids an ownership cycle.
void ViewController::addChildViewController(const ViewControllerPtr& child) {
    screenChanged();
    if (!child || child.get() == this) return;
    if (child->parentViewController().get() == this) return;
    child->removeFromParentViewController();
    children_.push_back(child);
    child->parent_ = weak_from_this();
}

void ViewController::removeFromParentViewController() {
    screenChanged();
    auto p = parentViewController();
    if (!p) return;
    // Erasing from the parent's list may drop the last other reference, so this one keeps the
    // controller alive until parent_ has been reset.
    auto self = weak_from_this().lock();
    std::erase(p->children_, self);
    parent_.reset();
}

// Finds the nearest enclosing stack. The walk begins at the parent, so a navigation controller
// does not find itself; performSegueWithIdentifier() tests for that case separately.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) return nav;
    return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
    for (auto p = parentViewController(); p; p = p->parentViewController())
        if (auto tab = std::dynamic_pointer_cast<TabBarController>(p)) return tab;
    return nullptr;
}

// ---- appearance

void ViewController::callWillAppear(bool animated) {
    hooks().viewWillAppear.call(*this, animated, [](ViewController& vc, bool a) { vc.viewWillAppear(a); });
}
void ViewController::callDidAppear(bool animated) {
    hooks().viewDidAppear.call(*this, animated, [](ViewController& vc, bool a) { vc.viewDidAppear(a); });
}
void ViewController::callWillDisappear(bool animated) {
    hooks().viewWillDisappear.call(*this, animated, [](ViewController& vc, bool a) { vc.viewWillDisappear(a); });
}
void ViewController::callDidDisappear(bool animated) {
    hooks().viewDidDisappear.call(*this, animated, [](ViewController& vc, bool a) { vc.viewDidDisappear(a); });
}

// Starts a move towards shown or hidden, and does nothing if the controller is already there or on
// its way. A transition can be reversed midway: from Disappearing, a call with appearing true goes
// straight to Appearing and the did-disappear callback is skipped. Each begin needs a matching
// endAppearanceTransition() to settle the state.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
    // The callbacks may release the last outside reference to this controller.
    auto keep = weak_from_this().lock();
    if (appearing) {
        if (appearance_ == Appearance::Appearing || appearance_ == Appearance::Appeared) return;
        // Loads the view first, so viewDidLoad comes before viewWillAppear.
        view();
        appearance_ = Appearance::Appearing;
        // Remembered for endAppearanceTransition(), which takes no flag but passes this one to the
        // did callbacks.
        transitionAnimated_ = animated;
        callWillAppear(animated);
    } else {
        if (appearance_ == Appearance::Disappearing || appearance_ == Appearance::Disappeared) return;
        appearance_ = Appearance::Disappearing;
        transitionAnimated_ = animated;
        callWillDisappear(animated);
    }
    // The children are told after their parent. The list is returned by value, so a callback that
    // adds or removes children does not disturb the loop.
    for (const auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

// The state is settled before the callback runs, so a did callback can begin a new transition.
// Without a begun transition this returns early, and the children are not told either.
void ViewController::endAppearanceTransition() {
    auto keep = weak_from_this().lock();
    if (appearance_ == Appearance::Appearing) {
        appearance_ = Appearance::Appeared;
        callDidAppear(transitionAnimated_);
    } else if (appearance_ == Appearance::Disappearing) {
        appearance_ = Appearance::Disappeared;
        callDidDisappear(transitionAnimated_);
    } else {
        return;
    }
    for (const auto& c : appearanceChildren()) c->endAppearanceTransition();
}

// Empty by default: a container must override this for its children to receive appearance
// callbacks.
std::vector<ViewControllerPtr> ViewController::appearanceChildren() const { return {}; }

// Returning itself marks the end of the walk in visibleViewControllerChain().
ViewControllerPtr ViewController::visibleLeaf() { return weak_from_this().lock(); }

// ---- presentation

namespace {
// Climbs parent links only, not presentation links. For a controller C inside a presented stack P
// the result is P, not the controller that presented P.
ViewControllerPtr outermost(ViewControllerPtr vc) {
    while (vc)
        if (auto p = vc->parentViewController())
            vc = p;
        else
            break;
    return vc;
}
}  // namespace

// Shows vc over the outermost parent of this controller, whichever child asked. It fails if that
// host already presents something, or if vc has a parent, has a presenter or is the host itself.
// Without animation the whole transition, completion included, finishes before this returns.
Result<void> ViewController::presentViewController(const ViewControllerPtr& vc, bool animated,
                                                   std::function<void()> completion) {
    if (!vc) return makeError("nothing to present");
    auto host = outermost(weak_from_this().lock());
    if (!host) return makeError("the presenting controller is not shared");
    // Comes before the checks because finishing an earlier transition runs its completion, which
    // may itself present or dismiss.
    host->flushPresentation();
    if (host->presented_) return makeError("already presenting " + host->presented_->className());
    if (vc->presentingViewController() || vc->parentViewController() || vc == host)
        return makeError("the controller is already shown elsewhere");
    host->presented_ = vc;
    vc->presenting_ = host;
    auto v = vc->view();
    // Appearance callbacks are sent only if the host is fully on screen; otherwise the views and
    // links are set up silently.
    const bool live = host->appearance_ == Appearance::Appeared;
    if (live) host->beginAppearanceTransition(false, animated);
    // The presented view goes in as a sibling just above the host's view, so both are in place
    // during the transition. A host whose view is not loaded is not made to load it.
    if (auto hostView = host->isViewLoaded() ? host->view() : nullptr) {
        if (auto parent = hostView->superview()) {
            if (auto w = std::dynamic_pointer_cast<Window>(parent)) v->setFrame(w->bounds());
            parent->insertSubviewAbove(v, hostView);
        }
    }
    if (live) vc->beginAppearanceTransition(true, animated);
    // Kept by the host until it runs, so it holds the host weakly.
    std::weak_ptr<ViewController> weakHost = host;
    auto finish = [weakHost, vc, live, completion = std::move(completion)] {
        auto host = weakHost.lock();
        if (!host) return;
        // The covered host view is taken out only if the presented view really is in a hierarchy;
        // otherwise nothing would be left to show.
        if (auto hostView = host->isViewLoaded() ? host->view() : nullptr)
            if (vc->view()->superview()) hostView->removeFromSuperview();
        if (live) {
            host->endAppearanceTransition();
            vc->endAppearanceTransition();
        }
        if (completion) completion();
    };
    host->afterPresentation(animated, std::move(finish));
    return {};
}

// Any controller inside a container reports what its outermost parent presents, since that is
// where presentations are stored.
ViewControllerPtr ViewController::presentedViewController() const {
    if (presented_) return presented_;
    auto host = outermost(std::const_pointer_cast<ViewController>(weak_from_this().lock()));
    return host ? host->presented_ : nullptr;
}

// Runs finish at once without animation, or after the transition time with it. Only one finish can
// wait, so an earlier one is run before it is replaced.
void ViewController::afterPresentation(bool animated, std::function<void()> finish) {
    if (!animated) return finish();
    flushPresentation();
    pendingPresentation_ = std::move(finish);
    std::weak_ptr<ViewController> weak = weak_from_this();
    pendingPresentationTask_ = RunLoop::main().postAfter(
        kTransitionDuration,
        [weak] {
            if (auto vc = weak.lock()) vc->flushPresentation();
        },
        this, "presentation");
}

// Completes the waiting transition now, whether called by its timer or by a new presentation.
void ViewController::flushPresentation() {
    if (!pendingPresentation_) return;
    RunLoop::main().cancel(pendingPresentationTask_);
    // The slot is emptied before the call, so a completion that presents or dismisses again finds
    // nothing pending and does not run the same finish twice.
    auto finish = std::move(pendingPresentation_);
    pendingPresentation_ = nullptr;
    finish();
}

// Looks for the presentation to end in three places: this controller, its outermost parent, then
// the presenter of that parent. If A presents a stack P and a screen C inside P calls this, C and
// P present nothing, so A dismisses P. When nothing is presented the call does nothing and
// completion is not run.
void ViewController::dismissViewController(bool animated, std::function<void()> completion) {
    screenChanged();
    auto host = outermost(weak_from_this().lock());
    if (presented_) return finishDismissal(animated, std::move(completion));
    if (!host) return;
    if (host->presented_) return host->finishDismissal(animated, std::move(completion));
    // A presented controller (or one inside it) asks its presenter.
    if (auto presenter = host->presentingViewController()) presenter->finishDismissal(animated, std::move(completion));
}

void ViewController::finishDismissal(bool animated, std::function<void()> completion) {
    auto self = weak_from_this().lock();
    flushPresentation();
    // Read after the flush, whose completion may already have dismissed the controller.
    auto vc = presented_;
    if (!vc) return;
    // Whatever the presented controller presents goes first, at once.
    if (vc->presented_) vc->finishDismissal(false, {});
    const bool live = vc->appearance_ == Appearance::Appeared || vc->appearance_ == Appearance::Appearing;
    auto v = vc->view();
    // The finished presentation took this view out of the hierarchy, so it goes back beneath the
    // one that is leaving.
    if (isViewLoaded() && !view()->superview())
        if (auto parent = v->superview()) parent->insertSubviewBelow(view(), v);
    if (live) {
        vc->beginAppearanceTransition(false, animated);
        beginAppearanceTransition(true, animated);
    }
    // The links are cut before the transition ends, so a new presentation may be started straight
    // away; it flushes this one first.
    presented_.reset();
    vc->presenting_.reset();
    // The finish is stored in this controller, so it refers to it weakly, but it holds the
    // dismissed controller strongly until its view is removed and its callbacks are done.
    std::weak_ptr<ViewController> weakSelf = self;
    auto finish = [weakSelf, vc, live, completion = std::move(completion)] {
        auto self = weakSelf.lock();
        if (!self) return;
        vc->view()->removeFromSuperview();
        if (live) {
            vc->endAppearanceTransition();
            self->endAppearanceTransition();
        }
        if (completion) completion();
    };
    afterPresentation(animated, std::move(finish));
}

// ---- segues

void ViewController::registerSegue(const std::string& identifier, SegueFactory factory, SegueKind kind) {
    // The factory is tested before wrapping, because the wrapping lambda would count as a valid
    // factory even around an empty one.
    if (factory) registerSegue(identifier, [factory = std::move(factory)](const SegueSender&) { return factory(); }, kind);
}

void ViewController::registerSegue(const std::string& identifier, SenderSegueFactory factory, SegueKind kind) {
    // Registering an identifier again replaces its entry; an empty factory leaves the existing one
    // in place.
    if (factory) segues_[identifier] = {std::move(factory), kind};
}

bool ViewController::hasSegue(const std::string& identifier) const { return segues_.count(identifier) > 0; }

// Makes the destination, lets prepareForSegue() configure it, then shows it.
// shouldPerformSegueWithIdentifier() is not consulted here; triggerSegue() does that.
Result<void> ViewController::performSegueWithIdentifier(const std::string& identifier, SegueSender sender) {
    auto it = segues_.find(identifier);
    if (it == segues_.end()) return makeError("no segue with identifier \"" + identifier + "\"");
    auto destination = it->second.factory(sender);
    if (!destination) return makeError("segue \"" + identifier + "\" made no controller");
    // Copied before prepareForSegue(), which may register segues and change the entry.
    const SegueKind kind = it->second.kind;
    Segue segue{identifier, weak_from_this().lock(), destination, std::move(sender)};
    prepareForSegue(segue);
    if (kind == SegueKind::Push) {
        // This controller may itself be the stack, which navigationController() would miss.
        auto nav = std::dynamic_pointer_cast<NavigationController>(weak_from_this().lock());
        if (!nav) nav = navigationController();
        if (nav) {
            nav->pushViewController(destination, true);
            return {};
        }
    }
    // A push outside a navigation stack shows modally, as the platform does.
    return presentViewController(destination, true);
}

// A refusal by shouldPerformSegueWithIdentifier() counts as success, so an empty result does not
// prove that anything was shown.
Result<void> ViewController::triggerSegue(const std::string& identifier, SegueSender sender) {
    if (!hasSegue(identifier)) return makeError("no segue with identifier \"" + identifier + "\"");
    if (!shouldPerformSegueWithIdentifier(identifier, sender)) return {};
    return performSegueWithIdentifier(identifier, std::move(sender));
}

// ---- Storyboard

namespace {
struct StoryboardRegistry {
    // Keyed by storyboard name and controller identifier together, so the same identifier can be
    // used in several storyboards.
    std::map<std::pair<std::string, std::string>, Storyboard::InputFactory> factories;
};
std::map<std::pair<std::string, std::string>, Storyboard::InputFactory>& storyboardRegistry() {
    return Environment::current().get<StoryboardRegistry>().factories;
}
}  // namespace

void Storyboard::registerFactory(const std::string& storyboard, const std::string& identifier, Factory factory) {
    if (factory)
        registerFactory(storyboard, identifier, [factory = std::move(factory)](const std::any&) { return factory(); });
}

// The last registration for a pair wins, and an empty factory is ignored.
void Storyboard::registerFactory(const std::string& storyboard, const std::string& identifier, InputFactory factory) {
    if (factory) storyboardRegistry()[{storyboard, identifier}] = std::move(factory);
}

bool Storyboard::has(const std::string& storyboard, const std::string& identifier) {
    return storyboardRegistry().count({storyboard, identifier}) > 0;
}

// Passes input to the registered factory, and fails if the pair is unknown or the factory returns
// null. The storyboard name and identifier are set only after the factory returns, so neither can
// be read while the controller is being constructed.
Result<ViewControllerPtr> Storyboard::instantiate(const std::string& storyboard, const std::string& identifier,
                                                  const std::any& input) {
    auto it = storyboardRegistry().find({storyboard, identifier});
    if (it == storyboardRegistry().end())
        return makeError("storyboard \"" + storyboard + "\" has no controller \"" + identifier + "\"");
    auto vc = it->second(input);
    if (!vc) return makeError("storyboard \"" + storyboard + "\" made no controller for \"" + identifier + "\"");
    vc->storyboardName_ = storyboard;
    vc->storyboardId_ = identifier;
    return vc;
}


// Lists the controllers from the window's root to the one in front. A presented controller is
// followed before a container's visible leaf, because it covers the whole container. If a plain
// root A presents a plain B, the chain is A, B: B presents nothing and is its own leaf, which ends
// the loop. A window without a root gives an empty chain.
std::vector<ViewControllerPtr> visibleViewControllerChain(const Window& window) {
    std::vector<ViewControllerPtr> chain;
    auto vc = window.rootViewController();
    while (vc) {
        chain.push_back(vc);
        if (auto p = vc->presentedViewController(); p && p != vc) {
            vc = p;
            continue;
        }
        auto leaf = vc->visibleLeaf();
        if (!leaf || leaf == vc) break;
        vc = leaf;
    }
    return chain;
}

ViewControllerPtr visibleViewController(const Window& window) {
    auto chain = visibleViewControllerChain(window);
    return chain.empty() ? nullptr : chain.back();
}

}  // namespace pf::ui
