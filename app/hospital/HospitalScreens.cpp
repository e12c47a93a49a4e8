#include "app/hospital/HospitalScreens.h"

#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/environment.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {

Patient& bookingPatient() { return pf::env().get<BookingPatient>().patient; }

pf::ui::ViewPtr stepHeader(double width, int current) {
    auto header = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, width, 78});
    header->setBackgroundColor(pf::ui::Color::rgb(0.922, 0.914, 0.945));
    const double w = width / 4;
    for (int i = 0; i < 4; ++i) {
        auto label = std::make_shared<pf::ui::Label>(pf::ui::Rect{w * i + 2, 4, w - 4, 70});
        label->setAccessibilityIdentifier("stepLabel" + std::to_string(i + 1));
        label->setNumberOfLines(0);
        label->setFont(pf::ui::Font::system(13));
        label->setTextAlignment(pf::ui::TextAlignment::Center);
        label->setText(kStepTitles[i]);
        label->setTextColor(i == current ? themeColor() : pf::ui::Color::gray());
        header->addSubview(label);
    }
    return header;
}

void registerHospital(Routes& routes) {
    routes.screen<HospitalUserViewController>({"Hospital", "HospitalUserViewController"});
    routes.screen<HospitalSelectViewController>({"Hospital", "HospitalSelectViewController"});
    routes.screen<HospitalRegistController>({"Hospital", "HospitalRegistController"});
    routes.screen<HospitalExpertViewController>({"Hospital", "HospitalExpertViewController"});
    routes.screen<HospitalTimeViewController>({"Hospital", "HospitalTimeViewController"});
    routes.screen<HospitalConfirmViewController>({"Hospital", "HospitalConfirmViewController"});
    routes.screen<HospitalResultViewController>({"Hospital", "HospitalResultViewController"});
    routes.screen<HospitalHistoryViewController>({"Hospital", "HospitalHistoryViewController"});
    const Routes& table = routes;
    routes.action("HOSPITAL", [&table](const std::string&) { return table.make<HospitalUserViewController>(); });
}

}  // namespace Townpass::hospital
