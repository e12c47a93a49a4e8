// The day detail on the band store at GMT+8: the day's sums, the graph's points, gradient stops and popups, the
// cloud download of an empty day, paging and the date picker.
#include <gtest/gtest.h>

#include "app/band/data/SportData.h"
#include "app/band/screens/CalendarViewController.h"
#include "app/band/screens/DetailViewController.h"
#include "band_screens_fixture.h"
#include "platform/foundation/dates.h"
#include "support/log_capture.h"

namespace Townpass::band {
namespace {

class DayDetail : public BandScreensFixture {
protected:
    void SetUp() override {
        BandScreensFixture::SetUp();
        if (HasFatalFailure()) return;
        auto user = std::make_shared<SmartBandUser>();
        user->userID = 20168;
        user->userWeight = 60;
        user->lastSyncDevice = "A1:B2:C3:D4:E5:F6";
        hub().curUser = user;
        store().setUp();
        // 2016-05-09, local: walks at 08:15 (120 steps) and 10:00 (2880), a run at 11:00 (500), deep sleep at 22:00.
        store().insertSportDataFromArray({cloudRecord("2016-05-09 00:15:00", 300, 1, 120, 90),
                                          cloudRecord("2016-05-09 02:00:00", 600, 1, 2880, 2000),
                                          cloudRecord("2016-05-09 03:00:00", 300, 2, 500, 800),
                                          cloudRecord("2016-05-09 14:00:00", 1800, 5, 3)},
                                         true, false);
    }
    // What the label named `name` shows, or the date button's title ("<none>" when neither shows).
    static std::string shownText(const std::string& name) {
        if (auto label = viewShowing<pf::ui::Label>(name)) return label->text();
        if (auto button = viewShowing<pf::ui::Button>(name)) return button->currentTitle();
        return "<none>";
    }
    static std::shared_ptr<LineGraphView> graph() { return viewShowing<LineGraphView>("日曲线"); }
    // The calendar's day buttons of `month` ("yyyy-MM") on screen, in order: each is named by its date.
    std::vector<std::shared_ptr<pf::ui::Button>> dayButtons(const std::string& month) const {
        std::vector<std::shared_ptr<pf::ui::Button>> out;
        for (const auto& button : shownViews<pf::ui::Button>())
            if (button->accessibilityLabel().rfind(month + "-", 0) == 0) out.push_back(button);
        return out;
    }
};

TEST_F(DayDetail, ShowsTheDaysSumsAndItsGraph) {
    auto detail = open<DetailViewController>({.selectedDate = "2016-05-09"});
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->title(), "日明细数据");
    EXPECT_EQ(shownText("日期"), "2016-05-09");
    // The total and its parts (mended: the walk's line showed the total too).
    EXPECT_EQ(shownText("总步数值"), "3500步");
    EXPECT_EQ(shownText("步行值"), "3000步");
    EXPECT_EQ(shownText("跑步值"), "500步");
    EXPECT_EQ(shownText("距离值"), "2.9 km");
    char calories[32];
    std::snprintf(calories, sizeof calories, "%.1f千卡",
                  static_cast<double>(SmartBandDBHander::calcUserCaroli(1200, 2890, 60)));
    EXPECT_EQ(shownText("热量值"), calories);
    EXPECT_NE(shownText("热量值"), "0.0千卡");

