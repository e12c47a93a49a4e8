/*
 * Drives the band module's main page, a table whose single cell shows either a day's sport or
 * sleep figures around a ring or, while no band is bound, a banner for binding or buying one.
 * initPageAndDownloadIfEmpty decides between the two from the hub's current user, on appearing,
 * after a step of a day and at the end of a synchronisation. A pull goes through pulled and
 * refreshData to the hub, and its end comes back as a notification to refreshPage. The marks in
 * the navigation bar sit on a bar other screens use too, so leaving the page takes them off again.
 */
#include "app/band/screens/SmartBandMainPageViewController.h"

#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/BluetoothMonitor.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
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
#include "platform/ble/ble.h"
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
using TownpassPlartform::isUserDefaultHasValueForKey;
using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

// The card mall item of the watch, which the shell stores from the server configuration ("watchId").
const SettingKey<std::string> kWatchItemKey{"kWatchItemIDKey"};

// Asked of the hub on each call instead of being kept, so a login that changes the current user
// takes effect at once. The result can be null, and the callers here check it.
std::shared_ptr<SmartBandUser> bandUser() { return SmartBandHandler::sharedInstance().curUser; }
// No user at all counts as not bound, the same as a user without a device; both lead to the
// unbound page.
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

// One page of the unbound banner. title serves as the caption and the page's title, bindTitle goes
// on the bind button, isBand is the text saved under kIsBandKey, and picture is the image's name.
struct BannerKind {
    const char* title;
    const char* bindTitle;
    const char* isBand;
    const char* picture;
};
// The order is the order of the banner's pages: 0 the watch, 1 the band. Another entry would also
// need the page control's fixed count of 2 and bannerChanged changed, which takes every index but
// 0 as the band.
constexpr BannerKind kBanner[] = {{"智能手表", "绑定手表", "0", "wathc-2"}, {"智能手环", "绑定手环", "1", "watch_Band"}};

// The tab bar covers the lowest 49 points of the page.
constexpr double kTabBarHeight = 49;

// Where the day view's parts stand in a page of `room` (under the navigation bar). Upright, one column: the date at
// the top, the switch under it, the ring in the middle and the figures at the foot. In a room wider than high (the
// handset turned) the ring stands in the left half, as large as the height the tab bar leaves allows, and the date,
// the switch and the figures in the right half, at the same heights.
struct DayPlaces {
    double left = 0, width = 0;  // the column of the date, the switch and the figures
    pf::ui::Point ringCentre;
    double ringSide = 0;  // the ring chart's side (its ring reaches out to 0.633 of it from the centre)
};

// The one source of the places for the layout, the rings and the switch. It depends on the room
// alone, apart from the small-screen case, so a ring made between two layouts gets the size the
// next layout expects.
DayPlaces dayPlacesFor(pf::ui::Size room) {
    // A square room counts as upright.
    if (room.width <= room.height) {
        const auto screen = pf::ui::Application::shared().screenSize();
        const double scale = pf::Device::scale();
        // Points times scale give pixels: a screen of 320 x 480 at scale 2 is 640 x 960, so in a
        // room 320 wide the ring's side is 160 instead of 192.
        const bool small = screen.width * scale == 640 && screen.height * scale == 960;
        return {0, room.width, {room.width / 2, room.height / 2}, room.width * (small ? 0.5 : 0.6)};
    }
    // Example: a room of 568 x 256 gives half = 284 and shown = 207. The height decides, since 191
    // / 1.266 is about 150.9 and 284 * 0.6 is 170.4; the ring is centred at (142, 103.5) and its
    // outer edge begins 8 points from the top.
    const double half = room.width / 2, shown = room.height - kTabBarHeight;
    // 8 points clear of the bars above and below the ring's outer edge (1.266 times the side across).
    return {half, half, {half / 2, shown / 2}, std::min(half * 0.6, (shown - 16) / 1.266)};
}

// Centred in the column of the date: x is 85 in an upright room 320 wide, and 351 in the right
// half of a room 568 wide. Used both by the layout and when updateSwitch makes the switch, so a
// new switch appears where the next layout would put it.
pf::ui::Rect switchPlace(const DayPlaces& at) { return {at.left + (at.width - 150) / 2, 60, 150, 40}; }

}  // namespace

// Both shares are fractions: percentOf gives percent, and the division by 100 turns 25 into 0.25.
// The measures are those of the page's own rings, steps against the goal and deep sleep against
// the night's total, so a change here belongs in updateView and showSleepFigures too.
DayRings SmartBandMainPageViewController::ringsFor(const std::string& day, std::int64_t goal) {
    const DayActivity activity = dayActivity(day);
    const NightSleep night = nightSleep(day);
    return {percentOf(static_cast<float>(activity.steps()), static_cast<float>(goal)) / 100.0f,
            percentOf(night.deep, night.total()) / 100.0f};
}

// The two marks are subviews of the navigation bar, not of this page's view. The bar can outlive
// the page, and without this they would stay on it.
SmartBandMainPageViewController::~SmartBandMainPageViewController() {
    if (lblNavDate_) lblNavDate_->removeFromSuperview();
    if (customView_) customView_->removeFromSuperview();
}

// ---- layout

