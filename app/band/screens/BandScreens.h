// The band module's screens that the rest of the application opens or recognises.
#pragma once

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/band/screens/MenuViewController.h"
#include "app/band/screens/PairingScreens.h"
#include "app/band/screens/SmartBandMainPageViewController.h"
#include "app/band/screens/WalletScreens.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

// The band module's root: a side menu whose content is the module's navigation stack. As a tab it is never
// selected: a signed-in user's tap opens the module on the current tab.
class RootViewController : public pf::ui::SideMenuController,
                           public pf::ui::SideMenuDelegate,
                           public Townpass::ScreenBehaviour {
public:
    // A root with the band main page as its content stack and the module menu on the right. The menu opens only
    // through the top-right item (no shadow, parallax, scaling or pan).
    static std::shared_ptr<RootViewController> make();
    bool needsSignedInUserAtTab() const override { return true; }
    bool opensBandModuleFromTab() const override { return true; }

    void viewDidLoad() override;
    // The stack's back button leaves the module (backToTownpass), and the stack pops it.
    bool navigationShouldPopOnBackButton() override;
    // Leaving the module: the link to the band let go, the module flag cleared (a sync is refused from then on and
    // the shell shows its loading indicator again), the band command log saved, what the module presents dismissed
    // and, inside the tab bar, its first tab selected.
    void backToTownpass();
    // Exactly one top-right item, "menu_Band", that opens the menu.
    void resetTopRightItem();
    // The module menu's choice: `screen` becomes the content under `title`, and the menu hides.
    void showContent(const pf::ui::ViewControllerPtr& screen, const std::string& title);

    void willShowMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) override;
    void didShowMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) override;
    void willHideMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) override;
    void didHideMenu(pf::ui::SideMenuController&, const pf::ui::ViewControllerPtr& menu) override;
};

// The module root that `screen` is shown in (its content or its menu); none outside the module.
std::shared_ptr<RootViewController> moduleRoot(pf::ui::ViewController& screen);

// The screen a module screen pushes from: the module root, whose stack (the tab's) shows the bar and the back item,
// or the screen itself outside the module.
pf::ui::ViewControllerPtr moduleStackOwner(pf::ui::ViewController& screen);

// The band module's screens, and the action code SMARTWATCH (the module's root).
void registerBand(Townpass::Routes& routes);

}  // namespace Townpass::band
