#include "app/band/screens/CalendarViewController.h"

#include <cstdio>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

constexpr double kCell = 40;
constexpr double kHeader = 44;

std::string monthText(int year, int month) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d", year, month);
    return buffer;
}

std::optional<double> firstOfMonth(int year, int month) {
    return pf::parseDate(monthText(year, month) + "-01", "yyyy-MM-dd", pf::TimeZone::device());
}

}  // namespace

void CalendarViewController::loadView() {
    const double w = pf::ui::Application::shared().screenSize().width;
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, w, kHeader + 30 + 6 * kCell + 20});
    root->setBackgroundColor(pf::ui::Color::white());
    monthHeader_ = std::make_shared<pf::ui::Label>(Rect{60, 0, w - 120, kHeader});
    monthHeader_->setTextAlignment(pf::ui::TextAlignment::Center);
    monthHeader_->setTextColor(pf::ui::Color::darkGray());
    root->addSubview(monthHeader_);
    auto previous = std::make_shared<pf::ui::Button>(Rect{8, 6, 50, 32});
    previous->setTitle("上月");
    previous->addAction(pf::weakBind(this, &CalendarViewController::previousMonth));
    auto next = std::make_shared<pf::ui::Button>(Rect{w - 58, 6, 50, 32});
    next->setTitle("下月");
    next->addAction(pf::weakBind(this, &CalendarViewController::nextMonth));
    root->addSubview(previous);
    root->addSubview(next);
    const double cell = w / 7;
    const char* weekdays[] = {"日", "一", "二", "三", "四", "五", "六"};
    for (int i = 0; i < 7; ++i) {
        auto day = std::make_shared<pf::ui::Label>(Rect{cell * i, kHeader, cell, 30});
        day->setText(weekdays[i]);
        day->setTextAlignment(pf::ui::TextAlignment::Center);
        day->setTextColor(pf::ui::Color::white(0.547));
        root->addSubview(day);
    }
    grid_ = std::make_shared<pf::ui::View>(Rect{0, kHeader + 30, w, 6 * kCell});
    root->addSubview(grid_);
    setView(root);
}

void CalendarViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("选择日期");
    const std::string today = pf::formatDate(pf::env().clock().now(), "yyyy-MM", pf::TimeZone::device());
    showMonth(static_cast<int>(pf::text::integerValue(today.substr(0, 4))),
              static_cast<int>(pf::text::integerValue(today.substr(5, 2))));
}

void CalendarViewController::showMonth(int year, int month) {
    const auto first = firstOfMonth(year, month);
    if (!first) return;
    if (shownYear_ != 0 && (year != shownYear_ || month != shownMonth_))
        pf::log("did change to month " + pf::formatDate(*first, "MMMM yyyy", pf::TimeZone::device()));
    shownYear_ = year;
    shownMonth_ = month;
    monthHeader_->setText(monthText(year, month));
    for (const auto& b : dayButtons_) b->removeFromSuperview();
    dayButtons_.clear();
    const pf::TimeZone zone = pf::TimeZone::device();
    const std::string todayKey = pf::formatDate(pf::env().clock().now(), "yyyyMMdd", zone);
    const int weekday = pf::components(*first, zone).weekday - 1;  // the first's column: 0 Sunday ... 6 Saturday
    const double cell = grid_->bounds().width() / 7;
    const auto selection = colorWithHexString("fe8703");
    for (int d = 0; d < 31; ++d) {
        // Noon keeps a zone's change of offset from moving the day.
        const double date = *first + 12 * 3600 + d * 86400.0;
        if (pf::formatDate(date, "yyyy-MM", zone) != monthText(year, month)) break;
        const int slot = weekday + d;
        auto button = std::make_shared<pf::ui::Button>(
            Rect{cell * (slot % 7) + 2, kCell * (slot / 7) + 2, cell - 4, kCell - 4});
        button->setTitle(std::to_string(d + 1));
        const std::string key = pf::formatDate(date, "yyyyMMdd", zone);
        button->setTitleColor(key > todayKey ? pf::ui::Color::lightGray() : pf::ui::Color::black());
        if (key == todayKey) {
            button->setBackgroundColor(selection);
            button->setTitleColor(pf::ui::Color::white());
            button->layer().cornerRadius = (kCell - 4) / 2;
        }
        button->setAccessibilityLabel(pf::formatDate(date, "yyyy-MM-dd", zone));
        button->addAction(pf::weakly(this, [date](CalendarViewController& self, pf::ui::Control&) { self.didSelectDate(date); }));
        grid_->addSubview(button);
        dayButtons_.push_back(button);
    }
}

void CalendarViewController::previousMonth() {
    showMonth(shownMonth_ == 1 ? shownYear_ - 1 : shownYear_, shownMonth_ == 1 ? 12 : shownMonth_ - 1);
}

void CalendarViewController::nextMonth() {
    showMonth(shownMonth_ == 12 ? shownYear_ + 1 : shownYear_, shownMonth_ == 12 ? 1 : shownMonth_ + 1);
}

bool CalendarViewController::shouldSelectDate(double date) {
    const pf::TimeZone zone = pf::TimeZone::device();
    if (pf::formatDate(date, "yyyyMMdd", zone) > pf::formatDate(pf::env().clock().now(), "yyyyMMdd", zone)) {
        loadMessage(kFutureDayText, "提示", "OK", nullptr);
        return false;
    }
    return true;
}

void CalendarViewController::didSelectDate(double date) {
    if (!shouldSelectDate(date)) return;
    const std::string day = pf::formatDate(date, "yyyy-MM-dd", pf::TimeZone::device());
    pf::log("did select date " + pf::formatDate(date, "yyyy/MM/dd", pf::TimeZone::device()));
    if (input_.picked) input_.picked(day);
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace Townpass::band
