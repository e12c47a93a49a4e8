// The band date picker: a month calendar on which today and every earlier day can be picked and later days are
// refused. The picked day goes to the opener as "yyyy-MM-dd", and the picker closes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kFutureDayText = "Sorry, 您所选日期超过当前日期";

class CalendarViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::function<void(const std::string& day)> picked;  // the opener's, held weakly by it
    };
    CalendarViewController() = default;
    explicit CalendarViewController(Input given) : input_(std::move(given)) {}

    void loadView() override;
    void viewDidLoad() override;

    // May the day ("yyyy-MM-dd") be picked: today and earlier days, compared as "yyyyMMdd" text. A later day shows
    // kFutureDayText and is refused.
    bool shouldSelectDate(double date);
    // A day selected: written back and the picker closes (a refused day changes nothing). The first selection is the
    // calendar's own preselection of today as it is made: it only arms the picker (isChangedDate()).
    void didSelectDate(double date);
    bool isChangedDate() const { return isChangedDate_; }
    // Shows today's month with today selected (the date given is not read). Nothing calls it.
    void setCurrentDate(double date);
    // The month shown (its first day at local midnight), moved a month at a time.
    void showMonth(int year, int month);
    void previousMonth();
    void nextMonth();


private:
    void layoutCalendar(pf::ui::View& root);
    void placeDays();

    const Input input_{};
    bool isChangedDate_ = false;
    int shownYear_ = 0, shownMonth_ = 0;
    int firstColumn_ = 0;     // the shown month's first day's column: 0 Sunday ... 6 Saturday
    double rowHeight_ = 40;  // a row of days
    std::shared_ptr<pf::ui::Label> monthHeader_;
    std::shared_ptr<pf::ui::Button> previous_, next_;
    std::vector<std::shared_ptr<pf::ui::Label>> weekdays_;
    std::vector<std::shared_ptr<pf::ui::Button>> dayButtons_;
    std::shared_ptr<pf::ui::View> grid_;
};

}  // namespace Townpass::band
