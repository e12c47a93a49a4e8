// Booking a visit to a tourist spot: the spot list, the booking form, the visit day on the month calendar, the
// card's bookings and one booking.
#include "app/leisure/BookingScreens.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::leisure {

using pf::ui::Rect;

// ---- calendar arithmetic

CalendarMonth monthOfDay(long long day) {
    // Days are whole numbers counted from 1970-01-01 as day 0, with earlier dates negative. The
    // day within the month is read and dropped, so day 31, the first of February 1970, gives
    // {1970, 2}.
    long long year = 0;
    unsigned month = 0, d = 0;
    pf::civilFromDays(day, year, month, d);
    return {year, month};
}

// Goes through year and month instead of subtracting days, so month lengths and leap years are
// left to the date library.
long long wq_firstDateOfMonth(long long day) {
    const CalendarMonth m = monthOfDay(day);
    return pf::daysFromCivil(m.year, m.month, 1);
}

// Stepping 31 days from the first lands in the following month whatever the length: on its 1st
// after a month of 31 days, on its 4th after a February of 28. The 31 must not be made smaller, or
// long months would stay where they are.
long long wq_lastDateOfMonth(long long day) {
    // Day 0 of the month after: the last of this one.
    return wq_dateWithDay(wq_firstDateOfMonth(day) + 31, 0);
}

// The calendar day is read in the device's time zone before it becomes a day number. Dividing the
// seconds by 86400 would give the UTC day, which differs from the local one for part of each day
// in zones away from UTC.
long long wq_beginningOfDay(double secondsSince1970) {
    const auto c = pf::components(secondsSince1970, pf::TimeZone::device());
    return pf::daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day));
}

// The number isn't limited to the month: 0 is the last day of the month before, and negative or
// too large numbers run on into the neighbouring months. The visible-range functions below rely on
// this.
long long wq_dateWithDay(long long day, long long number) { return wq_firstDateOfMonth(day) + (number - 1); }

// Months are numbered in one row so that a count of either sign crosses year ends. November 2024
// plus 3 gives 2024 * 12 + 10 + 3 = 24301, which is year 2025 with remainder 1, so February 2025.
CalendarMonth addMonths(CalendarMonth month, long count) {
    const long long index = month.year * 12 + (month.month - 1) + count;
    // Integer division cuts toward zero, so a negative index is shifted by 11 first to round down.
    // Index -1 gives (-12) / 12 = -1, and the month becomes -1 + 12 + 1 = 12; without the shift it
    // would come out as year 0, month 0.
    const long long year = index >= 0 ? index / 12 : (index - 11) / 12;
    return {year, static_cast<unsigned>(index - year * 12 + 1)};
}

// Returns 1 for Sunday up to 7 for Saturday, the order in which the grid sets out its columns.
int weekdayOfDay(long long day) {
    // 1970-01-01 was a Thursday (5).
    const long long shifted = (day + 4) % 7;
    // The remainder of a negative number is negative or zero in C++, so days before 1970 need the
    // extra 7. Day -5 gives (-1) % 7 = -1, then 6, then 7: 27 December 1969, a Saturday.
    return static_cast<int>(shifted < 0 ? shifted + 7 : shifted) + 1;
}

// Finds the Sunday on or before the first of the month, which opens the grid's first row of days.
long long firstVisibleDateOfMonth(CalendarMonth month) {
    const long long first = pf::daysFromCivil(month.year, month.month, 1);
    // January 1970 starts on a Thursday (5), so the number is 1 - 4 = -3, which wq_dateWithDay
    // turns into day -4: Sunday, 28 December 1969.
    return wq_dateWithDay(first, 1 - (weekdayOfDay(first) - 1));
}

// Finds the Saturday on or after the month's last day, so the grid ends with a full week.
long long lastVisibleDateOfMonth(CalendarMonth month) {
    const long long last = wq_lastDateOfMonth(pf::daysFromCivil(month.year, month.month, 1));
    long long year = 0;
    unsigned m = 0, number = 0;
    pf::civilFromDays(last, year, m, number);
    // April 1970 ends on a Thursday (5): 30 + 7 - 4 - 1 = 32, and day 32 of April is Saturday, 2
    // May. A month ending on a Saturday adds nothing. The sum is unsigned but can't fall below the
    // day's own number, so it doesn't wrap.
    return wq_dateWithDay(last, number + 7 - (weekdayOfDay(last) - 1) - 1);
}

// Seven places for the weekday captions come before the days. January 1970 runs from day -4 to day
// 30, which makes 7 + 34 + 1 = 42 places. The result is a multiple of seven because the days fill
// whole weeks.
long itemsInMonth(CalendarMonth month) {
    return 7 + static_cast<long>(lastVisibleDateOfMonth(month) - firstVisibleDateOfMonth(month)) + 1;
}

// The zero-padded year-month-day text is more than display: isEnabled looks it up in enabledDays,
// and the booking form sends it and compares it with a record's bookDate. A change of format has
// to be made in all of these together.
std::string dayText(long long day) {
    long long year = 0;
    unsigned month = 0, d = 0;
    pf::civilFromDays(day, year, month, d);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", year, month, d);
    return buffer;
}

// Takes 56 points off the width and shares the rest among the seven columns. A width of 375 gives
// 319 / 7 = 45.57, rounded to 46.
double calendarItemSide(double width) { return std::round((width - 8 * 7) / 7); }

namespace {

constexpr double kHeaderHeight = 44;
// Indexed by month number less one, so the order has to stay January to December.
const char* const kMonthNames[] = {"一月", "二月", "三月", "四月",   "五月",   "六月",
                                   "七月", "八月", "九月", "十月", "十一月", "十二月"};
// Starts with Sunday to match weekdayOfDay and firstVisibleDateOfMonth; another first day of the
// week would have to be changed in all three.
const char* const kWeekdays[] = {"周日", "周一", "周二", "周三", "周四", "周五", "周六"};

pf::ui::Color gridBackground() { return pf::ui::Color::rgb(0.96, 0.96, 0.96); }

// Reads the time through the app's environment clock, so the calendar follows whatever clock is
// set there.
long long today() { return wq_beginningOfDay(pf::env().clock().now()); }

}  // namespace

