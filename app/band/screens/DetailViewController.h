// The day detail: one day of band data, with its line graph coloured by activity along the day, the day's step,
// distance and calorie totals, the night's bed and get-up times and its hours of light and deep sleep. The day
// pages back and forth (not past today) or is picked in the band date picker; a day the band store holds nothing
// for is asked of the band cloud once per fill.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/band/data/SmartBandDBHander.h"
#include "app/band/screens/BandCharts.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kDayDetailTitle = "日明细数据";
inline constexpr const char* kNoTomorrowText = "期待明天的到来";

class DetailViewController : public pf::ui::ViewController, public LineGraphDataSource, public Townpass::ScreenBehaviour {
public:
    // The day's download from the band cloud runs without the title's loading dots: in the band module a band cloud
    // reply stops none, and the title stayed raised over dots that ran on.
    bool skipsTitleLoading() const override { return true; }
    struct Input {
        std::string selectedDate;  // "yyyy-MM-dd"; empty: today
    };
    DetailViewController() = default;
    explicit DetailViewController(Input given) : selectedDate_(std::move(given.selectedDate)) {}

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Fills the whole screen for the day; with `download` a day without records is asked of the band cloud, whose
    // records (when it has some) fill the screen again, without asking again.
    void initPageAndDownloadIfEmpty(bool download);
    void changeToLastDay();
    void changeToNextDay();
    // The day the date picker chose: shown when the screen is shown again.
    void pickDay(const std::string& day);

    // The gradient stop of each record: at i / n, in the colour of its state (walk, run, light and deep sleep; a
    // record of another state is transparent).
    static std::vector<pf::gfx::GradientStop> stateGradient(const std::vector<BandRow>& records);
    // The value of a record on the graph: its steps walking or running, its seconds asleep, else 0.
    static double pointValue(const BandRow& record);
    // A touched record's popup text; none for a state it has none for.
    static std::optional<std::string> popUpText(const BandRow& record);

    long numberOfPointsInLineGraph(LineGraphView&) override;
    double valueForPointAtIndex(LineGraphView&, long index) override;
    std::optional<std::string> popUpTextForIndex(LineGraphView&, long index) override;


private:
    std::string selectedDate_;
    std::vector<BandRow> dataArray_;
    std::shared_ptr<pf::ui::Label> lblSteps_, lblWalkSteps_, lblRunSteps_, lblDistance_, lblCalori_,
        lblSleepingTime_, lblLightSleep_, lblDeepSleep_, lblGoBedTime_, lblGetUpTime_;
    std::shared_ptr<pf::ui::Button> btnLastDay_, btnNextDay_, btnPickDay_;
    std::shared_ptr<LineGraphView> chartView_;
    void moveDay(double seconds);
    void applyGraphSettings();
};

}  // namespace Townpass::band
