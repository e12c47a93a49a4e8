#include "app/band/screens/SmartBandMainPageViewController.h"

#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/FirmwareMethods.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandFigures.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/BodySettingsViewController.h"
#include "app/band/screens/CalendarViewController.h"
#include "app/band/screens/DetailViewController.h"
#include "app/band/screens/PairingScreens.h"
#include "app/band/screens/ScreenParts.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"
#include "platform/ui/gestures.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;
using TownpassPlartform::hasSetting;
using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

// The card mall item of the watch, which the shell stores from the server configuration ("watchId").
const SettingKey<std::string> kWatchItemKey{"kWatchItemIDKey"};

std::shared_ptr<SmartBandUser> bandUser() { return pf::env().get<SmartBandHandler>().curUser; }
bool bound() {
    auto user = bandUser();
    return user && user->haveBindDevice();
}

const pf::ui::Color kSportColour = pf::ui::Color::rgb(54 / 255.0, 193 / 255.0, 143 / 255.0);
const pf::ui::Color kSleepColour = pf::ui::Color::rgb(135 / 255.0, 126 / 255.0, 227 / 255.0);

// The switch's look for the view shown (the slider's colour follows it).
void changeSliderColorIfSleep(pf::ui::SegmentedControl& control, bool sleep) {
    control.setBackgroundColor(pf::ui::Color::rgb(226 / 255.0, 226 / 255.0, 226 / 255.0));
    control.setTintColor(sleep ? kSleepColour : kSportColour);
    control.setTitleColor(pf::ui::Color::white(), pf::ui::ControlState::Selected);
    control.setTitleColor(pf::ui::Color::rgb(125 / 255.0, 125 / 255.0, 125 / 255.0), pf::ui::ControlState::Normal);
    control.setNeedsLayout();
}

struct BannerKind {
    const char* title;
    const char* bindTitle;
    const char* isBand;
    const char* picture;
};
constexpr BannerKind kBanner[] = {{"智能手表", "绑定手表", "0", "wathc-2"}, {"智能手环", "绑定手环", "1", "watch_Band"}};

}  // namespace

DayRings SmartBandMainPageViewController::ringsFor(const std::string& day, std::int64_t goal) {
    const DayActivity activity = dayActivity(day);
    const NightSleep night = nightSleep(day);
    return {percentOf(static_cast<float>(activity.steps()), static_cast<float>(goal)) / 100.0f,
            percentOf(night.deep, night.total()) / 100.0f};
}

SmartBandMainPageViewController::~SmartBandMainPageViewController() {
    if (lblNavDate) lblNavDate->removeFromSuperview();
    if (customView) customView->removeFromSuperview();
}

// ---- layout