// ---- dates by a unit

WQFastDateEnumeration::WQFastDateEnumeration(long long fromDate, long long toDate, Unit unit)
    : from_(fromDate), unit_(unit) {
    long long fy = 0, ty = 0;
    unsigned fm = 0, fd = 0, tm = 0, td = 0;
    pf::civilFromDays(fromDate, fy, fm, fd);
    pf::civilFromDays(toDate, ty, tm, td);
    // Counts the whole steps between the two dates; the number of dates is one more, since the
    // starting date belongs to the range.
    long long n = 0;
    switch (unit) {
        case Unit::Day:
            n = toDate - fromDate;
            break;
        case Unit::Month:
            n = (ty * 12 + tm) - (fy * 12 + fm);
            // A last month that doesn't reach the starting day isn't counted. From 15 January to
            // 10 March the difference is 2, but 10 < 15 takes it to 1, leaving two dates: 15
            // January and 15 February.
            if (n > 0 && td < fd) --n;
            break;
        case Unit::Year:
            n = ty - fy;
            // The same rule for years: the last one counts once its month and day have reached
            // those of the start.
            if (n > 0 && (tm < fm || (tm == fm && td < fd))) --n;
            break;
    }
    // A negative step count leaves the range empty, so a loop over it doesn't run.
    count_ = n < 0 ? 0 : n + 1;
}

// Each date is worked out from the start, not from the one before it, so a day cut short in one
// month comes back in the next: from 31 January the steps are the last day of February, then 31
// March.
long long WQFastDateEnumeration::dateAt(long long k) const {
    if (unit_ == Unit::Day) return from_ + k;
    long long year = 0;
    unsigned month = 0, day = 0;
    pf::civilFromDays(from_, year, month, day);
    // A year is taken as twelve months, so both units share the carry in addMonths and the
    // shortening of the day below.
    const CalendarMonth m = addMonths({year, month}, static_cast<long>(unit_ == Unit::Month ? k : 12 * k));
    // Without the limit to the month's length, a 31st carried into a shorter month would name a
    // date that doesn't exist.
    return pf::daysFromCivil(m.year, m.month, std::min(day, pf::daysInMonth(m.year, m.month)));
}

long long WQFastDateEnumeration::iterator::operator*() const { return e_->dateAt(k_); }

// ---- the grid's cells and headers

WQCalendarViewCell::WQCalendarViewCell(std::string reuseIdentifier) : CollectionViewCell(std::move(reuseIdentifier)) {
    setBackgroundColor(pf::ui::Color::white());
    contentView()->setBackgroundColor(pf::ui::Color::clear());
    titleLabel_ = std::make_shared<pf::ui::Label>(bounds());
    titleLabel_->setFont(pf::ui::Font::system(14));
    titleLabel_->setTextColor(pf::ui::Color::darkGray());
    titleLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
    // The label covers the cell, so it is kept from taking the touches meant for selecting the
    // cell.
    titleLabel_->setUserInteractionEnabled(false);
    contentView()->addSubview(titleLabel_);
}

// One border shows both the grid line and the selection. On deselection it goes back to the thin
// grey line if the cell is bordered_, otherwise it is taken away.
void WQCalendarViewCell::setSelected(bool selected) {
    CollectionViewCell::setSelected(selected);
    if (selected) {
        GXRoundedCorner::addBorderWithColor(*this, themeColor(), 2);
    } else if (bordered_) {
        GXRoundedCorner::addBorderWithColor(*this, pf::ui::Color::lightGray(), 1);
    } else {
        GXRoundedCorner::removeBorder(*this);
    }
}

void WQCalendarViewCell::layoutSubviews() {
    CollectionViewCell::layoutSubviews();
    const Rect b = bounds();
    contentView()->setFrame(b);
    // With a subtitle the number keeps the upper three fifths and the subtitle takes the lower
    // two: in a cell 45 high, 27 and 18. Without one the number is centred in the whole cell.
    titleLabel_->setFrame(subtitled_ ? Rect{0, 0, b.width(), b.height() * 3 / 5} : b);
    if (subTitleLabel_) subTitleLabel_->setFrame({0, b.height() * 3 / 5, b.width(), b.height() * 2 / 5});
}

// Fills the cell for one place in the grid. The month is given separately because a month's grid
// also covers days of its neighbours, and comparing the two decides inMonth_.
void WQCalendarViewDayCell::setDate(long long date, CalendarMonth month) {
    date_ = date;
    month_ = month;
    long long year = 0;
    unsigned m = 0, number = 0;
    pf::civilFromDays(date, year, m, number);
    titleLabel_->setText(std::to_string(number));
    inMonth_ = monthOfDay(date) == month;
    bordered_ = true;
    // Draws the plain outline whatever was there before; a selection border has to be set after
    // this call, not before it.
    GXRoundedCorner::addBorderWithColor(*this, pf::ui::Color::lightGray(), 1);
}

// Changes the look alone. Whether a day can be chosen is decided by WQCalendarView::isEnabled, so
// the two must be given the same answer.
void WQCalendarViewDayCell::setEnabled(bool enabled) {
    enabled_ = enabled;
    titleLabel_->setTextColor(enabled ? pf::ui::Color::darkGray() : pf::ui::Color::lightGray());
    setBackgroundColor(enabled ? pf::ui::Color::white() : pf::ui::Color::white(0.96));
}

