#include "app/hospital/HospitalScreens.h"

void registerHospitalScreens() {
    pf::ui::Storyboard::registerScreen<HospitalUserViewController>("Hospital", "HospitalUserViewController");
    pf::ui::Storyboard::registerScreen<HospitalHistoryViewController>("Hospital", "HospitalHistoryViewController");
}