std::shared_ptr<pf::ui::View> SmartBandMainPageViewController::makeDayView(bool sleep) {
    // Builds the sport view or the sleep view from the same parts and leaves the pieces that
    // change later in the members of that view. Every frame is empty here; the layout at the end
    // sets them, which lets the same view serve an upright and a turned room.
    auto view = std::make_shared<LayoutView>();
    view->setBackgroundColor(pf::ui::Color::white());
    const auto grey = pf::ui::Color::darkGray();

    auto last = std::make_shared<pf::ui::Button>();
    last->setTitle("<");
    last->setTitleColor(grey);
    last->setAccessibilityLabel("前一天");
    last->addAction(pf::weakBind(this, &SmartBandMainPageViewController::changeToLastDay));
    auto next = std::make_shared<pf::ui::Button>();
    next->setTitle(">");
    next->setTitleColor(grey);
    next->setAccessibilityLabel("后一天");
    next->addAction(pf::weakBind(this, &SmartBandMainPageViewController::changeToNextDay));
    auto date = addLabel(view, Rect{}, 16, grey, {}, pf::ui::TextAlignment::Center);
    // The date opens the date picker.
    auto pick = std::make_shared<pf::ui::Button>();
    pick->setAccessibilityLabel(sleep ? "睡眠日期" : "运动日期");
    // The sleep view passes false and the sport view true, so that the chosen day comes back to
    // the label of the view that asked.
    pick->addAction(pf::weakly(this, [sleep](SmartBandMainPageViewController& self, pf::ui::Control&) {
        self.showCalendar(!sleep);
    }));
    // The pick button is added after the date's label and gets the label's frame in the layout, so
    // it lies over the text and takes the tap.
    for (const auto& v : std::vector<pf::ui::ViewPtr>{last, next, pick}) view->addSubview(v);

    // The figures under the ring: captions over values, in columns.
    const std::vector<const char*> names = sleep ? std::vector<const char*>{"浅睡", "深睡"}
                                                 : std::vector<const char*>{"步数", "距离", "热量"};
    std::vector<std::shared_ptr<pf::ui::Label>> captions, values;
    for (const char* name : names) {
        captions.push_back(addLabel(view, Rect{}, 13, pf::ui::Color::gray(), name, pf::ui::TextAlignment::Center));
        values.push_back(addLabel(view, Rect{}, 18, sleep ? kSleepColour : kSportColour, {}, pf::ui::TextAlignment::Center));
        values.back()->setAdjustsFontSizeToFitWidth(true);
    }
    // Over the ring: opens the day detail.
    auto detail = std::make_shared<pf::ui::Button>();
    detail->setAccessibilityLabel("日明细数据");
    detail->addAction(pf::weakBind(this, &SmartBandMainPageViewController::showDayDetail));
    view->addSubview(detail);
    // The layout holds the controls themselves and not the page, so it needs no page to run.
    // Names, captions and values share one order, and the column's index applies to all of them.
    view->setLayout([last, next, date, pick, captions, values, detail](pf::ui::View& day) {
        const double h = day.bounds().height();
        const DayPlaces at = dayPlacesFor(day.bounds().size);
        const double x = at.left, w = at.width;
        last->setFrame({x + 40, 12, 40, 30});
        next->setFrame({x + w - 80, 12, 40, 30});
        date->setFrame({x + 90, 12, w - 180, 30});
        pick->setFrame(date->frame());
        // Three figures in a column 320 wide get (320 - 20) / 3 = 100 points each, the two sleep
        // figures 150 each. The heights below count from the foot: the values end 62 points above
        // it, which is 13 clear of the 49 the tab bar covers.
        const double column = (w - 20) / static_cast<double>(captions.size());
        for (std::size_t i = 0; i < captions.size(); ++i) {
            const double left = x + 10 + column * static_cast<double>(i);
            captions[i]->setFrame({left, h - 110, column, 20});
            values[i]->setFrame({left, h - 88, column, 26});
        }
        // A square about the ring's centre, no wider than the ring's outer edge and at most 190: a
        // ring side of 192 would give 243 and is cut to 190, while a side of 100 gives 126.6.
        const double side = std::min(190.0, 1.266 * at.ringSide);
        detail->setFrame({at.ringCentre.x - side / 2, at.ringCentre.y - side / 2, side, side});
    });
    // The indices follow the order of names above: light and deep sleep, or steps, distance and
    // calories. Reordering the names without these lines would put figures under the wrong
    // captions.
    if (sleep) {
        lblDateInSleepingView_ = date;
        lblShallowSleepInSleepingView_ = values[0];
        lblDeepSleepInSleepingView_ = values[1];
        btnPushToDetailInSleep_ = detail;
    } else {
        lblDateInBindedView_ = date;
        lblStepsInBindedView_ = values[0];
        lblMetersInBindedView_ = values[1];
        lblCalInBindedView_ = values[2];
        btnPushToDetailInBinded_ = detail;
    }
    return view;
}

// Called by dayPage_ whenever its room is laid out, the first time from loadView, when the rings,
// the switch and the bar's marks do not exist yet; hence the null checks throughout.
void SmartBandMainPageViewController::layOutDay(pf::ui::View& page) {
    const Rect room = page.bounds();
    const DayPlaces at = dayPlacesFor(room.size);
    for (const auto& day : {isBindedView_, SleepingView_}) day->setFrame(room);
    if (switcher_) switcher_->setFrame(switchPlace(at));
    // A ring made for another room is made again at this one's size (the sport ring with its water).
    if (oPieChart_ && oPieChart_->frame().width() != at.ringSide) {
        oPieChart_->removeFromSuperview();
        oPieChart_.reset();
        if (waveView_) waveView_->removeFromSuperview();
        waveView_.reset();
        updateView();
    }
    // The sleep ring is made again at once only while the sleep view is the chosen one. Otherwise
    // it stays null, and the next switch to sleep makes it through showSleepFigures.
    if (oPieSleepingChart_ && oPieSleepingChart_->frame().width() != at.ringSide) {
        oPieSleepingChart_->removeFromSuperview();
        oPieSleepingChart_.reset();
        if (model_ == 1) showSleepFigures();
    }
    // updateView hands its work to the main queue, so a dropped sport ring may still be null here.
    // That is no loss, because makeRing centres the new one itself.
    for (const auto& ring : {oPieChart_, oPieSleepingChart_})
        if (ring) ring->setCenter(at.ringCentre);
    if (waveView_) waveView_->setCenter(at.ringCentre);
    placeBarMarks(room.width());
}

// The marks hang in the navigation bar, out of reach of the page's own layout, so they are placed
// here at each layout and when either is made. At a width of 320 the sync line runs from 85 to 235
// and the battery mark from 240 to 275, which keeps them 5 points apart.
void SmartBandMainPageViewController::placeBarMarks(double width) {
    if (lblNavDate_) lblNavDate_->setFrame({(width - 150) / 2, 25, 150, 18});
    // Left of the menu item's picture, clear of the title.
    if (customView_) customView_->setFrame({width - 80, 0, 35, 44});
}

