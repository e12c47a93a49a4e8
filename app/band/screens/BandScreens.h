// The band module's screens that the rest of the application opens or recognises.
#pragma once

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

// The band module's root: a side menu whose content is the module's navigation stack. As a tab it is never
// selected: a signed-in user's tap opens the module on the current tab.
class RootViewController : public pf::ui::SideMenuController, public Townpass::ScreenBehaviour {
public:
    // A root with the band main page as its content stack.
    static std::shared_ptr<RootViewController> make();
    bool needsSignedInUserAtTab() const override { return true; }
    bool opensBandModuleFromTab() const override { return true; }
};

// The band search and pairing screen (it shows its own empty state).
class SearchingWatchViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool skipsEmptyTableCheck() const override { return true; }
};

// The watch wallet top-up screen (it shows its own empty state).
class RechargeViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool skipsEmptyTableCheck() const override { return true; }
};

// The band main page (the first screen of the module's stack). It runs the band store's set-up when it loads and
// each time it is shown.
class SmartBandMainViewController : public pf::ui::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
};

// The band module's screens, and the action code SMARTWATCH (the module's root).
void registerBand(Townpass::Routes& routes);

}  // namespace Townpass::band
