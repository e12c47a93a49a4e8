/*
 * Draws one month of band data as a line graph of one chosen quantity, with month totals of all
 * four. A change of month or quantity is stored first and then goes through refreshView, which
 * puts up the loading view and schedules compute. That step turns the shown month into a list of
 * days, reads the values of each, and reloads the graph and the totals. The graph pulls its
 * points, pop-ups and labels back through the data source methods, which read the same day list
 * and value map, so both must be filled before a reload.
 */
#include "app/band/screens/StatusViewController.h"

#include <algorithm>
#include <cstdio>

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandFigures.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// A number in its plain text form ("12.5", "3").
std::string plain(float value) { return formatted("%g", static_cast<double>(value)); }

// Drops all but the digits, so "2024-03-05" becomes 20240305. Such numbers sort like their dates,
// which configDate relies on.
std::int64_t digits(const std::string& day) {
    std::string only;
    for (char c : day)
        if (c >= '0' && c <= '9') only += c;
    return pf::text::integerValue(only);
}

// A column the summary lacks counts as 0, and a fractional value is cut to its whole part by the
// cast.
std::int64_t column(const pf::Dict& summary, const char* name) {
    const pf::Value* value = summary.find(name);
    return value ? static_cast<std::int64_t>(value->numberOr(0)) : 0;
}

const pf::ui::Color kGraphPanel = pf::ui::Color::rgb(0.16, 0.18, 0.24);
const pf::ui::Color kTabTitle = pf::ui::Color::rgb(85 / 255.0, 85 / 255.0, 85 / 255.0);
const pf::ui::Color kTabLabel = pf::ui::Color::rgb(170 / 255.0, 180 / 255.0, 204 / 255.0);

// Takes components from 0 to 255 and fades from the opaque colour at position 0 to fully
// transparent white at position 1.
std::vector<pf::gfx::GradientStop> greenGradient(double r, double g, double b) {
    return {{0.0, {r / 255, g / 255, b / 255, 1}}, {1.0, {1, 1, 1, 0}}};
}

}  // namespace

// Cuts the date down to its "yyyy-MM" text and parses that again with day 01, which drops the day
// and the time. Formatting and parsing must use the same zone, or a date near midnight could land
// in the neighbouring month. An empty result means a parse failed; the two arrow handlers then
// stop at their own parse.
std::string StatusViewController::getMonthBeginAndEndWith(std::optional<double> date, bool getBegin) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const double when = date.value_or(pf::env().clock().now());
    const std::string month = pf::formatDate(when, "yyyy-MM", zone);
    const auto first = pf::parseDate(month + "-01", "yyyy-MM-dd", zone);
    if (!first) return "";
    if (getBegin) return pf::formatDate(*first, "yyyy-MM-dd", zone);
    // The next month's first day, less a second.
    int year = static_cast<int>(pf::text::integerValue(month.substr(0, 4)));
    // December gives 12 + 1 = 13, which the test below turns into month 1 of the following year.
    int number = static_cast<int>(pf::text::integerValue(month.substr(5, 2))) + 1;
    if (number > 12) {
        number = 1;
        ++year;
    }
    char next[32];
    std::snprintf(next, sizeof next, "%04d-%02d-01", year, number);
    const auto after = pf::parseDate(next, "yyyy-MM-dd", zone);
    if (!after) return "";
    // A second before the next month's midnight still lies in the last day, so month lengths and
    // leap years are left to the date functions: for 2024-02, 2024-03-01 less a second is
    // 2024-02-29.
    return pf::formatDate(*after - 1, "yyyy-MM-dd", zone);
}