std::shared_ptr<pf::ui::View> SmartBandMainPageViewController::makeDayView(bool sleep) {
    const double w = pf::ui::Application::shared().screenSize().width;
    const double h = pf::ui::Application::shared().screenSize().height - 64;
    auto view = std::make_shared<pf::ui::View>(Rect{0, 0, w, h});
    view->setBackgroundColor(pf::ui::Color::white());
    const auto grey = pf::ui::Color::darkGray();

    auto last = std::make_shared<pf::ui::Button>(Rect{40, 12, 40, 30});
    last->setTitle("<");
    last->setTitleColor(grey);
    last->setAccessibilityLabel("前一天");
    last->addAction(pf::weakBind(this, &SmartBandMainPageViewController::changeToLastDay));
    auto next = std::make_shared<pf::ui::Button>(Rect{w - 80, 12, 40, 30});
    next->setTitle(">");
    next->setTitleColor(grey);
    next->setAccessibilityLabel("后一天");
    next->addAction(pf::weakBind(this, &SmartBandMainPageViewController::changeToNextDay));
    auto date = addLabel(view, Rect{90, 12, w - 180, 30}, 16, grey, {}, pf::ui::TextAlignment::Center);
    // The date opens the date picker.
    auto pick = std::make_shared<pf::ui::Button>(Rect{90, 12, w - 180, 30});
    pick->setAccessibilityLabel(sleep ? "睡眠日期" : "运动日期");
    pick->addAction(pf::weakly(this, [sleep](SmartBandMainPageViewController& self, pf::ui::Control&) {
        self.showCalendar(!sleep);
    }));
    for (const auto& v : std::vector<pf::ui::ViewPtr>{last, next, pick}) view->addSubview(v);

    // The figures under the ring: captions over values, in columns.
    const std::vector<const char*> captions = sleep ? std::vector<const char*>{"浅睡", "深睡"}
                                                    : std::vector<const char*>{"步数", "距离", "热量"};
    const double column = (w - 20) / static_cast<double>(captions.size());
    std::vector<std::shared_ptr<pf::ui::Label>> values;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const double x = 10 + column * static_cast<double>(i);
        addLabel(view, Rect{x, h - 110, column, 20}, 13, pf::ui::Color::gray(), captions[i], pf::ui::TextAlignment::Center);
        values.push_back(addLabel(view, Rect{x, h - 88, column, 26}, 18, sleep ? kSleepColour : kSportColour, {},
                                  pf::ui::TextAlignment::Center));
        values.back()->setAdjustsFontSizeToFitWidth(true);
    }
    // Over the ring: opens the day detail.
    auto detail = std::make_shared<pf::ui::Button>(Rect{(w - 190) / 2, h / 2 - 95, 190, 190});
    detail->setAccessibilityLabel("日明细数据");
    detail->addAction(pf::weakBind(this, &SmartBandMainPageViewController::showDayDetail));
    view->addSubview(detail);
    if (sleep) {
        lblDateInSleepingView = date;
        lblShallowSleepInSleepingView = values[0];
        lblDeepSleepInSleepingView = values[1];
        btnPushToDetailInSleep = detail;
    } else {
        lblDateInBindedView = date;
        lblStepsInBindedView = values[0];
        lblMetersInBindedView = values[1];
        lblCalInBindedView = values[2];
        btnPushToDetailInBinded = detail;
    }
    return view;
}

void SmartBandMainPageViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    table = std::make_shared<pf::ui::TableView>(Rect{0, 0, size.width, size.height - 64});
    table->setBackgroundColor(pf::ui::Color::white());
    auto self = std::dynamic_pointer_cast<SmartBandMainPageViewController>(shared_from_this());
    table->setDataSource(self);
    table->setDelegate(self);
    containerCell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "containerCell");
    containerCell->setFrame(Rect{0, 0, size.width, size.height - 64});
    containerCell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    isBindedView = makeDayView(false);
    SleepingView = makeDayView(true);
    SleepingView->setHidden(true);
    SleepingView->setAlpha(0);
    containerCell->contentView()->addSubview(isBindedView);
    containerCell->contentView()->addSubview(SleepingView);
    for (auto direction : {pf::ui::SwipeRight, pf::ui::SwipeLeft}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](SmartBandMainPageViewController& self, pf::ui::GestureRecognizer&) {
                self.tableViewSwiped(direction);
            }));
        swipe->direction = direction;
        table->addGestureRecognizer(swipe);
    }
    setView(table);
}

std::optional<double> SmartBandMainPageViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return pf::ui::Application::shared().screenSize().height - 64;
}

pf::ui::ViewController& SmartBandMainPageViewController::barOwner() {
    if (auto root = moduleRoot(*this)) return *root;
    return *this;
}

std::shared_ptr<pf::ui::NavigationBar> SmartBandMainPageViewController::bar() {
    auto stack = barOwner().navigationController();
    return stack ? stack->navigationBar() : nullptr;
}

void SmartBandMainPageViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    canCheckUpdate = true;
    pf::env().get<SmartBandHandler>().login({});
    pf::env().get<SmartBandDBHander>().setUp();
    resetRightBarbuttonItemIfNil();
    navigationItem().setBackBarButtonItem(pf::ui::BarButtonItem::withTitle("", {}));
    model = 0;
    selectedDate = todayText();
    lblDateInBindedView->setText(selectedDate);
    lblDateInSleepingView->setText(selectedDate);
    pullDown(*table, pf::weakBind(this, &SmartBandMainPageViewController::pulled));
}