// The label is made at the first request, so a cell that hasn't shown a bookable day carries no
// second label. Later calls return the same one.
std::shared_ptr<pf::ui::Label> WQCalendarViewDayCell::subTitleLabel() {
    if (!subTitleLabel_) {
        subTitleLabel_ = std::make_shared<pf::ui::Label>();
        subTitleLabel_->setFont(pf::ui::Font::system(10));
        subTitleLabel_->setTextColor(pf::ui::Color::lightGray());
        subTitleLabel_->setTextAlignment(pf::ui::TextAlignment::Center);
        subTitleLabel_->setText("可约");
        subTitleLabel_->setUserInteractionEnabled(false);
        contentView()->addSubview(subTitleLabel_);
    }
    return subTitleLabel_;
}

// The flag has to be set before the layout runs, because layoutSubviews reads it to divide the
// cell's height.
void WQCalendarViewDayCell::changeToSubtitleStytle() {
    subtitled_ = true;
    subTitleLabel()->setHidden(false);
    layoutSubviews();
}

void WQCalendarViewDayCell::changeToNormalStytle() {
    subtitled_ = false;
    // Tests the field and doesn't call subTitleLabel(), which would create the label just to hide
    // it.
    if (subTitleLabel_) subTitleLabel_->setHidden(true);
    layoutSubviews();
}

WQCalendarViewWeekdayCell::WQCalendarViewWeekdayCell() : WQCalendarViewCell("WQCalendarViewWeekdayCell") {
    titleLabel_->setFont(pf::ui::Font::system(12));
}

WQCalendarHeaderView::WQCalendarHeaderView(Rect frame) : View(frame) {
    titleLabel_ = std::make_shared<pf::ui::Label>();
    titleLabel_->setBackgroundColor(pf::ui::Color::clear());
    titleLabel_->setFont(pf::ui::Font::system(16));
    titleLabel_->setTextAlignment(pf::ui::TextAlignment::Right);
    addSubview(titleLabel_);
    layoutSubviews();
}

void WQCalendarHeaderView::layoutSubviews() {
    View::layoutSubviews();
    // Leaves 20 points free at the right of the right-aligned title. The lower limit keeps the
    // width from going negative while the header is narrower than that or has no size yet.
    titleLabel_->setFrame({0, 0, std::max(0.0, bounds().width() - 20), bounds().height()});
}

// ---- the layout

pf::ui::FlowLayout WQCalendarViewLayout::init() {
    pf::ui::FlowLayout layout;
    layout.sectionInset = {};
    layout.minimumInteritemSpacing = horizontalSpacing;
    layout.minimumLineSpacing = verticalSpacing;
    layout.headerReferenceSize = {0, kHeaderHeight};
    layout.scrollDirection = pf::ui::ScrollDirection::Vertical;
    // Passed as a function for the collection view to ask where a scroll should come to rest; it
    // settles on a month's header.
    layout.targetContentOffset = &WQCalendarViewLayout::targetContentOffsetForProposedContentOffset;
    return layout;
}

// Picks the month header closest to the proposed resting place and returns its top, keeping the
// horizontal position as proposed.
pf::ui::Point WQCalendarViewLayout::targetContentOffsetForProposedContentOffset(const pf::ui::CollectionView& cv,
                                                                                pf::ui::Point proposed,
                                                                                pf::ui::Point) {
    const Rect b = cv.bounds();
    // The search covers one view height centred on the proposed offset. With a height of 600 and
    // an offset of 1000 it runs from 700 to 1300; of headers at 750 and 1200 the second wins,
    // being 200 away against 250.
    const Rect area{b.x(), proposed.y - b.height() / 2, b.width() * 1.5, b.height()};
    std::optional<double> nearest;
    for (long s = 0, n = cv.numberOfSections(); s < n; ++s) {
        const Rect header = cv.frameForHeader(s);
        if (header.height() <= 0 || !header.intersects(area)) continue;
        // The comparison is strict, so of two headers equally far away the earlier month is kept.
        if (!nearest || std::abs(header.y() - proposed.y) < std::abs(*nearest - proposed.y)) nearest = header.y();
    }
    // With no header in the searched strip, as in the middle of a long month, the scroll ends
    // where it was going.
    return nearest ? pf::ui::Point{proposed.x, *nearest} : proposed;
}

// ---- the calendar view

WQCalendarView::WQCalendarView(Rect frame) : View(frame) {
    collection_ =
        std::make_shared<pf::ui::CollectionView>(Rect{0, 0, frame.width(), frame.height()}, WQCalendarViewLayout::init());
    collection_->setBackgroundColor(gridBackground());
    collection_->setShowsVerticalScrollIndicator(false);
    collection_->setShowsHorizontalScrollIndicator(false);
    collection_->setAccessibilityIdentifier("calendarGrid");
    // The names given here must match those cellForItem asks for, since its casts to the cell
    // types depend on what these functions make.
    collection_->registerCell("WQCalendarViewDayCell", [] { return std::make_shared<WQCalendarViewDayCell>(); });
    collection_->registerCell("WQCalendarViewWeekdayCell",
                              [] { return std::make_shared<WQCalendarViewWeekdayCell>(); });
    addSubview(collection_);
    // The default range runs from today over 1460 days, four times 365. An owner may change the
    // public fields afterwards, but the months are built from them in reloadData, so nothing is
    // shown until that is called.
    fromDay = today();
    toDay = fromDay + 1460;
}

void WQCalendarView::layoutSubviews() {
    View::layoutSubviews();
    // Cell sizes come from the view's width, so a new size needs a reload. Checking the frame
    // first stops ordinary layout passes from reloading the grid each time.
    if (collection_->frame() != bounds()) {
        collection_->setFrame(bounds());
        collection_->reloadData();
        // The cells come back unselected from cellForItem, so a chosen day needs the full reload,
        // which selects it again.
        if (selectedDay) reloadData();
    }
}