// Counts up from the 1st as a yyyyMMdd number until the limit is passed. A month that does not
// parse gives an empty list, and so a graph without points.
std::vector<std::string> StatusViewController::configDate(const std::string& month, const std::string& today) {
    const pf::TimeZone zone = pf::TimeZone::device();
    const std::string firstDay = month + "-01";
    const auto first = pf::parseDate(firstDay, "yyyy-MM-dd", zone);
    if (!first) return {};
    const std::int64_t start = digits(firstDay);
    // The earlier of the month's last day and today. With today 2024-03-05, month 2024-03 stops at
    // 20240305 and has five days, 2024-02 stops at 20240229 and has 29, and 2024-04 starts past
    // the limit and has none.
    const std::int64_t limit = std::min(digits(getMonthBeginAndEndWith(*first, false)), digits(today));
    std::vector<std::string> days;
    // Adding to a yyyyMMdd number only works inside one month. The limit ends the loop before a
    // day such as 20240230 is reached, and 31 passes cover the longest month.
    for (std::int64_t i = 0; i <= 30; ++i) {
        if (start + i > limit) break;
        const std::string number = std::to_string(start + i);
        // Cuts 20240305 back into "2024-03-05". The text serves as the key for both the summaries
        // and the returned values, so its form must not change.
        days.push_back(number.substr(0, 4) + "-" + number.substr(4, 2) + "-" + number.substr(6, 2));
    }
    return days;
}

// Returns an entry for each day asked for, so the graph's lookups by day find one. The days must
// be in ascending order, since the first and the last bound the summary query.
std::map<std::string, StatusViewController::DayValues> StatusViewController::monthValues(
    const std::vector<std::string>& days) {
    std::map<std::string, DayValues> out;
    if (days.empty()) return out;
    const auto& store = pf::env().get<SmartBandDBHander>();
    const SmartBandDBHander::KeptConnection kept(store);  // some hundred reads: one connection for them all
    // One query covers the whole range. If it has no result, the empty map sends each day to
    // dayActivity below instead of failing the month.
    const auto summaries = store.summaryDataFromDate(days.front(), days.back()).value_or(std::map<std::string, pf::Dict>{});
    for (const std::string& day : days) {
        DayValues v;
        std::int64_t walkDuration = 0, runDuration = 0;
        // A summary that exists is taken as it is, even where a missing column reads as 0;
        // dayActivity is asked only when there is no summary at all.
        if (auto it = summaries.find(day); it != summaries.end()) {
            v.walkSteps = column(it->second, "walksteps");
            v.runSteps = column(it->second, "runsteps");
            v.walkDistance = column(it->second, "walkdistance");
            v.runDistance = column(it->second, "rundistance");
            walkDuration = column(it->second, "walkduration");
            runDuration = column(it->second, "runduration");
        } else {
            const DayActivity activity = dayActivity(day);
            v.walkSteps = activity.walkSteps;
            v.runSteps = activity.runSteps;
            v.walkDistance = activity.walkDistance;
            v.runDistance = activity.runDistance;
            walkDuration = activity.walkDuration;
            runDuration = activity.runDuration;
        }
        // Calories are worked out from duration and distance, walk and run apart, which is why the
        // durations are fetched although DayValues has no field for them.
        v.walkCalories = caloriesOf(walkDuration, v.walkDistance);
        v.runCalories = caloriesOf(runDuration, v.runDistance);
        // No summary keeps sleep: every day's is summed from its records over the whole day.
        v.lightSleep = store.sumLightSleepTimeFromTime(day + " 00:00:00", day + " 23:59:59");
        v.deepSleep = store.sumDeepSleepTimeFromTime(day + " 00:00:00", day + " 23:59:59");
        out[day] = v;
    }
    return out;
}

// An unknown type draws as 0. Walk and run are added as floats, which hold whole numbers exactly
// up to 16,777,216, well beyond a day's steps or metres.
double StatusViewController::graphValue(const DayValues& day, int type) {
    switch (type) {
        case Steps: return static_cast<double>(static_cast<float>(day.walkSteps) + static_cast<float>(day.runSteps));
        case Distance:
            return static_cast<double>(static_cast<float>(day.walkDistance) + static_cast<float>(day.runDistance));
        case Calories: return static_cast<double>(day.walkCalories + day.runCalories);
        case Sleep: return static_cast<double>(day.lightSleep + day.deepSleep);
        default: return 0;
    }
}

// Distances are held in metres and shown in kilometres, so 1234 reads "1.234千米". Calories go
// through plain, which drops trailing zeros.
std::optional<std::string> StatusViewController::popUpText(const DayValues& day, int type) {
    switch (type) {
        case Steps:
            return " 步行:" + std::to_string(day.walkSteps) + "步\n 跑步:" + std::to_string(day.runSteps) + "步";
        case Distance:
            return formatted(" 步行:%0.3f千米", static_cast<double>(day.walkDistance) * 0.001) +
                   formatted("\n 跑步:%0.3f千米", static_cast<double>(day.runDistance) * 0.001);
        case Calories: return " 步行:" + plain(day.walkCalories) + "千卡\n 跑步:" + plain(day.runCalories) + "千卡";
        case Sleep:
            return formatted(" 浅睡:%.1f小时", static_cast<double>(day.lightSleep)) +
                   formatted("\n 深睡:%.1f小时", static_cast<double>(day.deepSleep));
        default: return std::nullopt;
    }
}