void SmartBandMainPageViewController::pulled(PullMark mark) {
    pull_ = std::move(mark);
    hideLoadingView();
    pf::ui::Application::shared().setIdleTimerDisabled(true);
    pf::NotificationCenter::defaultCenter().post(kChangeSyncMSGNotification, this, {{kSyncMessageKey, kRefreshingText}});
    pullStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(100), pf::weakly(this, [](SmartBandMainPageViewController& self) {
        self.refreshData();
        if (!sharedState().isBluetoothOK) loadMessage(kCheckBluetoothText);
    }));
}

void SmartBandMainPageViewController::observe() {
    auto& center = pf::NotificationCenter::defaultCenter();
    refreshed_ = center.subscribe(kRefreshMainPageNotification,
                                  pf::weakly(this, [](SmartBandMainPageViewController& self, const pf::Notification& n) {
                                      const pf::Value* result = n.userInfo.find("BindSuccess");
                                      self.refreshPage(result && result->stringOr() == "YES");
                                  }));
    syncMessage_ = center.subscribe(kChangeSyncMSGNotification,
                                    pf::weakly(this, [](SmartBandMainPageViewController& self, const pf::Notification& n) {
                                        const pf::Value* text = n.userInfo.find(kSyncMessageKey);
                                        self.updateSyncMessage(text ? text->stringOr() : std::string());
                                    }));
    modifyUser_ = center.subscribe(kModifyUserInfoNotification, pf::weakly(this, [](SmartBandMainPageViewController& self,
                                                                                    const pf::Notification&) {
                                       self.modifyUserInfo();
                                   }));
}

void SmartBandMainPageViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    pf::env().get<SmartBandDBHander>().setUp();
    observe();
    initPageAndDownloadIfEmpty(true);
}

void SmartBandMainPageViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    if (sharedState().isBluetoothOK && bound()) {
        if (auto header = table->refreshHeader()) header->beginRefreshing();
        configBatteryLevel();
    }
    sharedState().isInSmartBandModle = true;
}

void SmartBandMainPageViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (notBindView) notBindView->removeFromSuperview();
    if (auto b = bar()) updateNavigationBar(b.get(), 0);
    refreshed_.reset();
    syncMessage_.reset();
    modifyUser_.reset();
    if (lblNavDate) lblNavDate->removeFromSuperview();
    if (customView) customView->removeFromSuperview();
    if (auto b = bar()) {
        b->style().titleVerticalPositionAdjustment[0] = 0;
        b->setNeedsLayout();
    }
}

// ---- the day view

void SmartBandMainPageViewController::changeModel() {
    if (model == 0) setMoveModel();
    else if (model == 1) setSleepModel();
}

void SmartBandMainPageViewController::setMoveModel() {
    if (lblNavDate) lblNavDate->setTextColor(pf::ui::Color::white());
    isBindedView->setHidden(false);
    pf::ui::animate(0.5, [sport = isBindedView, sleep = SleepingView] {
        sport->setAlpha(1);
        sleep->setAlpha(0);
    }, [sleep = std::weak_ptr<pf::ui::View>(SleepingView)](bool) {
        if (auto s = sleep.lock(); s && s->alpha() == 0) s->setHidden(true);
    });
    lblDateInBindedView->setText(selectedDate);
    updateView();
}

