/*
 * Shows one day of band data: a graph of its records and, below, the totals of its activity and
 * sleep. Every change of day ends in initPageAndDownloadIfEmpty, which reads the local store, asks
 * the cloud once if the day is empty, and fills labels and graph. The day is held twice, in
 * selectedDate_ and in the date button's title, and both must agree before that method runs. The
 * graph draws nothing from the store itself: it asks this screen for points and pop-up texts,
 * which come from dataArray_.
 */
#include "app/band/screens/DetailViewController.h"

#include <cstdio>

#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandFigures.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/CalendarViewController.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

std::string stepsText(std::int64_t steps) { return std::to_string(steps) + "步"; }

// The kind of record, as popUpText names it: 1 walking, 2 running, 4 light sleep, 5 deep sleep.
// Other values get a transparent colour, the height 0 and no pop-up.
std::int64_t stateOf(const BandRow& record) { return pf::text::integerValue(memberText(record, "state")); }

const pf::ui::Color kGraphPanel = pf::ui::Color::rgb(0.16, 0.18, 0.24);

}  // namespace

void DetailViewController::loadView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    // A page that scrolls: turned, the day's totals lie below the low screen and a stroke brings them up.
    auto root = ScrollingPage::becomeView(*this, Rect{0, 0, w, 520});
    root->setBackgroundColor(pf::ui::Color::white());
    const auto grey = pf::ui::Color::darkGray();

    btnLastDay_ = std::make_shared<pf::ui::Button>(Rect{8, 6, 70, 32});
    btnLastDay_->setTitle("前一天");
    btnLastDay_->addAction(pf::weakBind(this, &DetailViewController::changeToLastDay));
    btnNextDay_ = std::make_shared<pf::ui::Button>(Rect{w - 78, 6, 70, 32});
    btnNextDay_->setTitle("后一天");
    btnNextDay_->addAction(pf::weakBind(this, &DetailViewController::changeToNextDay));
    // The date itself opens the date picker.
    btnPickDay_ = std::make_shared<pf::ui::Button>(Rect{90, 6, w - 180, 32});
    btnPickDay_->setAccessibilityLabel("选择日期");
    btnPickDay_->setAccessibilityIdentifier("日期");
    btnPickDay_->setTitleColor(pf::ui::Color::black());
    // The picker gets pickDay bound weakly, so an open picker does not keep this page alive.
    btnPickDay_->addAction(pf::weakly(this, [](DetailViewController& self, pf::ui::Control&) {
        push<CalendarViewController>(pf::retained(&self),
                                     {.picked = pf::weakBind(&self, &DetailViewController::pickDay)});
    }));
    for (const auto& v : std::vector<pf::ui::ViewPtr>{btnLastDay_, btnNextDay_, btnPickDay_}) root->addSubview(v);

    auto panel = std::make_shared<pf::ui::View>(Rect{0, 44, w, 190});
    panel->setBackgroundColor(kGraphPanel);
    root->addSubview(panel);
    chartView_ = std::make_shared<LineGraphView>(Rect{12, 12, w - 24, 166});
    chartView_->setAccessibilityLabel("日曲线");
    panel->addSubview(chartView_);

    // Two columns of captions over values: the day's activity, then the night's sleep.
    const double col = (w - 30) / 2;
    // Pairs a caption with the address of the member that will hold its value label, so the loop
    // below can fill the members. The order matters: the first five entries form the left column,
    // the rest the right.
    struct Item {
        const char* caption;
        std::shared_ptr<pf::ui::Label>* value;
    };
    const Item items[] = {{"总步数", &lblSteps_},        {"步行", &lblWalkSteps_},       {"跑步", &lblRunSteps_},
                          {"距离", &lblDistance_},       {"热量", &lblCalori_},          {"总睡眠", &lblSleepingTime_},
                          {"浅睡", &lblLightSleep_},     {"深睡", &lblDeepSleep_},       {"入睡", &lblGoBedTime_},
                          {"起床", &lblGetUpTime_}};
    for (std::size_t i = 0; i < std::size(items); ++i) {
        // Entry 7 (深睡) goes to the right column, third line: 7 % 5 is 2, so y is 244 + 2 * 48 =
        // 340. The last line ends at 478, inside the page's height of 520.
        const double x = 10 + (i < 5 ? 0 : col + 10);
        const double y = 244 + static_cast<double>(i % 5) * 48;
        addLabel(root, Rect{x, y, col, 18}, 13, grey)->setText(items[i].caption);
        *items[i].value = addLabel(root, Rect{x, y + 18, col, 24}, 17, pf::ui::Color::black());
        (*items[i].value)->setAccessibilityIdentifier(std::string(items[i].caption) + "值");
    }
}

void DetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kDayDetailTitle);
    // The title at the bar's own height: the main page raises it over its sync line.
    if (auto stack = navigationController()) {
        stack->navigationBar()->style().titleVerticalPositionAdjustment[0] = 0;
        stack->navigationBar()->setNeedsLayout();
    }
    // Opened without a day (a link to the page): today's detail, so the date the picker opens from is shown.
    if (selectedDate_.empty()) selectedDate_ = todayText();
    btnPickDay_->setTitle(selectedDate_);
    lblGoBedTime_->setText("");
    lblGetUpTime_->setText("");
    lblSteps_->setTextColor(colorWithHexString("fe8703"));
    lblSleepingTime_->setTextColor(colorWithHexString("fe8703"));
    // Set before the page first appears, since viewWillAppear leads to the first reloadGraph,
    // which needs a source for its points.
    chartView_->dataSource = pf::retained(this);
}

// Also runs when the date picker closes, and that is what loads the day pickDay has stored.
void DetailViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    btnPickDay_->setTitle(selectedDate_);
    initPageAndDownloadIfEmpty(true);
}

// Only records the day, in both places; the loading is left to viewWillAppear when the page comes
// back.
void DetailViewController::pickDay(const std::string& day) {
    selectedDate_ = day;
    btnPickDay_->setTitle(day);
}

// Fills the page from what is stored now, even while a download is running, so an empty day shows
// its empty figures at once. The second pass, after the download, is called with false: a day that
// is still empty is then not requested again, which would otherwise go on without end. That pass
// reads selectedDate_ afresh, so if the user has moved on meanwhile, it redraws the day now
// selected.
void DetailViewController::initPageAndDownloadIfEmpty(bool download) {
    auto& store = pf::env().get<SmartBandDBHander>();
    auto& hub = SmartBandHandler::sharedInstance();
    dataArray_ = store.allDataForDate(selectedDate_);
    if (dataArray_.empty() && download)
        hub.downloadSportsDataForDate(selectedDate_, pf::weakly(this, [](DetailViewController& self) {
                                          self.initPageAndDownloadIfEmpty(false);
                                      }));

    // The totals go by the button's title while the records above go by selectedDate_; callers
    // therefore set both first.
    const std::string day = btnPickDay_->currentTitle();
    const DayActivity activity = dayActivity(day);
    const float calories = caloriesOf(activity.duration(), activity.distance());
    // The total, then its two parts. Mended: the walk's line showed the total as well, beside the run's line, as if
    // the walk left the run out.
    lblSteps_->setText(stepsText(activity.steps()));
    lblWalkSteps_->setText(stepsText(activity.walkSteps));
    lblRunSteps_->setText(stepsText(activity.runSteps));
    // Divided by 1000 for the kilometre text, so a distance of 2500 is passed on as 2.5.
    lblDistance_->setText(HHDistanceFormatter::formatKilometers(static_cast<float>(activity.distance()) / 1000.0f));
    lblCalori_->setText(formatted("%.1f千卡", static_cast<double>(calories)));

    const NightSleep night = nightSleep(day);
    lblGoBedTime_->setText(night.bedTime);
    lblGetUpTime_->setText(night.getUpTime);
    lblSleepingTime_->setText(formatted("%.1f小时", static_cast<double>(night.total())));
    lblLightSleep_->setText(formatted("%.1f小时", static_cast<double>(night.light)));
    lblDeepSleep_->setText(formatted("%.1f小时", static_cast<double>(night.deep)));

    // The settings and the gradient are in place before reloadGraph, so the redraw uses this day's
    // colours with this day's points.
    applyGraphSettings();
    chartView_->gradientBottom = stateGradient(dataArray_);
    chartView_->reloadGraph();
}

// Makes the line, its points and the plain fills invisible, which leaves the colours of
// gradientBottom to show what kind of record each stretch is. Touching the graph still reports a
// point, and its text comes from popUpTextForIndex.
void DetailViewController::applyGraphSettings() {
    LineGraphView& graph = *chartView_;
    graph.enableTouchReport = true;
    graph.enablePopUpReport = true;
    graph.enableReferenceXAxisLines = true;
    graph.enableReferenceYAxisLines = true;
    graph.referenceLineDash = {2, 2};
    graph.enableReferenceAxisFrame = true;
    graph.formatStringForValues = "%.0f";
    graph.enableBezierCurve = false;
    graph.colorTop = pf::ui::Color::clear();
    graph.colorBottom = pf::ui::Color::clear();
    graph.setBackgroundColor(pf::ui::Color::clear());
    graph.colorXaxisLabel = pf::ui::Color::white();
    graph.sizePoint = 0;
    graph.colorLine = pf::ui::Color::clear();
    graph.gradientDirection = 0;
    stylePopUp(*graph.popUpView());
}

