#include "app/band/screens/BandScreens.h"

#include "app/band/data/SmartBandDBHander.h"
#include "platform/foundation/environment.h"

namespace Townpass::band {

std::shared_ptr<RootViewController> RootViewController::make() {
    auto root = std::make_shared<RootViewController>();
    root->setTitle("智能手表");  // the title of the main page, the menu's first row
    root->setContentViewController(
        pf::ui::NavigationController::withRoot(std::make_shared<SmartBandMainViewController>()));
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

void registerBandScreens() {
    pf::ui::Storyboard::registerFactory("SmartWatch", "RootViewController", [] { return RootViewController::make(); });
}

}  // namespace Townpass::band