void SmartBandMainPageViewController::setSleepModel() {
    SleepingView->setHidden(false);
    pf::ui::animate(0.5, [sport = isBindedView, sleep = SleepingView] {
        sport->setAlpha(0);
        sleep->setAlpha(1);
    }, [sport = std::weak_ptr<pf::ui::View>(isBindedView)](bool) {
        if (auto s = sport.lock(); s && s->alpha() == 0) s->setHidden(true);
    });
    lblDateInSleepingView->setText(selectedDate);

    const std::string day = lblDateInSleepingView->text();
    const NightSleep night = nightSleep(day);
    const float share = percentOf(night.deep, night.total()) / 100.0f;
    if (oPieSleepingChart) {
        oPieSleepingChart->updateSleepingTime(formatted("%.1f小时", static_cast<double>(night.total())));
        oPieSleepingChart->updatePercentage(share);
    } else {
        oPieSleepingChart = makeRing(share, true, "", formatted("%.1f", static_cast<double>(night.total())));
    }
    SleepingView->addSubview(oPieSleepingChart);
    SleepingView->bringSubviewToFront(btnPushToDetailInSleep);
    lblShallowSleepInSleepingView->setText(formatted("%.1f小时", static_cast<double>(night.light)));
    lblDeepSleepInSleepingView->setText(formatted("%.1f小时", static_cast<double>(night.deep)));
}

std::shared_ptr<OPieChart> SmartBandMainPageViewController::makeRing(float share, bool sleeping, const std::string& goal,
                                                                 const std::string& hours) {
    const double w = containerCell->bounds().width();
    double side = w * 3 / 5, y = 180;
    const auto screen = pf::ui::Application::shared().screenSize();
    const double scale = pf::Device::scale();
    if (screen.width * scale == 640 && screen.height * scale == 960) {
        side = w / 2;
        y = 170;
    }
    auto ring = std::make_shared<OPieChart>(Rect{42, y, side, side}, OPieChartDataModel{10, 10, 10}, share, sleeping,
                                            goal, hours);
    const Rect cell = containerCell->bounds();
    ring->setCenter({cell.midX(), cell.midY()});
    ring->motionEffectOn = false;
    return ring;
}

void SmartBandMainPageViewController::updateView() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        const std::string day = self.lblDateInBindedView->text();
        const DayActivity activity = dayActivity(day);
        const auto user = bandUser();
        const std::int64_t goal = user ? user->playCalory : 0;
        const float share = percentOf(static_cast<float>(activity.steps()), static_cast<float>(goal));
        if (self.oPieChart) self.oPieChart->updatePercentage(share / 100);
        else self.oPieChart = self.makeRing(share / 100, false, std::to_string(goal), "");
        const Rect cell = self.containerCell->bounds();
        self.oPieChart->setCenter({cell.midX(), cell.midY()});
        self.oPieChart->motionEffectOn = false;
        self.isBindedView->addSubview(self.oPieChart);
        if (!self.waveView) {
            self.waveView = std::make_shared<WaveProgressView>(self.oPieChart->frame());
            const double margin = -1.5 * static_cast<double>(static_cast<float>(self.oPieChart->frontPie->lineWidth / 2));
            self.waveView->margins = {margin, margin, margin, margin};
            self.waveView->numberLabel->setText(" ");
            self.waveView->firstWaveColor = colorWithHexString("#D9E9EB");
            self.waveView->secondWaveColor = colorWithHexString("#D9E3EB");
            self.isBindedView->addSubview(self.waveView);
        }
        self.waveView->setCenter(self.oPieChart->center());
        self.waveView->percent = static_cast<double>(share) * 0.01;
        self.waveView->startWave();
        self.waveView->setNeedsDisplay();
        // The water under the ring, the detail button over both.
        self.isBindedView->bringSubviewToFront(self.oPieChart);
        self.isBindedView->bringSubviewToFront(self.btnPushToDetailInBinded);
        self.lblStepsInBindedView->setText(std::to_string(activity.steps()) + "步");
        self.lblMetersInBindedView->setText(std::to_string(activity.distance()) + "米");
        self.lblCalInBindedView->setText(
            formatted("%.1f千卡", static_cast<double>(caloriesOf(activity.duration(), activity.distance()))));
    }));
}

