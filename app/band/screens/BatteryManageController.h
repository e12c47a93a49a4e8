// The band's power saving: normal, the first or the second power-saving mode, stored on the handset for the user
// ("BandECOModelKey" + user id: "PM0", "PM1", "PM2") before the band is reached, then sent to the band (a mode the
// band missed goes with the next synchronisation). The two switches never stay on together.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kPowerSavingTitle = "电源管理";

class BatteryManageController : public pf::ui::ViewController {
public:
    // The stored mode of two switch states: "PM1" the first on, else "PM2" the second on, else "PM0".
    static std::string modeOf(bool first, bool second);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // PM1Switch has the tag 1, PM2Switch the tag 2.
    void switchValueChanged(pf::ui::Switch& sender);

private:
    std::shared_ptr<pf::ui::View> PM1View_, PM2View_, PM3View_;
    std::shared_ptr<pf::ui::Switch> PM1Switch_, PM2Switch_;
};

}  // namespace Townpass::band