// Rebuilds the months from fromDay and toDay, attaches this view to the grid and restores the
// selection. Call it after any change to the range, the enabled days or the month limit.
void WQCalendarView::reloadData() {
    months_.clear();
    // Both ends are moved to the first of their months so that the last month is counted. From 20
    // January to 5 March the raw dates would drop March, as 5 is less than 20.
    for (long long first : WQFastDateEnumeration(wq_firstDateOfMonth(fromDay), wq_firstDateOfMonth(toDay),
                                                 WQFastDateEnumeration::Unit::Month)) {
        months_.push_back(monthOfDay(first));
        // Holds the grid to 1200 months, a hundred years, however far apart the two days are set.
        if (months_.size() >= 1200) break;
    }
    // The collection view asks its data source weakly: this view is owned by whoever shows it.
    auto self = pf::retained(this);
    collection_->setDataSource(self);
    collection_->setDelegate(self);
    collection_->reloadData();
    if (!selectedDay) return;
    // Looks through the shown months for the chosen day, starting at place 7, after the captions.
    // The isEnabled test matters because a date can stand in two grids: 31 January 2024 is also
    // place 10 of February's. A chosen day that can't be booked is left unselected.
    for (long s = 0, sections = numberOfSections(*collection_); s < sections; ++s)
        for (long i = 7, n = numberOfItems(*collection_, s); i < n; ++i)
            if (dayAt({s, i}) == selectedDay && isEnabled({s, i})) collection_->selectItem({s, i});
}

// Turns a grid position into a day. Places 0 to 6 are the weekday captions and place 7 is the
// first visible Sunday; captions and positions outside the grid give no day.
std::optional<long long> WQCalendarView::dayAt(const pf::ui::IndexPath& ip) const {
    if (ip.section < 0 || ip.section >= static_cast<long>(months_.size()) || ip.row < 7) return std::nullopt;
    const CalendarMonth month = months_[ip.section];
    if (ip.row >= itemsInMonth(month)) return std::nullopt;
    return firstVisibleDateOfMonth(month) + (ip.row - 7);
}

// A day can be chosen if it lies in the section's own month and its text is in enabledDays. The
// month list can be indexed here because dayAt has already checked the section.
bool WQCalendarView::isEnabled(const pf::ui::IndexPath& ip) const {
    const auto day = dayAt(ip);
    if (!day || monthOfDay(*day) != months_[ip.section]) return false;
    return enabledDays.count(dayText(*day)) > 0;
}

long WQCalendarView::numberOfSections(pf::ui::CollectionView&) {
    const long all = static_cast<long>(months_.size());
    // Zero or less means no limit; otherwise the smaller of the limit and the months in the range
    // is shown.
    return numberOfMounth > 0 ? std::min(numberOfMounth, all) : all;
}

long WQCalendarView::numberOfItems(pf::ui::CollectionView&, long section) {
    if (section < 0 || section >= static_cast<long>(months_.size())) return 0;
    return itemsInMonth(months_[section]);
}

pf::ui::CollectionViewCellPtr WQCalendarView::cellForItem(pf::ui::CollectionView& cv, const pf::ui::IndexPath& ip) {
    // The first seven places are captions. They take the grid's own background colour, so they
    // don't look like day cells.
    if (ip.row < 7) {
        auto cell = std::dynamic_pointer_cast<WQCalendarViewCell>(cv.dequeueReusableCell("WQCalendarViewWeekdayCell", ip));
        cell->setBackgroundColor(gridBackground());
        cell->titleLabel()->setText(kWeekdays[ip.row]);
        cell->setAccessibilityIdentifier({});
        return cell;
    }
    auto cell = std::dynamic_pointer_cast<WQCalendarViewDayCell>(cv.dequeueReusableCell("WQCalendarViewDayCell", ip));
    const long long day = dayAt(ip).value_or(0);
    // The date goes in before the steps below: it decides whether the day belongs to this month,
    // and it sets bordered_, which setSelected reads.
    cell->setDate(day, months_[ip.section]);
    cell->setAccessibilityIdentifier(dayText(day));
    // Days of the neighbouring months leave their places empty.
    cell->setHidden(!cell->isDateInCurrentMonth());
    const bool enabled = isEnabled(ip);
    cell->setEnabled(enabled);
    if (enabled)
        cell->changeToSubtitleStytle();
    else
        cell->changeToNormalStytle();
    // A reused cell may still wear the border of an earlier selection. This puts it back to the
    // grey outline; reloadData selects the chosen day after the grid has reloaded.
    cell->setSelected(false);
    return cell;
}

pf::ui::ViewPtr WQCalendarView::viewForHeader(pf::ui::CollectionView& cv, long section) {
    if (section < 0 || section >= static_cast<long>(months_.size())) return nullptr;
    const CalendarMonth m = months_[section];
    auto header = std::make_shared<WQCalendarHeaderView>(Rect{0, 0, cv.bounds().width(), kHeaderHeight});
    header->setBackgroundColor(cv.backgroundColor());
    // Month numbers start at 1 and the name table at 0. March 2024 reads "三月 2024".
    header->titleLabel()->setText(std::string(kMonthNames[m.month - 1]) + " " + std::to_string(m.year));
    return header;
}

std::optional<pf::ui::Size> WQCalendarView::sizeForItem(pf::ui::CollectionView&, const pf::ui::IndexPath&) {
    // Captions and days get the same square, so seven of either make up a row.
    const double side = calendarItemSide(bounds().width());
    return pf::ui::Size{side, side};
}

bool WQCalendarView::shouldSelectItem(pf::ui::CollectionView&, const pf::ui::IndexPath& ip) {
    if (!isEnabled(ip)) return false;
    // An owner may refuse a day through shouldSelectDay; without that function each enabled day is
    // accepted. The day can be read directly because isEnabled has shown that the position has
    // one.
    return !shouldSelectDay || shouldSelectDay(*dayAt(ip));
}

