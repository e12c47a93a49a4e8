/*
 * Lets a person pick an hour and a minute on a two-column wheel and hands the result, as "HH:mm",
 * to the callback in input_. The controller is the wheel's data source and delegate itself.
 * loadView has to build the wheel before setTime or pickedTime runs, since both go through
 * datePicker_. The wheel is set to input_.current as the screen appears, and the finish button
 * pops the screen only when the callback returns true.
 */
#include "app/band/screens/SettingsClockViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/Classes/Tools/LayoutView.h"
#include "app/band/screens/SettingsViewController.h"
#include "platform/foundation/weak.h"
#include "platform/ui/controls.h"

namespace Townpass::band {

void SettingsClockViewController::loadView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{0, 0, w, 320});  // as high as the wheel and the button
    root->setBackgroundColor(pf::ui::Color::white());
    datePicker_ = std::make_shared<pf::ui::PickerView>(pf::ui::Rect{});
    auto self = pf::retained(this);
    datePicker_->setDataSource(self);
    datePicker_->setDelegate(self);
    root->addSubview(datePicker_);
    auto done = std::make_shared<pf::ui::Button>(pf::ui::Rect{});
    done->setTitle("完成");
    done->setBackgroundColor(pf::ui::Color::rgb(0xfe / 255.0, 0x87 / 255.0, 0x03 / 255.0));
    done->addAction(pf::weakBind(this, &SettingsClockViewController::finishSelectDateAndTime));
    root->addSubview(done);
    // The wheel 216 high where the room has it, lower in a low room (the handset turned), down to three rows; the
    // button under it, across between 20-point margins.
    root->setLayout([picker = datePicker_, done](pf::ui::View& room) {
        const double w = room.bounds().width();
        // Margins, gap and button take 98 points. A room 320 high leaves 222, capped to 216; one
        // 250 high leaves 152; below 194 the wheel stays at 96 and the content is taller than the
        // room.
        const double wheel = std::clamp(room.bounds().height() - 20 - 14 - 44 - 20, 96.0, 216.0);
        picker->setFrame({0, 20, w, wheel});
        picker->setClipsToBounds(wheel < 216);  // a lower wheel's outer rows would run under the button
        done->setFrame({20, 20 + wheel + 14, w - 40, 44});
    });
    root->layoutSubviews();
    setView(root);
}

void SettingsClockViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(input_.isDisplaySetting ? (input_.isStartTime ? "勿扰开始时间" : "勿扰结束时间")
                                    : (input_.isStartTime ? "久坐开始时间" : "久坐结束时间"));
}

void SettingsClockViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    setTime(input_.current);
}

std::string SettingsClockViewController::titleForRow(pf::ui::PickerView&, long row, long) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02ld", row);
    return buffer;
}

void SettingsClockViewController::setTime(const std::string& time) {
    // Text that secondsOf refuses counts as 0, so the wheel shows 00:00. "07:45" is 27900 seconds:
    // row 7 in the first column, 2700 / 60 = row 45 in the second.
    const auto seconds = SettingsViewController::secondsOf(time).value_or(0);
    datePicker_->selectRow(static_cast<long>(seconds / 3600), 0);
    datePicker_->selectRow(static_cast<long>(seconds % 3600 / 60), 1);
}

std::string SettingsClockViewController::pickedTime() const {
    char buffer[48];
    // A negative row, as for a column with nothing selected, is written as 00, so the text keeps
    // the five characters secondsOf asks for.
    std::snprintf(buffer, sizeof buffer, "%02ld:%02ld", std::max(0L, datePicker_->selectedRow(0)),
                  std::max(0L, datePicker_->selectedRow(1)));
    return buffer;
}

void SettingsClockViewController::finishSelectDateAndTime() {
    if (!input_.picked || !input_.picked(pickedTime())) return;
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace Townpass::band
