#include "app/band/screens/SettingsViewController.h"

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

const char* const kFunctionTitles[] = {"消息提醒设置", "同步云端数据", "电源管理", "固件更新", "取消绑定"};

std::shared_ptr<SmartBandUser> profile() { return pf::env().get<SmartBandHandler>().curUser; }

pf::ui::Color theme() { return colorWithHexString("fe8703"); }


}  // namespace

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
    const auto day = ((seconds % 86400) + 86400) % 86400;
    std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(day / 3600), static_cast<int>(day % 3600 / 60));
    return buffer;
}

std::optional<std::int64_t> SettingsViewController::secondsOf(const std::string& text) {
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    const auto hour = pf::text::integerValue(text.substr(0, 2));
    const auto minute = pf::text::integerValue(text.substr(3, 2));
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
    return hour * 3600 + minute * 60;
}

int SettingsViewController::sliderValue(std::int64_t goal) { return static_cast<int>(goal / 500); }
std::string SettingsViewController::goalStepsText(std::int64_t goal) { return std::to_string(goal) + "步"; }
std::string SettingsViewController::goalCaloriesText(std::int64_t goal) {
    return std::to_string(goal * 38 / 1000) + "千卡";
}

void SettingsViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void SettingsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kSettingsTitle);
    synced_ = pf::NotificationCenter::defaultCenter().subscribe(
        kSyncSmartBandSuccessNotification, pf::weakly(this, [](SettingsViewController& self, const pf::Notification&) {
            self.reloadTable();
        }));
    if (auto user = profile()) {
        alarms_ = {user->clock1, user->clock2, user->clock3};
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

void SettingsViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // A download of the cloud's data started here keeps the screen on while it runs; leaving lets it sleep again.
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (auto user = profile()) {
        longSitEnable_ = user->longSitEnable;
        displayEnable_ = user->displayEnable;
    }
}

void SettingsViewController::reloadTable() {
    pf::RunLoop::main().post(pf::weakly(this, [](SettingsViewController& self) { self.reloadDetail(); }), nullptr,
                             "settings reload");
}

namespace {

// A row of the settings `height` points high, with a hairline at its foot as a table's rows have.
pf::ui::ViewPtr settingsRow(DetailView& detail, const std::string& outlet, double height) {
    const double w = detail.width();
    auto row = detail.row(outlet, 0);
    row->addSubview(separatorLine({}, {15, height - 0.5, w - 15, 0.5}, pf::ui::Color::rgb(0.78, 0.78, 0.8)));
    return row;
}

// The part of `row` that takes a tap: a cover across it (lit while touched), which holds what the row shows; the
// texts and pictures added to it take no touches of their own. A switch goes on the row, over the cover.
std::shared_ptr<pf::ui::Button> tapCover(const pf::ui::ViewPtr& row, double height, std::function<void()> tapped) {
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
    void draw(pf::gfx::Canvas& canvas) const override {
        const Rect b = bounds();
        const pf::gfx::Rgba grey{0.78, 0.78, 0.8, 1};
        const pf::gfx::StrokeStyle style{.width = 2, .cap = pf::gfx::LineCap::Round};
        canvas.strokeLine({b.x() + 1, b.y() + 1}, {b.maxX() - 1, b.midY()}, grey, style);
        canvas.strokeLine({b.maxX() - 1, b.midY()}, {b.x() + 1, b.maxY() - 1}, grey, style);
    }
};

}  // namespace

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

void SettingsViewController::alarmRow(DetailView& detail, std::size_t slot) {
    const double w = detail.width();
    auto row = settingsRow(detail, "AlarmCell", 55);
    auto cover = tapCover(row, 55, pf::weakly(this, [slot](SettingsViewController& self) { self.alarmSelected(slot); }));
    const AlarmData1& alarm = alarms_[slot];
    const std::string number = std::to_string(slot + 1);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d", alarm.calClockHour, alarm.calClockMinute);
    addLabel(cover, Rect{15, 6, 100, 26}, 20, pf::ui::Color::black(), clock)->setAccessibilityLabel("闹钟" + number + "时间");
    addLabel(cover, Rect{15, 32, w - 110, 18}, 13, pf::ui::Color::gray(), getRepeatTimeString(alarm.calClockFreq));
    auto s = themedSwitch(row, Rect{w - 66, 12, 51, 31}, alarm.isValid);
    s->setTag(static_cast<long>(slot));
    s->setAccessibilityLabel("闹钟" + number);
    s->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                     self.alarmSwitchChanged(sender.tag(), static_cast<pf::ui::Switch&>(sender).isOn());
                 }),
                 pf::ui::ValueChanged);
}

