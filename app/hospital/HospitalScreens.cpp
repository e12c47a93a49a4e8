#include "app/hospital/HospitalScreens.h"

namespace Townpass::hospital {

void registerHospitalScreens() {
    pf::ui::Storyboard::registerScreen<HospitalUserViewController>("Hospital", "HospitalUserViewController");
    pf::ui::Storyboard::registerScreen<HospitalHistoryViewController>("Hospital", "HospitalHistoryViewController");
}

}  // namespace Townpass::hospital
