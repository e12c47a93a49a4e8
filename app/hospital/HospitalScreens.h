// The hospital booking screens that the rest of the application opens or recognises.
#pragma once

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {

// "kHospitalMembersKey" + user id: the cached patient list.
inline const SettingKey<pf::Array> kHospitalMembersKey{"kHospitalMembersKey"};

// The first step of a booking: the patients.
class HospitalUserViewController : public pf::ui::ViewController {};

// The appointment history list (it shows its own empty state).
class HospitalHistoryViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool skipsEmptyTableCheck() const override { return true; }
};

// The hospital screens, and the action code HOSPITAL (the patients).
void registerHospital(Townpass::Routes& routes);

}  // namespace Townpass::hospital