void SmartBandMainPageViewController::updateSwitch() {
    if (!switcher) {
        const double w = containerCell->frame().width();
        switcher = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"运动", "睡眠"},
                                                               Rect{(w - 150) / 2, 60, 150, 40});
        switcher->setSelectedSegmentIndex(model == 1 ? 1 : 0);
        changeSliderColorIfSleep(*switcher, model == 1);
        switcher->addAction(pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::Control& sender) {
                                self.switchPressed(static_cast<pf::ui::SegmentedControl&>(sender).selectedSegmentIndex());
                            }),
                            pf::ui::ValueChanged);
    }
    containerCell->contentView()->addSubview(switcher);
}

void SmartBandMainPageViewController::updateProgress() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        self.updateSwitch();
        self.updateView();
    }));
}

void SmartBandMainPageViewController::switchPressed(long index) {
    pf::log("Did press position on first switch at index: " + std::to_string(index));
    if (index == 0 || index == 1) {
        model = index;
        if (switcher) changeSliderColorIfSleep(*switcher, index == 1);
        setPreferredStatusBarStyle(model != 0 ? pf::ui::StatusBarStyle::LightContent : pf::ui::StatusBarStyle::Default);
    }
    changeModel();
}

void SmartBandMainPageViewController::tableViewSwiped(std::uint32_t direction) {
    if (!switcher) return;
    long index = -1;
    if (direction == pf::ui::SwipeRight) index = 1;
    else if (direction == pf::ui::SwipeLeft) index = 0;
    if (index < 0) return;
    switcher->setSelectedSegmentIndex(index);
    switchPressed(index);
}

void SmartBandMainPageViewController::moveDay(double seconds, const std::string& from) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const auto date = pf::parseDate(from, "yyyy-MM-dd", zone);
    if (!date) return;
    const std::string day = pf::formatDate(*date + seconds, "yyyy-MM-dd", zone);
    lblDateInBindedView->setText(day);
    lblDateInSleepingView->setText(day);
    selectedDate = day;
    initPageAndDownloadIfEmpty(true);
}

void SmartBandMainPageViewController::changeToLastDay() { moveDay(-86400, lblDateInBindedView->text()); }

void SmartBandMainPageViewController::changeToNextDay() {
    const std::string shown = model != 0 ? lblDateInSleepingView->text() : lblDateInBindedView->text();
    if (shown == todayText()) {
        showBandOutcome(false, kNoTomorrowText);
        return;
    }
    moveDay(86400, shown);
}

void SmartBandMainPageViewController::showDayDetail() {
    push<DetailViewController>(moduleStackOwner(*this), {.selectedDate = selectedDate});
}

void SmartBandMainPageViewController::showCalendar(bool moving) {
    push<CalendarViewController>(moduleStackOwner(*this),
                                 {.picked = pf::weakly(this, [moving](SmartBandMainPageViewController& self,
                                                                      const std::string& day) {
                                     self.dayPicked(day, moving);
                                 })});
}

void SmartBandMainPageViewController::dayPicked(const std::string& day, bool moving) {
    selectedDate = day;
    (moving ? lblDateInBindedView : lblDateInSleepingView)->setText(day);
    updateProgress();
}

// ---- binding state and synchronisation

