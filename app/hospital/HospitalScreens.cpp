/*
 * Gives the booking screens their shared patient, row and header layouts, and enters them in the
 * app's routes. acrossView ties a set of parts to a layout callback, and fillRow and stepHeader
 * build on it, so their contents are placed afresh from the current width. rowsKeepingMargins
 * works the other way: it shifts existing frames by the change in width and so has to remember the
 * last width it handled. bookingPatient hands out a reference into the environment's service, so
 * what one screen assigns through it is what the next one reads.
 */
#include "app/hospital/HospitalScreens.h"

#include <cmath>

#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/environment.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {

Patient& bookingPatient() { return pf::env().get<BookingPatient>().patient.current(); }

double widthOf(const pf::ui::TableView* table) {
    return table && table->bounds().width() > 0 ? table->bounds().width()
                                                : pf::ui::Application::shared().screenSize().width;
}

std::shared_ptr<LayoutView> acrossView(pf::ui::Size size, const std::vector<pf::ui::ViewPtr>& parts,
                                       std::function<void(double width)> place) {
    auto view = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, size});
    for (const auto& part : parts) view->addSubview(part);
    view->setLayout([place = std::move(place)](pf::ui::View& v) { place(v.bounds().width()); });
    // Runs `place` at once, so the parts have frames before the view is returned; fillRow measures
    // them straight afterwards.
    view->layoutSubviews();
    return view;
}

void fillRow(pf::ui::TableViewCell& cell, double width, const std::vector<pf::ui::ViewPtr>& parts,
             std::function<void(double width)> place) {
    auto across = acrossView({width, 0}, parts, std::move(place));
    across->setFrame({0, 0, width, contentBottom(*across).value_or(0)});
    // The row's content carries a part that spans it along when its width changes.
    cell.contentView()->setResizesSubviews(true);
    cell.contentView()->addSubview(across);
}

std::shared_ptr<LayoutView> rowsKeepingMargins(pf::ui::Rect frame) {
    auto view = std::make_shared<LayoutView>(frame);
    // Made 320 wide and turned to 480, d is 160: a row at x 17, 286 wide, crosses the old middle
    // and becomes 446 wide, while a part at x 200 moves to 360. Whatever ends left of the middle
    // stays put.
    view->setLayout([laidOutAt = frame.width()](pf::ui::View& v) mutable {
        const double now = v.bounds().width(), d = now - laidOutAt;
        // laidOutAt is left as it was here, so several tiny changes add up until they count.
        if (std::abs(d) < 0.5) return;
        for (const auto& row : v.subviews()) {
            const pf::ui::Rect f = row->frame();
            if (f.x() < laidOutAt / 2 && f.maxX() > laidOutAt / 2)
                row->setFrame({f.x(), f.y(), f.width() + d, f.height()});
            else if (f.x() >= laidOutAt / 2)
                row->setFrame({f.x() + d, f.y(), f.width(), f.height()});
        }
        laidOutAt = now;
    });
    return view;
}

std::shared_ptr<LayoutView> stepHeader(double width, int current) {
    std::vector<pf::ui::ViewPtr> labels;
    for (int i = 0; i < 4; ++i) {
        auto label = std::make_shared<pf::ui::Label>();
        label->setAccessibilityIdentifier("stepLabel" + std::to_string(i + 1));
        label->setNumberOfLines(0);
        label->setFont(pf::ui::Font::system(13));
        label->setTextAlignment(pf::ui::TextAlignment::Center);
        label->setText(kStepTitles[i]);
        label->setTextColor(i == current ? themeColor() : pf::ui::Color::gray());
        labels.push_back(label);
    }
    auto header = acrossView({width, 78}, labels, [labels](double across) {
        // At 320 points w is 80, so the second label starts at 82 and is 76 wide.
        const double w = across / 4;
        for (std::size_t i = 0; i < labels.size(); ++i)
            labels[i]->setFrame({w * static_cast<double>(i) + 2, 4, w - 4, 70});
    });
    header->setBackgroundColor(stepsGrey());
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
    // The action keeps this reference and uses it when the code is opened, so `routes` must
    // outlive the action.
    const Routes& table = routes;
    routes.action("HOSPITAL", [&table](const std::string&) { return table.make<HospitalUserViewController>(); });
}

}  // namespace Townpass::hospital
