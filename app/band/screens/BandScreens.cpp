/*
 * Builds the band module's container, a side menu around one page at a time, and registers the
 * service and routes by which the rest of the app opens, leaves and signs out of it. The container
 * sits on a tab's stack and carries the title and bar items, while each page lives in an inner
 * stack without a bar. Container and service share the band handler's single instance, with its
 * current user, and the app-wide flag for being in the module. registerBand has to run before
 * others ask for the service or a route.
 */
#include "app/band/screens/BandScreens.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/BandService.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/BandCommandLog.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/AlarmSettingsViewController.h"
#include "app/band/screens/BatteryManageController.h"
#include "app/band/screens/BodySettingsViewController.h"
#include "app/band/screens/CalendarViewController.h"
#include "app/band/screens/ChartsViewController.h"
#include "app/band/screens/DetailViewController.h"
#include "app/band/screens/SettingsClockViewController.h"
#include "app/band/screens/SettingsViewController.h"
#include "app/band/screens/SmartBandMsgSyncViewController.h"
#include "app/band/screens/SmartBandVersionLogViewController.h"
#include "app/band/screens/StatusViewController.h"
#include "app/band/screens/TopUpOrders.h"
#include "app/band/screens/WalletScreens.h"
#include "app/band/screens/RechargeMethodViewController.h"
#include "app/band/screens/WriteScreens.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

// The module's pages go on the tab's stack, whose bar shows the title and the back item: the module's own stack
// shows no bar of its own under it.
std::shared_ptr<pf::ui::NavigationController> contentStack(const pf::ui::ViewControllerPtr& screen) {
    auto content = pf::ui::NavigationController::withRoot(screen);
    content->setNavigationBarHidden(true);
    return content;
}

std::string menuName(const pf::ui::ViewControllerPtr& vc) { return vc ? vc->className() : std::string("(none)"); }

}  // namespace

// The root is its own menu delegate, and handing itself over takes an owning shared pointer, which
// does not exist yet while a constructor runs. A root built directly, without this method, has
// neither the main page nor the menu set here.
std::shared_ptr<RootViewController> RootViewController::make() {
    auto root = std::make_shared<RootViewController>();
    root->setTitle("智能手表");  // the title of the main page, the menu's first row
    root->contentViewShadowEnabled = false;
    root->parallaxEnabled = false;
    root->scaleContentView = false;
    root->panGestureEnabled = false;
    root->setContentViewController(contentStack(std::make_shared<SmartBandMainPageViewController>()));
    auto menu = std::make_shared<MenuViewController>();
    root->setMenuViewController(menu);
    // The menu follows unbinding from the start, whether it was opened or not.
    menu->view();
    root->backgroundImage = pf::ui::imageNamed("Stars");
    root->setDelegate(root);
    return root;
}

void RootViewController::viewDidLoad() {
    pf::ui::SideMenuController::viewDidLoad();
    resetTopRightItem();
}

// The clean-up runs before the pop is allowed, while the root still has the parents that
// backToTownpass climbs to find the tab bar.
bool RootViewController::navigationShouldPopOnBackButton() {
    backToTownpass();
    return true;
}

// Resets the connection and clears the flag as Band::leaveModule does, then also saves the command
// log, closes a presented screen and changes the tab. A change to what leaving the module involves
// concerns both methods.
void RootViewController::backToTownpass() {
    SmartBandHandler::sharedInstance().resetConnection();
    sharedState().isInSmartBandModle = false;
    pf::env().get<BandCommandLog>().save();
    if (presentedViewController()) dismissViewController(true);
    // The module's stack in a tab bar: the person lands on its first tab (首页), wherever the module was opened.
    auto stack = parentViewController();
    // Two levels up: the parent is the tab's stack, the grandparent the tab bar. With either
    // absent the tab stays as it is, and the steps above have been done all the same.
    if (auto tabs = stack ? std::dynamic_pointer_cast<pf::ui::TabBarController>(stack->parentViewController()) : nullptr)
        tabs->setSelectedIndex(0);
}

// Empties the right side of the bar before putting the menu button there, so that items a former
// page added beside it go as well.
void RootViewController::resetTopRightItem() {
    navigationItem().setRightBarButtonItems({});
    // The picture alone; a person using the screen reader hears it as 菜单.
    auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 44, 44});
    button->setImage(pf::ui::imageNamed("menu_Band"));
    button->setAccessibilityLabel("菜单");
    // The root holds its navigation item, which holds the button and this action; a strong
    // reference back to the root would close a cycle and keep the module alive after it is left.
    button->addAction(pf::weakly(this, [](RootViewController& self, pf::ui::Control&) { self.presentMenuViewController(true); }));
    auto item = pf::ui::BarButtonItem::withCustomView(button);
    item->image = button->imageForState(pf::ui::ControlState::Normal);
    navigationItem().setRightBarButtonItem(item);
}