void SettingsViewController::functionRow(DetailView& detail, long index) {
    const double w = detail.width();
    auto row = tapCover(settingsRow(detail, "FunctionCell", 55), 55,
                        pf::weakly(this, [index](SettingsViewController& self) { self.functionSelected(index); }));
    const bool firmwareDetail = index == 3 && TownpassPlartform::isUserDefaultHasValueForKey(kCurrentBandFirmwareVersionKey);
    auto title = addLabel(row, firmwareDetail ? Rect{15, 3, w - 60, 20} : Rect{15, 16, w - 60, 22}, 16,
                          pf::ui::Color::black(), kFunctionTitles[index]);
    title->setTag(1);
    auto chevron = std::make_shared<Chevron>(Rect{w - 28, 21, 8, 13});
    chevron->setUserInteractionEnabled(false);
    row->addSubview(chevron);
    if (!firmwareDetail) return;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x",
                  static_cast<unsigned>(
                      pf::text::integerValue(valueText(TownpassPlartform::setting(kCurrentBandFirmwareVersionKey))) &
                      0xFFFF));
    const auto user = profile();
    // Two lines: the bound band, then its firmware's version.
    auto lines = addLabel(row, Rect{15, 23, w - 60, 30}, 12, pf::ui::Color::gray(),
                          (user && user->lastSyncDevice ? *user->lastSyncDevice : std::string()) + "\n固件版本:" + hex);
    lines->setTag(2);
    lines->setNumberOfLines(2);
    lines->setAccessibilityIdentifier("固件版本");
}

void SettingsViewController::displayRow(DetailView& detail) {
    const double w = detail.width();
    auto content = settingsRow(detail, "DisplayCell", 150);
    addLabel(content, Rect{15, 12, w - 100, 24}, 16, pf::ui::Color::black(), "勿扰模式");
    auto s = themedSwitch(content, Rect{w - 66, 10, 51, 31}, profile() && profile()->displayEnable != 0);
    s->setAccessibilityLabel("勿扰模式开关");
    s->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                     self.displaySwitchChanged(static_cast<pf::ui::Switch&>(sender).isOn());
                 }),
                 pf::ui::ValueChanged);
    addLabel(content, Rect{15, 58, 60, 30}, 14, pf::ui::Color::gray(), "开始");
    addLabel(content, Rect{15, 100, 60, 30}, 14, pf::ui::Color::gray(), "结束");
    auto start = std::make_shared<pf::ui::Button>(Rect{80, 58, 100, 30});
    start->setTitle(displayStartTimeStr_);
    start->setAccessibilityLabel("勿扰开始");
    start->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(true, true); }));
    auto end = std::make_shared<pf::ui::Button>(Rect{80, 100, 100, 30});
    end->setTitle(displayEndTimeStr_);
    end->setAccessibilityLabel("勿扰结束");
    end->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(true, false); }));
    content->addSubview(start);
    content->addSubview(end);
}