void SmartBandMainPageViewController::initPageAndDownloadIfEmpty(bool download) {
    pf::dispatchMain(pf::weakly(this, [download](SmartBandMainPageViewController& self) {
        auto user = bandUser();
        auto root = moduleRoot(self);
        if (bound()) {
            self.isWatchBinded = true;
            self.isBindedView->setHidden(self.model != 0);
            if (self.notBindView) self.notBindView->removeFromSuperview();
            self.table->setScrollEnabled(true);
            if (root) root->panGestureEnabled = true;
            self.resetRightBarbuttonItemIfNil();
            if (download && pf::env().get<SmartBandDBHander>().allDataForDate(self.selectedDate).empty())
                pf::env().get<SmartBandHandler>().downloadSportsDataForDate(
                    self.selectedDate,
                    pf::weakly(&self, [](SmartBandMainPageViewController& page) { page.initPageAndDownloadIfEmpty(false); }));
            self.changeModel();
            self.updateProgress();
        } else {
            self.isWatchBinded = false;
            if (root) root->panGestureEnabled = false;
            self.barOwner().navigationItem().setRightBarButtonItems({});
            if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
                self.setupNotBindView();
            } else {
                pf::env().get<SmartBandHandler>().login([](const auto&) {});
                self.setupNotBindView();
            }
        }
        auto navigationBar = self.bar();
        if (!self.lblNavDate) {
            self.lblNavDate = std::make_shared<pf::ui::Label>(
                Rect{(self.containerCell->bounds().width() - 150) / 2, 25, 150, 18});
            self.lblNavDate->setTextColor(pf::ui::Color::white());
            self.lblNavDate->setFont(pf::ui::Font::named("Heiti SC", 9));
            self.lblNavDate->setTextAlignment(pf::ui::TextAlignment::Center);
        }
        if (self.isWatchBinded) {
            self.barOwner().setTitle(kBandMainTitle);
            if (hasSetting(kLastSyncTimeKey))
                self.lblNavDate->setText(std::string(kSyncedAtFormat) + setting(kLastSyncTimeKey));
        } else {
            self.lblNavDate->setText("");
            if (self.switcher) self.switcher->removeFromSuperview();
            self.switcher.reset();
        }
        if (navigationBar) navigationBar->addSubview(self.lblNavDate);
    }));
}

void SmartBandMainPageViewController::refreshData() {
    if (sharedState().isBluetoothOK && bound()) {
        pf::env().get<SmartBandHandler>().syncData();
        return;
    }
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    configTableViewHeaderEndRefreshing();
    hideLoadingView();
}

void SmartBandMainPageViewController::updateSyncMessage(const std::string& text) {
    if (auto header = table->refreshHeader()) header->setTitle(text, pf::ui::RefreshState::Refreshing);
}

void SmartBandMainPageViewController::configTableViewHeaderEndRefreshing() {
    pull_ = {};  // the pull ends
    hideLoadingView();
}

void SmartBandMainPageViewController::refreshPage(bool success) {
    configTableViewHeaderEndRefreshing();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    isWatchBinded = success;
    if (success) {
        configBatteryLevel();
        updateProgress();
    }
    initPageAndDownloadIfEmpty(true);
    firmwareStep_ = pf::RunLoop::main().after(std::chrono::seconds(4),
                                              pf::weakBind(this, &SmartBandMainPageViewController::checkFirmwareOnce));
}

void SmartBandMainPageViewController::checkFirmwareOnce() {
    if (!canCheckUpdate) return;
    canCheckUpdate = false;
    auto& hub = pf::env().get<SmartBandHandler>();
    const std::string forced = setting(kSmartBandFirmwareForceUpdateUrlKey);
    if (!forced.empty()) hub.startDownloadBin(forced);
    else hub.checkVersionShowHUD(false, {});
}

