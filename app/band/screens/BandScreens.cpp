#include "app/band/screens/BandScreens.h"

#include "app/band/data/SmartBandDBHander.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

std::shared_ptr<RootViewController> RootViewController::make() {
    auto root = std::make_shared<RootViewController>();
    root->setTitle("智能手表");  // the title of the main page, the menu's first row
    // The module's pages go on the tab's stack, whose bar shows the title and the back item: the module's own
    // stack shows no bar of its own under it.
    auto content = pf::ui::NavigationController::withRoot(std::make_shared<SmartBandMainViewController>());
    content->setNavigationBarHidden(true);
    root->setContentViewController(content);
    root->setMenuViewController(std::make_shared<pf::ui::ViewController>());
    return root;
}

void SmartBandMainViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    pf::env().get<SmartBandDBHander>().setUp();
}

void SmartBandMainViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    pf::env().get<SmartBandDBHander>().setUp();
}

void registerBand(Routes& routes) {
    routes.screen<RootViewController>({"SmartWatch", "RootViewController"}, [] { return RootViewController::make(); });
    const Routes& table = routes;
    routes.action("SMARTWATCH", [&table](const std::string&) { return table.make<RootViewController>(); });
}

}  // namespace Townpass::band
