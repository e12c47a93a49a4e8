/*
 * Builds the band's settings as a column of rows and carries each change to the profile, the band
 * handler or another screen. The rows are made afresh from the screen's fields (alarms_, the two
 * enable flags, the four time texts), so a change has to reach a field before the rows are
 * rebuilt. Those fields are filled from the shared profile as the screen loads and appears, and
 * the upload methods read them back. The daily goal is the exception: its cell writes straight to
 * the profile and the handler. Times are seconds of the day in the profile and "HH:mm" on the
 * screen, with timeText and secondsOf between them.
 */
#include "app/band/screens/SettingsViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/AlarmSettingsViewController.h"
#include "app/band/screens/BatteryManageController.h"
#include "app/band/screens/BodySettingsViewController.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/SmartBandMsgSyncViewController.h"
#include "app/band/screens/SmartBandVersionLogViewController.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/SettingsClockViewController.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// The position in this list is the row number that functionRow draws and functionSelected switches
// on, so a change of order has to be made in all three places; index 3 also gets the firmware
// lines.
const char* const kFunctionTitles[] = {"消息提醒设置", "同步云端数据", "电源管理", "固件更新", "取消绑定"};

// Can be null, so callers test it before use. It is the handler's own shared object: what is
// written through it is seen by its other users at once.
std::shared_ptr<SmartBandUser> profile() { return SmartBandHandler::sharedInstance().curUser; }

pf::ui::Color theme() { return colorWithHexString("fe8703"); }


}  // namespace

// The four named masks have words of their own; other masks are spelled out day by day from bit 0,
// Sunday, to bit 6, Saturday. A mask of 10 has bits 1 and 3 set and gives "周一, 三".
std::string SettingsViewController::getRepeatTimeString(int mask) {
    switch (mask) {
        case kAlarmNoDay: return "无";
        case kAlarmWorkdays: return "工作日";
        case kAlarmWeekend: return "周末";
        case kAlarmEveryDay: return "每天";
        default: break;
    }
    const char* days[] = {"日", "一", "二", "三", "四", "五", "六"};
    std::string text = "周";
    bool first = true;
    for (int bit = 0; bit < 7; ++bit) {
        if (!(mask & (1 << bit))) continue;
        if (!first) text += ", ";
        text += days[bit];
        first = false;
    }
    return text;
}

std::string SettingsViewController::timeText(std::int64_t seconds) {
    char buffer[16];
    // The second addition and remainder bring negative values into the day too: -60 becomes 86340
    // and shows as 23:59, while 86400 wraps to 00:00. The hour thus stays within 0 to 23.
    const auto day = ((seconds % 86400) + 86400) % 86400;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(day / 3600), static_cast<int>(day % 3600 / 60));
    return buffer;
}

// The way back from timeText, strict about the form: five characters with a colon in the middle,
// so "8:30" and "24:00" give no value while "08:30" gives 30600. Callers either refuse an empty
// result or take it as 0.
std::optional<std::int64_t> SettingsViewController::secondsOf(const std::string& text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto hour = pf::text::integerValue(text.substr(0, 2));
    const auto minute = pf::text::integerValue(text.substr(3, 2));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return hour * 3600 + minute * 60;
}

// One slider position is 500 steps, rounded down: 12300 steps give 24. A goal under 500 gives 0,
// which setSliderValue raises to 1.
int SettingsViewController::sliderValue(std::int64_t goal) { return static_cast<int>(goal / 500); }
std::string SettingsViewController::goalStepsText(std::int64_t goal) { return std::to_string(goal) + "步"; }
std::string SettingsViewController::goalCaloriesText(std::int64_t goal) {
    // 38 千卡 for 1000 steps, multiplied before dividing so that the whole-number division loses
    // less: 12000 steps give 456.
    return std::to_string(goal * 38 / 1000) + "千卡";
}

void SettingsViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void SettingsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kSettingsTitle);
    // The handler holds the screen weakly, so the subscription kept in synced_ does not keep the
    // screen alive.
    synced_ = pf::NotificationCenter::defaultCenter().subscribe(
        kSyncSmartBandSuccessNotification, pf::weakly(this, [](SettingsViewController& self, const pf::Notification&) {
            // The switches as the band synced them.
            if (auto user = profile()) {
                self.longSitEnable_ = user->longSitEnable;
                self.displayEnable_ = user->displayEnable;
            }
            self.reloadTable();
        }));
    if (auto user = profile()) {
        // These are the screen's own copies of the three alarms. The rows and uploadAlarmToServer
        // work from them, so a change made to the profile's clocks alone would not show here.
        alarms_ = {user->clock1, user->clock2, user->clock3};
        // The rows write their repeat text from the mask in calClockFreq, through
        // getRepeatTimeString, and do not need the stored text.
        for (auto& alarm : alarms_) alarm.clockFreqString.reset();
        startTimeString_ = timeText(user->longSitBeginTime);
        endTimeString_ = timeText(user->longSitEndTime);
    }
}

void SettingsViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    if (auto user = profile()) {
        longSitEnable_ = user->longSitEnable;
        displayEnable_ = user->displayEnable;
        displayStartTimeStr_ = timeText(user->displayBeginTime);
        // An end of 0 (never set, or picked at 00:00) shows, and is sent again, as 23:59.
        displayEndTimeStr_ = user->displayEndTime == 0 ? "23:59" : timeText(user->displayEndTime);
    }
    reloadDetail();
}

void SettingsViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // The progress display is shared with other screens, so viewWillDisappear has to take this
    // setting back.
    pf::ui::ProgressHUD::shared()->setFullScreen(true);
}

void SettingsViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    pf::ui::ProgressHUD::shared()->setFullScreen(false);
    // A download of the cloud's data started here keeps the screen on while it runs; leaving lets it sleep again.
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (auto user = profile()) {
        longSitEnable_ = user->longSitEnable;
        displayEnable_ = user->displayEnable;
    }
}

// Queues the rebuild on the main run loop instead of doing it inside the caller, here the sync
// notification. The weak binding makes it do nothing if the screen has gone by the time it runs.
void SettingsViewController::reloadTable() {
    pf::RunLoop::main().post(pf::weakly(this, [](SettingsViewController& self) { self.reloadDetail(); }), nullptr,
                             "settings reload");
}

namespace {

// A row of the settings `height` points high, with a hairline at its foot as a table's rows have.
pf::ui::ViewPtr settingsRow(DetailView& detail, const std::string& outlet, double height) {
    const double w = detail.width();
    auto row = detail.row(outlet, 0);
    // The line takes the last half point of the row's height, which is why the covers laid on a
    // row stop at height - 0.5: a lit cover does not hide it.
    row->addSubview(separatorLine({}, {15, height - 0.5, w - 15, 0.5}, pf::ui::Color::rgb(0.78, 0.78, 0.8)));
    return row;
}

// The part of `row` that takes a tap: a cover across it (lit while touched), which holds what the row shows; the
// texts and pictures added to it take no touches of their own. A switch goes on the row, over the cover (an alarm's
// row has its own, AlarmCell).
std::shared_ptr<pf::ui::Button> tapCover(const pf::ui::ViewPtr& row, double height, std::function<void()> tapped) {
    // The cover takes its width from the row, so the row must already have its full width when
    // this is called.
    auto cover = std::make_shared<pf::ui::Button>(Rect{0, 0, row->bounds().width(), height - 0.5});
    cover->setBackgroundColor(pf::ui::Color::white(0.85), pf::ui::ControlState::Highlighted);
    cover->addAction([tapped = std::move(tapped)](pf::ui::Control&) { tapped(); });
    row->addSubview(cover);
    return cover;
}

// The grey chevron at the right end of a row that opens something.
class Chevron : public pf::ui::View {
public:
    using pf::ui::View::View;
    // Two strokes that meet at the middle of the right edge. The ends are set in by 1 point, half
    // the stroke's width, so the round caps stay inside the bounds.
    void draw(pf::gfx::Canvas& canvas) const override {
        const Rect b = bounds();
        const pf::gfx::Rgba grey{0.78, 0.78, 0.8, 1};
        const pf::gfx::StrokeStyle style{.width = 2, .cap = pf::gfx::LineCap::Round};
        canvas.strokeLine({b.x() + 1, b.y() + 1}, {b.maxX() - 1, b.midY()}, grey, style);
        canvas.strokeLine({b.maxX() - 1, b.midY()}, {b.x() + 1, b.maxY() - 1}, grey, style);
    }
};

}  // namespace