// One colour stop per record, in the records' order, placed at its index divided by their number:
// four records stand at 0, 0.25, 0.5 and 0.75. An empty day gives no stops, and the loop then
// never divides by 0.
std::vector<pf::gfx::GradientStop> DetailViewController::stateGradient(const std::vector<BandRow>& records) {
    std::vector<pf::gfx::GradientStop> stops;
    const float n = static_cast<float>(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        pf::gfx::Rgba colour{0, 0, 0, 0};
        switch (stateOf(records[i])) {
            case 1: colour = {0.216, 0.792, 0.784, 1.0}; break;
            case 2: colour = {0.459, 0.933, 0.0, 1.0}; break;
            case 4: colour = {0.463, 0.392, 0.969, 1.0}; break;
            case 5: colour = {0.988, 0.0, 0.855, 1.0}; break;
            default: break;
        }
        stops.push_back({static_cast<double>(static_cast<float>(i) / n), colour});
    }
    return stops;
}

// The height of a record in the graph: steps for walking and running, the duration for sleep. The
// two have different units but share one axis; the pop-up text tells them apart.
double DetailViewController::pointValue(const BandRow& record) {
    switch (stateOf(record)) {
        case 1:
        case 2: return static_cast<double>(pf::text::integerValue(memberText(record, "step")));
        case 4:
        case 5: return static_cast<double>(pf::text::integerValue(memberText(record, "duration")));
        default: return 0;
    }
}

std::optional<std::string> DetailViewController::popUpText(const BandRow& record) {
    const std::string start = memberText(record, "start_time");
    // Drops the first eleven characters, the date and the space after it: "2024-03-05 07:30"
    // leaves "07:30". A text too short to hold a time gives an empty one.
    const std::string time = start.size() > 11 ? start.substr(11) : std::string();
    const std::string step = memberText(record, "step");
    // The stored duration is in seconds: 5400 become 1.5 and show as 1.50小时.
    const float hours = static_cast<float>(pf::text::integerValue(memberText(record, "duration"))) / 3600.0f;
    switch (stateOf(record)) {
        case 1: return " " + time + "\n 步行:" + step + "步";
        case 2: return " " + time + "\n 跑步:" + step + "步";
        case 4: return " " + time + "\n 浅睡:" + formatted("%.2f小时", static_cast<double>(hours));
        case 5: return " " + time + "\n 深睡:" + formatted("%.2f小时", static_cast<double>(hours));
        default: return std::nullopt;
    }
}

// The count and the values both come from dataArray_, so reloadGraph has to follow whenever that
// is replaced.
long DetailViewController::numberOfPointsInLineGraph(LineGraphView&) { return static_cast<long>(dataArray_.size()); }

double DetailViewController::valueForPointAtIndex(LineGraphView&, long index) {
    // An index outside the current records gives a flat point, and in popUpTextForIndex no text,
    // instead of reading past the vector.
    if (index < 0 || index >= static_cast<long>(dataArray_.size())) return 0;
    return pointValue(dataArray_[static_cast<std::size_t>(index)]);
}

std::optional<std::string> DetailViewController::popUpTextForIndex(LineGraphView&, long index) {
    if (index < 0 || index >= static_cast<long>(dataArray_.size())) return std::nullopt;
    return popUpText(dataArray_[static_cast<std::size_t>(index)]);
}

// Moves the shown day by the given seconds, negative for back. A title that does not parse leaves
// the page unchanged. The title and selectedDate_ are both updated before loading, because the
// totals read one and the records the other.
void DetailViewController::moveDay(double seconds) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const auto date = pf::parseDate(btnPickDay_->currentTitle(), "yyyy-MM-dd", zone);
    if (!date) return;
    const std::string day = pf::formatDate(*date + seconds, "yyyy-MM-dd", zone);
    btnPickDay_->setTitle(day);
    selectedDate_ = day;
    initPageAndDownloadIfEmpty(true);
}

void DetailViewController::changeToLastDay() { moveDay(-86400); }

void DetailViewController::changeToNextDay() {
    // Compared as text, which works because the title and todayText are both "yyyy-MM-dd". On
    // today the page stays as it is and only the message appears.
    if (btnPickDay_->currentTitle() == todayText()) {
        showBandOutcome(false, kNoTomorrowText);
        return;
    }
    moveDay(86400);
}

}  // namespace Townpass::band