void SmartBandMainPageViewController::configBatteryLevel() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        if (self.customView) self.customView->removeFromSuperview();
        const auto tint = pf::ui::Color::white();
        if (!self.customView) {
            self.customView =
                // Left of the menu item's picture, 80 points from the right edge.
                std::make_shared<pf::ui::View>(Rect{self.containerCell->bounds().width() - 80, 0, 35, 35});
            auto dot = std::make_shared<pf::ui::ImageView>(Rect{7, 9, 18, 18});
            dot->layer().cornerRadius = 9;
            dot->layer().borderColor = tint;
            dot->layer().borderWidth = 3;
            dot->layer().masksToBounds = true;
            self.customView->addSubview(dot);
            self.progressView = std::make_shared<PieProgressView>(Rect{0, 2, 32, 32});
            self.progressView->tint = tint;
            self.customView->addSubview(self.progressView);
            self.bataryLabel = std::make_shared<pf::ui::Label>(Rect{0, 30, 32, 10});
            self.bataryLabel->setFont(pf::ui::Font::named("Heiti SC", 8));
            self.bataryLabel->setTextAlignment(pf::ui::TextAlignment::Center);
            self.bataryLabel->setTextColor(tint);
            self.bataryLabel->setText("电量");
            self.customView->addSubview(self.bataryLabel);
        }
        auto navigationBar = self.bar();
        if (navigationBar) navigationBar->addSubview(self.customView);
        if (self.isWatchBinded) {
            self.customView->setHidden(false);
            self.barOwner().setTitle(kBandMainTitle);
            if (hasSetting(kLastSyncTimeKey) && self.lblNavDate) {
                self.lblNavDate->setText(std::string(kSyncedAtFormat) + setting(kLastSyncTimeKey));
                self.lblNavDate->setTextColor(pf::ui::Color::white());
            }
            self.titleStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500),
                                                        pf::weakly(&self, [](SmartBandMainPageViewController& page) {
                                                            auto b = page.bar();
                                                            if (!b || !page.isWatchBinded) return;
                                                            b->style().titleVerticalPositionAdjustment[0] = -8;
                                                            b->setNeedsLayout();
                                                        }));
        } else {
            if (self.lblNavDate) {
                self.lblNavDate->setText("");
                self.lblNavDate->setTextColor(pf::ui::Color::white());
            }
            self.customView->setHidden(true);
            if (self.switcher) self.switcher->removeFromSuperview();
            self.switcher.reset();
        }
        const double level = static_cast<double>(pf::env().get<SmartBandHandler>().batteryLevel());
        self.progressView->setProgress(level);
        self.batteryStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500),
                                                      pf::weakly(&self, [](SmartBandMainPageViewController& page) {
                                                          page.progressView->setProgress(static_cast<double>(
                                                              pf::env().get<SmartBandHandler>().batteryLevel()));
                                                      }));
    }));
}

void SmartBandMainPageViewController::resetRightBarbuttonItemIfNil() {
    if (auto root = moduleRoot(*this)) root->resetTopRightItem();
}

// ---- the unbound page