    // One point per record: steps walking or running, seconds asleep.
    EXPECT_EQ(graph()->values(), (std::vector<double>{120, 2880, 500, 1800}));
    const auto stops = graph()->gradientBottom;
    ASSERT_EQ(stops.size(), 4u);
    const double at[] = {0, 0.25, 0.5, 0.75};
    const pf::gfx::Rgba colours[] = {
        {0.216, 0.792, 0.784, 1}, {0.216, 0.792, 0.784, 1}, {0.459, 0.933, 0, 1}, {0.988, 0, 0.855, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(stops[i].offset, at[i]) << i;
        EXPECT_EQ(stops[i].color.r, colours[i].r) << i;
        EXPECT_EQ(stops[i].color.b, colours[i].b) << i;
    }
    // Left to right, from the left edge to the last point.
    EXPECT_EQ(graph()->gradientDirection, 0);
    EXPECT_EQ(graph()->gradientBottomEnds().second.x, graph()->pointAt(3).x);
    EXPECT_EQ(graph()->gradientBottomEnds().second.y, 0);
}

TEST_F(DayDetail, TouchedRecordsShowTheirTimeAndWhatTheyCounted) {
    auto detail = open<DetailViewController>({.selectedDate = "2016-05-09"});
    ASSERT_TRUE(detail);
    auto popUp = graph()->popUpView();
    EXPECT_TRUE(popUp->isHidden());
    graph()->touchPoint(0);
    EXPECT_FALSE(popUp->isHidden());
    EXPECT_EQ(popUp->text(), " 08:15:00\n 步行:120步");
    EXPECT_EQ(popUp->frame().size.width, 80);
    EXPECT_EQ(popUp->frame().size.height, 30);
    graph()->touchPoint(2);
    EXPECT_EQ(popUp->text(), " 11:00:00\n 跑步:500步");
    graph()->touchPoint(3);
    EXPECT_EQ(popUp->text(), " 22:00:00\n 深睡:0.50小时");

    // Light sleep, and a state without a text keeps the last one.
    EXPECT_EQ(DetailViewController::popUpText(pf::Dict{{"start_time", "2016-05-09 23:00:00"}, {"state", "4"},
                                                       {"duration", "5400"}}),
              std::optional<std::string>(" 23:00:00\n 浅睡:1.50小时"));
    EXPECT_EQ(DetailViewController::popUpText(pf::Dict{{"start_time", "2016-05-09 23:00:00"}, {"state", "3"}}),
              std::nullopt);
}

TEST_F(DayDetail, EmptyDayShowsZerosAndAsksTheCloudOnceThenShowsWhatCame) {
    const long long cloudUser = signInToCloud();
    ASSERT_GT(cloudUser, 0);
    hub().curUser->userWeight = 60;
    bandServer().addRecords(cloudUser, {sandbox::Json{{"start_time", "2016-05-07 01:00:00"}, {"duration", 600},
                                                      {"state", 1}, {"step", 700}, {"distance", 500}}});
    bandServer().clearReceived();
    bandServer().refuse({1010, 11, 28});  // the first ask finds nothing
    auto detail = open<DetailViewController>({.selectedDate = "2016-05-07"});
    ASSERT_TRUE(detail);
    EXPECT_EQ(shownText("总步数值"), "0步");
    EXPECT_EQ(shownText("距离值"), "0 m");
    EXPECT_EQ(shownText("热量值"), "0.0千卡");
    EXPECT_EQ(shownText("入睡值"), "");
    EXPECT_EQ(shownText("起床值"), "");
    EXPECT_EQ(shownText("总睡眠值"), "0.0小时");
    EXPECT_EQ(shownText("深睡值"), "0.0小时");
    EXPECT_TRUE(graph()->values().empty());
    EXPECT_EQ(cloudCount({1010, 11, 28}), 1u);

    // Shown again (back from the date picker): asked again, and the records that came fill the page.
    ASSERT_TRUE(tap("选择日期"));
    settle();
    nav_->popViewController(false);
    settle();
    EXPECT_EQ(cloudCount({1010, 11, 28}), 2u);
    EXPECT_EQ(shownText("总步数值"), "700步");
    EXPECT_EQ(graph()->values(), (std::vector<double>{700}));
}

TEST_F(DayDetail, PagesBackAnyDayButNotPastToday) {
    auto detail = open<DetailViewController>({.selectedDate = "2016-05-10"});
    ASSERT_TRUE(detail);
    ASSERT_TRUE(tap("后一天"));
    EXPECT_EQ(shownText("日期"), "2016-05-10");
    EXPECT_EQ(toastTexts(), std::vector<std::string>{kNoTomorrowText});
    ASSERT_TRUE(tap("前一天"));
    settle();
    EXPECT_EQ(shownText("日期"), "2016-05-09");
    EXPECT_EQ(shownText("总步数值"), "3500步");
    ASSERT_TRUE(tap("后一天"));
    settle();
    EXPECT_EQ(shownText("日期"), "2016-05-10");
}

TEST_F(DayDetail, DayPickedInTheCalendarIsShownOnReturn) {
    auto detail = open<DetailViewController>({.selectedDate = "2016-05-10"});
    ASSERT_TRUE(detail);
    ASSERT_TRUE(tap("选择日期"));
    settle();
    auto calendar = std::dynamic_pointer_cast<CalendarViewController>(nav_->topViewController());
    ASSERT_TRUE(calendar);
    // Armed by its own preselection of today, which went nowhere.
    EXPECT_TRUE(calendar->isChangedDate());
    EXPECT_EQ(nav_->topViewController(), calendar);
    EXPECT_TRUE(viewShowing<pf::ui::Label>("2016-05"));
    EXPECT_EQ(dayButtons("2016-05").size(), 31u);
    // Tomorrow is refused and the picker stays.
    ASSERT_TRUE(tap("2016-05-11"));
    EXPECT_EQ(alertText(), kFutureDayText);
    dismissAlerts();
    EXPECT_EQ(nav_->topViewController(), calendar);
    // Any time of today is allowed; an earlier day goes back.
    EXPECT_TRUE(calendar->shouldSelectDate(kNow + 11 * 3600));
    ASSERT_TRUE(tap("2016-05-09"));
    settle();
    loop_->advance(1);
    settle();
    EXPECT_EQ(nav_->topViewController(), detail);
    EXPECT_EQ(shownText("日期"), "2016-05-09");
    EXPECT_EQ(shownText("总步数值"), "3500步");
}

// Mended fault: the first's weekday was written with a pattern letter the formatter did not know, so day 1 sat in
// the column before Sunday (off screen) and every later day one column right of its weekday. Every day of a month
// sits in its weekday's column (Sunday first), in order, on screen; a change of month is logged. The same turned and
// back: the seven columns span the turned screen and the sixth row shows above its bottom (the days kept to the left
// 320 points, and the last row lay below the screen).
TEST_F(DayDetail, EveryDayOfTheCalendarSitsUnderItsWeekdayUprightAndTurned) {
    auto calendar = open<CalendarViewController>();
    ASSERT_TRUE(calendar);
    const pf::TimeZone zone = pf::TimeZone::device();
    testing_support::LogCapture log;
    // Starting on a Sunday, on a Saturday (six rows), on a Wednesday, on a Tuesday; 31, 28, 30 and 31 days.
    const std::pair<int, int> months[] = {{2023, 10}, {2022, 10}, {2015, 2}, {2023, 11}, {2026, 12}};
    // Shown upright, then turned and back.
    const pf::ui::DeviceOrientation turns[] = {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                                               pf::ui::DeviceOrientation::Portrait};
    for (const auto& [year, month] : months) {
        calendar->showMonth(year, month);
        for (const auto orientation : turns) {
            const auto screen = turn(orientation);
            SCOPED_TRACE(std::to_string(year) + "-" + std::to_string(month) + " at " + std::to_string(screen.width));
            char shownMonth[8];
            std::snprintf(shownMonth, sizeof shownMonth, "%04d-%02d", year, month);
            const auto days = dayButtons(shownMonth);
            ASSERT_EQ(days.size(), pf::daysInMonth(year, static_cast<unsigned>(month)));
            for (std::size_t i = 0; i < days.size(); ++i) {
                const auto& day = days[i];
                EXPECT_EQ(day->titleForState(pf::ui::ControlState::Normal), std::to_string(i + 1));
                const double date =
                    pf::makeDate({.year = year, .month = month, .day = static_cast<int>(i) + 1, .hour = 12}, zone);
                const double cell = screen.width / 7;
                const int column = static_cast<int>(day->frame().midX() / cell);
                EXPECT_EQ(column, pf::components(date, zone).weekday - 1) << "day " << i + 1;
                const auto shown = day->frameInWindow();
                EXPECT_GE(shown.x(), 0) << "day " << i + 1;
                EXPECT_LE(shown.maxX(), screen.width) << "day " << i + 1;
                EXPECT_LE(shown.maxY(), screen.height) << "day " << i + 1;
                // Rows in order: the week of the first, then one row a week.
                const int firstColumn = pf::components(date - static_cast<double>(i) * 86400, zone).weekday - 1;
                const int row = static_cast<int>(day->frame().midY() / (day->frame().height() + 4));
                EXPECT_EQ(row, (firstColumn + static_cast<int>(i)) / 7) << "day " << i + 1;
            }
        }
    }
    EXPECT_TRUE(log.contains("did change to month October 2022"));
    EXPECT_TRUE(log.contains("did change to month February 2015"));
}

}  // namespace
}  // namespace Townpass::band
