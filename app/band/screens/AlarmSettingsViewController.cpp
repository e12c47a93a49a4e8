#include "app/band/screens/AlarmSettingsViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/link/SmartBandHandler.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// The band user's alarm `index` (0 to 2).
AlarmData1* userAlarm(long index_) {
    const auto& user = SmartBandHandler::sharedInstance().curUser;
    if (!user) return nullptr;
    return index_ == 0 ? &user->clock1 : index_ == 1 ? &user->clock2 : &user->clock3;
}

void showDaySelected(pf::ui::Button& button, bool on) {
    button.setSelected(on);
    button.setBackgroundColor(on ? themeColor() : pf::ui::Color::white());
    button.setTitleColor(on ? pf::ui::Color::white() : pf::ui::Color::darkGray());
}

}  // namespace

void AlarmSettingsViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(Rect{0, 0, size.width, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());
    // The page scrolls where the room is lower than it (the handset turned), down to its save button.
    auto page = std::make_shared<pf::ui::ScrollView>(root->bounds());
    root->addSubview(page);
    // The wheel draws only inside its own frame, so no row lies under the day buttons below; 160 points hold five
    // whole rows of 32, the chosen one in the middle.
    timePicker_ = std::make_shared<pf::ui::PickerView>(Rect{});
    timePicker_->setClipsToBounds(true);
    auto self = pf::retained(this);
    timePicker_->setDataSource(self);
    timePicker_->setDelegate(self);
    page->addSubview(timePicker_);

    const char* days[] = {"日", "一", "二", "三", "四", "五", "六"};
    for (long i = 0; i < 7; ++i) {
        auto day = std::make_shared<pf::ui::Button>();
        day->setTitle(days[i]);
        day->setAccessibilityLabel(std::string("周") + days[i]);
        day->layer().borderColor = themeColor();
        day->layer().borderWidth = 1;
        day->layer().masksToBounds = true;
        showDaySelected(*day, false);
        day->addAction(pf::weakly(this, [](AlarmSettingsViewController& self, pf::ui::Control& sender) {
            self.setRepeat(static_cast<pf::ui::Button&>(sender));
        }));
        page->addSubview(day);
        btnArray_.push_back(day);
    }
    txtTitle_ = std::make_shared<pf::ui::TextField>();
    txtTitle_->setPlaceholder("闹钟标题");
    txtTitle_->layer().borderColor = pf::ui::Color::lightGray();
    txtTitle_->layer().borderWidth = 0.5;
    page->addSubview(txtTitle_);
    auto saveButton = std::make_shared<pf::ui::Button>();
    saveButton->setTitle("保存");
    saveButton->setBackgroundColor(themeColor());
    saveButton->addAction(pf::weakBind(this, &AlarmSettingsViewController::save));
    page->addSubview(saveButton);
    // Laid out for the room's width each time it changes: the wheel across, the seven round days each in the middle
    // of a seventh of the width (no wider than 40 points), the title and the save button under them.
    root->setLayout(pf::weakly(this, [page, saveButton](AlarmSettingsViewController& self, pf::ui::View& room) {
        const double w = room.bounds().width(), cell = (w - 20) / 7, side = std::min(40.0, cell - 6);
        page->setFrame(room.bounds());
        self.timePicker_->setFrame({0, 20, w, 160});
        for (std::size_t i = 0; i < self.btnArray_.size(); ++i) {
            self.btnArray_[i]->setFrame({10 + static_cast<double>(i) * cell + (cell - side) / 2, 206, side, side});
            self.btnArray_[i]->layer().cornerRadius = side / 2;
        }
        self.txtTitle_->setFrame({15, 226 + side, w - 30, 40});
        saveButton->setFrame({15, 286 + side, w - 30, 44});
        page->setContentSize({w, saveButton->frame().maxY() + 20});
    }));
    root->layoutSubviews();
    setView(root);
}

void AlarmSettingsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kAlarmTitle);
}

void AlarmSettingsViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (alarm_ && index_ >= 0 && index_ < 3) {
        timePicker_->selectRow(alarm_->calClockHour, 0);
        timePicker_->selectRow(alarm_->calClockMinute, 1);
        alRepeat_ = alarm_->calClockFreq;
    }
    originalRepeat_ = changedRepeat_ = alRepeat_;
    for (std::size_t i = 0; i < btnArray_.size(); ++i) showDaySelected(*btnArray_[i], (alRepeat_ >> i) & 1);
}

std::string AlarmSettingsViewController::titleForRow(pf::ui::PickerView&, long row, long) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%02ld", row);
    return buffer;
}

void AlarmSettingsViewController::setRepeat(pf::ui::Button& sender) {
    const auto at = std::find_if(btnArray_.begin(), btnArray_.end(), [&](const auto& b) { return b.get() == &sender; });
    if (at == btnArray_.end()) return;
    showDaySelected(sender, !sender.isSelected());
    selectDay(at - btnArray_.begin());
}

void AlarmSettingsViewController::selectDay(long i) {
    if (i < 0 || i > 6) return;
    alRepeat_ ^= 1 << i;
    changedRepeat_ = alRepeat_;
}

void AlarmSettingsViewController::save() {
    if (alRepeat_ == 0) {
        loadMessage(kNoAlarmDayText);
        return;
    }
    alRepeat_ &= ~0x80;
    if (alarm_ && index_ >= 0 && index_ < 3) {
        const auto hour = static_cast<std::uint8_t>(std::max(0L, timePicker_->selectedRow(0)));
        const auto minute = static_cast<std::uint8_t>(std::max(0L, timePicker_->selectedRow(1)));
        const auto days = static_cast<std::uint8_t>(alRepeat_ & 0xFF);
        AlarmData1 copy = *alarm_;
        copy.calClockHour = hour;
        copy.calClockMinute = minute;
        copy.calClockFreq = days;
        copy.clockFreqString = txtTitle_->text();
        // The alarm keeps its switch (the settings table's switch owns it): an alarm that is off, edited and
        // saved, stays off.
        if (AlarmData1* alarm = userAlarm(index_)) {
            alarm->calClockHour = hour;
            alarm->calClockMinute = minute;
            alarm->calClockFreq = days;
        }
        handBack(copy);
    }
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace Townpass::band
