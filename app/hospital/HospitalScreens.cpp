#include "app/hospital/HospitalScreens.h"

void registerHospitalScreens() {
    pf::ui::Storyboard::registerFactory("Hospital", "HospitalUserViewController",
                                        [] { return std::make_shared<HospitalUserViewController>(); });
    pf::ui::Storyboard::registerFactory("Hospital", "HospitalHistoryViewController",
                                        [] { return std::make_shared<HospitalHistoryViewController>(); });
}
