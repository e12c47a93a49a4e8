// The band module's screens that the rest of the application opens or recognises.
#pragma once

#include "platform/ui/view_controller.h"

// The band module's root: a side menu whose content is the module's navigation stack.
class RootViewController : public pf::ui::SideMenuController {
public:
    // A root with the band main page as its content stack.
    static std::shared_ptr<RootViewController> make();
    std::string className() const override { return "RootViewController"; }
};

// The band search and pairing screen.
class SearchingWatchViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "SearchingWatchViewController"; }
};

// The watch wallet top-up screen.
class RechargeViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "RechargeViewController"; }
};

// The band main page (the first screen of the module's stack).
class SmartBandMainViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "SmartBandMainViewController"; }
};

void registerBandScreens();