// Steps and metres are summed as integers and metres are divided only at the end, so no rounding
// builds up: 1500 and 840 metres read "2.34千米". An empty map still gives four texts, and compute
// indexes them 0 to 3 in this order.
std::vector<std::string> StatusViewController::totals(const std::map<std::string, DayValues>& values) {
    std::int64_t steps = 0, metres = 0;
    float calories = 0, sleep = 0;
    for (const auto& [day, v] : values) {
        steps += v.walkSteps + v.runSteps;
        metres += v.walkDistance + v.runDistance;
        calories += v.walkCalories + v.runCalories;
        sleep += v.lightSleep + v.deepSleep;
    }
    return {std::to_string(steps) + "步", formatted("%.2f千米", static_cast<double>(metres) / 1000),
            formatted("%.1f千卡", static_cast<double>(calories)), formatted("%.1f小时", static_cast<double>(sleep))};
}

// From "2024-03-05" the part after position 8, "05", is read as a number and printed as "5". A
// text of eight characters or fewer gives an empty label.
std::string StatusViewController::dayLabel(const std::string& day) {
    return day.size() > 8 ? formatted("%0.0f", static_cast<double>(pf::text::integerValue(day.substr(8)))) : "";
}

// ---- the screen

void StatusViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    const double w = size.width;
    // Laid out for its bounds each time they change (the room under the bars, a turn): see layOut.
    auto root = std::make_shared<LayoutView>(Rect{0, 0, w, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());

    // These frames are first positions only; layOut sets them anew from the root's actual bounds.
    btnLastMonth_ = std::make_shared<pf::ui::Button>(Rect{20, 10, 44, 32});
    btnLastMonth_->setTitle("<");
    btnLastMonth_->setAccessibilityLabel("上个月");
    btnLastMonth_->setTitleColor(pf::ui::Color::darkGray());
    btnLastMonth_->addAction(pf::weakBind(this, &StatusViewController::changeToLastDay));
    btnNextMonth_ = std::make_shared<pf::ui::Button>(Rect{w - 64, 10, 44, 32});
    btnNextMonth_->setTitle(">");
    btnNextMonth_->setAccessibilityLabel("下个月");
    btnNextMonth_->setTitleColor(pf::ui::Color::darkGray());
    btnNextMonth_->addAction(pf::weakBind(this, &StatusViewController::changeToNextDay));
    btnCalendar_ = std::make_shared<pf::ui::Button>(Rect{(w - 120) / 2, 10, 120, 32});
    btnCalendar_->setTitleColor(pf::ui::Color::white());
    btnCalendar_->setBackgroundColor(themeColor());
    // The month shown, on its plate: the arrows beside it change it, a tap on it does nothing.
    btnCalendar_->setUserInteractionEnabled(false);
    for (const auto& b : {btnLastMonth_, btnNextMonth_, btnCalendar_}) root->addSubview(b);

    chartContainerView_ = std::make_shared<pf::ui::View>(Rect{0, 52, w, 190});
    chartContainerView_->setBackgroundColor(kGraphPanel);
    root->addSubview(chartContainerView_);

    // Four tabs, two by two: the quantity's name over its month total.
    const char* names[] = {"步数", "距离", "热量", "睡眠"};
    // Pointers to the members, so that one loop can create and store all four. The order here, in
    // names and in kShows must follow ChartType, because setTabLooks picks a tab by that index.
    std::shared_ptr<pf::ui::Button>* buttons[] = {&btnSteps_, &btnDistance_, &btnCal_, &btnSleep_};
    std::shared_ptr<pf::ui::Label>* labels[] = {&lblSteps_, &lblDistance_, &lblCal_, &lblSleep_};
    const double tabW = (w - 30) / 2, tabH = 76;
    for (int i = 0; i < 4; ++i) {
        const double x = 10 + (i % 2) * (tabW + 10), y = 252 + (i / 2) * (tabH + 10);
        auto button = std::make_shared<pf::ui::Button>(Rect{x, y, tabW, tabH});
        // changeModel subtracts 1 from this tag to get back to the index.
        button->setTag(i + 1);
        button->setTintColor(themeColor());
        using Show = void (StatusViewController::*)(pf::ui::Button&);
        static constexpr Show kShows[] = {&StatusViewController::showSteps, &StatusViewController::showDistance,
                                          &StatusViewController::showCal, &StatusViewController::showSleep};
        button->addAction(pf::weakly(this, [show = kShows[i]](StatusViewController& self, pf::ui::Control& sender) {
            (self.*show)(static_cast<pf::ui::Button&>(sender));
        }));
        root->addSubview(button);
        auto name = addLabel(button, Rect{0, 8, tabW, 22}, 15, kTabTitle, names[i], pf::ui::TextAlignment::Center);
        // Tag 1 marks the name among the button's subviews; layOut and setTabLooks find it that
        // way, as no member points to it.
        name->setTag(1);
        name->setUserInteractionEnabled(false);
        auto total = addLabel(button, Rect{6, 36, tabW - 12, 30}, 20, kTabLabel, {}, pf::ui::TextAlignment::Center);
        total->setAdjustsFontSizeToFitWidth(true);
        total->setUserInteractionEnabled(false);
        *buttons[i] = button;
        *labels[i] = total;
    }
    root->setLayout(pf::weakly(this, [](StatusViewController& self, pf::ui::View& v) { self.layOut(v); }));
    setView(root);
}