// Builds the whole view tree once. viewDidLoad writes the dates into the labels made here, and
// later code relies on dayPage_, the two day views and containerCell_ being there.
void SmartBandMainPageViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    table_ = std::make_shared<pf::ui::TableView>(Rect{0, 0, size.width, size.height - 64});
    table_->setBackgroundColor(pf::ui::Color::white());
    auto self = pf::retained(this);
    table_->setDataSource(self);
    table_->setDelegate(self);
    containerCell_ = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "containerCell_");
    containerCell_->setFrame(Rect{0, 0, size.width, size.height - 64});
    containerCell_->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    // The page's one cell holds the day views and the switch over them, laid out for the cell's room each time it
    // changes (turned: the ring beside the figures).
    auto content = containerCell_->contentView();
    content->setFrame(containerCell_->bounds());
    content->setResizesSubviews(true);
    auto page = std::make_shared<LayoutView>(content->bounds());
    dayPage_ = page;
    isBindedView_ = makeDayView(false);
    SleepingView_ = makeDayView(true);
    // Hidden and transparent, to agree with the sport view being chosen first; the first fade in
    // setSleepModel starts from this state.
    SleepingView_->setHidden(true);
    SleepingView_->setAlpha(0);
    page->addSubview(isBindedView_);
    page->addSubview(SleepingView_);
    content->addSubview(page);
    page->setLayout(pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::View& room) { self.layOutDay(room); }));
    // Run by hand so that the parts have their frames before the first drawing and do not wait for
    // a change of the room.
    page->layoutSubviews();
    // Each direction has its own recogniser, and the direction is captured, so the handler learns
    // from its argument which way the swipe went.
    for (auto direction : {pf::ui::SwipeRight, pf::ui::SwipeLeft}) {
        auto swipe = std::make_shared<pf::ui::SwipeGestureRecognizer>(
            pf::weakly(this, [direction](SmartBandMainPageViewController& self, pf::ui::GestureRecognizer&) {
                self.tableViewSwiped(direction);
            }));
        swipe->direction = direction;
        table_->addGestureRecognizer(swipe);
    }
    setView(table_);
}

// The same formula as the table's height in loadView, so the one row fills the table. The screen
// is asked each time: a screen 568 high gives 504, and one turned to a height of 320 gives 256.
std::optional<double> SmartBandMainPageViewController::heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return pf::ui::Application::shared().screenSize().height - 64;
}

// The title, the bar's buttons and the navigation stack belong to the module's root when the page
// sits inside one, and otherwise to the page itself. Setting them on the page directly would miss
// the root's bar.
pf::ui::ViewController& SmartBandMainPageViewController::barOwner() {
    if (auto root = moduleRoot(*this)) return *root;
    return *this;
}

std::shared_ptr<pf::ui::NavigationBar> SmartBandMainPageViewController::bar() {
    auto stack = barOwner().navigationController();
    return stack ? stack->navigationBar() : nullptr;
}

// For work that may run after the page has gone, such as blocks on the main queue.
// viewWillDisappear takes the marks off the bar; a late block using bar() would put them back over
// the next screen, whereas here it gets null and leaves the bar alone.
std::shared_ptr<pf::ui::NavigationBar> SmartBandMainPageViewController::barInSight() {
    return isAppeared() || isAppearing() ? bar() : nullptr;
}

void SmartBandMainPageViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    // The application delegate's Bluetooth state monitor: the handset's radio state follows, as at every start.
    auto& monitor = bluetoothMonitor();
    monitor.manager = pf::ble::CentralManager::make(monitor.delegate);
    // Allows one firmware check for each loading of the page; checkFirmwareOnce uses it up.
    canCheckUpdate_ = true;
    SmartBandHandler::sharedInstance().login({});
    pf::env().get<SmartBandDBHander>().setUp();
    resetRightBarbuttonItemIfNil();
    navigationItem().setBackBarButtonItem(backItem());
    model_ = 0;
    // The selected date and both labels start on today together. The figures are read by the day
    // in the labels, so these must be filled before the first update.
    selectedDate_ = todayText();
    lblDateInBindedView_->setText(selectedDate_);
    lblDateInSleepingView_->setText(selectedDate_);
    pullDown(*table_, pf::weakBind(this, &SmartBandMainPageViewController::pulled));
}

// Starts a synchronisation by pull. The mark is kept in pull_ for as long as the header is to show
// its refreshing state; clearing pull_ ends it. The idle timer is switched off so that the screen
// does not lock during the transfer, and each way out (refreshData without a link, refreshPage,
// viewWillDisappear) switches it on again.
void SmartBandMainPageViewController::pulled(PullMark mark) {
    pull_ = std::move(mark);
    hideLoadingView();
    pf::ui::Application::shared().setIdleTimerDisabled(true);
    // The text takes the way through the notification centre that the later progress messages
    // take: this page hears it in observe and puts it into the header by updateSyncMessage.
    pf::NotificationCenter::defaultCenter().post(kChangeSyncMSGNotification, this, {{kSyncMessageKey, kRefreshingText}});
    // The handle stays in pullStep_ so that leaving the page within the 100 milliseconds calls the
    // start off.
    pullStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(100), pf::weakly(this, [](SmartBandMainPageViewController& self) {
        self.refreshData();
        // Comes after refreshData because, with Bluetooth off, that call ends the pull and hides
        // the loading view; a message shown earlier would meet that hiding.
        if (!sharedState().isBluetoothOK) loadMessage(kCheckBluetoothText);
    }));
}

