#include "app/band/screens/BandScreens.h"

namespace Townpass::band {

std::shared_ptr<RootViewController> RootViewController::make() {
    auto root = std::make_shared<RootViewController>();
    root->setTitle("智能手表");  // the title of the main page, the menu's first row
    root->setContentViewController(
        pf::ui::NavigationController::withRoot(std::make_shared<SmartBandMainViewController>()));
    root->setMenuViewController(std::make_shared<pf::ui::ViewController>());
    return root;
}

void registerBand(Routes& routes) {
    routes.screen<RootViewController>({"SmartWatch", "RootViewController"}, [] { return RootViewController::make(); });
    const Routes& table = routes;
    routes.action("SMARTWATCH", [&table](const std::string&) { return table.make<RootViewController>(); });
}

}  // namespace Townpass::band