// Lays the rows from top to bottom in the order they are called here. Cells are new on each fill
// and keep nothing from the last one, so whatever must outlast a rebuild belongs in the
// controller's fields or the profile.
void SettingsViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    auto header = detail.row("SettingsAlarmHeaderCell", 0);
    header->addSubview(separatorLine({}, {0, 74.5, w, 0.5}, pf::ui::Color::rgb(0.78, 0.78, 0.8)));
    addLabel(header, Rect{15, 40, 200, 24}, 15, theme(), "闹钟")->setTag(1);
    for (std::size_t slot = 0; slot < alarms_.size(); ++slot) alarmRow(detail, slot);
    displayRow(detail);
    goalRow(detail);
    for (long row = 0; row < 5; ++row) functionRow(detail, row);
}

// The labels lie on the cover, so a tap on them opens the alarm. The switch is added to the cell
// after the cover and so lies above it, which lets it take its own touches without opening the
// alarm.
AlarmCell::AlarmCell(double w) : pf::ui::View(Rect{0, 0, w, 55}) {
    cover = std::make_shared<pf::ui::Button>(Rect{0, 0, w, 54.5});
    cover->setBackgroundColor(pf::ui::Color::white(0.85), pf::ui::ControlState::Highlighted);
    addSubview(cover);
    lblClock = addLabel(cover, Rect{15, 6, 100, 26}, 20, pf::ui::Color::black());
    lblDescription = addLabel(cover, Rect{15, 32, w - 110, 18}, 13, pf::ui::Color::gray());
    allowAlarmSwitch = std::make_shared<pf::ui::Switch>(Rect{w - 66, 12, 51, 31});
    allowAlarmSwitch->setOnTintColor(theme());
    addSubview(allowAlarmSwitch);
}

void SettingsViewController::alarmRow(DetailView& detail, std::size_t slot) {
    const double w = detail.width();
    auto row = settingsRow(detail, "AlarmCell", 55);
    auto cell = std::make_shared<AlarmCell>(w);
    row->addSubview(cell);
    // The slot is captured by value because the action runs long after this method has returned;
    // the screen is held weakly, as its own view tree holds the action.
    cell->cover->addAction(pf::weakly(this, [slot](SettingsViewController& self, pf::ui::Control&) { self.alarmSelected(slot); }));
    const AlarmData1& alarm = alarms_[slot];
    const std::string number = std::to_string(slot + 1);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", alarm.calClockHour, alarm.calClockMinute);
    cell->lblClock->setText(clock);
    cell->lblClock->setAccessibilityLabel("闹钟" + number + "时间");
    cell->lblDescription->setText(getRepeatTimeString(alarm.calClockFreq));
    cell->allowAlarmSwitch->setOn(alarm.isValid);
    // The tag is how alarmSwitchValueChanged learns which alarm the switch belongs to, so it has
    // to be the index into alarms_.
    cell->allowAlarmSwitch->setTag(static_cast<long>(slot));
    cell->allowAlarmSwitch->setAccessibilityLabel("闹钟" + number);
    cell->allowAlarmSwitch->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                                          // The cast relies on this action being added to a Switch
                                          // and to no other kind of control.
                                          self.alarmSwitchValueChanged(static_cast<pf::ui::Switch&>(sender));
                                      }),
                                      pf::ui::ValueChanged);
}