// The month's bar across the top. Where the view is tall enough (the design), the graph's panel across under it and
// the four tabs two by two under that; on a low, wide view (the handset turned), the graph's panel in the left half
// and the tabs in the right half, each as high as the room under the bar.
void StatusViewController::layOut(pf::ui::View& root) {
    const double w = root.bounds().width(), h = root.bounds().height();
    btnLastMonth_->setFrame({20, 10, 44, 32});
    btnNextMonth_->setFrame({w - 64, 10, 44, 32});
    btnCalendar_->setFrame({(w - 120) / 2, 10, 120, 32});
    constexpr double kTop = 52, kChartHeight = 190, kTabHeight = 76, kGap = 10;
    // The stacked design needs 52 + 190 + 10 + 2 * 76 + 2 * 10 = 424 points of height. Only a view
    // lower than that and also wider than tall is split; a low but narrow one stays stacked.
    const bool beside = h < kTop + kChartHeight + kGap + 2 * kTabHeight + 2 * kGap && w > h;
    const Rect chart = beside ? Rect{0, kTop, w / 2, h - kTop} : Rect{0, kTop, w, kChartHeight};
    // Split at 800 by 300, the tabs' area is 400 by 238 and each tab 185 by 114. Stacked, the area
    // starts at 52 + 190 + 10 = 252 and is 162 high, which gives the same 76-high tabs as
    // loadView.
    const Rect tabs = beside ? Rect{w / 2, kTop, w / 2, h - kTop - kGap} : Rect{0, chart.maxY() + kGap, w, 2 * kTabHeight + kGap};
    chartContainerView_->setFrame(chart);
    // The graph is made only in viewDidLoad, so a layout before that must pass it by. Comparing
    // the frames keeps a layout that changes nothing from reloading the points. The margins must
    // equal those in viewDidLoad.
    if (const Rect graph{10, 10, chart.width() - 20, chart.height() - 30}; chartView_ && chartView_->frame() != graph) {
        chartView_->setFrame(graph);
        chartView_->reloadGraph();  // the days' labels under their points again
    }
    const double tabW = (tabs.width() - 3 * kGap) / 2, tabH = (tabs.height() - kGap) / 2;
    const std::shared_ptr<pf::ui::Button> buttons[] = {btnSteps_, btnDistance_, btnCal_, btnSleep_};
    const std::shared_ptr<pf::ui::Label> totals[] = {lblSteps_, lblDistance_, lblCal_, lblSleep_};
    for (int i = 0; i < 4; ++i) {
        buttons[i]->setFrame({tabs.x() + kGap + (i % 2) * (tabW + kGap), tabs.y() + (i / 2) * (tabH + kGap), tabW, tabH});
        // The quantity's name over its month total.
        for (const auto& part : buttons[i]->subviews())
            if (part->tag() == 1) part->setFrame({0, 8, tabW, 22});
        totals[i]->setFrame({6, 36, tabW - 12, 30});
    }
}

void StatusViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kStatusTitle);
    // Half the height as radius rounds the ends fully: 16 for the 32-high button.
    btnCalendar_->layer().cornerRadius = btnCalendar_->frame().height() / 2;
    btnCalendar_->layer().masksToBounds = true;
    currentChartType_ = Steps;
    setTabLooks(Steps);
    // Must come before the scheduled refresh runs, since compute reads the month from the title
    // set here.
    showMonth(pf::env().clock().now());
    // Made once only, so that a repeated call does not stack a second graph on the panel.
    if (!chartView_) {
        const Rect box = chartContainerView_->bounds();
        chartView_ = std::make_shared<LineGraphView>(Rect{10, 10, box.width() - 20, box.height() - 10 - 20});
        chartView_->setAccessibilityLabel("月曲线");
        chartView_->dataSource = pf::retained(this);
        chartView_->gradientBottom = greenGradient(74, 218, 217);
        chartView_->enableTouchReport = true;
        chartView_->enablePopUpReport = true;
        chartView_->sizePoint = 5;
        chartView_->enableReferenceXAxisLines = true;
        chartView_->enableReferenceYAxisLines = true;
        chartView_->enableReferenceAxisFrame = true;
        chartView_->referenceLineDash = {2, 2};
        chartView_->enableBezierCurve = false;
        chartView_->colorTop = pf::ui::Color::clear();
        chartView_->colorBottom = pf::ui::Color::clear();
        chartView_->setBackgroundColor(pf::ui::Color::clear());
        chartView_->colorXaxisLabel = pf::ui::Color::white();
        chartView_->formatStringForValues = "%.0f";
        stylePopUp(*chartView_->popUpView());
        chartContainerView_->addSubview(chartView_);
    }
    // Shown as the menu's content, the page may not be told it appears: the month is counted once loaded too.
    appearStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500), pf::weakBind(this, &StatusViewController::refreshView));
}

void StatusViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    appearStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(500), pf::weakBind(this, &StatusViewController::refreshView));
}

// Split in two steps because compute runs on the main run loop and holds it while reading the
// store. Returning first gives the loading view time to be drawn.
void StatusViewController::refreshView() {
    showLoadingView(std::string(kMonthLoadingText), false);
    refreshStep_ = pf::RunLoop::main().after(std::chrono::milliseconds(600), pf::weakBind(this, &StatusViewController::compute));
}

// Needs the views of loadView and the graph of viewDidLoad. The month comes from the button's
// title, not from nowSelectDate_, so the two must agree.
void StatusViewController::compute() {
    dateArray_ = configDate(btnCalendar_->titleForState(pf::ui::ControlState::Normal).value_or(""), todayText());
    // Built from dateArray_, and the reload below calls back into both, so this order is fixed.
    values_ = monthValues(dateArray_);
    chartView_->colorLine = pf::ui::Color::rgb(54 / 255.0, 193 / 255.0, 143 / 255.0);
    chartView_->gradientBottom = greenGradient(54, 193, 143);
    chartView_->reloadGraph();
    const std::vector<std::string> texts = totals(values_);
    lblSteps_->setText(texts[0]);
    lblDistance_->setText(texts[1]);
    lblCal_->setText(texts[2]);
    lblSleep_->setText(texts[3]);
    hideLoadingView();
}

// The argument is an index from 0 to 3; -1 matches no tab and leaves them all in the plain look.
void StatusViewController::setTabLooks(int selected) {
    const std::shared_ptr<pf::ui::Button> buttons[] = {btnSteps_, btnDistance_, btnCal_, btnSleep_};
    const std::shared_ptr<pf::ui::Label> labels[] = {lblSteps_, lblDistance_, lblCal_, lblSleep_};
    for (int i = 0; i < 4; ++i) {
        const bool on = i == selected;
        // The frame of a tab, or the chosen tab's in the theme colour (its picture drawn as a template in the tint).
        buttons[i]->setBackgroundImage(on ? pf::ui::templateImage(pf::ui::imageNamed("kuangSelected_Band"))
                                          : pf::ui::imageNamed("kuang_Band"));
        for (const auto& sub : buttons[i]->subviews())
            if (auto title = std::dynamic_pointer_cast<pf::ui::Label>(sub); title && title->tag() == 1)
                title->setTextColor(on ? themeColor() : kTabTitle);
        labels[i]->setTextColor(on ? themeColor() : kTabLabel);
    }
}