void WQCalendarView::didSelectItem(pf::ui::CollectionView&, const pf::ui::IndexPath& ip) {
    if (!isEnabled(ip)) return;
    // The day is stored before the owner is told, so a callback that reads selectedDay finds the
    // new value. The reload at the end then draws the new selection.
    selectedDay = *dayAt(ip);
    if (didSelectDay) didSelectDay(*selectedDay);
    reloadData();
}

// ---- the tourist spots

namespace {
// The heading of a card's booking pages: the set's name in bold (`nameOutlet`, `nameHeight` high) over the card's
// number in grey at `numberY`, both `width` wide.
std::pair<std::shared_ptr<pf::ui::Label>, std::shared_ptr<pf::ui::Label>> cardHeaderLabels(
    const std::string& nameOutlet, double width, double nameHeight, double numberY) {
    // Both labels start empty; the screens fill them in viewDidLoad.
    auto name = themeLabel(nameOutlet, {15, 8, width, nameHeight}, "", 16, pf::ui::Color::black());
    name->setFont(pf::ui::Font::boldSystem(16));
    return {name, themeLabel("cardNoLabel", {15, numberY, width, 20}, "", 13, colorWithHexString("9B9B9B"))};
}
}  // namespace

void AppointTourisListViewController::loadView() {
    auto table = screenTable();
    setView(attachTable(table, pf::retained(this)));
    const double w = pf::ui::Application::shared().screenSize().width;
    auto header = std::make_shared<pf::ui::View>(Rect{0, 0, w, 88});
    header->setBackgroundColor(pf::ui::Color::white());
    // The name ends at 15 + (w - 120) = w - 105, just short of the records button at w - 100. A
    // wider name would run under the button.
    std::tie(leisureCardTypeLabel_, cardNoLabel_) = cardHeaderLabels("leisureCardTypeLabel", w - 120, 24, 36);
    auto records = std::make_shared<pf::ui::Button>(Rect{w - 100, 14, 85, 30});
    records->setAccessibilityIdentifier("appointRecordButton");
    records->setTitle(std::string("预约记录"));
    records->setTitleColor(themeColor());
    records->setFont(pf::ui::Font::system(14));
    GXRoundedCorner::roundedCorner(*records, 8, 5, themeColor(), 1);
    // The screen owns its table and, through it, this button, so the action holds the screen
    // weakly to avoid a cycle that would keep both alive.
    records->addAction(pf::weakBind(this, &AppointTourisListViewController::showRecords));
    auto note = std::make_shared<pf::ui::Label>(Rect{15, 62, w - 30, 20});
    note->setFont(pf::ui::Font::system(12));
    note->setTextColor(colorWithHexString("9B9B9B"));
    note->setText("以下景点凭卡游览，部分景点须提前预约");
    // A card without a set has no spots to speak of: the empty list says so in its place.
    note->setHidden(input_.groupID.empty());
    for (const pf::ui::ViewPtr& v : std::initializer_list<pf::ui::ViewPtr>{leisureCardTypeLabel_, cardNoLabel_, records, note})
        header->addSubview(v);
    table->setTableHeaderView(header);
}

void AppointTourisListViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("景点预约");
    leisureCardTypeLabel_->setText(input_.groupName);
    cardNoLabel_->setText(input_.cardNo);
    // Gives the list its page loader: the list calls it with a page number and a completion, and
    // each path has to end in that completion.
    list().show(pf::weakly(this, [](AppointTourisListViewController& self, long page,
                                    PagedList<TouristSpot>::Completion done) {
        // Without a set there are no spots to ask for.
        if (self.input_.groupID.empty()) {
            // Reports an empty page instead of just returning, so the list's loading ends and the
            // text from emptyTableContent can take its place.
            done(std::vector<TouristSpot>{});
            return;
        }
        (void)call<BookSpotList>(self, {self.input_.groupID, self.input_.cardNo, page}, {},
                                 [done](AppointTourisListViewController&, CallResult<BookSpotList> spots) {
                                     done(pageFrom(std::move(spots)));
                                 });
    }));
}

void AppointTourisListViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Back from the form or the records: the list again from its first page.
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

pf::ui::TableViewCellPtr AppointTourisListViewController::cellFor(pf::ui::TableView& table, const TouristSpot& spot,
                                                                  const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("AppointTourisCell");
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto name = std::make_shared<pf::ui::Label>(Rect{15, 12, w - 130, 22});
    name->setAccessibilityIdentifier("nameLabel");
    name->setText(spot.spotName);
    cell->contentView()->addSubview(name);
    // "1" offers the booking button, "0" says that no booking is needed, and "2" that the card has
    // used up its bookings. With any other value the status stays blank and nothing can be booked
    // from the row.
    const std::string flag = spot.userBookFlag;
    if (flag == "1") {
        auto book = std::make_shared<pf::ui::Button>(Rect{w - 95, 8, 80, 30});
        book->setAccessibilityIdentifier("makeAppointButton");
        book->setTitle(std::string("预约"));
        book->setTitleColor(themeColor());
        book->setFont(pf::ui::Font::system(14));
        GXRoundedCorner::roundedCorner(*book, 8, 5, themeColor(), 1);
        book->setTag(ip.row);
        // The row number is copied into the action because the index path is a reference that may
        // be gone by the time the button is tapped.
        const long row = ip.row;
        book->addAction(pf::weakly(this, [row](AppointTourisListViewController& self, pf::ui::Control&) {
            self.makeAppoint(row);
        }));
        cell->contentView()->addSubview(book);
    } else {
        auto status = std::make_shared<pf::ui::Label>(Rect{w - 135, 12, 120, 22});
        status->setAccessibilityIdentifier("statusLabel");
        status->setFont(pf::ui::Font::system(13));
        status->setTextColor(colorWithHexString("9B9B9B"));
        status->setTextAlignment(pf::ui::TextAlignment::Right);
        status->setText(flag == "0" ? "无需预约" : flag == "2" ? "该卡预约次数已满" : "");
        cell->contentView()->addSubview(status);
    }
    return cell;
}