void SettingsViewController::functionRow(DetailView& detail, long index) {
    const double w = detail.width();
    const bool firmwareDetail = index == 3 && TownpassPlartform::isUserDefaultHasValueForKey(kCurrentBandFirmwareVersionKey);
    // The firmware row, with its band known, shows two lines under its title: the bound band, then its firmware's
    // version. It is as high as the three are drawn (55 at least) and they end above its hairline (two lines in a
    // fixed 30 points ran across it into 取消绑定).
    std::string detailText;
    double titleHeight = 22, linesHeight = 0, height = 55;
    if (firmwareDetail) {
        char hex[8];
        // Masking to the low 16 bits keeps the text at four hex digits, which fit the buffer with
        // their end mark: a stored 266 is written "010a".
        std::snprintf(hex, sizeof hex, "%04x",
                      static_cast<unsigned>(
                          pf::text::integerValue(valueText(TownpassPlartform::setting(kCurrentBandFirmwareVersionKey))) &
                          0xFFFF));
        const auto user = profile();
        // Without a last synced device the first line is empty, but the line break stays, so the
        // version is still the second line and the two-line measure below holds.
        detailText = (user && user->lastSyncDevice ? *user->lastSyncDevice : std::string()) + "\n固件版本:" + hex;
        titleHeight = std::ceil(pf::ui::Label::fontMeasure(kFunctionTitles[index], pf::ui::Font::system(16), w - 60, 1).height);
        linesHeight = std::ceil(pf::ui::Label::fontMeasure(detailText, pf::ui::Font::system(12), w - 60, 2).height);
        // The 8 spare points cover the hairline and the space above and below. With a title of 20
        // and lines of 29 the row is 57 high, the title starts at floor(7.5 / 2) = 3 and the lines
        // end at 52, above the hairline at 56.5.
        height = std::max(height, titleHeight + linesHeight + 8);
    }
    auto row = tapCover(settingsRow(detail, "FunctionCell", height), height,
                        pf::weakly(this, [index](SettingsViewController& self) { self.functionSelected(index); }));
    const double top = firmwareDetail ? std::floor((height - 0.5 - titleHeight - linesHeight) / 2) : 16;
    auto title = addLabel(row, Rect{15, top, w - 60, titleHeight}, 16, pf::ui::Color::black(), kFunctionTitles[index]);
    title->setTag(1);
    auto chevron = std::make_shared<Chevron>(Rect{w - 28, (height - 13) / 2, 8, 13});
    // The chevron lies on the cover, so touches on it have to pass through for the whole row to
    // answer a tap.
    chevron->setUserInteractionEnabled(false);
    row->addSubview(chevron);
    if (!firmwareDetail) return;
    auto lines = addLabel(row, Rect{15, top + titleHeight, w - 60, linesHeight}, 12, pf::ui::Color::gray(), detailText);
    lines->setTag(2);
    lines->setNumberOfLines(2);
    lines->setAccessibilityIdentifier("固件版本");
}

DisplayCell::DisplayCell(double w) : pf::ui::View(Rect{0, 0, w, 150}) {
    // What the cell shows lies on a view of its own (the cell is not yet held while it is made).
    const auto self = std::make_shared<pf::ui::View>(Rect{0, 0, w, 150});
    addSubview(self);
    addLabel(self, Rect{15, 12, w - 100, 24}, 16, pf::ui::Color::black(), "勿扰模式");
    // Made switched off with no action; displayRow sets the real state and adds the action, since
    // the cell knows nothing of the screen's fields.
    displaySwitch = themedSwitch(self, Rect{w - 66, 10, 51, 31}, false);
    displaySwitch->setAccessibilityLabel("勿扰模式开关");
    addLabel(self, Rect{15, 58, 60, 30}, 14, pf::ui::Color::gray(), "开始");
    addLabel(self, Rect{15, 100, 60, 30}, 14, pf::ui::Color::gray(), "结束");
    displayStartbtn = std::make_shared<pf::ui::Button>(Rect{80, 58, 100, 30});
    displayStartbtn->setAccessibilityLabel("勿扰开始");
    displayEndbtn = std::make_shared<pf::ui::Button>(Rect{80, 100, 100, 30});
    displayEndbtn->setAccessibilityLabel("勿扰结束");
    self->addSubview(displayStartbtn);
    self->addSubview(displayEndbtn);
}

void SettingsViewController::displayRow(DetailView& detail) {
    auto row = settingsRow(detail, "DisplayCell", 150);
    auto cell = std::make_shared<DisplayCell>(detail.width());
    row->addSubview(cell);
    // The switch shows the screen's choice, which a rebuild of the rows (a turn) keeps: taken from the profile as the
    // screen appears (and after a sync), saved to it as it changes.
    cell->displaySwitch->setOn(displayEnable_ != 0);
    // Added after setOn, so the first setting of the switch finds no action of this screen to run.
    cell->displaySwitch->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                                       self.displaySwitchValueChanged(static_cast<pf::ui::Switch&>(sender));
                                   }),
                                   pf::ui::ValueChanged);
    cell->displayStartbtn->setTitle(displayStartTimeStr_);
    // The two arguments of pickTime are the window, true for do-not-disturb, and the end of it,
    // true for the start. timePicked gets the same pair back with the chosen time.
    cell->displayStartbtn->addAction(
        pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(true, true); }));
    cell->displayEndbtn->setTitle(displayEndTimeStr_);
    cell->displayEndbtn->addAction(
        pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(true, false); }));
}

