// The band module's settings: the three alarms, the hand-up display (do-not-disturb) window, the step goal and the
// long-sit reminder, and the functions (message reminders, the download of all cloud data, power, firmware,
// unbinding). Every change goes into the band user's profile first, then to the hub, which sends it to the band
// cloud and then writes it into the band.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Classes/Tools/Detail.h"
#include "app/band/data/AlarmData1.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kSettingsTitle = "设置";
inline constexpr const char* kDownloadAllQuestion = "点击确定下载所有云端数据";
inline constexpr const char* kDownloadingAllText = "正在下载云端数据, 请稍候...";
inline constexpr const char* kUnbindQuestion = "您确认要取消绑定？";
inline constexpr const char* kLongSitOrderText = "结束时间要晚于开始时间哦！";

// An alarm's row: its time, its weekdays, its switch, and the cover across it that takes the row's tap. Parts only:
// the settings screen fills and wires them.
class AlarmCell : public pf::ui::View {
public:
    explicit AlarmCell(double width);
    std::shared_ptr<pf::ui::Button> cover;
    std::shared_ptr<pf::ui::Label> lblClock, lblDescription;
    std::shared_ptr<pf::ui::Switch> allowAlarmSwitch;
};

// The display (do-not-disturb) window's row: its switch and the buttons of its start and end. Parts only.
class DisplayCell : public pf::ui::View {
public:
    explicit DisplayCell(double width);
    std::shared_ptr<pf::ui::Button> displayStartbtn, displayEndbtn;
    std::shared_ptr<pf::ui::Switch> displaySwitch;
};

// The daily step goal, the long-sit reminder and the body data. The slider (1 to 100: 500 steps a step) and the
// recommended goal act in the cell: the goal goes straight into the band user, saved, and to the band cloud. The
// settings screen fills the rest and wires the long-sit switch, its window's buttons and the body data button.
class SettingsAlarmCell : public pf::ui::View {
public:
    static constexpr int kRecommendedSlider = 24;  // 12000 steps, 456 kcal
    explicit SettingsAlarmCell(double width);
    // A cell whose slider and recommended-goal button act.
    static std::shared_ptr<SettingsAlarmCell> make(double width);

    // The slider at `value` (cut to a whole position from 1 to 100): value × 500 steps and value × 19 kcal shown,
    // the band user's goal, saved, and sent to the band cloud.
    void targetSliderValueChange(double value);
    void recommendTarget();
    // The slider's position shown (1 to 100).
    void setSliderValue(int value);
    int sliderValue() const { return sliderValue_; }

    std::shared_ptr<pf::ui::View> targetSlider;
    std::shared_ptr<pf::ui::Label> lblSteps, lblCal, lblRecommendedSteps;
    std::shared_ptr<pf::ui::Button> btnSetRecommendTarget, btnBodyInfo, btnStart, btnEnd;
    std::shared_ptr<pf::ui::Switch> longSitSwitch;

private:
    int sliderValue_ = 1;
    std::shared_ptr<pf::ui::View> fill_, knob_;
    void showGoal(std::int64_t steps, std::int64_t kcal);
};

// A detail of rows (the kit's DetailScreen): the alarms' header (75 high), the three alarms (AlarmCell, 55 each),
// the display window (DisplayCell, 150), the goal and long-sit cell (SettingsAlarmCell, 400) and the five functions
// (55 each), each row as high as what it shows.
class SettingsViewController : public pf::ui::ViewController, public DetailScreen {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // On screen the loading indicator shows in its full-screen mode; leaving puts it back.
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // An alarm's weekdays: "无", "工作日", "周末", "每天", or "周" and the days of the set bits ("周日, 一").
    static std::string getRepeatTimeString(int mask);
    // Seconds after midnight as "HH:mm", and back (hours and minutes of an "HH:mm" text; none when it is not one).
    static std::string timeText(std::int64_t seconds);
    static std::optional<std::int64_t> secondsOf(const std::string& text);
    // The goal cell's values for a goal: the slider (goal / 500), "<goal>步" and "<goal × 38 / 1000>千卡".
    static int sliderValue(std::int64_t goal);
    static std::string goalStepsText(std::int64_t goal);
    static std::string goalCaloriesText(std::int64_t goal);

    void uploadAlarmToServer();
    void uploadDisplayToServer();
    void uploadLongSitToServer();
    // Makes the rows again, on the main queue (a synchronisation's end may tell from anywhere).
    void reloadTable();
    // An alarm's switch (its tag the alarm, 0 to 2): the alarm on or off in the screen's copy and the band user's,
    // its days kept; then all three are sent.
    void alarmSwitchValueChanged(pf::ui::Switch& sender);
    void displaySwitchValueChanged(pf::ui::Switch& sender);
    void longSitSwitchValueChanged(pf::ui::Switch& sender);
    void functionSelected(long row);
    // Opens the time picker for the display window or the long-sit window, its start or its end.
    void pickTime(bool display, bool start);
    // A time the picker chose ("HH:mm"): written into the screen and the profile, then uploaded. A long-sit start
    // after the stored end, or an end before the stored start, is refused with kLongSitOrderText (false).
    bool timePicked(bool display, bool start, const std::string& text);

protected:
    void fillDetail(DetailView& detail) override;

private:
    std::array<AlarmData1, 3> alarms_;  // working copies of the profile's clocks, taken when the screen is made
    std::string startTimeString_ = "00:00", endTimeString_ = "00:00";              // long-sit window
    std::string displayStartTimeStr_ = "00:00", displayEndTimeStr_ = "23:59";      // display window
    std::int64_t displayEnable_ = 0, longSitEnable_ = 0;
    void alarmRow(DetailView& detail, std::size_t slot);
    void displayRow(DetailView& detail);
    void goalRow(DetailView& detail);
    void functionRow(DetailView& detail, long row);
    void alarmSelected(std::size_t slot);
    pf::Subscription synced_;
};

}  // namespace Townpass::band