// Subscribes for the time the page is shown: viewWillAppear calls this and viewWillDisappear drops
// all three subscriptions. Calling it again replaces the old ones, so a notification is not
// handled twice.
void SmartBandMainPageViewController::observe() {
    auto& center = pf::NotificationCenter::defaultCenter();
    refreshed_ = center.subscribe(kRefreshMainPageNotification,
                                  pf::weakly(this, [](SmartBandMainPageViewController& self, const pf::Notification& n) {
                                      // Only the text "YES" means success; a notification without
                                      // the entry counts as a failure.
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

// Listens before the page is filled, so that the end of a synchronisation arriving from then on is
// not missed. The unbound page and the bar's marks, which leaving removed, come back through
// initPageAndDownloadIfEmpty.
void SmartBandMainPageViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    pf::env().get<SmartBandDBHander>().setUp();
    observe();
    initPageAndDownloadIfEmpty(true);
}

void SmartBandMainPageViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // With Bluetooth on and a band bound, each appearance starts a refresh by itself through the
    // table's header. In the other cases the page shows only what is stored.
    if (sharedState().isBluetoothOK && bound()) {
        if (auto header = table_->refreshHeader()) header->beginRefreshing();
        configBatteryLevel();
    }
    sharedState().isInSmartBandModle = true;
}

// Undoes what the page did outside its own view: the idle timer, the bar's look, the raised title
// and the marks. The bar goes on to serve the next screen, which would otherwise inherit them.
// firmwareStep_ is left running, so a check already due still takes place.
void SmartBandMainPageViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    if (notBindView_) notBindView_->removeFromSuperview();
    if (auto b = bar()) updateNavigationBar(b.get(), 0);
    refreshed_.reset();
    syncMessage_.reset();
    modifyUser_.reset();
    // A title step still waiting would raise the title half a second later, when another screen
    // may be showing.
    titleStep_ = {};
    // The pull ends with the page's listening: the synchronisation it started goes on in the hub, and the page,
    // shown again, pulls anew (joining a synchronisation still running). Kept, it waited for an end the page no
    // longer heard, and its header said 正在刷新数据... for good (a page pushed while a back ran).
    pullStep_ = {};
    pull_ = {};
    if (lblNavDate_) lblNavDate_->removeFromSuperview();
    if (customView_) customView_->removeFromSuperview();
    if (auto b = bar()) {
        b->style().titleVerticalPositionAdjustment[0] = 0;
        b->setNeedsLayout();
    }
}

// ---- the day view

void SmartBandMainPageViewController::changeModel() {
    // Shows the view that model_ names, 0 for sport and 1 for sleep, and fills its figures again.
    // It is therefore also the way to refresh the current view without switching.
    if (model_ == 0) setMoveModel();
    else if (model_ == 1) setSleepModel();
}

void SmartBandMainPageViewController::setMoveModel() {
    if (lblNavDate_) lblNavDate_->setTextColor(pf::ui::Color::white());
    // Made visible before the fade, since a hidden view would show nothing of it.
    isBindedView_->setHidden(false);
    pf::ui::animate(0.5, [sport = isBindedView_, sleep = SleepingView_] {
        sport->setAlpha(1);
        sleep->setAlpha(0);
    }, [sleep = std::weak_ptr<pf::ui::View>(SleepingView_)](bool) {
        // Hides the sleep view only if it is still transparent. If the user switches back within
        // the half second, setSleepModel has set its alpha to 1 again, and this late completion
        // must not hide the view now in use.
        if (auto s = sleep.lock(); s && s->alpha() == 0) s->setHidden(true);
    });
    lblDateInBindedView_->setText(selectedDate_);
    updateView();
}

// The mirror of setMoveModel, with the same check on alpha in its completion. The label gets the
// selected date before showSleepFigures runs, because that method reads the day from the label.
void SmartBandMainPageViewController::setSleepModel() {
    SleepingView_->setHidden(false);
    pf::ui::animate(0.5, [sport = isBindedView_, sleep = SleepingView_] {
        sport->setAlpha(0);
        sleep->setAlpha(1);
    }, [sport = std::weak_ptr<pf::ui::View>(isBindedView_)](bool) {
        if (auto s = sport.lock(); s && s->alpha() == 0) s->setHidden(true);
    });
    lblDateInSleepingView_->setText(selectedDate_);
    showSleepFigures();
}

// Reads the night of the day written in the sleep view's label and makes the ring at the first
// call or after layOutDay has dropped it; otherwise the ring is only given new values.
void SmartBandMainPageViewController::showSleepFigures() {
    const std::string day = lblDateInSleepingView_->text();
    const NightSleep night = nightSleep(day);
    const float share = percentOf(night.deep, night.total()) / 100.0f;
    if (oPieSleepingChart_) {
        oPieSleepingChart_->updateSleepingTime(formatted("%.1f小时", static_cast<double>(night.total())));
        oPieSleepingChart_->updatePercentage(share);
    } else {
        oPieSleepingChart_ = makeRing(share, true, "", formatted("%.1f", static_cast<double>(night.total())));
    }
    SleepingView_->addSubview(oPieSleepingChart_);
    // The detail button has to lie over the ring, or the ring just added would cover it and a tap
    // would not open the day's detail.
    SleepingView_->bringSubviewToFront(btnPushToDetailInSleep_);
    lblShallowSleepInSleepingView_->setText(formatted("%.1f小时", static_cast<double>(night.light)));
    lblDeepSleepInSleepingView_->setText(formatted("%.1f小时", static_cast<double>(night.deep)));
}

// Makes a ring at the size and centre that suit the page's present room; adding it to a view is
// left to the caller. share is a fraction, not percent. The sport ring passes its goal and empty
// hours, the sleep ring its hours and an empty goal.
std::shared_ptr<OPieChart> SmartBandMainPageViewController::makeRing(float share, bool sleeping, const std::string& goal,
                                                                 const std::string& hours) {
    const DayPlaces at = dayPlacesFor(dayPage_->bounds().size);
    auto ring = std::make_shared<OPieChart>(Rect{0, 0, at.ringSide, at.ringSide}, OPieChartDataModel{10, 10, 10},
                                            share, sleeping, goal, hours);
    ring->setCenter(at.ringCentre);
    // The page is the ring's delegate and data source; it answers none of their questions.
    const auto self = pf::retained(this);
    ring->setDelegate(self);
    ring->setDataSource(self);
    ring->motionEffectOn = false;
    return ring;
}

// Fills the sport view on the main queue, holding the page weakly in case it is gone by then. The
// day comes from the sport view's label at the moment the block runs, so a caller sets the label
// first.
void SmartBandMainPageViewController::updateView() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        const std::string day = self.lblDateInBindedView_->text();
        const DayActivity activity = dayActivity(day);
        const auto user = bandUser();
        // Without a user the goal is 0, and percentOf is left to deal with it.
        const std::int64_t goal = user ? user->playCalory : 0;
        // Still percent at this point: 3000 steps of a goal of 12000 give 25. The ring and the
        // water each take the fraction 0.25, hence the division by 100 for one and the factor 0.01
        // for the other.
        const float share = percentOf(static_cast<float>(activity.steps()), static_cast<float>(goal));
        if (self.oPieChart_) self.oPieChart_->updatePercentage(share / 100);
        else self.oPieChart_ = self.makeRing(share / 100, false, std::to_string(goal), "");
        self.oPieChart_->setCenter(dayPlacesFor(self.dayPage_->bounds().size).ringCentre);
        self.oPieChart_->motionEffectOn = false;
        self.isBindedView_->addSubview(self.oPieChart_);
        // The water takes its frame and its margins from the ring, so the ring must have been made
        // before this. layOutDay drops both together for the same reason.
        if (!self.waveView_) {
            self.waveView_ = std::make_shared<WaveProgressView>(self.oPieChart_->frame());
            const double margin = -1.5 * static_cast<double>(static_cast<float>(self.oPieChart_->frontPie->lineWidth / 2));
            self.waveView_->margins = {margin, margin, margin, margin};
            self.waveView_->numberLabel->setText(" ");
            self.waveView_->firstWaveColor = colorWithHexString("#D9E9EB");
            self.waveView_->secondWaveColor = colorWithHexString("#D9E3EB");
            self.isBindedView_->addSubview(self.waveView_);
        }
        self.waveView_->setCenter(self.oPieChart_->center());
        self.waveView_->percent = static_cast<double>(share) * 0.01;
        self.waveView_->startWave();
        self.waveView_->setNeedsDisplay();
        // The water under the ring, the detail button over both.
        self.isBindedView_->bringSubviewToFront(self.oPieChart_);
        self.isBindedView_->bringSubviewToFront(self.btnPushToDetailInBinded_);
        self.lblStepsInBindedView_->setText(std::to_string(activity.steps()) + "步");
        self.lblMetersInBindedView_->setText(std::to_string(activity.distance()) + "米");
        self.lblCalInBindedView_->setText(
            formatted("%.1f千卡", static_cast<double>(caloriesOf(activity.duration(), activity.distance()))));
    }));
}