SettingsAlarmCell::SettingsAlarmCell(double w) : pf::ui::View(Rect{0, 0, w, 400}) {
    // What the cell shows lies on a view of its own (the cell is not yet held while it is made).
    const auto self = std::make_shared<pf::ui::View>(Rect{0, 0, w, 400});
    addSubview(self);
    addLabel(self, Rect{15, 20, 120, 24}, 16, pf::ui::Color::black(), "每日目标");
    lblSteps = addLabel(self, Rect{140, 20, 90, 24}, 16, theme());
    lblCal = addLabel(self, Rect{230, 20, w - 245, 24}, 14, pf::ui::Color::gray());
    // The goal's slider, 1 to 100 (500 steps a step): a touch or a drag along it sets the goal.
    const double trackWidth = w - 110;
    // The slider is a plain view of 18 points: a 6-point groove in its middle with the fill
    // inside, and the knob over both. setSliderValue moves fill and knob; the view itself has no
    // value.
    targetSlider = std::make_shared<pf::ui::View>(Rect{15, 68, trackWidth, 18});
    auto groove = std::make_shared<pf::ui::View>(Rect{0, 6, trackWidth, 6});
    groove->setBackgroundColor(pf::ui::Color::white(0.85));
    groove->layer().cornerRadius = 3;
    fill_ = std::make_shared<pf::ui::View>(Rect{0, 0, 0, 6});
    fill_->setBackgroundColor(theme());
    fill_->layer().cornerRadius = 3;
    groove->addSubview(fill_);
    targetSlider->addSubview(groove);
    // The knob a finger takes, at the filled end: a white disc as high as the track with a grey rim.
    knob_ = std::make_shared<pf::ui::View>(Rect{-9, 0, 18, 18});
    knob_->setAccessibilityIdentifier("targetSliderKnob");
    knob_->setBackgroundColor(pf::ui::Color::white());
    knob_->layer().cornerRadius = 9;
    knob_->layer().borderWidth = 0.5;
    knob_->layer().borderColor = pf::ui::Color::white(0.7);
    knob_->layer().shadow = {.color = pf::ui::Color::black(), .opacity = 0.2, .offset = {0, 1}, .radius = 1};
    // Touches on the knob go through to the track, where make() adds the tap and pan recognizers.
    knob_->setUserInteractionEnabled(false);
    targetSlider->addSubview(knob_);
    self->addSubview(targetSlider);
    lblRecommendedSteps = addLabel(self, Rect{15, 94, w - 110, 18}, 12, pf::ui::Color::gray());
    btnSetRecommendTarget = std::make_shared<pf::ui::Button>(Rect{w - 88, 63, 73, 28});
    btnSetRecommendTarget->setTitle("推荐目标");
    btnSetRecommendTarget->setTitleColor(theme());
    btnSetRecommendTarget->layer().borderColor = theme();
    btnSetRecommendTarget->layer().borderWidth = 1;
    btnSetRecommendTarget->layer().cornerRadius = 5;
    self->addSubview(btnSetRecommendTarget);
    addLabel(self, Rect{15, 130, w - 100, 24}, 16, pf::ui::Color::black(), "久坐提醒");
    longSitSwitch = themedSwitch(self, Rect{w - 66, 126, 51, 31}, false);
    longSitSwitch->setAccessibilityLabel("久坐提醒开关");
    addLabel(self, Rect{15, 176, 60, 30}, 14, pf::ui::Color::gray(), "开始");
    addLabel(self, Rect{15, 222, 60, 30}, 14, pf::ui::Color::gray(), "结束");
    btnStart = std::make_shared<pf::ui::Button>(Rect{80, 176, 100, 30});
    btnStart->setAccessibilityLabel("久坐开始");
    btnEnd = std::make_shared<pf::ui::Button>(Rect{80, 222, 100, 30});
    btnEnd->setAccessibilityLabel("久坐结束");
    self->addSubview(btnStart);
    self->addSubview(btnEnd);
    // Made here but not yet added to the cell; goalRow gives it its text and adds it once there is
    // a profile to show.
    btnBodyInfo = std::make_shared<pf::ui::Button>(Rect{15, 326, w - 30, 36});
    btnBodyInfo->setTitleColor(pf::ui::Color::darkGray());
    btnBodyInfo->setAccessibilityLabel("身体信息");
}

