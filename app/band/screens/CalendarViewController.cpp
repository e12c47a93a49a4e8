/*
 * Shows one month as a grid of day buttons and hands the tapped day to the opener. showMonth
 * rebuilds the buttons and stores the column of the first day, layoutCalendar derives the row
 * height from the view's size, and placeDays combines the two into button frames, so it runs after
 * either has changed. A tap goes to didSelectDate, which refuses later days through
 * shouldSelectDate. viewDidLoad uses up the first accepted selection itself, so a user's first tap
 * is already reported.
 */
#include "app/band/screens/CalendarViewController.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/LayoutView.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

constexpr double kCell = 40;
constexpr double kLowestRow = 28;  // a row of days on the lowest screen: 24-point buttons
constexpr double kHeader = 44;

// Zero-padded so that it equals what formatDate gives for "yyyy-MM": showMonth compares the two as
// text, and firstOfMonth parses it. March 2024 gives "2024-03".
std::string monthText(int year, int month) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

// Local midnight of the month's first day, or empty when the text does not parse as a date.
std::optional<double> firstOfMonth(int year, int month) {
    return pf::parseDate(monthText(year, month) + "-01", "yyyy-MM-dd", pf::TimeZone::device());
}

}  // namespace

void CalendarViewController::loadView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    // Laid out for its bounds each time they change (a turn): see layoutCalendar.
    auto root = std::make_shared<LayoutView>(Rect{0, 0, w, kHeader + 30 + 6 * kCell + 20});
    root->setBackgroundColor(pf::ui::Color::white());
    monthHeader_ = std::make_shared<pf::ui::Label>();
    monthHeader_->setTextAlignment(pf::ui::TextAlignment::Center);
    monthHeader_->setTextColor(pf::ui::Color::darkGray());
    root->addSubview(monthHeader_);
    previous_ = std::make_shared<pf::ui::Button>();
    previous_->setTitle("上月");
    previous_->addAction(pf::weakBind(this, &CalendarViewController::previousMonth));
    next_ = std::make_shared<pf::ui::Button>();
    next_->setTitle("下月");
    next_->addAction(pf::weakBind(this, &CalendarViewController::nextMonth));
    root->addSubview(previous_);
    root->addSubview(next_);
    const char* weekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    for (const char* name : weekdays) {
        auto day = std::make_shared<pf::ui::Label>();
        day->setText(name);
        day->setTextAlignment(pf::ui::TextAlignment::Center);
        day->setTextColor(pf::ui::Color::white(0.547));
        root->addSubview(day);
        weekdays_.push_back(day);
    }
    grid_ = std::make_shared<pf::ui::View>();
    root->addSubview(grid_);
    root->setLayout(pf::weakly(this, [](CalendarViewController& self, pf::ui::View& v) { self.layoutCalendar(v); }));
    setView(root);
    // Sets the frames once without waiting for a change of bounds. The grid must exist by now;
    // there are no day buttons yet, so placeDays has nothing to move.
    layoutCalendar(*root);
}

// The month's bar and the weekdays across the width, seven columns; the six rows of days 40 points high where the
// view has room for them, else sharing the height under the weekdays (the handset turned), so that every day shows.
void CalendarViewController::layoutCalendar(pf::ui::View& root) {
    const double w = root.bounds().width(), cell = w / 7;
    // With a root 334 high, (334 - 74) / 6 is 43.3 and the row is capped at 40. At 260 the rows
    // shrink to 31. At 200 the share would be 21, so the lowest row of 28 holds instead.
    rowHeight_ = std::max(kLowestRow, std::min(kCell, (root.bounds().height() - kHeader - 30) / 6));
    monthHeader_->setFrame({60, 0, w - 120, kHeader});
    previous_->setFrame({8, 6, 50, 32});
    next_->setFrame({w - 58, 6, 50, 32});
    for (std::size_t i = 0; i < weekdays_.size(); ++i)
        weekdays_[i]->setFrame({cell * static_cast<double>(i), kHeader, cell, 30});
    grid_->setFrame({0, kHeader + 30, w, 6 * rowHeight_});
    placeDays();
}

void CalendarViewController::placeDays() {
    const double cell = grid_->bounds().width() / 7;
    for (std::size_t d = 0; d < dayButtons_.size(); ++d) {
        // Cells count from the top left, Sunday first. In a month that starts on a Friday (column
        // 5), day 1 is slot 5 in the top row, day 3 is slot 7 and opens the second row, and day 31
        // is slot 35 in the sixth row, which is why six rows are kept.
        const int slot = firstColumn_ + static_cast<int>(d);
        dayButtons_[d]->setFrame({cell * (slot % 7) + 2, rowHeight_ * (slot / 7) + 2, cell - 4, rowHeight_ - 4});
        dayButtons_[d]->layer().cornerRadius = (rowHeight_ - 4) / 2;  // today's round mark
    }
}

void CalendarViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("选择日期");
    setCurrentDate(pf::env().clock().now());
    // The calendar preselects today as it is made and reports it: that selection only arms the picker.
    didSelectDate(pf::env().clock().now());
}

void CalendarViewController::setCurrentDate(double) {
    const std::string today = pf::formatDate(pf::env().clock().now(), "yyyy-MM", pf::TimeZone::device());
    showMonth(static_cast<int>(pf::text::integerValue(today.substr(0, 4))),
              static_cast<int>(pf::text::integerValue(today.substr(5, 2))));
}

void CalendarViewController::showMonth(int year, int month) {
    const auto first = firstOfMonth(year, month);
    // Leaves before any state changes, so a month that cannot be parsed keeps the present one on
    // show.
    if (!first) return;
    // A shown year of 0 means no month has been shown yet, so the opening month is not logged as a
    // change.
    if (shownYear_ != 0 && (year != shownYear_ || month != shownMonth_))
        pf::log("did change to month " + pf::formatDate(*first, "MMMM yyyy", pf::TimeZone::device()));
    shownYear_ = year;
    shownMonth_ = month;
    monthHeader_->setText(monthText(year, month));
    // The grid holds the buttons as subviews too; clearing the vector alone would leave the old
    // month's days on screen.
    for (const auto& b : dayButtons_) b->removeFromSuperview();
    dayButtons_.clear();
    const pf::TimeZone zone = pf::TimeZone::device();
    const std::string todayKey = pf::formatDate(pf::env().clock().now(), "yyyyMMdd", zone);
    firstColumn_ = pf::components(*first, zone).weekday - 1;  // the first's column: 0 Sunday ... 6 Saturday
    const auto selection = colorWithHexString("fe8703");
    for (int d = 0; d < 31; ++d) {
        // Noon keeps a zone's change of offset from moving the day.
        const double date = *first + 12 * 3600 + d * 86400.0;
        // Ends shorter months: for February 2023, d = 28 falls on 1 March, the month text differs,
        // and 28 buttons remain.
        if (pf::formatDate(date, "yyyy-MM", zone) != monthText(year, month)) break;
        auto button = std::make_shared<pf::ui::Button>();
        button->setTitle(std::to_string(d + 1));
        const std::string key = pf::formatDate(date, "yyyyMMdd", zone);
        // Fixed-width "yyyyMMdd" text sorts in date order. Grey is only a look: a later day can
        // still be tapped and is then refused by shouldSelectDate.
        button->setTitleColor(key > todayKey ? pf::ui::Color::lightGray() : pf::ui::Color::black());
        if (key == todayKey) {
            button->setBackgroundColor(selection);
            button->setTitleColor(pf::ui::Color::white());
        }
        button->setAccessibilityLabel(pf::formatDate(date, "yyyy-MM-dd", zone));
        button->addAction(pf::weakly(this, [date](CalendarViewController& self, pf::ui::Control&) { self.didSelectDate(date); }));
        grid_->addSubview(button);
        dayButtons_.push_back(button);
    }
    placeDays();
}

void CalendarViewController::previousMonth() {
    showMonth(shownMonth_ == 1 ? shownYear_ - 1 : shownYear_, shownMonth_ == 1 ? 12 : shownMonth_ - 1);
}

void CalendarViewController::nextMonth() {
    showMonth(shownMonth_ == 12 ? shownYear_ + 1 : shownYear_, shownMonth_ == 12 ? 1 : shownMonth_ + 1);
}

bool CalendarViewController::shouldSelectDate(double date) {
    const pf::TimeZone zone = pf::TimeZone::device();
    // Compares whole local days, not moments. Today's button carries noon, which at nine in the
    // morning is still ahead of the clock, yet both give the same day text and today is accepted.
    if (pf::formatDate(date, "yyyyMMdd", zone) > pf::formatDate(pf::env().clock().now(), "yyyyMMdd", zone)) {
        loadMessage(kFutureDayText, "提示", "OK", nullptr);
        return false;
    }
    return true;
}

void CalendarViewController::didSelectDate(double date) {
    if (!shouldSelectDate(date)) return;
    // exchange returns the old flag: the first accepted call sets it and stops here, later calls
    // find it set and go on. A refused day returned above, so it never arms the picker.
    if (!std::exchange(isChangedDate_, true)) return;
    const std::string day = pf::formatDate(date, "yyyy-MM-dd", pf::TimeZone::device());
    pf::log("did select date " + pf::formatDate(date, "yyyy/MM/dd", pf::TimeZone::device()));
    // Reported before the pop, so the opener already has the new day when it appears again.
    if (input_.picked) input_.picked(day);
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace Townpass::band