// The switch exists only while a band is bound; the unbound paths remove and drop it. A new one
// therefore takes its position and colour from model_, so that it agrees with the view already
// chosen.
void SmartBandMainPageViewController::updateSwitch() {
    if (!switcher_) {
        switcher_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"运动", "睡眠"},
                                                               switchPlace(dayPlacesFor(dayPage_->bounds().size)));
        switcher_->setSelectedSegmentIndex(model_ == 1 ? 1 : 0);
        changeSliderColorIfSleep(*switcher_, model_ == 1);
        switcher_->addAction(pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::Control& sender) {
                                self.switchPressed(static_cast<pf::ui::SegmentedControl&>(sender).selectedSegmentIndex());
                            }),
                            pf::ui::ValueChanged);
    }
    // Added after the day views, it lies above both and stays in sight whichever of them shows.
    dayPage_->addSubview(switcher_);
}

// Refreshes the switch and the sport figures only. The sleep figures are filled by changeModel, so
// a caller that needs them current has to go through that.
void SmartBandMainPageViewController::updateProgress() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        self.updateSwitch();
        self.updateView();
    }));
}

// Handles a press on the switch and a swipe alike. An index other than 0 or 1 leaves model_ as it
// was and merely refreshes the current view. The status bar turns light for sleep and goes back to
// the default for sport.
void SmartBandMainPageViewController::switchPressed(long index) {
    pf::log("Did press position on first switch at index: " + std::to_string(index));
    if (index == 0 || index == 1) {
        model_ = index;
        if (switcher_) changeSliderColorIfSleep(*switcher_, index == 1);
        setPreferredStatusBarStyle(model_ != 0 ? pf::ui::StatusBarStyle::LightContent : pf::ui::StatusBarStyle::Default);
    }
    changeModel();
}

// A swipe to the right opens sleep, one to the left sport. Without a switch the page is unbound
// and the swipe is ignored. The switch is moved first and switchPressed then called directly, so
// the control and the view agree.
void SmartBandMainPageViewController::tableViewSwiped(std::uint32_t direction) {
    if (!switcher_) return;
    long index = -1;
    if (direction == pf::ui::SwipeRight) index = 1;
    else if (direction == pf::ui::SwipeLeft) index = 0;
    if (index < 0) return;
    switcher_->setSelectedSegmentIndex(index);
    switchPressed(index);
}

// Parses the day in the device's time zone, adds the seconds and writes the result into both
// labels and selectedDate_, so that changing between sport and sleep keeps the day. A text that is
// no date changes nothing. Filling goes through initPageAndDownloadIfEmpty, which fetches a day
// the database has nothing for.
void SmartBandMainPageViewController::moveDay(double seconds, const std::string& from) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const auto date = pf::parseDate(from, "yyyy-MM-dd", zone);
    if (!date) return;
    const std::string day = pf::formatDate(*date + seconds, "yyyy-MM-dd", zone);
    lblDateInBindedView_->setText(day);
    lblDateInSleepingView_->setText(day);
    selectedDate_ = day;
    initPageAndDownloadIfEmpty(true);
}

void SmartBandMainPageViewController::changeToLastDay() { moveDay(-86400, lblDateInBindedView_->text()); }

void SmartBandMainPageViewController::changeToNextDay() {
    // The day is read from the view in use. Today is the last day that can be reached: there the
    // step is refused with a message and nothing else changes.
    const std::string shown = model_ != 0 ? lblDateInSleepingView_->text() : lblDateInBindedView_->text();
    if (shown == todayText()) {
        showBandOutcome(false, kNoTomorrowText);
        return;
    }
    moveDay(86400, shown);
}

void SmartBandMainPageViewController::showDayDetail() {
    push<DetailViewController>(moduleStackOwner(*this), {.selectedDate = selectedDate_});
}

// moving is true when the sport view asked. It travels in the callback, since the answer comes
// only after the calendar screen has been used.
void SmartBandMainPageViewController::showCalendar(bool moving) {
    push<CalendarViewController>(moduleStackOwner(*this),
                                 {.picked = pf::weakly(this, [moving](SmartBandMainPageViewController& self,
                                                                      const std::string& day) {
                                     self.dayPicked(day, moving);
                                 })});
}

// Writes only the label of the view that asked; the other takes selectedDate_ when it is next
// shown. updateProgress covers the sport figures, and the sleep figures follow from changeModel
// when the bound page appears again.
void SmartBandMainPageViewController::dayPicked(const std::string& day, bool moving) {
    selectedDate_ = day;
    (moving ? lblDateInBindedView_ : lblDateInSleepingView_)->setText(day);
    updateProgress();
}

// ---- binding state and synchronisation