// Swaps the page for a new one in a fresh inner stack, so whatever was pushed on the former page
// goes with it. The title is set on the root because the inner stack's bar is hidden. Without a
// screen the present page stays, but the title still changes and the menu still closes.
void RootViewController::showContent(const pf::ui::ViewControllerPtr& screen, const std::string& title) {
    // The item first: a screen adds its own items beside it when it appears (the wallet's 刷新).
    resetTopRightItem();
    if (screen) setContentViewController(contentStack(screen), true);
    setTitle(title);
    hideMenuViewController(true);
}

void RootViewController::willShowMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) {
    pf::log("willShowMenuViewController: " + menuName(menu));
    // The menu is made once and reused for each opening, so its user is refreshed here, before it
    // comes into sight. A menu of another type is only logged.
    if (auto rows = std::dynamic_pointer_cast<MenuViewController>(menu)) rows->showUser();
}
void RootViewController::didShowMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) {
    pf::log("didShowMenuViewController: " + menuName(menu));
}
void RootViewController::willHideMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) {
    pf::log("willHideMenuViewController: " + menuName(menu));
}
void RootViewController::didHideMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) {
    pf::log("didHideMenuViewController: " + menuName(menu));
}

// Climbs from the screen's parent to the nearest module root: a page in the inner stack meets that
// stack first, then the root. The screen itself is not tested, and null means that it stands
// outside a module, as a page opened by its own route can.
std::shared_ptr<RootViewController> moduleRoot(pf::ui::ViewController& screen) {
    for (auto vc = screen.parentViewController(); vc; vc = vc->parentViewController())
        if (auto root = std::dynamic_pointer_cast<RootViewController>(vc)) return root;
    return nullptr;
}

// The same climb as moduleRoot, but a screen outside a module gets itself back instead of null.
// Inside a module the root is the answer, since it is the root, not the page, that lies on the
// tab's stack.
pf::ui::ViewControllerPtr moduleStackOwner(pf::ui::ViewController& screen) {
    for (auto vc = screen.parentViewController(); vc; vc = vc->parentViewController())
        if (std::dynamic_pointer_cast<RootViewController>(vc)) return vc;
    return pf::retained(&screen);
}

namespace {

// Every band module on a stack of the window's tabs leaves it with the screens above it: what they show is the
// user's who signs out.
void closeModules() {
    // Without a key window or a root controller the list of stacks stays empty and nothing is
    // closed. A window without tabs is treated as having a single stack, its root controller.
    auto window = pf::ui::Window::keyWindow();
    auto root = window ? window->rootViewController() : nullptr;
    std::vector<pf::ui::ViewControllerPtr> stacks;
    if (auto tabs = std::dynamic_pointer_cast<pf::ui::TabBarController>(root))
        stacks = tabs->viewControllers();
    else if (root)
        stacks.push_back(root);
    for (const auto& candidate : stacks) {
        auto nav = std::dynamic_pointer_cast<pf::ui::NavigationController>(candidate);
        if (!nav) continue;
        // Collects the screens below the first module root. For a stack of home, module root and
        // detail it keeps home alone, so the index kept.size(), here 1, is that of the module
        // root.
        std::vector<pf::ui::ViewControllerPtr> kept;
        for (const auto& screen : nav->viewControllers()) {
            if (std::dynamic_pointer_cast<RootViewController>(screen)) break;
            kept.push_back(screen);
        }
        // Equal sizes mean that no module was found; an empty list means that nothing lies below
        // it to land on. Either way the stack is left alone, and past this check the index used
        // next is within range.
        if (kept.empty() || kept.size() == nav->viewControllers().size()) continue;
        // A screen presented over the module is not part of the stack, so cutting the stack would
        // not take it away; it is dismissed first, without animation.
        if (auto module = nav->viewControllers()[kept.size()]; module->presentedViewController())
            module->dismissViewController(false);
        nav->setViewControllers(std::move(kept), false);
    }
}

// What the band feature does for the others.
class Band final : public BandService {
public:
    // A top-up paid while the person was away from its channel screen is taken as paid, wherever the person is.
    Band()
        : topUpPaid_(pf::NotificationCenter::defaultCenter().subscribe(
              kPaySuccessNotification, [](const pf::Notification&) { takePaidTopUpElsewhere(); })) {}
    // With a current user the module opens at once and the sign-in runs beside it, its result not
    // awaited. Without one a loading view is shown, and the module opens only after a successful
    // sign-in. The callback may be empty.
    void openModule(std::function<void()> open) override {
        auto& hub = SmartBandHandler::sharedInstance();
        if (hub.curUser) {
            sharedState().isInSmartBandModle = true;
            hub.login(nullptr);
            if (open) open();
            return;
        }
        showLoadingView(std::string(kWatchLoadingText), false);
        // The callback is moved into the handler because the answer may come after this method has
        // returned. The loading view is hidden on success and failure alike.
        hub.login([open = std::move(open)](const CallResult<BandSignIn>& signedIn) {
            sharedState().isInSmartBandModle = true;
            if (signedIn) {
                if (open) open();
            } else {
                loadMessage(kWatchLoginFailedText);
            }
            hideLoadingView();
        });
    }
    void leaveModule() override {
        SmartBandHandler::sharedInstance().resetConnection();
        sharedState().isInSmartBandModle = false;
    }
    void userSignedIn(const std::string& userId) override { SmartBandHandler::sharedInstance().takeUserBack(userId); }
    // The screens go first, so that none still shows the user's figures when the user is set
    // aside. userSignedIn is the counterpart that takes the user back.
    void forgetUser(const std::string& userId) override {
        closeModules();
        sharedState().isInSmartBandModle = false;
        SmartBandHandler::sharedInstance().setUserAside(userId);
    }
    // The upload's result is ignored: done is called for a failed upload too, so a caller waiting
    // for it can go on. copyName differs, staying silent when no reply comes.
    void copyAvatar(const pf::Bytes& jpeg, std::function<void()> done) override {
        SmartBandHandler::sharedInstance().uploadUserAvatarDone([done = std::move(done)](bool) { if (done) done(); },
                                                                jpeg);
    }
    // Without a band user there is no profile to change, and done is called at once. Otherwise the
    // name is saved locally before it is sent, so it stays changed here even if the server is not
    // reached. Only the presence of a reply is tested, not what it says.
    void copyName(const std::string& name, std::function<void()> done) override {
        auto& hub = SmartBandHandler::sharedInstance();
        if (!hub.curUser) {
            if (done) done();
            return;
        }
        hub.curUser->nickName = name;
        hub.curUser->save();
        // No reply: a transport failure, whose network toast has been shown.
        hub.updateUserInfoToServerSuccess([done = std::move(done)](const std::optional<BandProfileSaved>& reply) {
            if (reply && done) done();
        });
    }

private:
    // Kept as a member so that the subscription lasts as long as the service, which registerBand
    // hands to the environment.
    pf::Subscription topUpPaid_;
};

}  // namespace