// The way to get a working cell: the constructor alone leaves the slider and the recommend button
// without actions. They need a weak reference to the cell, which exists only once a shared pointer
// holds it.
std::shared_ptr<SettingsAlarmCell> SettingsAlarmCell::make(double width) {
    auto cell = std::make_shared<SettingsAlarmCell>(width);
    // The slider and the recommended goal act in the cell.
    const double trackWidth = cell->targetSlider->bounds().width();
    // The touch's place along the track becomes a value from 0 to 100. On a track of 265 points a
    // touch at 132.5 gives 50, thus 25000 steps. A drag can run past either end, and
    // targetSliderValueChange limits it.
    const auto slid = pf::weakly(cell.get(), [trackWidth](SettingsAlarmCell& self, pf::ui::GestureRecognizer& g) {
        self.targetSliderValueChange(g.locationInView().x / trackWidth * 100.0);
    });
    cell->targetSlider->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(slid));
    cell->targetSlider->addGestureRecognizer(std::make_shared<pf::ui::PanGestureRecognizer>(slid));
    cell->btnSetRecommendTarget->addAction(pf::weakBind(cell.get(), &SettingsAlarmCell::recommendTarget));
    return cell;
}

// Only moves the drawing and sets the accessibility label; it neither saves nor uploads, so
// goalRow can call it to show the stored goal. At 24 on a track of 265 the fill is 63.6 wide and
// the knob starts at 54.6.
void SettingsAlarmCell::setSliderValue(int value) {
    sliderValue_ = std::clamp(value, 1, 100);
    const double filled = targetSlider->bounds().width() * sliderValue_ / 100.0;
    fill_->setFrame(Rect{0, 0, filled, 6});
    knob_->setFrame(Rect{filled - 9, 0, 18, 18});
    targetSlider->setAccessibilityLabel("目标" + std::to_string(sliderValue_));
}

void SettingsAlarmCell::showGoal(std::int64_t steps, std::int64_t kcal) {
    lblSteps->setText(std::to_string(steps) + "步");
    lblCal->setText(std::to_string(kcal) + "千卡");
}

void SettingsAlarmCell::targetSliderValueChange(double value) {
    // A value that is not finite, as 0 / 0 on a track without width, becomes 1 first: clamp lets
    // NaN through, and turning that into an int is undefined. The cast then drops the fraction, so
    // 24.9 is position 24.
    const int position = static_cast<int>(std::clamp(std::isfinite(value) ? value : 1.0, 1.0, 100.0));
    setSliderValue(position);
    const std::int64_t steps = std::int64_t{position} * 500;
    // 19 千卡 a position is the rate of goalCaloriesText, 500 * 38 / 1000, so the label reads the
    // same after a rebuild: position 24 gives 12000 steps and 456.
    showGoal(steps, std::int64_t{position} * 19);
    if (auto user = profile()) {
        // playCalory holds the goal in steps, despite its name; goalRow reads it back as steps and
        // works out the 千卡 from it.
        user->playCalory = steps;
        user->save();
    }
    SmartBandHandler::sharedInstance().uploadSportTarget(steps);
}

// The steps and 千卡 are written out here and not worked out from the slider, so kRecommendedSlider
// has to be changed together with them: on the slider's scale 12000 steps are position 24.
void SettingsAlarmCell::recommendTarget() {
    setSliderValue(kRecommendedSlider);
    showGoal(12000, 456);
    if (auto user = profile()) {
        user->playCalory = 12000;
        user->save();
    }
    SmartBandHandler::sharedInstance().uploadSportTarget(12000);
}

