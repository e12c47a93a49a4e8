// The band's month view: one point a day of one quantity (steps, distance, calories or sleep) on a line graph, and
// the month's totals of all four. Tabs choose the quantity, arrows the month (never past the current one); a
// touched point shows its day's walk and run (or light and deep sleep) in a pop-up. It reads the band store only:
// a day's steps, distance and calories come from its day summary when the store has one, else from the day's
// records (which writes the summary); its sleep is always summed from the day's records, since no summary keeps
// sleep.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/band/screens/BandCharts.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kStatusTitle = "状态";
inline constexpr const char* kMonthLoadingText = "正在统计本月数据，请稍候...";
inline constexpr const char* kNoNextMonthText = "期待下个月的到来";

class StatusViewController : public pf::ui::ViewController, public LineGraphDataSource {
public:
    enum ChartType { Steps = 0, Distance = 1, Calories = 2, Sleep = 3 };
    // One day's values.
    struct DayValues {
        std::int64_t walkSteps = 0, runSteps = 0;
        std::int64_t walkDistance = 0, runDistance = 0;  // metres
        float walkCalories = 0, runCalories = 0;         // kcal
        float lightSleep = 0, deepSleep = 0;             // hours
    };

    // The days of the month "yyyy-MM" up to `today` ("yyyy-MM-dd"): all of a past month, the 1st to today of the
    // current month, none of a later month.
    static std::vector<std::string> configDate(const std::string& month, const std::string& today);
    // The first (`begin`) or last day of the month of `date` ("yyyy-MM-dd"; none: now); "" when there is no date.
    static std::string getMonthBeginAndEndWith(std::optional<double> date, bool getBegin);
    // The values of each day from the band store.
    static std::map<std::string, DayValues> monthValues(const std::vector<std::string>& days);
    // A quantity's value of a day on the graph, and its pop-up text (none for another type).
    static double graphValue(const DayValues& day, int type);
    static std::optional<std::string> popUpText(const DayValues& day, int type);
    // The four totals, as the labels show them: "%ld步", "%.2f千米", "%.1f千卡", "%.1f小时".
    static std::vector<std::string> totals(const std::map<std::string, DayValues>& values);
    // The label under a day: its day of the month without a leading zero.
    static std::string dayLabel(const std::string& day);

    void loadView() override;
    void viewDidLoad() override;
    // Each appearance: the month again 0.5 s later (the menu's content change does not report the appearance
    // being done).
    void viewWillAppear(bool animated) override;
    // The loading indicator, then (0.6 s later) the month computed again and shown.
    void refreshView();
    // The four tabs (tags 1 steps, 2 distance, 3 calories, 4 sleep): the graph's quantity, then changeModel.
    void showSteps(pf::ui::Button& sender);
    void showDistance(pf::ui::Button& sender);
    void showCal(pf::ui::Button& sender);
    void showSleep(pf::ui::Button& sender);
    // The month computed again, and the tab of the sender's tag (1 to 4) shown chosen; any other tag, none.
    void changeModel(pf::ui::Button& sender);
    void changeToLastDay();
    void changeToNextDay();

    long numberOfPointsInLineGraph(LineGraphView&) override;
    double valueForPointAtIndex(LineGraphView&, long index) override;
    std::optional<std::string> popUpTextForIndex(LineGraphView&, long index) override;
    std::optional<std::string> labelOnXAxisForIndex(LineGraphView&, long index) override;
    long numberOfGapsBetweenLabels(LineGraphView&) override;

private:
    void layOut(pf::ui::View& root);
    int currentChartType_ = Steps;
    double nowSelectDate_ = 0;
    std::vector<std::string> dateArray_;
    std::map<std::string, DayValues> values_;

    std::shared_ptr<pf::ui::Button> btnCalendar_, btnLastMonth_, btnNextMonth_;
    std::shared_ptr<pf::ui::Button> btnSteps_, btnDistance_, btnCal_, btnSleep_;
    std::shared_ptr<pf::ui::Label> lblSteps_, lblDistance_, lblCal_, lblSleep_;
    std::shared_ptr<pf::ui::View> chartContainerView_;
    std::shared_ptr<LineGraphView> chartView_;

    void compute();
    void showMonth(double date);
    void setTabLooks(int selected);
    pf::ScheduledTask refreshStep_, appearStep_;
};

}  // namespace Townpass::band
