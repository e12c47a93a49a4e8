/*
 * Wraps the view layer's own calls (appearing, reloading, showing an alert, laying out text) so
 * that shared behaviour runs around them. Each hook is handed `next`, the call it wraps, and does
 * its part before or after it, or leaves it out. A table reload leads by a delayed check to a
 * placeholder; an alert's dismissal releases the work waiting in the alert queue. State is kept in
 * the current environment: the installed functions are guarded by a mutex, while the alert list
 * and its queue have no lock and belong to the main thread.
 */
#include "app/Classes/Common/ScreenHooks.h"

#include "platform/foundation/environment.h"

#include "app/Classes/Tools/Theme.h"

#include <algorithm>
#include <deque>
#include <cmath>
#include <mutex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/GXTitleLoading.h"
#include "app/Classes/Tools/HWNetReloader.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {

using pf::ui::ViewController;
using pf::ui::ViewControllerPtr;


// What this file keeps for the current environment.
struct FileState {
    // Guards the three members below. It is not recursive, so the installed functions are copied
    // out under it and called after it is released.
    std::mutex mutex;
    PageAnalytics analytics;
    std::function<void(const std::string&)> actionPageOpener, webPageOpener;
};
FileState& state() { return pf::env().get<FileState>(); }

// Returns a copy, so that a page record runs without the lock and may itself call
// installPageAnalytics.
PageAnalytics analytics() {
    std::lock_guard lock(state().mutex);
    return state().analytics;
}

// ---- screens

void screenDidLoad(ViewController& vc, const std::function<void(ViewController&)>& next) {
    next(vc);
    // Set after the screen's own loading, so it replaces a back item the screen made there.
    vc.navigationItem().setBackBarButtonItem(backItem());
}

void screenWillAppear(ViewController& vc, bool animated, const std::function<void(ViewController&, bool)>& next) {
    auto nav = vc.navigationController();
    // The bar shows only for the sole screen of a navigation stack. A screen in a tab bar without
    // a navigation controller takes the other branch, and the bar is hidden.
    if (auto tab = vc.tabBarController()) {
        if (nav && nav->viewControllers().size() == 1)
            tab->setTabBarHidden(false);
        else if (!tab->isTabBarHidden())
            tab->setTabBarHidden(true);
    }
    // A footer already in place is kept. This comes before `next`, so the screen's own code can
    // still put another in.
    if (auto table = tableViewOf(&vc); table && !table->tableFooterView())
        table->setTableFooterView(std::make_shared<pf::ui::View>());
    next(vc, animated);
}

void screenDidAppear(ViewController& vc, bool animated, const std::function<void(ViewController&, bool)>& next) {
    if (auto a = analytics(); a.beginLogPageView) a.beginLogPageView(vc.navigationItem().title());
    next(vc, animated);
}

void screenWillDisappear(ViewController& vc, bool animated, const std::function<void(ViewController&, bool)>& next) {
    GXTitleLoading::stopAnimationTitle(vc);
    // The flag is shared by the whole application: left set by a refresh still running here, it
    // would carry over to the next screen.
    setTableViewPulling(false);
    // The title is read again here, so a page renamed while it was showing ends under its new
    // title, not the one it began with.
    if (auto a = analytics(); a.endLogPageView) a.endLogPageView(vc.navigationItem().title());
    next(vc, animated);
}

// ---- tables

void removePlaceholder(pf::ui::TableView& table) {
    if (auto holder = placeHolderView(table)) {
        holder->removeFromSuperview();
        // Works on a copy of the list, as each removal changes the original. `holder` keeps the
        // placeholder alive after the table has let go of it.
        for (auto& s : std::vector<pf::ui::ViewPtr>(holder->subviews())) s->removeFromSuperview();
    }
}

// Finds a screen only when the screen is itself the table's data source; a separate data source
// object gives null.
ViewControllerPtr screenOf(const std::shared_ptr<pf::ui::TableViewDataSource>& source) {
    return std::dynamic_pointer_cast<ViewController>(source);
}

bool skipsEmptyCheck(const ViewController& screen) {
    auto* behaviour = screenBehaviour(screen);
    return behaviour && behaviour->skipsEmptyTableCheck();
}

void scheduleEmptyCheck(pf::ui::TableView& table) {
    table.runAfter(pf::Seconds(kEmptyCheckDelay),
                   pf::weakly(&table, [](pf::ui::TableView& t) { checkAndHandleEmpty(t); }), "empty table check");
}

void tableReload(pf::ui::TableView& table, const std::function<void(pf::ui::TableView&)>& next) {
    // Taken away before the rows change, so an old placeholder never lies over new rows; the
    // delayed check makes another if the table is still empty.
    removePlaceholder(table);
    next(table);
    if (table.className() == "UIPickerTableView") return;
    auto source = table.dataSource();
    if (!source) return;
    if (auto screen = screenOf(source); screen && skipsEmptyCheck(*screen)) return;
    scheduleEmptyCheck(table);
}