void SmartBandMainPageViewController::setupNotBindView() {
    hideLoadingView();
    if (customView) customView->removeFromSuperview();
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
    table->setScrollEnabled(false);
    if (lblNavDate) lblNavDate->setText("");

    // A fresh page each time, over the whole page.
    if (notBindView) notBindView->removeFromSuperview();
    const Rect page = containerCell->bounds();
    notBindView = std::make_shared<pf::ui::View>(Rect{0, 0, page.width(), page.height()});
    notBindView->setBackgroundColor(pf::ui::Color::white());
    // What the tab bar leaves of the page.
    const double w = page.width(), h = page.height() - 49;
    bannerView = std::make_shared<pf::ui::ScrollView>(Rect{0, 20, w, h * 0.5});
    bannerView->setPagingEnabled(true);
    bannerView->setShowsHorizontalScrollIndicator(false);
    bannerView->setContentSize({w * 2, h * 0.5});
    for (std::size_t i = 0; i < std::size(kBanner); ++i) {
        const double x = w * static_cast<double>(i);
        auto picture = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(kBanner[i].picture));
        picture->setFrame(Rect{x + w * 0.25, 10, w * 0.5, h * 0.5 - 50});
        picture->setContentMode(1);  // aspect fit
        picture->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
        picture->layer().cornerRadius = 12;
        bannerView->addSubview(picture);
        addLabel(bannerView, Rect{x, h * 0.5 - 34, w, 24}, 18, pf::ui::Color::darkGray(), kBanner[i].title,
                 pf::ui::TextAlignment::Center);
    }
    bannerView->setOnScroll(pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::ScrollView& scroll) {
        const double width = scroll.bounds().width();
        const long index = width > 0 ? static_cast<long>(scroll.contentOffset().x / width + 0.5) : 0;
        if (self.bannerPages && index != self.bannerPages->currentPage()) self.bannerChanged(index);
    }));
    notBindView->addSubview(bannerView);
    bannerPages = std::make_shared<pf::ui::PageControl>(Rect{0, 20 + h * 0.5, w, 20});
    bannerPages->setNumberOfPages(2);
    bannerPages->setPageIndicatorTintColor(pf::ui::Color::lightGray());
    bannerPages->setCurrentPageIndicatorTintColor(themeColor());
    notBindView->addSubview(bannerPages);

    lblDateInNotBind = addLabel(notBindView, Rect{0, 44 + h * 0.5, w, 20}, 13, pf::ui::Color::gray(), todayText(),
                                pf::ui::TextAlignment::Center);
    btnBindSmartWatch = std::make_shared<pf::ui::Button>(Rect{30, h - 116, w - 60, 44});
    btnBindSmartWatch->setBackgroundColor(themeColor());
    btnBindSmartWatch->addAction(pf::weakBind(this, &SmartBandMainPageViewController::bindPressed));
    buyButton = std::make_shared<pf::ui::Button>(Rect{30, h - 60, w - 60, 44});
    buyButton->setTitle("购买手表");
    buyButton->setTitleColor(themeColor());
    buyButton->layer().borderColor = themeColor();
    buyButton->layer().borderWidth = 1;
    buyButton->addAction(pf::weakBind(this, &SmartBandMainPageViewController::buyPressed));
    notBindView->addSubview(btnBindSmartWatch);
    notBindView->addSubview(buyButton);
    // Over the day views, inside the page's one cell (which the table keeps in front of its own subviews).
    containerCell->contentView()->addSubview(notBindView);

    // An invisible bind button on the right of the bar.
    barOwner().navigationItem().setRightBarButtonItems({});
    auto invisible = pf::ui::BarButtonItem::withTitle(
        kInvisibleBindTitle, pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::BarButtonItem&) {
            self.bindPressed();
        }));
    barOwner().navigationItem().setRightBarButtonItem(invisible);
    cornerStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(50), pf::weakly(this, [](SmartBandMainPageViewController& self) {
        for (const auto& button : {self.buyButton, self.btnBindSmartWatch}) {
            button->layer().cornerRadius = 8;
            button->layer().masksToBounds = true;
        }
    }));
    if (auto b = bar()) {
        updateNavigationBar(b.get(), 1);
        b->style().titleVerticalPositionAdjustment[0] = 0;
        b->setNeedsLayout();
    }
    isBindedView->setHidden(true);
    SleepingView->setHidden(true);
    notBindView->setHidden(false);
    bannerPages->setCurrentPage(0);
    bannerChanged(0);
}

void SmartBandMainPageViewController::bannerChanged(long index) {
    const BannerKind& kind = kBanner[index == 0 ? 0 : 1];
    if (bannerPages) bannerPages->setCurrentPage(index == 0 ? 0 : 1);
    barOwner().setTitle(kind.title);
    if (btnBindSmartWatch) btnBindSmartWatch->setTitle(kind.bindTitle, pf::ui::ControlState::Normal);
    saveSetting(kIsBandKey, kind.isBand);
}

void SmartBandMainPageViewController::buyPressed() {
    if (notBindView) notBindView->removeFromSuperview();
    // The card mall's detail of the watch, by the mall's own action.
    const auto* open = routes().findAction("CARD");
    auto stack = barOwner().navigationController();
    if (!open || !stack) return;
    if (auto screen = (*open)(setting(kWatchItemKey))) stack->pushViewController(screen, true);
}

void SmartBandMainPageViewController::bindPressed() {
    table->setScrollEnabled(true);
    if (notBindView) notBindView->removeFromSuperview();
    auto user = bandUser();
    if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
        modifyUserInfo();
        return;
    }
    push<BindTipsViewController>(moduleStackOwner(*this));
}

void SmartBandMainPageViewController::modifyUserInfo() {
    modifyUser_.reset();
    if (!setting(perUserKey(kTrueNameKey)).empty()) {
        push<BodySettingsViewController>(moduleStackOwner(*this), {.isFromMainPage = true});
        return;
    }
    loadMessage(kNoNicknameText);
    if (auto stack = barOwner().navigationController()) stack->popToRootViewController(true);
}

}  // namespace Townpass::band