std::optional<EmptyTableContent> AppointTourisListViewController::emptyTableContent() {
    // The special text is for a card without a set; in other cases no content is supplied from
    // here.
    if (!input_.groupID.empty()) return std::nullopt;
    return EmptyTableContent{kNoLeisureSetText, std::nullopt, {}};
}

std::optional<double> AppointTourisListViewController::heightForFooter(pf::ui::TableView&, long) {
    // Uses the same test as viewForFooter, so the 30 points are reserved exactly when there is a
    // label to fill them.
    return rows().empty() ? 0.0001 : 30.0;
}

pf::ui::ViewPtr AppointTourisListViewController::viewForFooter(pf::ui::TableView& table, long) {
    if (rows().empty()) return nullptr;
    auto label = std::make_shared<pf::ui::Label>(Rect{0, 0, table.bounds().width(), 30});
    label->setAccessibilityIdentifier("spotCountLabel");
    label->setFont(pf::ui::Font::system(13));
    label->setTextColor(colorWithHexString("9B9B9B"));
    label->setTextAlignment(pf::ui::TextAlignment::Center);
    // Counts the rows the list holds at the moment, so the number follows the list as it changes.
    label->setText("以上" + std::to_string(rows().size()) + "个景点");
    return label;
}

void AppointTourisListViewController::makeAppoint(long row) {
    // The row is looked up again at the tap, since the list may have been reloaded after the
    // button was made. A row that no longer exists is ignored.
    const TouristSpot* spot = list().row(row);
    if (!spot) return;
    push<AppointmentInfoViewController>(pf::retained(this), {*spot, input_.cardNo, input_.groupID});
}

void AppointTourisListViewController::showRecords() {
    push<AppointmentListViewController>(pf::retained(this), input_);
}

// ---- the booking form

void AppointmentInfoViewController::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("预约信息");
    // The page scrolls down to its buttons where the room is lower than it (turned).
    auto scrolling = ScrollingPage::install(*this);
    Column column(scrolling);
    touristNameLabel_ = column.label("touristNameLabel", input_.dict.spotName);
    touristNameLabel_->setFont(pf::ui::Font::boldSystem(16));
    businessHourLabel_ = column.captionedLabel("businessHourLabel", "开放时间", 90);
    businessHourLabel_->setText(input_.dict.businessHours);
    appointmentNumberLabel_ = column.captionedLabel("appointmentNumberLabel", "可预约次数", 90);
    appointmentNumberLabel_->setText(bookingCountText(input_.dict.spotUsableNum, input_.dict.userHasUsedNum));
    cardNoTF_ = column.field("cardNoTF", "卡号");
    cardNoTF_->setText(input_.cardNo);
    // The card number is shown but can't be edited; the booking sends input_.cardNo and not this
    // field's text.
    cardNoTF_->setUserInteractionEnabled(false);
    nameTF_ = column.field("nameTF", "请输入游客姓名");
    phoneNoTF_ = column.field("phoneNoTF", "请输入手机号码");
    phoneNoTF_->setKeyboardType(pf::ui::KeyboardType::NumberPad);
    selectDateButton_ = column.button("selectDateButton", "选择预约日期",
                                     pf::weakBind(this, &AppointmentInfoViewController::selectDate));
    selectDateButton_->setBackgroundColor(pf::ui::Color::white());
    selectDateButton_->setTitleColor(themeColor());
    GXRoundedCorner::roundedCorner(*selectDateButton_, 8, 8, themeColor(), 1);
    showAgreementButton_ = column.add(std::make_shared<pf::ui::Button>(), "showAgreementButton", 36);
    showAgreementButton_->setTitle(std::string("《景点预约须知》"));
    showAgreementButton_->setTitleColor(themeColor());
    showAgreementButton_->setFont(pf::ui::Font::system(14));
    showAgreementButton_->addAction(pf::weakBind(this, &AppointmentInfoViewController::showAgreement));
    submitButton_ = column.button("submitButton", "提交预约",
                                 pf::weakBind(this, &AppointmentInfoViewController::submitButtonPressed));
    submitButton_->setTitleColor(pf::ui::Color::white());
    submitButton_->setBackgroundColor(themeColor());
    GXRoundedCorner::roundedCorner(*submitButton_, 8, 8);
    // Comes last because the scrolling length is taken from where the column ends; anything added
    // after it would lie beyond that end.
    scrolling->endAt(column.bottom());
}

void AppointmentInfoViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // The caption is built again from date_, which holds the chosen day; the button's text is just
    // its display.
    selectDateButton_->setTitle(date_.empty() ? std::string("选择预约日期") : "预约日期：" + date_);
}

void AppointmentInfoViewController::selectDate() {
    // The calendar gets a callback that holds this form weakly, so a day chosen after the form has
    // gone has no effect.
    push<AppointmentDateViewController>(
        pf::retained(this),
        {input_.groupID, input_.dict.spotId,
         pf::weakly(this, [](AppointmentInfoViewController& self, const std::string& day) { self.setDate(day); })});
}

// Takes the day in the form made by dayText and keeps it unchanged for the request and for the
// search in openBooking. Choosing again replaces it.
void AppointmentInfoViewController::setDate(const std::string& day) {
    date_ = day;
    selectDateButton_->setTitle("预约日期：" + date_);
}