std::shared_ptr<HWNetReloader> setUpPlaceHolderView(pf::ui::TableView& table, const ViewControllerPtr& screen) {
    // The reload action starts the table's own pull-to-refresh, and does nothing in a table
    // without a refresh header.
    auto holder = std::make_shared<HWNetReloader>(pf::ui::Rect{}, pf::weakly(&table, [](pf::ui::TableView& t) {
                                                      if (t.refreshHeader()) t.refreshHeader()->beginRefreshing();
                                                  }));
    auto* behaviour = screen ? screenBehaviour(*screen) : nullptr;
    // A null screen, a screen without ScreenBehaviour and one answering none all leave the
    // placeholder with its default content. Content without a button title gets an empty title and
    // an action that does nothing, whatever `action` holds.
    if (auto content = behaviour ? behaviour->emptyTableContent() : std::nullopt) {
        holder->setImage(kNoRecordIcon, content->text, content->buttonTitle.value_or(""),
                         content->buttonTitle ? std::move(content->action) : [] {});
    }
    // 44 points down, or below the table's own header when that is higher (a step header, a search bar), so its
    // picture and texts never lie over the header's.
    const auto header = table.tableHeaderView();
    // A header ending at 120 puts the placeholder at 120; one ending at 30, a hidden one or none
    // leaves it at 44.
    const double top = std::max(44.0, header && !header->isHidden() ? header->frame().maxY() : 0.0);
    holder->setFrame({0, top, table.bounds().width(), table.bounds().height()});
    holder->setBackgroundColor(pf::ui::Color::clear());
    return holder;
}

// Counts rows only: three sections with 0, 0 and 2 rows are not empty, while sections that have no
// rows are, however many there are. No data source counts as empty.
bool isEmpty(pf::ui::TableView& table, const std::shared_ptr<pf::ui::TableViewDataSource>& source) {
    if (!source) return true;
    const long sections = source->numberOfSections(table);
    if (sections < 1) return true;
    for (long s = 0; s < sections; ++s)
        if (source->numberOfRows(table, s) != 0) return false;
    return true;
}

// ---- alerts

bool stillShowing(const pf::ui::AlertView& alert) {
    if (!alert.isVisible()) return false;
    // An alert taken off its window by other means no longer counts (a windowless alert counts while visible).
    return alert.window() != nullptr || pf::ui::Window::keyWindow() == nullptr;
}

// What waits for the alert on screen to close (main thread only), first come first run.
std::deque<std::function<void()>>& waitingForAlerts() {
    // The local type is the key under which the environment keeps the queue, so it is not mixed up
    // with another deque of the same kind.
    struct Slot {
        std::deque<std::function<void()>> value;
    };
    return pf::env().get<Slot>().value;
}

// Entries no longer on screen are cleared first, so that they cannot hold back a new alert.
bool alertOnScreen() {
    auto& list = alertsArray();
    std::erase_if(list, [](const std::shared_ptr<pf::ui::AlertView>& a) { return !a || !stillShowing(*a); });
    return !list.empty();
}

// Runs what waits, in order, while no alert is on screen: one that shows an alert holds back the rest.
void runAfterAlerts() {
    auto& waiting = waitingForAlerts();
    while (!waiting.empty() && !alertOnScreen()) {
        // The entry leaves the queue before it runs, so it cannot run twice. With three waiting,
        // of which the second shows an alert, the first two run and the third stays until
        // alertDismiss queues this function again.
        auto next = std::move(waiting.front());
        waiting.pop_front();
        if (next) next();
    }
}

// An alert refused here is dropped, not kept for later: the caller gets false, and the log gets
// the messages of the alerts already up. Work that must not be lost goes through afterAlerts.
bool alertShow(pf::ui::AlertView& alert, const std::function<bool(pf::ui::AlertView&)>& next) {
    auto& list = alertsArray();
    if (alertOnScreen()) {
        std::string titles;
        for (const auto& a : list) titles += (titles.empty() ? "" : ", ") + a->message();
        pf::log("(" + titles + ")");
        return false;
    }
    const bool shown = next(alert);
    if (shown) list.push_back(pf::retained(&alert));
    return shown;
}

void alertDismiss(pf::ui::AlertView& alert, long index, bool animated,
                  const std::function<void(pf::ui::AlertView&, long, bool)>& next) {
    // The list may hold the last reference to the alert; this one keeps it alive until `next` has
    // returned.
    auto keep = pf::retained(&alert);
    // Off the list before `next`, so that the alert being closed does not block one shown by its
    // button's handler.
    std::erase_if(alertsArray(), [&](const std::shared_ptr<pf::ui::AlertView>& a) { return a.get() == &alert; });
    next(alert, index, animated);
    // After the closing button's own handler, which may show the next alert itself.
    pf::dispatchMain(runAfterAlerts);
}