void SmartBandMainPageViewController::initPageAndDownloadIfEmpty(bool download) {
    // Brings the page into line with the binding state, bound or not, and can be called at any
    // time, as it sets up each state in full. Run on the main queue with a weak hold, it may find
    // the page already off screen, so the bar is taken from barInSight.
    pf::dispatchMain(pf::weakly(this, [download](SmartBandMainPageViewController& self) {
        auto user = bandUser();
        auto root = moduleRoot(self);
        if (bound()) {
            self.isWatchBinded_ = true;
            // Only the sport view is uncovered here. With sleep chosen, changeModel further down
            // shows the sleep view.
            self.isBindedView_->setHidden(self.model_ != 0);
            if (self.notBindView_) self.notBindView_->removeFromSuperview();
            self.table_->setScrollEnabled(true);
            if (root) root->panGestureEnabled = true;
            self.resetRightBarbuttonItemIfNil();
            // Fetches the day only when the database holds nothing for it. The completion calls
            // this method with false, so a day that is empty in the cloud too does not start one
            // download after another.
            if (download && pf::env().get<SmartBandDBHander>().allDataForDate(self.selectedDate_).empty())
                SmartBandHandler::sharedInstance().downloadSportsDataForDate(
                    self.selectedDate_,
                    pf::weakly(&self, [](SmartBandMainPageViewController& page) { page.initPageAndDownloadIfEmpty(false); }));
            // Shows what is stored without waiting for the download; its completion comes through
            // here again and fills in the rest.
            self.changeModel();
            self.updateProgress();
        } else {
            self.isWatchBinded_ = false;
            if (root) root->panGestureEnabled = false;
            self.barOwner().navigationItem().setRightBarButtonItems({});
            // A user with the default nickname goes straight to the unbound page. In any other
            // case, a missing user included, a login is started first, but the page does not wait
            // for its answer.
            if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
                self.setupNotBindView();
            } else {
                SmartBandHandler::sharedInstance().login([](const auto&) {});
                self.setupNotBindView();
            }
        }
        auto navigationBar = self.barInSight();
        // The line is made once and kept; only its place on the bar comes and goes with the page.
        // placeBarMarks must follow the assignment, as it skips a label that is not there.
        if (!self.lblNavDate_) {
            self.lblNavDate_ = std::make_shared<pf::ui::Label>();
            self.placeBarMarks(self.dayPage_->bounds().width());
            self.lblNavDate_->setTextColor(pf::ui::Color::white());
            self.lblNavDate_->setFont(pf::ui::Font::named("Heiti SC", 9));
            self.lblNavDate_->setTextAlignment(pf::ui::TextAlignment::Center);
        }
        if (self.isWatchBinded_) {
            self.barOwner().setTitle(kBandMainTitle);
            // Without a stored time of synchronisation there is no line to show, so the title
            // stays at its normal height.
            if (isUserDefaultHasValueForKey(kLastSyncTimeKey)) {
                self.lblNavDate_->setText(std::string(kSyncedAtFormat) + setting(kLastSyncTimeKey));
                // The title above the line also when no battery is configured (Bluetooth off): it lay on the line.
                if (navigationBar) {
                    navigationBar->style().titleVerticalPositionAdjustment[0] = -8;
                    navigationBar->setNeedsLayout();
                }
            }
        } else {
            self.lblNavDate_->setText("");
            // Dropped and not just hidden, so that after the next binding updateSwitch makes one
            // that fits the model of that time.
            if (self.switcher_) self.switcher_->removeFromSuperview();
            self.switcher_.reset();
        }
        if (navigationBar) navigationBar->addSubview(self.lblNavDate_);
    }));
}

// With Bluetooth on and a band bound, the hub synchronises and the pull stays open until
// refreshPage hears the end. Otherwise nothing will report back, so the idle timer, the header and
// the loading view are put right here.
void SmartBandMainPageViewController::refreshData() {
    if (sharedState().isBluetoothOK && bound()) {
        SmartBandHandler::sharedInstance().syncData();
        return;
    }
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    configTableViewHeaderEndRefreshing();
    hideLoadingView();
}

void SmartBandMainPageViewController::updateSyncMessage(const std::string& text) {
    if (auto header = table_->refreshHeader()) header->setTitle(text, pf::ui::RefreshState::Refreshing);
}

void SmartBandMainPageViewController::configTableViewHeaderEndRefreshing() {
    pull_ = {};  // the pull ends
    hideLoadingView();
}

// The end of a synchronisation, successful or not: the pull is closed first in either case.
// isWatchBinded_ is set before configBatteryLevel is called, since that method chooses by it, and
// initPageAndDownloadIfEmpty then sets it again from the hub's user.
void SmartBandMainPageViewController::refreshPage(bool success) {
    configTableViewHeaderEndRefreshing();
    pf::ui::Application::shared().setIdleTimerDisabled(false);
    isWatchBinded_ = success;
    if (success) {
        configBatteryLevel();
        updateProgress();
    }
    initPageAndDownloadIfEmpty(true);
    // The firmware check waits four seconds. Another refresh within that time replaces the step
    // and starts the wait anew, and the check itself still happens once for each loading of the
    // page.
    firmwareStep_ = pf::RunLoop::main().after(std::chrono::seconds(4),
                                              pf::weakBind(this, &SmartBandMainPageViewController::checkFirmwareOnce));
}

void SmartBandMainPageViewController::checkFirmwareOnce() {
    if (!canCheckUpdate_) return;
    // Cleared before the hub is asked, so that no later refresh starts a second check, whatever
    // the outcome of this one.
    canCheckUpdate_ = false;
    auto& hub = SmartBandHandler::sharedInstance();
    const std::string forced = setting(kSmartBandFirmwareForceUpdateUrlKey);
    // A stored address for a forced update goes straight to the download, without comparing
    // versions first; only an empty setting leads to the ordinary check.
    if (!forced.empty()) hub.startDownloadBin(forced);
    else hub.checkVersionShowHUD(false, {});
}