void AppointmentInfoViewController::submitButtonPressed() {
    // The booking needs its day, its set and its card: none of them is left for the server to guess.
    if (input_.groupID.empty() || input_.cardNo.empty()) {
        loadMessage("该卡暂无可预约的休闲年卡套餐");
        return;
    }
    if (date_.empty()) {
        loadMessage("请选择预约日期");
        return;
    }
    const BookSubmit::Request request{input_.groupID, input_.dict.spotId, input_.cardNo,
                                      nameTF_->text(), phoneNoTF_->text(), date_};
    (void)call<BookSubmit>(*this, request, {}, [](AppointmentInfoViewController& self, const CallResult<BookSubmit>& sent) {
        // A failed booking stops here, leaving the form as filled in for another try. After a
        // success the card's bookings are fetched, because the new booking's number is looked up
        // there.
        if (!sent) return;
        // The new booking is the newest of this spot on this day among the card's bookings.
        (void)call<BookLogList>(self, {self.input_.groupID, self.input_.cardNo, 0}, {.errors = ErrorDisplay::Silent},
                                [](AppointmentInfoViewController& form, const CallResult<BookLogList>& records) {
                                    // The booking already stands when this answer comes, so a
                                    // failed lookup counts as an empty list and openBooking still
                                    // runs, with the number it has from the spot.
                                    form.openBooking(records ? records.value() : std::vector<BookingRecord>{});
                                });
    });
}

void AppointmentInfoViewController::openBooking(const std::vector<BookingRecord>& records) {
    // The number that came with the spot is the fallback, used when no record matches both the
    // spot's name and the chosen day.
    std::string id = input_.dict.bookLogId;
    for (const auto& record : records) {
        if (record.spotName == input_.dict.spotName && record.bookDate == date_) {
            id = record.bookLogId;
            // The first match is taken because the newest booking is expected first; going on
            // would end with an older booking of the same spot and day, such as a cancelled one.
            break;
        }
    }
    auto nav = navigationController();
    // A strong reference keeps the form alive to the end of this method, even though it is taken
    // off the navigation stack below. It is also the value searched for in the stack.
    const auto form = pf::retained(this);
    // If the booking can't be opened, the form stays on the stack, so the user isn't left without
    // a page.
    if (!push<AppointmentDetailViewController>(form, {id}) || !nav) return;
    // The booking is made: the form, its visit spent, goes from under the booking, so that back leads to the spots
    // (again from the server, with the visit counted) and never to this form to book the same spot and day again.
    auto stack = nav->viewControllers();
    // The stack is read after the push, so it already holds the booking: spots, form, booking
    // becomes spots, booking.
    std::erase(stack, form);
    nav->setViewControllers(std::move(stack), false);
}

// ---- the visit day

void AppointmentDateViewController::loadView() {
    pf::ui::ViewController::loadView();
    navigationItem().setTitle("选择日期");
    const auto size = pf::ui::Application::shared().screenSize();
    view()->setBackgroundColor(pf::ui::Color::white());
    calendarView_ = std::make_shared<WQCalendarView>(Rect{0, 0, size.width, size.height - 64});
    calendarView_->setAccessibilityIdentifier("calendarView");
    calendarView_->setBackgroundColor(pf::ui::Color::white());
    // Today is proposed as the chosen day, but the grid marks it only if it is among the bookable
    // days.
    calendarView_->selectedDay = calendarView_->fromDay;
    const auto days = bookableDays(calendarView_->fromDay);
    calendarView_->enabledDays = std::set<std::string>(days.begin(), days.end());
    // Shows at most two months, the current one and the next, although the view's own range
    // reaches much further.
    calendarView_->numberOfMounth = 2;
    // Captures the callback and not the screen, so the calendar holds no reference back to its
    // owner. Choosing a day reports it and leaves the calendar open; the user can pick another
    // before going back.
    calendarView_->didSelectDay = [chosen = input_.chosen](long long day) {
        if (chosen) chosen(dayText(day));
    };
    view()->addSubview(calendarView_);
    // Has to follow the settings above, since the grid reads the enabled days, the month limit and
    // the chosen day while it loads.
    calendarView_->reloadData();
}

// ---- the bookings

void AppointmentListViewController::loadView() {
    auto table = screenTable();
    setView(attachTable(table, pf::retained(this)));
    const double w = pf::ui::Application::shared().screenSize().width;
    auto header = std::make_shared<pf::ui::View>(Rect{0, 0, w, 60});
    header->setBackgroundColor(pf::ui::Color::white());
    std::tie(groupNameLabel_, cardNoLabel_) = cardHeaderLabels("groupNameLabel", w - 30, 22, 32);
    header->addSubview(groupNameLabel_);
    header->addSubview(cardNoLabel_);
    table->setTableHeaderView(header);
}

void AppointmentListViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle("预约记录");
    groupNameLabel_->setText(input_.groupName);
    cardNoLabel_->setText(input_.cardNo);
    list().show(pf::weakly(this, [](AppointmentListViewController& self, long page,
                                    PagedList<BookingRecord>::Completion done) {
        (void)call<BookLogList>(self, {self.input_.groupID, self.input_.cardNo, page}, {},
                                [done](AppointmentListViewController&, CallResult<BookLogList> records) {
                                    done(pageFrom(std::move(records)));
                                });
    }));
}

void AppointmentListViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // A cancellation made in the detail shows on return.
    if (auto header = tableView()->refreshHeader()) header->beginRefreshing();
}

namespace {
void showState(pf::ui::Label& label, const std::string& bookStatus) {
    const auto state = bookingState(bookStatus);
    // An unknown status leaves the label as it was: empty in a new list row, or with its earlier
    // text on the booking page.
    if (!state) return;
    label.setText(state->text);
    // Green marks a booking that stands, grey any other known state.
    label.setTextColor(state->booked ? pf::ui::Color::rgb(0.435, 0.773, 0.071) : pf::ui::Color::white(0.608));
}
}  // namespace