void SettingsViewController::goalRow(DetailView& detail) {
    const double w = detail.width();
    auto content = settingsRow(detail, "SettingsAlarmCell", 400);
    const auto user = profile();
    const std::int64_t goal = user ? user->playCalory : 0;
    addLabel(content, Rect{15, 20, 120, 24}, 16, pf::ui::Color::black(), "每日目标");
    addLabel(content, Rect{140, 20, 90, 24}, 16, theme(), goalStepsText(goal));
    addLabel(content, Rect{230, 20, w - 245, 24}, 14, pf::ui::Color::gray(), goalCaloriesText(goal));
    // The goal's slider, 1 to 100 (500 steps a step): a touch or a drag along it sets the goal.
    const double trackWidth = w - 110;
    auto track = std::make_shared<pf::ui::View>(Rect{15, 68, trackWidth, 18});
    auto groove = std::make_shared<pf::ui::View>(Rect{0, 6, trackWidth, 6});
    groove->setBackgroundColor(pf::ui::Color::white(0.85));
    groove->layer().cornerRadius = 3;
    const double filled = trackWidth * std::clamp(sliderValue(goal), 1, 100) / 100.0;
    auto fill = std::make_shared<pf::ui::View>(Rect{0, 0, filled, 6});
    fill->setBackgroundColor(theme());
    fill->layer().cornerRadius = 3;
    groove->addSubview(fill);
    track->addSubview(groove);
    track->setAccessibilityLabel("目标" + std::to_string(sliderValue(goal)));
    const auto slid = pf::weakly(this, [trackWidth](SettingsViewController& self, pf::ui::GestureRecognizer& g) {
        const double x = g.locationInView().x;
        self.targetSliderChanged(static_cast<int>(std::clamp(x / trackWidth * 100.0, 1.0, 100.0)));
    });
    track->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(slid));
    track->addGestureRecognizer(std::make_shared<pf::ui::PanGestureRecognizer>(slid));
    content->addSubview(track);
    auto recommended = std::make_shared<pf::ui::Button>(Rect{w - 88, 63, 73, 28});
    recommended->setTitle("推荐目标");
    recommended->setTitleColor(theme());
    recommended->layer().borderColor = theme();
    recommended->layer().borderWidth = 1;
    recommended->layer().cornerRadius = 5;
    recommended->addAction(pf::weakBind(this, &SettingsViewController::recommendTarget));
    content->addSubview(recommended);
    addLabel(content, Rect{15, 130, w - 100, 24}, 16, pf::ui::Color::black(), "久坐提醒");
    auto s = themedSwitch(content, Rect{w - 66, 126, 51, 31}, user && user->longSitEnable != 0);
    s->setAccessibilityLabel("久坐提醒开关");
    s->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control& sender) {
                     self.longSitSwitchChanged(static_cast<pf::ui::Switch&>(sender).isOn());
                 }),
                 pf::ui::ValueChanged);
    addLabel(content, Rect{15, 176, 60, 30}, 14, pf::ui::Color::gray(), "开始");
    addLabel(content, Rect{15, 222, 60, 30}, 14, pf::ui::Color::gray(), "结束");
    auto start = std::make_shared<pf::ui::Button>(Rect{80, 176, 100, 30});
    start->setTitle(startTimeString_);
    start->setAccessibilityLabel("久坐开始");
    start->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(false, true); }));
    auto end = std::make_shared<pf::ui::Button>(Rect{80, 222, 100, 30});
    end->setTitle(endTimeString_);
    end->setAccessibilityLabel("久坐结束");
    end->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) { self.pickTime(false, false); }));
    content->addSubview(start);
    content->addSubview(end);
    if (user) {
        const int year = static_cast<int>(pf::text::integerValue(
            pf::formatDate(pf::env().clock().now(), "yyyy", pf::TimeZone::device())));
        // Without a birth date the age the profile keeps.
        const std::int64_t age =
            user->birthdate
                ? year - pf::text::integerValue(pf::formatDate(*user->birthdate, "yyyy", pf::TimeZone::device()))
                : user->age;
        addLabel(content, Rect{15, 290, w - 30, 24}, 16, pf::ui::Color::black(), "身体数据");
        auto body = std::make_shared<pf::ui::Button>(Rect{15, 326, w - 30, 36});
        body->setTitle(std::to_string(user->userHeight) + "cm " + std::to_string(user->userWeight) + "kg " +
                       std::to_string(age));
        body->setTitleColor(pf::ui::Color::darkGray());
        body->setAccessibilityLabel("身体信息");
        body->addAction(pf::weakly(this, [](SettingsViewController& self, pf::ui::Control&) {
            push<BodySettingsViewController>(moduleStackOwner(self));
        }));
        content->addSubview(body);
    }
}


void SettingsViewController::alarmSelected(std::size_t slot) {
    if (slot >= alarms_.size()) return;
    push<AlarmSettingsViewController>(moduleStackOwner(*this), this, {.index = static_cast<long>(slot), .alarm = alarms_[slot]},
                                      [slot](SettingsViewController& self, const AlarmData1& edited) {
                                          self.alarms_[slot] = edited;
                                          self.uploadAlarmToServer();
                                      });
}

