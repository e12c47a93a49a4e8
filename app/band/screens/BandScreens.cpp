#include "app/band/screens/BandScreens.h"

#include "app/Classes/Common/Validation.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/screens/CalendarViewController.h"
#include "app/band/screens/ChartsViewController.h"
#include "app/band/screens/DetailViewController.h"
#include "app/band/screens/SettingsClockViewController.h"
#include "app/band/screens/SettingsViewController.h"
#include "app/band/screens/WalletScreens.h"
#include "app/band/screens/RechargeMethodViewController.h"
#include "app/band/screens/WriteScreens.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

// The module's pages go on the tab's stack, whose bar shows the title and the back item: the module's own stack
// shows no bar of its own under it.
std::shared_ptr<pf::ui::NavigationController> contentStack(const pf::ui::ViewControllerPtr& screen) {
    auto content = pf::ui::NavigationController::withRoot(screen);
    content->setNavigationBarHidden(true);
    return content;
}

struct MenuRow {
    const char* title;
    std::function<pf::ui::ViewControllerPtr()> make;
};

const std::vector<MenuRow>& menuRows() {
    static const std::vector<MenuRow> rows = {
        {"智能手表", [] { return std::make_shared<SmartBandMainViewController>(); }},
        {"充值", [] { return routes().make<RechargeViewController>(); }},
        {"排行榜", [] { return routes().make<ChartsViewController>(); }},
        {"设置", [] { return routes().make<SettingsViewController>(); }},
    };
    return rows;
}

std::string menuName(const pf::ui::ViewControllerPtr& vc) { return vc ? vc->className() : std::string("(none)"); }

}  // namespace

std::shared_ptr<RootViewController> RootViewController::make() {
    auto root = std::make_shared<RootViewController>();
    root->setTitle("智能手表");  // the title of the main page, the menu's first row
    root->contentViewShadowEnabled = false;
    root->parallaxEnabled = false;
    root->scaleContentView = false;
    root->panGestureEnabled = false;
    root->setContentViewController(contentStack(std::make_shared<SmartBandMainViewController>()));
    root->setMenuViewController(std::make_shared<MenuViewController>());
    root->setDelegate(root);
    return root;
}

void RootViewController::viewDidLoad() {
    pf::ui::SideMenuController::viewDidLoad();
    resetTopRightItem();
}

void RootViewController::resetTopRightItem() {
    navigationItem().setRightBarButtonItems({});
    auto item = pf::ui::BarButtonItem::withImage(pf::ui::makeImage("menu_Band"),
                                                 pf::weakly(this, [](RootViewController& self, pf::ui::BarButtonItem&) {
                                                     self.presentMenuViewController(true);
                                                 }));
    // The package has no picture of its own for it: the item reads as its title.
    item->title = "菜单";
    navigationItem().setRightBarButtonItem(item);
}

void RootViewController::showContent(const pf::ui::ViewControllerPtr& screen, const std::string& title) {
    if (screen) setContentViewController(contentStack(screen), true);
    resetTopRightItem();
    setTitle(title);
    hideMenuViewController(true);
}

void RootViewController::willShowMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) {
    pf::log("willShowMenuViewController: " + menuName(menu));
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

pf::ui::ViewControllerPtr moduleStackOwner(pf::ui::ViewController& screen) {
    for (auto vc = screen.parentViewController(); vc; vc = vc->parentViewController())
        if (std::dynamic_pointer_cast<RootViewController>(vc)) return vc;
    return std::dynamic_pointer_cast<pf::ui::ViewController>(screen.shared_from_this());
}

void MenuViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::rgb(0.16, 0.18, 0.24));
    const auto& rows = menuRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The menu slides in from the right: its rows stand in the right-hand part.
        auto button = std::make_shared<pf::ui::Button>(
            pf::ui::Rect{size.width * 0.4, 120 + 56.0 * static_cast<double>(i), size.width * 0.6 - 20, 44});
        button->setTitle(rows[i].title);
        button->setTitleColor(pf::ui::Color::white());
        const long row = static_cast<long>(i);
        button->addAction(pf::weakly(this, [row](MenuViewController& self, pf::ui::Control&) { self.choose(row); }));
        root->addSubview(button);
    }
    setView(root);
}

void MenuViewController::choose(long row) {
    std::shared_ptr<RootViewController> root;
    for (auto vc = parentViewController(); vc && !root; vc = vc->parentViewController())
        root = std::dynamic_pointer_cast<RootViewController>(vc);
    if (!root) return;
    const auto& rows = menuRows();
    if (row < 0 || row >= static_cast<long>(rows.size())) return root->hideMenuViewController(true);
    root->showContent(rows[static_cast<std::size_t>(row)].make(), rows[static_cast<std::size_t>(row)].title);
}

void SmartBandMainViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());
    auto detail = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 40, size.width - 40, 44});
    detail->setTitle("日明细数据");
    detail->setBackgroundColor(colorWithHexString("fe8703"));
    detail->addAction(pf::weakBind(this, &SmartBandMainViewController::showDayDetail));
    root->addSubview(detail);
    auto bind = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 100, size.width - 40, 44});
    bind->setTitle("绑定手表");
    bind->setBackgroundColor(colorWithHexString("fe8703"));
    bind->addAction(pf::weakBind(this, &SmartBandMainViewController::bindDevice));
    root->addSubview(bind);
    setView(root);
}

void SmartBandMainViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    pf::env().get<SmartBandDBHander>().setUp();
}

void SmartBandMainViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    pf::env().get<SmartBandDBHander>().setUp();
    if (selectedDate.empty())
        selectedDate = pf::formatDate(pf::env().clock().now(), "yyyy-MM-dd", pf::TimeZone::device());
}

void SmartBandMainViewController::showDayDetail() {
    push<DetailViewController>(moduleStackOwner(*this), {.selectedDate = selectedDate});
}

void SmartBandMainViewController::bindDevice() { push<BindTipsViewController>(moduleStackOwner(*this)); }

void registerBand(Routes& routes) {
    routes.screen<RootViewController>({"SmartWatch", "RootViewController"}, [] { return RootViewController::make(); });
    routes.screen<DetailViewController>({"SmartWatch", "DetailViewController"});
    routes.screen<CalendarViewController>({"SmartWatch", "CalendarViewController"});
    routes.screen<ChartsViewController>({"SmartWatch", "ChartsViewController"});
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
    const Routes& table = routes;
    routes.action("SMARTWATCH", [&table](const std::string&) { return table.make<RootViewController>(); });
}

}  // namespace Townpass::band
