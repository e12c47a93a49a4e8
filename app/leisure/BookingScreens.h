// Booking visits to the tourist spots of a card's leisure set: the spots (paged, each bookable, free of booking or
// used up), the booking form, the visit day on a month calendar of bookable days, the card's bookings (paged) and
// one booking with its cancellation. The My cards screen opens the spot list with `TouristSpotListInput`.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/leisure/LeisureMethods.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/collection_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::leisure {

// ---- the month calendar

// Days are civil day numbers (days since 1970-01-01); a month is its year and number.
struct CalendarMonth {
    long long year = 1970;
    unsigned month = 1;
    bool operator==(const CalendarMonth&) const = default;
};
CalendarMonth monthOfDay(long long day);
// The calendar's date helpers, in the device's calendar: the first and the last day of a day's month, the day a
// moment (seconds since 1970) falls on, and the day numbered `number` of a day's month, where numbers below 1 or
// past the month's end roll into the neighbouring months.
long long wq_firstDateOfMonth(long long day);
long long wq_lastDateOfMonth(long long day);
long long wq_beginningOfDay(double secondsSince1970);
long long wq_dateWithDay(long long day, long long number);
// The month `count` months after `month`.
CalendarMonth addMonths(CalendarMonth month, long count);
// 1 Sunday ... 7 Saturday.
int weekdayOfDay(long long day);
// The Sunday on or before the month's first day, and the Saturday on or after its last.
long long firstVisibleDateOfMonth(CalendarMonth month);
long long lastVisibleDateOfMonth(CalendarMonth month);
// The grid's items of a month: the seven weekday names, then every day from the first to the last visible day.
long itemsInMonth(CalendarMonth month);
// "yyyy-MM-dd" of a day.
std::string dayText(long long day);
// The side of a day's square in a calendar `width` wide (seven items and seven spacings of 8 in a row).
double calendarItemSide(double width);

// Dates from a first to a last by a unit: start + k units for k = 0 .. N, N the whole units between the two (both
// ends included when the last is a whole number of units on). Days are civil day numbers; a month or a year is
// added keeping the day of the month where the month has it (else its last day).
class WQFastDateEnumeration {
public:
    enum class Unit { Day, Month, Year };
    WQFastDateEnumeration(long long fromDate, long long toDate, Unit unit);

    class iterator {
    public:
        long long operator*() const;
        iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const iterator&) const = default;

    private:
        friend class WQFastDateEnumeration;
        iterator(const WQFastDateEnumeration* e, long long k) : e_(e), k_(k) {}
        const WQFastDateEnumeration* e_ = nullptr;
        long long k_ = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, count_}; }
    long long count() const { return count_; }
    // The k-th date: `fromDate` plus k units.
    long long dateAt(long long k) const;

private:
    long long from_ = 0;
    Unit unit_ = Unit::Day;
    long long count_ = 0;
};

// A cell of the calendar's grid: white, its title filling it (system 14, dark, centred, taking no touches); selected,
// an orange frame of 2 points in place of its own border.
class WQCalendarViewCell : public pf::ui::CollectionViewCell {
public:
    explicit WQCalendarViewCell(std::string reuseIdentifier);
    const std::shared_ptr<pf::ui::Label>& titleLabel() const { return titleLabel_; }
    bool isEnabled() const { return enabled_; }
    void setSelected(bool selected) override;
    void layoutSubviews() override;

protected:
    std::shared_ptr<pf::ui::Label> titleLabel_;
    bool enabled_ = false;
    bool bordered_ = false;  // a day's 1-point grey border, shown while not selected
    bool subtitled_ = false;
    std::shared_ptr<pf::ui::Label> subTitleLabel_;
};

// A day of a month's grid: its number, and "可约" under it while it can be booked.
class WQCalendarViewDayCell : public WQCalendarViewCell {
public:
    WQCalendarViewDayCell() : WQCalendarViewCell("WQCalendarViewDayCell") {}
    // The day and the grid's month: the title is the day's number and the cell takes its grey border.
    void setDate(long long date, CalendarMonth month);
    long long date() const { return date_; }
    CalendarMonth month() const { return month_; }
    bool isDateInCurrentMonth() const { return inMonth_; }
    // Dark on white when it can be chosen, light grey on grey when not.
    void setEnabled(bool enabled);
    // The title in the top three fifths, "可约" in light grey under it; or the title filling the cell.
    void changeToSubtitleStytle();
    void changeToNormalStytle();
    // Made on first use.
    std::shared_ptr<pf::ui::Label> subTitleLabel();

private:
    long long date_ = 0;
    CalendarMonth month_;
    bool inMonth_ = false;
};

// A weekday's name over the days: its title in 12 points; never chosen.
class WQCalendarViewWeekdayCell : public WQCalendarViewCell {
public:
    WQCalendarViewWeekdayCell();
};

// A month's header: its name, right-aligned in 16 points, 20 points short of the right edge.
class WQCalendarHeaderView : public pf::ui::View {
public:
    explicit WQCalendarHeaderView(pf::ui::Rect frame = {});
    const std::shared_ptr<pf::ui::Label>& titleLabel() const { return titleLabel_; }
    void layoutSubviews() override;

private:
    std::shared_ptr<pf::ui::Label> titleLabel_;
};

// The calendar's flow layout: no section insets, 8 points between items and between lines, month headers 44 points
// high, scrolling down; a scroll comes to rest with the month header nearest to where it would stop at the top.
struct WQCalendarViewLayout {
    static constexpr double horizontalSpacing = 8, verticalSpacing = 8;
    static pf::ui::FlowLayout init();
    // Of the headers in the rectangle from half a view's height above the proposed offset, one view high and one and
    // a half views wide, the one whose top lies nearest to it (the first found on a tie); none: the proposed offset.
    static pf::ui::Point targetContentOffsetForProposedContentOffset(const pf::ui::CollectionView& collectionView,
                                                                     pf::ui::Point proposed, pf::ui::Point velocity);
};