// ---- text fields

pf::ui::Rect textRect(pf::ui::TextField& field, pf::ui::Rect bounds,
                      const std::function<pf::ui::Rect(pf::ui::TextField&, pf::ui::Rect)>& next) {
    if (field.className() == "UISearchBarTextField" || field.borderStyle() != pf::ui::BorderStyle::None)
        return next(field, bounds);
    // Bounds of 200 by 40 at the origin give a rectangle at (8, 8) of 184 by 24.
    return {bounds.x() + kTextFieldInset, bounds.y() + kTextFieldInset, bounds.width() - 2 * kTextFieldInset,
            bounds.height() - 2 * kTextFieldInset};
}

// ---- the loading indicator

void showIndicator(const std::optional<std::string>& text, bool interaction) {
    // With a text the progress HUD shows, and `interaction` matters only there. Without one the
    // title dots run on the current screen, but not on a screen inside a side-menu container.
    if (text) {
        auto hud = pf::ui::ProgressHUD::shared();
        hud->strokeColor = Townpass::themeColor();
        hud->show(*text, interaction);
        return;
    }
    auto current = currentScreen();
    if (current && !sideMenuContaining(current)) GXTitleLoading::startAnimationTitle(*current);
}

void hideIndicator() {
    // Nothing records which indicator was shown, so both are ended. If the user has moved on
    // meanwhile, the dots of the screen left behind were already stopped by screenWillDisappear.
    pf::ui::ProgressHUD::shared()->dismiss();
    auto current = currentScreen();
    if (!current) return;
    GXTitleLoading::stopAnimationTitle(*current);
    // The side-menu container's dots, when they run (inside it nothing starts them; stopping them when they do not
    // run only moved its page's own title: the band page's, lifted over its synchronisation time, fell onto it).
    auto menu = sideMenuContaining(current);
    if (menu && GXTitleLoading::isAnimating(*menu)) GXTitleLoading::stopAnimationTitle(*menu);
}

}  // namespace

void installScreenHooks() {
    // The viewDidLoad chain serves as the mark of an earlier installation, so nothing else may
    // hook viewDidLoad before this runs.
    auto& vc = ViewController::hooks();
    // Once: a second launch in the same process (tests) must not stack the behaviour twice.
    if (!vc.viewDidLoad.empty()) return;
    vc.viewWillAppear.install(screenWillAppear);
    vc.viewDidAppear.install(screenDidAppear);
    vc.viewWillDisappear.install(screenWillDisappear);
    vc.viewDidLoad.install(screenDidLoad);
    pf::ui::TableView::hooks().reloadData.install(tableReload);
    pf::ui::AlertView::hooks().show.install(alertShow);
    pf::ui::AlertView::hooks().dismiss.install(alertDismiss);
    pf::ui::RefreshControl::hooks().beginRefreshing.install(
        [](pf::ui::RefreshControl& r, const std::function<void(pf::ui::RefreshControl&)>& next) {
            next(r);
            setTableViewPulling(true);
        });
    pf::ui::RefreshControl::hooks().endRefreshing.install(
        [](pf::ui::RefreshControl& r, const std::function<void(pf::ui::RefreshControl&)>& next) {
            next(r);
            setTableViewPulling(false);
        });
    pf::ui::TextField::hooks().textRect.install(textRect);
    // Asks the field for its text rectangle instead of calling `next`, so the text does not shift
    // when editing begins.
    pf::ui::TextField::hooks().editingRect.install(
        [](pf::ui::TextField& field, pf::ui::Rect bounds, const auto&) { return field.textRectForBounds(bounds); });
    installLoadingPresenter({.show = showIndicator, .hide = hideIndicator, .toast = {}});
}

// ---- the current screen

ViewControllerPtr topViewController(const ViewControllerPtr& screen) {
    // Containers are entered first, and only a plain screen is asked what it presents: from a tab
    // bar to its selected stack, to the stack's last screen, to what that screen presents. An
    // empty stack answers with itself.
    if (!screen) return nullptr;
    if (auto tab = std::dynamic_pointer_cast<pf::ui::TabBarController>(screen))
        return topViewController(tab->selectedViewController());
    if (auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(screen))
        return nav->viewControllers().empty() ? nav : topViewController(nav->viewControllers().back());
    auto presented = screen->presentedViewController();
    // A screen that names itself as presented would otherwise make the walk endless.
    if (!presented || presented == screen) return screen;
    // The loaded test comes first, so view() is asked only of a view that exists. The dismissal
    // makes this walk more than a query: calling it can change what is presented.
    if (!presented->isViewLoaded() || !presented->view()->window()) {
        screen->dismissViewController(false);
        return screen;
    }
    return topViewController(presented);
}