void SettingsViewController::goalRow(DetailView& detail) {
    const double w = detail.width();
    auto row = settingsRow(detail, "SettingsAlarmCell", 400);
    auto cell = SettingsAlarmCell::make(w);
    row->addSubview(cell);
    const auto user = profile();
    // Without a profile the texts show a goal of 0 while the slider stands at 1, its lowest
    // position.
    const std::int64_t goal = user ? user->playCalory : 0;
    cell->lblSteps->setText(goalStepsText(goal));
    cell->lblCal->setText(goalCaloriesText(goal));
    // The label shows the stored goal exactly and the slider the position below it: a goal of
    // 12300 reads 12300步 with the knob at 24. Showing it does not change the stored goal.
    cell->setSliderValue(sliderValue(goal));
    cell->longSitSwitch->setOn(longSitEnable_ != 0);
    cell->longSitSwitch->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                                       self.longSitSwitchValueChanged(static_cast<pf::ui::Switch&>(sender));
                                   }),
                                   pf::ui::ValueChanged);
    cell->btnStart->setTitle(startTimeString_);
    cell->btnStart->addAction(
        pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(false, true); }));
    cell->btnEnd->setTitle(endTimeString_);
    cell->btnEnd->addAction(
        pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(false, false); }));
    // The rest needs the profile. Without one the row keeps its height, but the body heading and
    // button are left out.
    if (!user) return;
    const int year = static_cast<int>(
        pf::text::integerValue(pf::formatDate(pf::env().clock().now(), "yyyy", pf::TimeZone::device())));
    // Without a birth date the age the profile keeps.
    const std::int64_t age =
        user->birthdate ? year - pf::text::integerValue(pf::formatDate(*user->birthdate, "yyyy", pf::TimeZone::device()))
                        : user->age;
    // The cell's first subview is the inner view its constructor lays everything on. This and the
    // button below rely on that view being added before anything else.
    addLabel(cell->subviews().front(), Rect{15, 290, w - 30, 24}, 16, pf::ui::Color::black(), "身体数据");
    cell->btnBodyInfo->setTitle(std::to_string(user->userHeight) + "cm " + std::to_string(user->userWeight) + "kg " +
                                std::to_string(age));
    cell->btnBodyInfo->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) {
        push<BodySettingsViewController>(moduleStackOwner(self));
    }));
    cell->subviews().front()->addSubview(cell->btnBodyInfo);
}

void SettingsViewController::alarmSelected(std::size_t slot) {
    if (slot >= alarms_.size()) return;
    // The editor is given the alarm's present values, and the edited ones come back through the
    // callback. That replaces the slot before uploading, because the upload reads alarms_; the row
    // shows the change when viewWillAppear rebuilds the rows.
    push<AlarmSettingsViewController>(moduleStackOwner(*this), this, {.index = static_cast<long>(slot), .alarm = alarms_[slot]},
                                      [slot](SettingsViewController& self, const AlarmData1& edited) {
                                          self.alarms_[slot] = edited;
                                          self.uploadAlarmToServer();
                                      });
}

void SettingsViewController::functionSelected(long row) {
    auto& hub = SmartBandHandler::sharedInstance();
    switch (row) {
        case 1:
            // The download starts only from the confirming button. The loading view is put up
            // first, so it is already there when the handler begins.
            loadMessage(kDownloadAllQuestion, "取消", nullptr, "确定", [] {
                showLoadingView(std::string(kDownloadingAllText), false);
                SmartBandHandler::sharedInstance().downloadAllSportsData();
            });
            break;
        case 0: push<SmartBandMsgSyncViewController>(moduleStackOwner(*this)); break;
        case 2: push<BatteryManageController>(moduleStackOwner(*this)); break;
        case 3: {
            // Only with a bound band, its firmware's version known and no update running; otherwise nothing.
            const auto user = profile();
            // The null test has to come first, since the next one uses the profile.
            if (!user || !user->haveBindDevice() || hub.isUpdating ||
                !TownpassPlartform::isUserDefaultHasValueForKey(kCurrentBandFirmwareVersionKey))
                break;
            // The check offers a newer image itself; with nothing newer the version log shows.
            hub.checkVersionShowHUD(true, pf::weakly(this, [](SettingsViewController& self, bool newer) {
                                        if (!newer) push<SmartBandVersionLogViewController>(moduleStackOwner(self));
                                    }));
            break;
        }
        case 4:
            // Nothing is unbound by the tap itself; the call is made only from the question's
            // confirming button.
            loadMessage(kUnbindQuestion, "取消", nullptr, "确定", [] { SmartBandHandler::sharedInstance().unBindSmartBand(); });
            break;
        default: break;
    }
}

void SettingsViewController::alarmSwitchValueChanged(pf::ui::Switch& sender) {
    auto user = profile();
    const long slot = sender.tag();
    const bool on = sender.isOn();
    if (slot >= 0 && slot < 3) {
        alarms_[static_cast<std::size_t>(slot)].isValid = on;
        // The switch is set in both places: the screen's copy is what gets uploaded and drawn, the
        // profile's is what viewDidLoad copies the next time the screen is made.
        if (user) (slot == 0 ? user->clock1 : slot == 1 ? user->clock2 : user->clock3).isValid = on;
    }
    uploadAlarmToServer();
}