void registerBand(Routes& routes) {
    pf::env().set<BandService>(std::make_shared<Band>());
    // The one route here with a maker of its own: the root has to come from make(), which gives it
    // its page, menu and delegate.
    routes.screen<RootViewController>({"SmartWatch", "RootViewController"}, [] { return RootViewController::make(); });
    routes.screen<SmartBandMainPageViewController>({"SmartWatch", "SmartBandMainPageViewController"});
    routes.screen<RechargeViewController>({"SmartWatch", "RechargeViewController"});
    routes.screen<StatusViewController>({"SmartWatch", "StatusViewController"});
    routes.screen<SmartBandMsgSyncViewController>({"SmartWatch", "SmartBandMsgSyncViewController"});
    routes.screen<BatteryManageController>({"SmartWatch", "BatteryManageController"});
    routes.screen<SmartBandVersionLogViewController>({"SmartWatch", "SmartBandVersionLogViewController"});
    routes.screen<AlarmSettingsViewController>({"SmartWatch", "AlarmSettingsViewController"});
    routes.screen<BodySettingsViewController>({"SmartWatch", "BodySettingsViewController"});
    routes.screen<ModifyUserInfoViewController>({"SmartWatch", "ModifyUserInfoViewController"});
    routes.screen<DetailViewController>({"SmartWatch", "DetailViewController"});
    routes.screen<CalendarViewController>({"SmartWatch", "CalendarViewController"});
    routes.screen<ChartsViewController>({"SmartWatch", "ChartsViewController"});
    routes.screen<FriendsViewController>({"SmartWatch", "FriendsViewController"});
    routes.screen<SettingsViewController>({"SmartWatch", "SettingsViewController"});
    routes.screen<SettingsClockViewController>({"SmartWatch", "SettingsClockViewController"});
    routes.screen<BindTipsViewController>({"SmartWatch", "BindTipsViewController"});
    routes.screen<SearchingWatchViewController>({"SmartWatch", "SearchingWatchViewController"});
    routes.screen<BindViewController>({"SmartWatch", "BindViewController"});
    routes.screen<RechargeViewController>({"SmartWatch", "RechargeViewController"});
    routes.screen<RechargeMethodViewController>({"SmartWatch", "RechargeMethodViewController"});
    routes.screen<InRechargingViewController>({"SmartWatch", "InRechargingViewController"});
    routes.screen<RechargeSuccessViewController>({"SmartWatch", "RechargeSuccessViewController"});
    routes.screen<RechargeFailedViewController>({"SmartWatch", "RechargeFailedViewController"});
    // The action runs long after this function has returned. Capturing this reference binds to the
    // caller's Routes object, not to a local, so that object must outlive the action. Going
    // through the table makes the root by the maker registered above; the action's string argument
    // is unused.
    const Routes& table = routes;
    routes.action("SMARTWATCH", [&table](const std::string&) { return table.make<RootViewController>(); });
}

}  // namespace Townpass::band