ViewControllerPtr currentScreen() {
    auto window = pf::ui::Window::keyWindow();
    if (!window) return nullptr;
    // A screen presented over the side-menu container is already the top here, so the container's
    // content is walked only when nothing covers it.
    auto top = topViewController(window->rootViewController());
    if (auto menu = std::dynamic_pointer_cast<pf::ui::SideMenuController>(top))
        return topViewController(menu->contentViewController());
    return top;
}

std::shared_ptr<pf::ui::SideMenuController> sideMenuContaining(const ViewControllerPtr& screen) {
    // Starts at the parent, so a container passed in does not count as holding itself.
    for (auto p = screen ? screen->parentViewController() : nullptr; p; p = p->parentViewController())
        if (auto menu = std::dynamic_pointer_cast<pf::ui::SideMenuController>(p)) return menu;
    return nullptr;
}

void afterAlerts(std::function<void()> then) {
    // Queued even when called on the main thread: the waiting list is touched only there, and
    // `then` never runs inside the caller.
    pf::dispatchMain([then = std::move(then)]() mutable {
        waitingForAlerts().push_back(std::move(then));
        runAfterAlerts();
    });
}

// May still hold alerts that have left the screen; alertOnScreen clears them when it is next
// asked.
std::vector<std::shared_ptr<pf::ui::AlertView>>& alertsArray() {
    struct Slot {
        std::vector<std::shared_ptr<pf::ui::AlertView>> value;
    };
    return pf::env().get<Slot>().value;
}

void installPageAnalytics(PageAnalytics a) {
    std::lock_guard lock(state().mutex);
    state().analytics = std::move(a);
}

void setActionPageOpener(std::function<void(const std::string& url)> opener) {
    std::lock_guard lock(state().mutex);
    state().actionPageOpener = std::move(opener);
}

void setWebPageOpener(std::function<void(const std::string& url)> opener) {
    std::lock_guard lock(state().mutex);
    state().webPageOpener = std::move(opener);
}

namespace {
// The member pointer chooses the opener. It is copied under the lock and called outside it, so an
// opener may install another without a deadlock.
void openWith(std::function<void(const std::string&)> FileState::*opener, const std::string& url) {
    std::function<void(const std::string&)> open;
    {
        std::lock_guard lock(state().mutex);
        open = state().*opener;
    }
    if (open) open(url);
}
}  // namespace

void openActionPage(const std::string& url) { openWith(&FileState::actionPageOpener, url); }

void openWebPage(const std::string& url) { openWith(&FileState::webPageOpener, url); }

bool preChargeEnabled() { return pf::text::boolValue(TownpassPlartform::setting(kPreChargeEnableKey)); }

std::shared_ptr<HWNetReloader> placeHolderView(const pf::ui::TableView& table) {
    for (const auto& s : table.subviews())
        if (auto holder = std::dynamic_pointer_cast<HWNetReloader>(s)) return holder;
    return nullptr;
}

// Settles the placeholder in one of four ways: added, removed, renewed or left absent. A table
// without a data source counts as empty and gets the default placeholder; one whose data source is
// not a screen is left alone.
void checkAndHandleEmpty(pf::ui::TableView& table) {
    auto source = table.dataSource();
    ViewControllerPtr screen;
    if (source) {
        screen = screenOf(source);
        if (!screen || skipsEmptyCheck(*screen)) return;
        // While the screen's requests run (the title dots), decide later.
        if (GXTitleLoading::isAnimating(*screen)) {
            // Looks again after each delay: with dots that stop 2.4 s after a reload, the checks
            // at about 1 and 2 s put it off and the one at about 3 s decides.
            scheduleEmptyCheck(table);
            return;
        }
        if (auto* behaviour = screenBehaviour(*screen); behaviour && behaviour->stillLoadingTable()) {
            removePlaceholder(table);
            scheduleEmptyCheck(table);
            return;
        }
    }
    const bool empty = isEmpty(table, source);
    auto holder = placeHolderView(table);
    if (empty && !holder) {
        table.addSubview(setUpPlaceHolderView(table, screen));
    } else if (!empty && holder) {
        removePlaceholder(table);
    } else if (empty && holder) {
        // Taken out and added again, so that it comes after subviews the table has gained since.
        holder->removeFromSuperview();
        auto* behaviour = screen ? screenBehaviour(*screen) : nullptr;
        if (behaviour && behaviour->remakesEmptyTableContent()) {
            for (auto& s : std::vector<pf::ui::ViewPtr>(holder->subviews())) s->removeFromSuperview();
            holder = setUpPlaceHolderView(table, screen);
        }
        table.addSubview(holder);
    }
}

}  // namespace Townpass