void SettingsViewController::displaySwitchValueChanged(pf::ui::Switch& sender) {
    // The field is set before the upload, which takes the state from it and not from the switch.
    displayEnable_ = sender.isOn() ? 1 : 0;
    uploadDisplayToServer();
}

void SettingsViewController::longSitSwitchValueChanged(pf::ui::Switch& sender) {
    longSitEnable_ = sender.isOn() ? 1 : 0;
    uploadLongSitToServer();
}

void SettingsViewController::uploadAlarmToServer() {
    // All three alarms are sent together, even when one has changed, so alarms_ must hold the
    // current values of the other two as well.
    SmartBandHandler::sharedInstance().uploadAlarms({alarms_[0], alarms_[1], alarms_[2]});
}

void SettingsViewController::uploadDisplayToServer() {
    auto user = profile();
    if (!user) return;
    // The texts on the screen decide, not the times already stored. With a stored end of 0 the
    // text is 23:59, so turning the switch alone stores an end of 86340.
    user->displayBeginTime = secondsOf(displayStartTimeStr_).value_or(0);
    user->displayEndTime = secondsOf(displayEndTimeStr_).value_or(0);
    user->displayEnable = displayEnable_;
    user->save();
    SmartBandHandler::sharedInstance().uploadDisplayStartTime(user->displayBeginTime, user->displayEndTime,
                                                               user->displayEnable);
}

void SettingsViewController::uploadLongSitToServer() {
    auto user = profile();
    if (!user) return;
    // The profile has a second long-sit window; this screen offers one, so the second is kept
    // equal to the first, and both are sent.
    user->longSitBeginTime = user->longSitBegin2Time = secondsOf(startTimeString_).value_or(0);
    user->longSitEndTime = user->longSitEnd2Time = secondsOf(endTimeString_).value_or(0);
    user->longSitEnable = longSitEnable_;
    user->save();
    // The JSON is built from the profile, so the new times and the enable flag have to be written
    // to it before this call.
    SmartBandHandler::sharedInstance().uploadLongSitInterval(
        SmartBandUser::constructLongsitIntervalJSONToServer(user.get()), user->steps, user->longSitBeginTime,
        user->longSitEndTime, user->longSitBegin2Time, user->longSitEnd2Time);
}

void SettingsViewController::pickTime(bool display, bool start) {
    const std::string& current = display ? (start ? displayStartTimeStr_ : displayEndTimeStr_)
                                         : (start ? startTimeString_ : endTimeString_);
    push<SettingsClockViewController>(
        moduleStackOwner(*this),
        {.current = current,
         .isStartTime = start,
         .isDisplaySetting = display,
         .picked = [weak = pf::weakOf(this),
                    display, start](const std::string& text) {
             // If the settings screen has gone, the answer is false, which the picker treats as a
             // refusal and stays open.
             auto self = weak.lock();
             return self && self->timePicked(display, start, text);
         }});
}

// Decides whether the picker may close: true after the time is stored and uploaded, false with
// fields and profile left as they were. A missing profile or text that is no time is refused
// without a message.
bool SettingsViewController::timePicked(bool display, bool start, const std::string& text) {
    auto user = profile();
    const auto t = secondsOf(text);
    if (!user || !t) return false;
    if (display) {
        (start ? displayStartTimeStr_ : displayEndTimeStr_) = text;
        (start ? user->displayBeginTime : user->displayEndTime) = *t;
        // The upload works the times out from the texts again, so the text has to be replaced
        // before this call. No order is checked for this window: 22:00 to 07:00 is accepted and
        // can run over midnight.
        uploadDisplayToServer();
        reloadDetail();
        return true;
    }
    // The long-sit window must not end before it starts (the stored times decide; equal is fine).
    if (start ? user->longSitEndTime < *t : *t < user->longSitBeginTime) {
        // With a stored end of 18:00, 64800 seconds, a start of 19:00, 68400, is refused and 18:00
        // itself is accepted. The return comes before text and profile are touched, so there is
        // nothing to put back.
        loadMessage(kLongSitOrderText);
        return false;
    }
    (start ? startTimeString_ : endTimeString_) = text;
    (start ? user->longSitBeginTime : user->longSitEndTime) = *t;
    // This also copies the new time into the second window, so only the first one is set above.
    uploadLongSitToServer();
    reloadDetail();
    return true;
}

}  // namespace Townpass::band
