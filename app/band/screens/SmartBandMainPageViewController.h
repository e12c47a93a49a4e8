// The band main page, the first page of the band module. With a band or watch bound it shows one day at a time:
// the sport view (a ring of the share of the daily step goal over a water-wave fill, the day's steps, distance and
// energy) or the sleep view (a ring of the deep sleep's share of the night, the light and deep hours), chosen by
// the two-segment switch or by swiping; arrows step a day back or forward (never past today); the date opens the
// date picker and the ring the day detail. A pull synchronises the band (the hub's progress texts in the pull's
// header); the navigation bar shows the time of the last synchronisation and the battery. Without a bound device
// the page covers itself with the unbound page: a banner of the two device kinds, buying a watch in the card mall,
// and binding (a band account still under the default nickname goes to the body data page first).
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/band/screens/BandCharts.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kBandMainTitle = "智能手表";
inline constexpr const char* kSyncedAtFormat = "同步于 ";  // followed by "LastSyncTime"
inline constexpr const char* kRefreshingText = "正在刷新数据...";
inline constexpr const char* kCheckBluetoothText = "请检查蓝牙连接";
inline constexpr const char* kNoNicknameText = "您尚未设置昵称，将影响手表的绑定，请前往个人中心设置昵称";
inline constexpr const char* kInvisibleBindTitle = "        ";  // eight blanks

// What the two rings show for a day: the share of the step goal reached and the deep sleep's share of the night,
// as fractions (1.0 the goal; not clamped; 0 for a goal or a night of 0).
struct DayRings {
    float sport = 0, sleep = 0;
};

class SmartBandMainPageViewController : public pf::ui::ViewController,
                                    public pf::ui::TableViewDataSource,
                                    public pf::ui::TableViewDelegate,
                                    public OPieChartDataSource,
                                    public OPieChartDelegate,
                                    public Townpass::ScreenBehaviour {
public:
    // The page shows its own sync progress: the title's loading dots leave it alone.
    bool skipsTitleLoading() const override { return true; }
    // Takes its date and battery out of the bar (a menu choice replaces the page without its disappearing).
    ~SmartBandMainPageViewController() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // ---- the day view
    // 0 the sport view, 1 the sleep view: shows it and computes its figures.
    void changeModel();
    void setMoveModel();
    void setSleepModel();
    // The sleep view's ring and figures of its day.
    void showSleepFigures();
    // The sport figures of the sport view's day (deferred to the main queue).
    void updateView();
    // Makes the switch once and puts it on the page.
    void updateSwitch();
    // The switch, then the sport figures (deferred to the main queue).
    void updateProgress();
    // The switch's choice (a tap or a swipe): 0 sport, 1 sleep.
    void switchPressed(long index);
    // A swipe to the right shows the sleep view, to the left the sport view (only once the switch exists).
    void tableViewSwiped(std::uint32_t direction);
    void changeToLastDay();
    // Refused with kNoTomorrowText on today.
    void changeToNextDay();
    void showDayDetail();
    void showCalendar(bool moving);
    // The day the date picker chose, into the page and the view's date.
    void dayPicked(const std::string& day, bool moving);

    // ---- binding state and synchronisation
    // One page build: bound or unbound from the band user's bound device; a bound day without records is asked of
    // the band cloud when `download`.
    void initPageAndDownloadIfEmpty(bool download);
    // The pull: a synchronisation when Bluetooth is on and a device is bound, else the header ends.
    void refreshData();
    // The pull-down: a synchronisation, which the pull's mark waits for.
    void pulled(PullMark mark);
    void updateSyncMessage(const std::string& text);
    void configTableViewHeaderEndRefreshing();
    // A synchronisation ended (the hub's "BindSuccess").
    void refreshPage(bool success);
    // The firmware check once per page, after a synchronisation: a stored forced update, else the band cloud's.
    void checkFirmwareOnce();
    void configBatteryLevel();
    void resetRightBarbuttonItemIfNil();

    // ---- the unbound page
    void setupNotBindView();
    void bindPressed();
    void buyPressed();
    void modifyUserInfo();
    // The banner's picture `index` shows: the title, the bind button's title and the device kind to pair.
    void bannerChanged(long index);

    long numberOfRows(pf::ui::TableView&, long) override { return 1; }
    pf::ui::TableViewCellPtr cellForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return containerCell_; }
    std::optional<double> heightForRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    bool shouldHighlightRow(pf::ui::TableView&, const pf::ui::IndexPath&) override { return false; }

    // The rings of a day from the band store, for a goal of `goal` steps.
    static DayRings ringsFor(const std::string& day, std::int64_t goal);





private:
    std::string selectedDate_;  // "yyyy-MM-dd"
    long model_ = 0;
    bool isWatchBinded_ = false;
    bool canCheckUpdate_ = true;
    std::shared_ptr<pf::ui::TableView> table_;
    std::shared_ptr<pf::ui::TableViewCell> containerCell_;
    std::shared_ptr<pf::ui::View> dayPage_;  // in the cell: the day views and the switch
    std::shared_ptr<pf::ui::View> isBindedView_, SleepingView_;
    std::shared_ptr<pf::ui::Label> lblDateInBindedView_, lblDateInSleepingView_, lblStepsInBindedView_,
        lblMetersInBindedView_, lblCalInBindedView_, lblShallowSleepInSleepingView_, lblDeepSleepInSleepingView_;
    std::shared_ptr<pf::ui::Button> btnPushToDetailInBinded_, btnPushToDetailInSleep_;
    std::shared_ptr<pf::ui::SegmentedControl> switcher_;
    std::shared_ptr<OPieChart> oPieChart_, oPieSleepingChart_;
    std::shared_ptr<WaveProgressView> waveView_;
    std::shared_ptr<pf::ui::Label> lblNavDate_;
    std::shared_ptr<pf::ui::View> customView_;
    std::shared_ptr<PieProgressView> progressView_;
    std::shared_ptr<pf::ui::Label> bataryLabel_;
    std::shared_ptr<pf::ui::View> notBindView_;
    std::shared_ptr<pf::ui::ScrollView> bannerView_;
    std::shared_ptr<pf::ui::PageControl> bannerPages_;
    std::shared_ptr<pf::ui::Button> btnBindSmartWatch_, buyButton_;
    std::shared_ptr<pf::ui::Label> lblDateInNotBind_;

    pf::ui::ViewController& barOwner();
    std::shared_ptr<pf::ui::NavigationBar> bar();
    // The bar the page's marks (the battery, the sync line) go into: the stack's while the page appears or has
    // appeared; none once it has begun to go (a step queued before a push, a reply come after it, would put them
    // into the bar of the screen pushed above).
    std::shared_ptr<pf::ui::NavigationBar> barInSight();
    std::shared_ptr<pf::ui::View> makeDayView(bool sleep);
    // The day views, the switch and the rings for the page's room (dayPage_'s layout), and the bar's marks.
    void layOutDay(pf::ui::View& page);
    // The bar's marks for a bar `width` wide: the last synchronisation's time centred under the title, the battery
    // 80 points from the right edge.
    void placeBarMarks(double width);
    std::shared_ptr<OPieChart> makeRing(float share, bool sleeping, const std::string& goal, const std::string& hours);
    void moveDay(double seconds, const std::string& from);
    void observe();

    pf::Subscription refreshed_, syncMessage_, modifyUser_;
    PullMark pull_;  // the pull out now, until the synchronisation reports
    pf::ScheduledTask pullStep_, firmwareStep_, batteryStep_, titleStep_, cornerStep_;
};

}  // namespace Townpass::band