// The type is stored before changeModel, so that the compute it schedules already draws the new
// quantity. The three handlers below work alike.
void StatusViewController::showSteps(pf::ui::Button& sender) {
    currentChartType_ = Steps;
    changeModel(sender);
}

void StatusViewController::showDistance(pf::ui::Button& sender) {
    currentChartType_ = Distance;
    changeModel(sender);
}

void StatusViewController::showCal(pf::ui::Button& sender) {
    currentChartType_ = Calories;
    changeModel(sender);
}

void StatusViewController::showSleep(pf::ui::Button& sender) {
    currentChartType_ = Sleep;
    changeModel(sender);
}

// refreshView only schedules the work, so the tab changes its look at once and the graph follows
// after the delay.
void StatusViewController::changeModel(pf::ui::Button& sender) {
    refreshView();
    // Tags 1 to 4 are the tabs; any other leaves all four unchosen.
    const long tag = sender.tag();
    setTabLooks(tag >= 1 && tag <= 4 ? static_cast<int>(tag - 1) : -1);
}

// Both forms of the month change together here: nowSelectDate_ serves the arrows' date sums, the
// title serves compute and the test in changeToNextDay.
void StatusViewController::showMonth(double date) {
    nowSelectDate_ = date;
    btnCalendar_->setTitle(pf::formatDate(date, "yyyy-MM", pf::TimeZone::device()), pf::ui::ControlState::Normal);
}

// Steps back a whole month, not a day.
void StatusViewController::changeToLastDay() {
    const auto first = pf::parseDate(getMonthBeginAndEndWith(nowSelectDate_, true), "yyyy-MM-dd", pf::TimeZone::device());
    if (!first) return;
    // A day before the 1st falls in the previous month whatever its length: from 2024-03-01 the
    // date becomes 2024-02-29 and the title "2024-02".
    showMonth(*first - 86400);
    refreshView();
}

void StatusViewController::changeToNextDay() {
    const std::string shown = btnCalendar_->titleForState(pf::ui::ControlState::Normal).value_or("");
    // "2024-03-05" contains "2024-03", so the current month is refused with a notice. An empty
    // title is found in any text and is refused too.
    if (todayText().find(shown) != std::string::npos) {
        showBandOutcome(false, kNoNextMonthText);
        return;
    }
    const auto last = pf::parseDate(getMonthBeginAndEndWith(nowSelectDate_, false), "yyyy-MM-dd", pf::TimeZone::device());
    if (!last) return;
    showMonth(*last + 86400);
    refreshView();
}

long StatusViewController::numberOfPointsInLineGraph(LineGraphView&) { return static_cast<long>(dateArray_.size()); }

// An index outside the day list draws as 0. The map's [] would insert a zero day for a missing
// key, but monthValues has made an entry for each listed day.
double StatusViewController::valueForPointAtIndex(LineGraphView&, long index) {
    if (index < 0 || index >= static_cast<long>(dateArray_.size())) return 0;
    return graphValue(values_[dateArray_[static_cast<std::size_t>(index)]], currentChartType_);
}

std::optional<std::string> StatusViewController::popUpTextForIndex(LineGraphView&, long index) {
    if (index < 0 || index >= static_cast<long>(dateArray_.size())) return std::nullopt;
    return popUpText(values_[dateArray_[static_cast<std::size_t>(index)]], currentChartType_);
}

std::optional<std::string> StatusViewController::labelOnXAxisForIndex(LineGraphView&, long index) {
    if (index < 0 || index >= static_cast<long>(dateArray_.size())) return std::nullopt;
    return dayLabel(dateArray_[static_cast<std::size_t>(index)]);
}

// More than 14 days ask for one gap between labels, so a full month's numbers crowd the axis less.
long StatusViewController::numberOfGapsBetweenLabels(LineGraphView&) { return dateArray_.size() > 14 ? 1 : 0; }

}  // namespace Townpass::band
