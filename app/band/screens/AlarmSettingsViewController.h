// Editing one of the band's three alarms: its time, the weekdays it rings on and a free title. Saving writes it,
// switched on, into the band user's alarm and hands the alarm as edited back to the settings screen, which keeps it
// in its working copy and uploads all three (to the band cloud, then into the band); an alarm without any weekday is
// refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/Routes.h"
#include "app/band/data/AlarmData1.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kAlarmTitle = "设置";
inline constexpr const char* kNoAlarmDayText = "亲，您还没有选择闹钟的日期哦！请您至少勾选周日~周六中的一项。";

class AlarmSettingsViewController : public pf::ui::ViewController,
                                    public pf::ui::PickerViewDataSource,
                                    public pf::ui::PickerViewDelegate,
                                    public HandsBack<AlarmData1> {
public:
    struct Input {
        long index = 0;                  // 0, 1 or 2
        std::optional<AlarmData1> alarm;  // the alarm as the settings screen has it; none: nothing to edit
    };
    AlarmSettingsViewController() = default;
    explicit AlarmSettingsViewController(Input given) : index_(given.index), alarm_(std::move(given.alarm)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A weekday button tapped: its selected state toggles, and selectDay with its place (0 Sunday ... 6 Saturday).
    void setRepeat(pf::ui::Button& sender);
    // Bit `i` of the working mask toggles (bit 0 Sunday ... bit 6 Saturday).
    void selectDay(long i);
    bool isContantDay(std::uint8_t mask) const { return (alRepeat_ & mask) != 0; }
    // Refused with kNoAlarmDayText without a weekday; else stored (the alarm switched on: a person who sets a time
    // and days means it to ring), handed back and the page pops.
    void save();

    long numberOfComponents(pf::ui::PickerView&) override { return 2; }
    long numberOfRows(pf::ui::PickerView&, long component) override { return component == 0 ? 24 : 60; }
    std::string titleForRow(pf::ui::PickerView&, long row, long component) override;


private:
    const long index_ = 0;
    int alRepeat_ = 0, originalRepeat_ = 0, changedRepeat_ = 0;
    std::shared_ptr<pf::ui::PickerView> timePicker_;
    std::shared_ptr<pf::ui::TextField> txtTitle_;
    std::vector<std::shared_ptr<pf::ui::Button>> btnArray_;  // Sunday to Saturday
    const std::optional<AlarmData1> alarm_;
};

}  // namespace Townpass::band