pf::ui::TableViewCellPtr AppointmentListViewController::cellFor(pf::ui::TableView& table, const BookingRecord& record,
                                                                const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("AppointmentListCell");
    // Falls back to the screen's width while the table has not been laid out and its width is
    // still zero.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    auto name = std::make_shared<pf::ui::Label>(Rect{15, 10, w - 110, 22});
    name->setAccessibilityIdentifier("nameLabel");
    name->setText(record.spotName);
    auto date = std::make_shared<pf::ui::Label>(Rect{15, 34, w - 110, 18});
    date->setAccessibilityIdentifier("dateLabel");
    date->setFont(pf::ui::Font::system(13));
    date->setTextColor(colorWithHexString("9B9B9B"));
    date->setText(record.bookDate);
    // Starts at w - 95, exactly where the name and date labels end, and stops 15 points short of
    // the right edge.
    auto status = std::make_shared<pf::ui::Label>(Rect{w - 95, 20, 80, 22});
    status->setAccessibilityIdentifier("statusLabel");
    status->setTextAlignment(pf::ui::TextAlignment::Right);
    showState(*status, record.bookStatus);
    for (const auto& label : {name, date, status}) cell->contentView()->addSubview(label);
    return cell;
}

void AppointmentListViewController::didSelect(pf::ui::TableView& table, const BookingRecord& record,
                                              const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    // Passes on just the booking's number; the detail page fetches the rest itself and so shows
    // the server's present state, not the row's.
    push<AppointmentDetailViewController>(pf::retained(this), {record.bookLogId});
}

// ---- one booking

void AppointmentDetailViewController::loadView() {
    pf::ui::ViewController::loadView();
    view()->setBackgroundColor(pf::ui::Color::white());
    navigationItem().setTitle("预约详情");
    // Its rows keep their places down the page when the room changes (turned they moved up over one another), and
    // the page scrolls down to its buttons where the room is lower than it.
    auto scrolling = ScrollingPage::install(*this);
    Column column(scrolling);
    touristNameLabel_ = column.label("touristNameLabel");
    touristNameLabel_->setFont(pf::ui::Font::boldSystem(16));
    // Holds the column by reference, which is enough because it is used only while this method
    // runs.
    auto row = [&column](const std::string& outlet, const std::string& caption) {
        return column.captionedLabel(outlet, caption, 90);
    };
    businessHourLabel_ = row("businessHourLabel", "开放时间");
    appointmentNumberLabel_ = row("appointmentNumberLabel", "可预约次数");
    nameLabel_ = row("nameLabel", "游客姓名");
    cardNoLabel_ = row("cardNoLabel", "卡号");
    phoneNoLabel_ = row("phoneNoLabel", "手机号码");
    dateLabel_ = row("dateLabel", "预约日期");
    statusLabel_ = row("statusLabel", "预约状态");
    // No message is sent for a booking: 短信通知 is plain text, not a button that would send nothing.
    column.note("sendSMSLabel", "短信通知", 44);
    cancelButton_ = column.button("cancelButton", "取消预约", pf::weakBind(this, &AppointmentDetailViewController::cancel));
    cancelButton_->setBackgroundColor(pf::ui::Color::white());
    cancelButton_->setTitleColor(themeColor());
    GXRoundedCorner::roundedCorner(*cancelButton_, 8, 8, themeColor(), 1);
    // Hidden until a reply shows that the booking still stands, so a cancelled or unloaded booking
    // offers nothing to cancel.
    cancelButton_->setHidden(true);
    scrolling->endAt(column.bottom());
}

// Belongs to the booking form, although it stands among the methods of the booking page.
void AppointmentInfoViewController::showAgreement() { openActionPage(checkURLStringForString(kBookingNoticePath)); }

void AppointmentDetailViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    requestData();
}

void AppointmentDetailViewController::requestData() {
    // Without a booking there is nothing to ask for.
    if (input_.bookLogId.empty()) return;
    (void)call<BookLogDetail>(*this, {input_.bookLogId}, {},
                              [](AppointmentDetailViewController& self, const CallResult<BookLogDetail>& booking) {
                                  if (booking) self.updateView(booking.value());
                              });
}

// Fills the page from a whole booking. Both the first load and a cancellation come through here,
// so the texts and the cancel button change together.
void AppointmentDetailViewController::updateView(const SpotBooking& booking) {
    touristNameLabel_->setText(booking.spotName);
    businessHourLabel_->setText(booking.businessHours);
    appointmentNumberLabel_->setText(bookingCountText(booking.spotUsableNum, booking.userHasUsedNum));
    nameLabel_->setText(booking.custName);
    cardNoLabel_->setText(booking.cardNo);
    phoneNoLabel_->setText(booking.mobile);
    dateLabel_->setText(booking.bookDate);
    showState(*statusLabel_, booking.bookStatus);
    // The button is offered while the booking stands and goes once it is cancelled. An unknown
    // status leaves it as it was, which on the first load means hidden.
    if (const auto state = bookingState(booking.bookStatus)) cancelButton_->setHidden(!state->booked);
}

// The reply to a cancellation carries the booking in its new state, so the page is refreshed from
// it without a second request. After a failure the page and its button stay as they were.
void AppointmentDetailViewController::cancel() {
    if (input_.bookLogId.empty()) return;
    (void)call<BookCancel>(*this, {input_.bookLogId}, {},
                           [](AppointmentDetailViewController& self, const CallResult<BookCancel>& booking) {
                               if (booking) self.updateView(booking.value());
                           });
}

// The screens are registered under plain strings, so renaming a class doesn't change its route;
// the strings must stay as long as anything opens a screen by them.
void registerBooking(Routes& routes) {
    routes.screen<AppointTourisListViewController>({"Townpass", "AppointTourisListViewController"});
    routes.screen<AppointmentInfoViewController>({"Townpass", "AppointmentInfoViewController"});
    routes.screen<AppointmentDateViewController>({"Townpass", "AppointmentDateViewController"});
    routes.screen<AppointmentListViewController>({"Townpass", "AppointmentListViewController"});
    routes.screen<AppointmentDetailViewController>({"Townpass", "AppointmentDetailViewController"});
}

}  // namespace Townpass::leisure