void SettingsViewController::functionSelected(long row) {
    auto& hub = pf::env().get<SmartBandHandler>();
    switch (row) {
        case 1:
            loadMessage(kDownloadAllQuestion, "取消", nullptr, "确定", [] {
                showLoadingView(std::string(kDownloadingAllText), false);
                pf::env().get<SmartBandHandler>().downloadAllSportsData();
            });
            break;
        case 0: push<SmartBandMsgSyncViewController>(moduleStackOwner(*this)); break;
        case 2: push<BatteryManageController>(moduleStackOwner(*this)); break;
        case 3: {
            // Only with a bound band, its firmware's version known and no update running; otherwise nothing.
            const auto user = profile();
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
            loadMessage(kUnbindQuestion, "取消", nullptr, "确定", [] { pf::env().get<SmartBandHandler>().unBindSmartBand(); });
            break;
        default: break;
    }
}

void SettingsViewController::targetSliderChanged(int position) {
    const int steps = position * 500;
    if (auto user = profile()) {
        user->playCalory = steps;
        user->save();
    }
    pf::env().get<SmartBandHandler>().uploadSportTarget(steps);
    reloadDetail();
}

void SettingsViewController::recommendTarget() { targetSliderChanged(kRecommendedSlider); }

void SettingsViewController::alarmSwitchChanged(long slot, bool on) {
    auto user = profile();
    if (slot >= 0 && slot < 3) {
        alarms_[static_cast<std::size_t>(slot)].isValid = on;
        if (user) (slot == 0 ? user->clock1 : slot == 1 ? user->clock2 : user->clock3).isValid = on;
    }
    uploadAlarmToServer();
}

void SettingsViewController::displaySwitchChanged(bool on) {
    displayEnable_ = on ? 1 : 0;
    uploadDisplayToServer();
}

void SettingsViewController::longSitSwitchChanged(bool on) {
    longSitEnable_ = on ? 1 : 0;
    uploadLongSitToServer();
}

void SettingsViewController::uploadAlarmToServer() {
    pf::env().get<SmartBandHandler>().uploadAlarms({alarms_[0], alarms_[1], alarms_[2]});
}

void SettingsViewController::uploadDisplayToServer() {
    auto user = profile();
    if (!user) return;
    user->displayBeginTime = secondsOf(displayStartTimeStr_).value_or(0);
    user->displayEndTime = secondsOf(displayEndTimeStr_).value_or(0);
    user->displayEnable = displayEnable_;
    user->save();
    pf::env().get<SmartBandHandler>().uploadDisplayStartTime(user->displayBeginTime, user->displayEndTime,
                                                              user->displayEnable);
}

void SettingsViewController::uploadLongSitToServer() {
    auto user = profile();
    if (!user) return;
    user->longSitBeginTime = user->longSitBegin2Time = secondsOf(startTimeString_).value_or(0);
    user->longSitEndTime = user->longSitEnd2Time = secondsOf(endTimeString_).value_or(0);
    user->longSitEnable = longSitEnable_;
    user->save();
    pf::env().get<SmartBandHandler>().uploadLongSitInterval(SmartBandUser::constructLongsitIntervalJSONToServer(user.get()),
                                                            user->steps, user->longSitBeginTime, user->longSitEndTime,
                                                            user->longSitBegin2Time, user->longSitEnd2Time);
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
             auto self = weak.lock();
             return self && self->timePicked(display, start, text);
         }});
}

bool SettingsViewController::timePicked(bool display, bool start, const std::string& text) {
    auto user = profile();
    const auto t = secondsOf(text);
    if (!user || !t) return false;
    if (display) {
        (start ? displayStartTimeStr_ : displayEndTimeStr_) = text;
        (start ? user->displayBeginTime : user->displayEndTime) = *t;
        uploadDisplayToServer();
        reloadDetail();
        return true;
    }
    // The long-sit window must not end before it starts (the stored times decide; equal is fine).
    if (start ? user->longSitEndTime < *t : *t < user->longSitBeginTime) {
        loadMessage(kLongSitOrderText);
        return false;
    }
    (start ? startTimeString_ : endTimeString_) = text;
    (start ? user->longSitBeginTime : user->longSitEndTime) = *t;
    uploadLongSitToServer();
    reloadDetail();
    return true;
}

}  // namespace Townpass::band