// Months stacked in a vertically scrolling grid: each a header with its name, a row of weekday names and its weeks
// from Sunday; only the enabled days ("可约") take a tap, which selects the day (an orange frame) and tells the
// delegate.
class WQCalendarView : public pf::ui::View,
                       public pf::ui::CollectionViewDataSource,
                       public pf::ui::CollectionViewDelegate {
public:
    explicit WQCalendarView(pf::ui::Rect frame = {});

    long long fromDay = 0, toDay = 0;  // the first and last months of the range are theirs
    std::optional<long long> selectedDay;
    std::set<std::string> enabledDays;  // "yyyy-MM-dd"
    long numberOfMounth = 0;            // above 0: the months shown from the first on
    std::function<bool(long long day)> shouldSelectDay;  // none: every enabled day may be chosen
    std::function<void(long long day)> didSelectDay;

    void reloadData();
    std::shared_ptr<pf::ui::CollectionView> collectionView() const { return collection_; }
    std::vector<CalendarMonth> months() const { return months_; }
    // The day of an item (none for the weekday row or a section out of range).
    std::optional<long long> dayAt(const pf::ui::IndexPath& ip) const;
    bool isEnabled(const pf::ui::IndexPath& ip) const;

    long numberOfSections(pf::ui::CollectionView&) override;
    long numberOfItems(pf::ui::CollectionView&, long section) override;
    pf::ui::CollectionViewCellPtr cellForItem(pf::ui::CollectionView&, const pf::ui::IndexPath& ip) override;
    pf::ui::ViewPtr viewForHeader(pf::ui::CollectionView&, long section) override;
    std::optional<pf::ui::Size> sizeForItem(pf::ui::CollectionView&, const pf::ui::IndexPath&) override;
    bool shouldSelectItem(pf::ui::CollectionView&, const pf::ui::IndexPath& ip) override;
    void didSelectItem(pf::ui::CollectionView&, const pf::ui::IndexPath& ip) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<pf::ui::CollectionView> collection_;
    std::vector<CalendarMonth> months_;
};

// ---- the screens

inline constexpr const char* kNoLeisureSetText = "该卡未开通休闲年卡套餐，没有可预约的景点";

class AppointTourisListViewController : public pf::ui::ViewController, public PagedListScreen<TouristSpot> {
public:
    using Input = TouristSpotListInput;
    AppointTourisListViewController() : PagedListScreen(0) {}
    explicit AppointTourisListViewController(Input given) : PagedListScreen(0), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void makeAppoint(long row);
    void showRecords();

    std::optional<double> heightForHeader(pf::ui::TableView&, long) override { return 0.0001; }
    std::optional<double> heightForFooter(pf::ui::TableView&, long) override;
    pf::ui::ViewPtr viewForFooter(pf::ui::TableView&, long) override;
    // A card without a leisure set has no spots to book, and says so.
    std::optional<EmptyTableContent> emptyTableContent() override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const TouristSpot& spot, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Label> leisureCardTypeLabel_, cardNoLabel_;
};

// The operator's booking notice, which the form's agreement button opens.
inline constexpr const char* kBookingNoticePath = "s/leisure/booking-notice.html";

class AppointmentInfoViewController : public pf::ui::ViewController {
public:
    struct Input {
        TouristSpot dict;  // the spot
        std::string cardNo, groupID;
    };
    AppointmentInfoViewController() = default;
    explicit AppointmentInfoViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewWillAppear(bool animated) override;

    void selectDate();
    void setDate(const std::string& day);
    void submitButtonPressed();
    // The agreement's button: the operator's booking notice, a page.
    void showAgreement();

private:
    void openBooking(const std::vector<BookingRecord>& records);

    const Input input_{};
    std::string date_;  // "yyyy-MM-dd", empty until chosen
    std::shared_ptr<pf::ui::Label> touristNameLabel_, businessHourLabel_, appointmentNumberLabel_;
    std::shared_ptr<pf::ui::TextField> cardNoTF_, nameTF_, phoneNoTF_;
    std::shared_ptr<pf::ui::Button> selectDateButton_, submitButton_, showAgreementButton_;
};

class AppointmentDateViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string groupID, spotId;
        std::function<void(const std::string& day)> chosen;  // the booking form's date
    };
    AppointmentDateViewController() = default;
    explicit AppointmentDateViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;

private:
    const Input input_{};
    std::shared_ptr<WQCalendarView> calendarView_;
};

class AppointmentListViewController : public pf::ui::ViewController, public PagedListScreen<BookingRecord> {
public:
    using Input = TouristSpotListInput;
    AppointmentListViewController() : PagedListScreen(0) {}
    explicit AppointmentListViewController(Input given) : PagedListScreen(0), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const BookingRecord& record, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const BookingRecord& record, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Label> groupNameLabel_, cardNoLabel_;
};

class AppointmentDetailViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string bookLogId;
    };
    AppointmentDetailViewController() = default;
    explicit AppointmentDetailViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;

private:
    void requestData();
    // The booking on show, as the server has it now.
    void updateView(const SpotBooking& booking);
    void cancel();

    const Input input_{};
    std::shared_ptr<pf::ui::Label> touristNameLabel_, businessHourLabel_, appointmentNumberLabel_, cardNoLabel_,
        nameLabel_, phoneNoLabel_, dateLabel_, statusLabel_;
    std::shared_ptr<pf::ui::Button> cancelButton_;
};

// The booking screens' routes (the card screen's storyboard, "Townpass").
void registerBooking(Townpass::Routes& routes);

}  // namespace Townpass::leisure