// Builds the battery mark at the first call, afterwards only puts it back on the bar and updates
// it. Off screen the mark is taken from its old place and not added again, because barInSight
// gives null.
void SmartBandMainPageViewController::configBatteryLevel() {
    pf::dispatchMain(pf::weakly(this, [](SmartBandMainPageViewController& self) {
        if (self.customView_) self.customView_->removeFromSuperview();
        const auto tint = pf::ui::Color::white();
        if (!self.customView_) {
            self.customView_ = std::make_shared<pf::ui::View>();
            self.placeBarMarks(self.dayPage_->bounds().width());
            // The dot and the pie share a centre at (16, 18): 7 + 9 and 9 + 9 for the dot, 0 + 16
            // and 2 + 16 for the pie. Moving one means moving the other. A corner radius of half
            // the side makes the square a circle.
            auto dot = std::make_shared<pf::ui::ImageView>(Rect{7, 9, 18, 18});
            dot->layer().cornerRadius = 9;
            dot->layer().borderColor = tint;
            dot->layer().borderWidth = 3;
            dot->layer().masksToBounds = true;
            self.customView_->addSubview(dot);
            self.progressView_ = std::make_shared<PieProgressView>(Rect{0, 2, 32, 32});
            self.progressView_->tint = tint;
            self.customView_->addSubview(self.progressView_);
            // Under the pie, clear of it (at 30 its top lay on the pie's rim).
            self.bataryLabel_ = std::make_shared<pf::ui::Label>(Rect{0, 34, 32, 10});
            self.bataryLabel_->setFont(pf::ui::Font::named("Heiti SC", 8));
            self.bataryLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
            self.bataryLabel_->setTextColor(tint);
            self.bataryLabel_->setText("电量");
            self.customView_->addSubview(self.bataryLabel_);
        }
        auto navigationBar = self.barInSight();
        if (navigationBar) navigationBar->addSubview(self.customView_);
        if (self.isWatchBinded_) {
            self.customView_->setHidden(false);
            self.barOwner().setTitle(kBandMainTitle);
            if (isUserDefaultHasValueForKey(kLastSyncTimeKey) && self.lblNavDate_) {
                self.lblNavDate_->setText(std::string(kSyncedAtFormat) + setting(kLastSyncTimeKey));
                self.lblNavDate_->setTextColor(pf::ui::Color::white());
            }
            // The title is raised half a second later, and the conditions are tested again then,
            // since the band may have been unbound or the page left meanwhile. viewWillDisappear
            // cancels the step.
            self.titleStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500),
                                                        pf::weakly(&self, [](SmartBandMainPageViewController& page) {
                                                            auto b = page.bar();
                                                            // Only under the page's own title: not over a screen
                                                            // pushed above it meanwhile (the day detail's).
                                                            auto stack = page.barOwner().navigationController();
                                                            // The test of b has to come first: bar() gives null
                                                            // when there is no navigation stack, so a bar in
                                                            // hand means that stack can be used in the last
                                                            // condition.
                                                            if (!b || !page.isWatchBinded_ ||
                                                                stack->topViewController().get() != &page.barOwner())
                                                                return;
                                                            b->style().titleVerticalPositionAdjustment[0] = -8;
                                                            b->setNeedsLayout();
                                                        }));
        } else {
            if (self.lblNavDate_) {
                self.lblNavDate_->setText("");
                self.lblNavDate_->setTextColor(pf::ui::Color::white());
            }
            self.customView_->setHidden(true);
            if (self.switcher_) self.switcher_->removeFromSuperview();
            self.switcher_.reset();
        }
        // The level known to the hub is shown at once and read again after half a second, which
        // picks up a value that has changed in between. progressView_ is there in any case,
        // because it is made together with customView_ above.
        const double level = static_cast<double>(SmartBandHandler::sharedInstance().batteryLevel());
        self.progressView_->setProgress(level);
        self.batteryStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500),
                                                      pf::weakly(&self, [](SmartBandMainPageViewController& page) {
                                                          page.progressView_->setProgress(static_cast<double>(
                                                              SmartBandHandler::sharedInstance().batteryLevel()));
                                                      }));
    }));
}

void SmartBandMainPageViewController::resetRightBarbuttonItemIfNil() {
    if (auto root = moduleRoot(*this)) root->resetTopRightItem();
}

// ---- the unbound page

