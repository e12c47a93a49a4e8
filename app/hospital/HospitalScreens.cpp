#include "app/hospital/HospitalScreens.h"

namespace Townpass::hospital {

void registerHospital(Routes& routes) {
    routes.screen<HospitalUserViewController>({"Hospital", "HospitalUserViewController"});
    routes.screen<HospitalHistoryViewController>({"Hospital", "HospitalHistoryViewController"});
    const Routes& table = routes;
    routes.action("HOSPITAL", [&table](const std::string&) { return table.make<HospitalUserViewController>(); });
}

}  // namespace Townpass::hospital