void SmartBandMainPageViewController::setupNotBindView() {
    // Builds the page for a user without a band and takes the bar over for it. Scrolling is
    // switched off, which also rules out a pull; bindPressed and the bound branch of
    // initPageAndDownloadIfEmpty switch it on again.
    hideLoadingView();
    if (customView_) customView_->removeFromSuperview();
    pf::ui::Application::shared().setStatusBarStyle(pf::ui::StatusBarStyle::Default, true);
    table_->setScrollEnabled(false);
    if (lblNavDate_) lblNavDate_->setText("");

    // A fresh page each time, over the whole page.
    if (notBindView_) notBindView_->removeFromSuperview();
    auto unbound = std::make_shared<LayoutView>(containerCell_->contentView()->bounds());
    notBindView_ = unbound;
    notBindView_->setBackgroundColor(pf::ui::Color::white());
    bannerView_ = std::make_shared<pf::ui::ScrollView>();
    bannerView_->setPagingEnabled(true);
    bannerView_->setShowsHorizontalScrollIndicator(false);
    std::vector<pf::ui::ViewPtr> pictures, titles;
    for (const auto& kind : kBanner) {
        auto picture = std::make_shared<pf::ui::ImageView>(pf::ui::makeImage(kind.picture));
        picture->setContentMode(1);  // aspect fit
        picture->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
        picture->layer().cornerRadius = 12;
        picture->setAccessibilityLabel(std::string(kind.title) + "图片");
        bannerView_->addSubview(picture);
        pictures.push_back(picture);
        titles.push_back(addLabel(bannerView_, Rect{}, 18, pf::ui::Color::darkGray(), kind.title, pf::ui::TextAlignment::Center));
    }
    // The page is the offset divided by the width, rounded: at a width of 320 an offset of 150
    // still gives 0, and 200 gives 1. A width of 0, before the layout, counts as page 0. Scrolling
    // reports many positions, so bannerChanged is called only when the page differs from the one
    // marked.
    bannerView_->setOnScroll(pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::ScrollView& scroll) {
        const double width = scroll.bounds().width();
        const long index = width > 0 ? static_cast<long>(scroll.contentOffset().x / width + 0.5) : 0;
        if (self.bannerPages_ && index != self.bannerPages_->currentPage()) self.bannerChanged(index);
    }));
    notBindView_->addSubview(bannerView_);
    bannerPages_ = std::make_shared<pf::ui::PageControl>();
    bannerPages_->setNumberOfPages(2);
    bannerPages_->setPageIndicatorTintColor(pf::ui::Color::lightGray());
    bannerPages_->setCurrentPageIndicatorTintColor(themeColor());
    bannerPages_->setUserInteractionEnabled(false);  // it tells which picture shows; a swipe turns them
    notBindView_->addSubview(bannerPages_);

    lblDateInNotBind_ = addLabel(notBindView_, Rect{}, 13, pf::ui::Color::gray(), todayText(), pf::ui::TextAlignment::Center);
    btnBindSmartWatch_ = std::make_shared<pf::ui::Button>();
    btnBindSmartWatch_->setBackgroundColor(themeColor());
    btnBindSmartWatch_->addAction(pf::weakBind(this, &SmartBandMainPageViewController::bindPressed));
    buyButton_ = std::make_shared<pf::ui::Button>();
    buyButton_->setTitle("购买手表");
    buyButton_->setTitleColor(themeColor());
    buyButton_->layer().borderColor = themeColor();
    buyButton_->layer().borderWidth = 1;
    buyButton_->addAction(pf::weakBind(this, &SmartBandMainPageViewController::buyPressed));
    notBindView_->addSubview(btnBindSmartWatch_);
    notBindView_->addSubview(buyButton_);
    // Laid out for the room the tab bar leaves, each time it changes: upright one column, the banner over the date
    // and the buttons; in a room wider than high (turned) the banner in the left half and the date and the buttons
    // in the right half.
    unbound->setLayout([banner = bannerView_, pages = bannerPages_, date = lblDateInNotBind_, bind = btnBindSmartWatch_,
                        buy = buyButton_, pictures, titles](pf::ui::View& room) {
        // h leaves out the tab bar, while the test for a wide room uses the full height, as
        // dayPlacesFor does.
        const double w = room.bounds().width(), h = room.bounds().height() - kTabBarHeight;
        const bool wide = w > room.bounds().height();
        // Example: a room of 320 x 504 gives h = 455 and a banner 227.5 high, with the date at
        // 271.5 and the buttons at 339 and 395. A room of 568 x 256 gives h = 207, a banner 284 x
        // 147 on the left, and the buttons from x = 314 at 91 and 147.
        const double bw = wide ? w / 2 : w, bh = wide ? h - 60 : h * 0.5, x = wide ? w / 2 : 0, cw = w - x;
        banner->setFrame({0, 20, bw, bh});
        banner->setContentSize({bw * static_cast<double>(pictures.size()), bh});
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const double left = bw * static_cast<double>(i);
            pictures[i]->setFrame({left + bw * 0.25, 10, bw * 0.5, bh - 50});
            titles[i]->setFrame({left, bh - 34, bw, 24});
        }
        // The page's width may just have changed. Without setting the offset again, the second
        // picture would stand partly out of the banner after a turn.
        banner->setContentOffset({bw * static_cast<double>(pages->currentPage()), 0});
        pages->setFrame({0, 20 + bh, bw, 20});
        date->setFrame({x, wide ? 30 : 44 + bh, cw, 20});
        bind->setFrame({x + 30, h - 116, cw - 60, 44});
        buy->setFrame({x + 30, h - 60, cw - 60, 44});
    });
    // Gives the parts their frames now, from the bounds the view was made with.
    unbound->layoutSubviews();
    // Over the day views, inside the page's one cell (which the table keeps in front of its own subviews).
    containerCell_->contentView()->addSubview(notBindView_);

    // An invisible bind button on the right of the bar.
    barOwner().navigationItem().setRightBarButtonItems({});
    // Leads to the same bindPressed as the visible button. It is set after the list of buttons has
    // been emptied, so it is the only one on the right.
    auto invisible = pf::ui::BarButtonItem::withTitle(
        kInvisibleBindTitle, pf::weakly(this, [](SmartBandMainPageViewController& self, pf::ui::BarButtonItem&) {
            self.bindPressed();
        }));
    barOwner().navigationItem().setRightBarButtonItem(invisible);
    cornerStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(50), pf::weakly(this, [](SmartBandMainPageViewController& self) {
        for (const auto& button : {self.buyButton_, self.btnBindSmartWatch_}) {
            button->layer().cornerRadius = 8;
            button->layer().masksToBounds = true;
        }
    }));
    if (auto b = bar()) {
        // Sets the bar for the unbound page; viewWillDisappear calls the same function with 0 in
        // turn. The title goes back to its normal height, as no line of the last synchronisation
        // stands under it here.
        updateNavigationBar(b.get(), 1);
        b->style().titleVerticalPositionAdjustment[0] = 0;
        b->setNeedsLayout();
    }
    isBindedView_->setHidden(true);
    SleepingView_->setHidden(true);
    notBindView_->setHidden(false);
    bannerPages_->setCurrentPage(0);
    // Called outright, because the scroll handler acts only on a change of page and the control
    // already stands at 0. It needs the page control and the bind button made above, and it sets
    // the title and the saved kind to the watch.
    bannerChanged(0);
}

// Keeps the dots, the page's title, the bind button's title and the saved setting in step with the
// picture shown. As the kind is saved at every turn of the banner, kIsBandKey already matches the
// picture when the bind button is pressed.
void SmartBandMainPageViewController::bannerChanged(long index) {
    const BannerKind& kind = kBanner[index == 0 ? 0 : 1];
    if (bannerPages_) bannerPages_->setCurrentPage(index == 0 ? 0 : 1);
    barOwner().setTitle(kind.title);
    if (btnBindSmartWatch_) btnBindSmartWatch_->setTitle(kind.bindTitle, pf::ui::ControlState::Normal);
    saveSetting(kIsBandKey, kind.isBand);
}

void SmartBandMainPageViewController::buyPressed() {
    if (notBindView_) notBindView_->removeFromSuperview();
    // The card mall's detail of the watch, by the mall's own action.
    const auto* open = routes().findAction("CARD");
    auto stack = barOwner().navigationController();
    if (!open || !stack) return;
    if (auto screen = (*open)(setting(kWatchItemKey))) stack->pushViewController(screen, true);
}

// Serves the bind button and the invisible item in the bar. A user who still has the default
// nickname is sent to modifyUserInfo first; all others go on to the binding tips.
void SmartBandMainPageViewController::bindPressed() {
    table_->setScrollEnabled(true);
    if (notBindView_) notBindView_->removeFromSuperview();
    auto user = bandUser();
    if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
        modifyUserInfo();
        return;
    }
    push<BindTipsViewController>(moduleStackOwner(*this));
}

void SmartBandMainPageViewController::modifyUserInfo() {
    // Dropped first, so that a further notification cannot push the screen a second time while
    // this one is being handled. observe subscribes again when the page next appears.
    modifyUser_.reset();
    // With a true name stored for this user the body settings open. Without one, the user gets a
    // message and is taken back to the first screen of the stack.
    if (!setting(perUserKey(kTrueNameKey)).empty()) {
        push<BodySettingsViewController>(moduleStackOwner(*this), {.isFromMainPage = true});
        return;
    }
    loadMessage(kNoNicknameText);
    if (auto stack = barOwner().navigationController()) stack->popToRootViewController(true);
}

}  // namespace Townpass::band
