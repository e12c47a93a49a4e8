// The booking's middle steps: the hospitals, a hospital's same-day departments or its experts, and the time slots.
#include <algorithm>
#include <cmath>
#include <utility>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/PZPickerView.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/hospital/HospitalScreens.h"
#include "platform/foundation/collation.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"
#include "platform/ui/popup.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {
namespace {

using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

// A label of several lines in the header's font.
std::shared_ptr<pf::ui::Label> headerLabel(const std::string& outlet, const std::string& text) {
    // Zero lines means no limit on the line count, so a long rule or remark wraps; the label does
    // not size itself here, though, and the caller's frame decides how much of the text shows.
    auto label = std::make_shared<pf::ui::Label>();
    label->setAccessibilityIdentifier(outlet);
    label->setNumberOfLines(0);
    label->setFont(pf::ui::Font::system(14));
    label->setText(text);
    return label;
}

// The hospital's name in bold, at the top of a header below the steps.
std::shared_ptr<pf::ui::Label> hospitalNameLabel(const std::string& name) {
    auto label = std::make_shared<pf::ui::Label>();
    label->setAccessibilityIdentifier("hospitalNameLabel");
    label->setText(name);
    label->setFont(pf::ui::Font::boldSystem(16));
    return label;
}

// Where a doctor's half-day column starts (its caption over it, its buttons in the rows): both at the right end.
double halfDayX(double width, bool afternoon) { return width - (afternoon ? 95 : 180); }

// A header under the steps, across the table: the steps and one label of `text` below them, between the margins.
pf::ui::ViewPtr headerWithText(const pf::ui::TableView& table, int step, const std::string& outlet,
                               const std::string& text, double textHeight) {
    // The layout closure holds the steps and the label and works from the width it is given, so
    // the header can be laid out again when the table's width changes. The height is settled once:
    // 78 for the steps plus `textHeight`, for example 122 for a text of 44. A text height of 0
    // leaves just the steps.
    auto steps = stepHeader(widthOf(&table), step);
    auto label = headerLabel(outlet, text);
    return acrossView({widthOf(&table), 78 + textHeight}, {steps, label}, [steps, label, textHeight](double w) {
        steps->setFrame({0, 0, w, 78});
        label->setFrame({15, 78, w - 30, textHeight});
    });
}

// The schedule is kept per hospital under the base key's name with the hospital's name appended,
// the same key that requestData writes. Both places must build it alike, or the screen would never
// find what it saved.
std::vector<Department> cachedSchedule(const std::string& hospital) {
    return scheduleFrom(setting(SettingKey<pf::Value>{kHospitalScheduleKey.name + hospital}));
}

// Rows count from zero, so row 0 is white, row 1 grey, row 2 white again.
pf::ui::Color rowBackground(long row) {
    return row % 2 == 1 ? colorWithHexString("#fafafa") : pf::ui::Color::white();
}

// A bottom button of the window, as wide as the window less the margins (tagged as the window's overlays are).
std::shared_ptr<pf::ui::Button> windowButton(const std::string& title) {
    // Without a key window there is nothing to put the button on, and the caller gets null;
    // addNextButtonToWindow checks for that before it uses the result.
    auto window = pf::ui::Window::keyWindow();
    if (!window) return nullptr;
    const auto frame = window->bounds();
    // In a window of 400 by 800 the button takes x 20 to 380 and y 730 to 792, which leaves 8
    // points under it.
    auto b = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, frame.height() - 70, frame.width() - 40, 62});
    b->setTag(kWindowOverlayTag);
    b->setTitle(title);
    b->setTitleColor(pf::ui::Color::white());
    b->setBackgroundColor(themeColor());
    b->layer().cornerRadius = 5;
    // The button becomes a child of the window, not of the screen's view, so it does not leave
    // with the screen: whoever asked for it has to remove it.
    window->addSubview(b);
    return b;
}

}  // namespace

// ---- the hospitals

void HospitalSelectViewController::loadView() {
    // The hospitals' plates stand on the booking's grey, as the steps above them do.
    auto table = screenTable();
    table->setBackgroundColor(stepsGrey());
    table->setSeparatorStyle(pf::ui::SeparatorStyle::None);
    setView(attachTable(table, pf::retained(this)));
}

void HospitalSelectViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("选择医院");
    // The first header goes up before the request, while the rule is normally still empty;
    // requestHospitalList puts up a second one when the rule has come.
    showHeader();
    // The list calls this closure whenever it wants its rows and gets them through `done`. The
    // page number is ignored, since the request brings the hospitals in one reply. The screen is
    // held weakly, so the list it owns does not keep it alive.
    list().show(pf::weakly(this, [](HospitalSelectViewController& self, long, PagedList<Hospital>::Completion done) {
        self.requestHospitalList(std::move(done));
    }));
}

// The text's height is fixed when the header is built: 0 without a rule, 60 with one. A changed
// `ruleStr_` therefore shows only after another call of this method.
void HospitalSelectViewController::showHeader() {
    tableView()->setTableHeaderView(headerWithText(*tableView(), 1, "ruleLabel", ruleStr_, ruleStr_.empty() ? 0 : 60));
}

void HospitalSelectViewController::requestHospitalList(PagedList<Hospital>::Completion done) {
    (void)call<HospitalList>(*this, {}, {}, [done](HospitalSelectViewController& self, const CallResult<HospitalList>& r) {
        // `done` has to be called on failure too, with an error in place of rows, or the list
        // would go on waiting for its answer.
        if (!r) return done(pf::makeError("the hospitals did not arrive"));
        self.ruleStr_ = r.value().rule;
        // The date in the reply becomes the booking's "today" for the later screens: the same-day
        // booking sends it as its work date, and the experts' seven days are counted from it. It
        // is saved before the rows appear, so it is in place before a row can be tapped.
        saveSetting(kHospitalTodayKey, r.value().todayShort);
        self.showHeader();
        done(r.value().hospitals);
    });
}

// The buttons remember the row's number, not the hospital. `open` looks the hospital up in the
// list when the tap comes, so it depends on the rows still standing in the order in which the
// cells were made.
pf::ui::TableViewCellPtr HospitalSelectViewController::cellFor(pf::ui::TableView& table, const Hospital& hospital,
                                                               const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("HospitalSelectCell", 5);
    const long row = ip.row;
    auto name = std::make_shared<pf::ui::Label>();
    name->setAccessibilityIdentifier("hospitalNameLbl");
    name->setText(hospital.hospName);
    name->setFont(pf::ui::Font::boldSystem(16));
    // Every row has the same two buttons, framed in grey: each is known by its hospital too.
    auto button = [&](const std::string& outlet, const std::string& title, bool expert) {
        auto b = borderedButton(outlet, title, {});
        b->setAccessibilityLabel(hospital.hospName + " " + title);
        addGrayBorderToView(*b);
        Animations::roundedCorners(b, 2);
        b->addAction(pf::weakly(this, [row, expert](HospitalSelectViewController& self, pf::ui::Control&) {
            self.open(row, expert);
        }));
        return b;
    };
    auto realTime = button("realTimeButton", "当日挂号", false);
    auto expert = button("expertButton", "专家预约", true);
    // The row's plate with rounded corners, the name across it and the two buttons sharing it below.
    auto bg = std::make_shared<pf::ui::View>();
    bg->setAccessibilityIdentifier("bgView");
    bg->setBackgroundColor(pf::ui::Color::white());
    Animations::roundedCorners(bg);
    fillRow(*cell, widthOf(&table), {bg, name, realTime, expert}, [bg, name, realTime, expert](double w) {
        // The two buttons share the width left by two outer margins of 20 and a gap of 20. With w
        // = 400 each is 170 wide: the first spans 20 to 190, the second 210 to 380.
        const double half = (w - 60) / 2;
        bg->setFrame({10, 5, w - 20, 90});
        name->setFrame({20, 12, w - 40, 32});
        realTime->setFrame({20, 52, half, 34});
        expert->setFrame({w - 20 - half, 52, half, 34});
    });
    return cell;
}

void HospitalSelectViewController::didSelect(pf::ui::TableView& table, const Hospital&, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    showDetail(ip.row);
}

void HospitalSelectViewController::showDetail(long index) {
    // The list answers null for an index it has no row for, and then no popup opens. `h` refers to
    // the list's own row and is used only within this call; the labels are given their texts here.
    const Hospital* found = list().row(index);
    if (!found) return;
    const Hospital& h = *found;
    // Each text on as many lines as it needs; the popup's card stacks them at its width.
    auto text = [](const std::string& outlet, const std::string& value, pf::ui::Font font) {
        auto label = std::make_shared<pf::ui::Label>();
        label->setAccessibilityIdentifier(outlet);
        label->setNumberOfLines(0);
        label->setFont(std::move(font));
        label->setText(value);
        return label;
    };
    auto title = text("popupTitle", h.hospName, pf::ui::Font::boldSystem(24));
    title->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    title->setTextColor(colorWithHexString("#646464"));
    title->setTextAlignment(pf::ui::TextAlignment::Center);
    // A line's caption (its first two characters) in grey, its value (from the fourth) in `valueColor`.
    auto line = [&](const std::string& outlet, const std::string& value, double size, const std::string& valueColor) {
        auto label = text(outlet, value, pf::ui::Font::system(size));
        label->setTextAlignment(pf::ui::TextAlignment::Left);
        // The colour ranges count UTF-16 units, not the bytes of the string, in which one Chinese
        // character takes three. "电话 123" has length 6: units 0 and 1 are grey, units 3 to 5 take
        // the value's colour. With an empty value the length is 3 and the second range is empty;
        // the `min` and the test against 3 keep both ranges inside shorter texts.
        const std::size_t length = pf::text::utf16Length(value);
        label->setColorRanges({{0, std::min<std::size_t>(2, length), colorWithHexString("#999999")},
                               {3, length > 3 ? length - 3 : 0, colorWithHexString(valueColor)}});
        return label;
    };
    auto phone = line("popupPhone", "电话 " + h.phone, 18, "fe8703");
    auto grade = line("popupGrade", "等级 " + h.grade, 18, "#646464");
    auto address = line("popupAddress", "地址 " + h.address, 18, "#646464");
    auto intro = line("popupIntro", "简介 \n" + h.intro, 16, "#646464");
    // A tap on the introduction closes the popup, as does one outside it.
    intro->setUserInteractionEnabled(true);
    intro->addGestureRecognizer(std::make_shared<pf::ui::TapGestureRecognizer>(
        pf::weakly(this, [](HospitalSelectViewController& self, pf::ui::GestureRecognizer&) { self.diamissPopUp(); })));
    // The status bar hides while the popup shows, and comes back however it is closed.
    pf::ui::Application::shared().setStatusBarHidden(true, true);
    pf::ui::PopupTheme theme = pf::ui::PopupTheme::defaultTheme();
    theme.style = pf::ui::PopupStyle::FullWidth;
    theme.presentation = pf::ui::PopupPresentation::FadeIn;
    // The controller is kept in a member so that diamissPopUp can reach it later. The callback is
    // bound weakly, so the popup does not keep the screen alive.
    popupController_ = pf::ui::Popup::showCard({title, phone, grade, address, intro}, theme);
    popupController_->didDismiss = pf::weakBind(this, &HospitalSelectViewController::popupControllerDidDismiss);
}

// This only asks the popup to close. The controller is dropped and the status bar restored in
// popupControllerDidDismiss, which the popup calls when it has gone; without an open popup nothing
// happens.
void HospitalSelectViewController::diamissPopUp() {
    if (popupController_) popupController_->dismiss();
}

void HospitalSelectViewController::popupControllerDidDismiss() {
    // From here on diamissPopUp finds no popup and does nothing, until showDetail opens another.
    popupController_.reset();
    auto& application = pf::ui::Application::shared();
    if (auto window = application.keyWindow()) application.makeKey(window);
    application.setStatusBarHidden(false, true);
}

// Both ways on carry nothing but the hospital's name: the next screens ask for departments or
// schedules by it. A row that is no longer in the list opens nothing.
void HospitalSelectViewController::open(long index, bool expert) {
    const Hospital* found = list().row(index);
    if (!found) return;
    if (expert)
        push<HospitalExpertViewController>(pf::retained(this), {found->hospName});
    else
        push<HospitalRegistController>(pf::retained(this), {found->hospName});
}

// ---- the same-day departments

void HospitalRegistController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void HospitalRegistController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("当日挂号");
    tableView()->setTableHeaderView(headerWithText(*tableView(), 2, "hospitalNameLabel", input_.hospitalName, 44));
    // The department list comes whole in one reply, so the page number the list passes is not
    // used.
    list().show(pf::weakly(this, [](HospitalRegistController& self, long, PagedList<Department>::Completion done) {
        self.requestData(std::move(done));
    }));
}

// The whole result, failure or departments, goes through pageFrom into `done`, so both outcomes
// reach the list from this one line.
void HospitalRegistController::requestData(PagedList<Department>::Completion done) {
    (void)call<DepartmentSchedules>(*this, {"0", input_.hospitalName, ""}, {},
                                    [done](HospitalRegistController&, CallResult<DepartmentSchedules> r) {
                                        done(pageFrom(std::move(r)));
                                    });
}

pf::ui::TableViewCellPtr HospitalRegistController::cellFor(pf::ui::TableView& table, const Department& department,
                                                           const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("HospitalRegCell", 0);
    auto name = std::make_shared<pf::ui::Label>();
    name->setAccessibilityIdentifier("nameLabel");
    name->setText(department.departName);
    auto book = borderedButton("appointmentBtn", "预约", {});
    book->setAccessibilityLabel(department.departName + " 预约");
    // The closure holds a copy of the department, unlike the hospitals' buttons, which hold a row
    // number. A tap therefore books the department this row was drawn for, whatever the list holds
    // by then.
    book->addAction(pf::weakly(this, [department](HospitalRegistController& self, pf::ui::Control&) {
        self.appointmentPressed(department);
    }));
    // With w = 400 the name spans 15 to 295 and the button 315 to 385, so a long name ends 20
    // points short of the button.
    fillRow(*cell, widthOf(&table), {name, book}, [name, book](double w) {
        name->setFrame({15, 0, w - 120, 50});
        book->setFrame({w - 85, 10, 70, 30});
    });
    cell->contentView()->setBackgroundColor(rowBackground(ip.row));
    return cell;
}

// No doctor and no half-day are given. The time screen takes the empty doctor's name as a sign to
// use the department's fees, and the missing half-day as an empty text in its request. The work
// date is the "today" saved with the hospital list.
void HospitalRegistController::appointmentPressed(const Department& d) {
    push<HospitalTimeViewController>(pf::retained(this), {.hospitalName = input_.hospitalName,
                                                          .departName = d.departName,
                                                          .workDate = setting(kHospitalTodayKey),
                                                          .remark = d.remark});
}

// ---- the experts

void HospitalExpertViewController::loadView() {
    // The list on a root of its own, which holds the department picker at its foot in front of the list: the list
    // makes its rows anew (the handset turned) over anything laid on it, a picker too.
    auto root = std::make_shared<LayoutView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()});
    // The table is made a child of the root here, while tableView() still reaches it: the layout
    // below and the other methods go through that.
    auto table = attachTable(screenTable(), pf::retained(this));
    // The pull asks for the day's schedule (not a page of a list): it ends when the schedule has come.
    pullDown(*table, pf::weakBind(this, &HospitalExpertViewController::requestData));
    root->addSubview(table);
    root->setLayout(pf::weakly(this, [](HospitalExpertViewController& self, pf::ui::View& v) {
        self.tableView()->setFrame(v.bounds());
        // The open picker keeps to the foot of the room it now has.
        if (self.departmentPicker_) self.departmentPicker_->setFrame(self.departmentPicker_->frame());
    }));
    setView(root);
}

void HospitalExpertViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("专家预约");
    // Day 1 is the day after the stored "today", the earliest one this screen offers. It has to be
    // set before showHeader, which filters by this day and marks it in the row of days.
    workDateIndex_ = 1;
    showHeader();
}

// This runs at each appearance, a return from the time slots included, so the free places are
// asked for again then. Clearing the flag gives an empty schedule one new retry per appearance.
void HospitalExpertViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    emptyScheduleRetried_ = false;
    requestData();
}

// The result is compared as text with the schedules' `workDate` in filteData and is sent in the
// requests, so both sides must write dates in the same form.
std::string HospitalExpertViewController::curentDateStr() const {
    return dayAfter(setting(kHospitalTodayKey), workDateIndex_);
}

// There are three ways through. Within an hour of the last schedule request, a chosen department
// leads to a request for its remaining numbers, and no choice leads to the cached schedule.
// Otherwise the whole schedule is fetched. All three end in handleSchduleData if the reply is
// good. The replies' closures capture `pull` without using it: that holds the mark until the reply
// has been dealt with.
void HospitalExpertViewController::requestData(PullMark pull) {
    const std::string hospital = input_.hospitalName;
    const auto timeKey = SettingKey<double>{kHospitalScheduleRequestTimeKey.name + hospital};
    // The stamp is kept per hospital and in seconds. With a stamp of 1000, a call at 4599 is 3599
    // seconds later and still uses the cache; one at 4600 fetches the schedule anew.
    const double now = pf::env().clock().now();
    if (TownpassPlartform::isUserDefaultHasValueForKey(timeKey) &&
        static_cast<float>(now - setting(timeKey)) < 3600.0F) {
        if (!department_.empty() && department_ != "所有部门") return requestLeftNumber(std::move(pull));
        return handleSchduleData(cachedSchedule(hospital));  // the pull ends: nothing to load
    }
    // The time is saved when the request leaves, not when the reply comes, so a further call in
    // between does not fetch the schedule a second time. If the request fails and nothing is
    // cached, the next call finds an empty schedule, and handleSchduleData then removes the stamp
    // and asks again.
    saveSetting(timeKey, now);
    (void)call<ExpertSchedules>(*this, {"", hospital, curentDateStr()}, {.refresh = tableView()},
                                [hospital, pull](HospitalExpertViewController& self, const CallResult<ExpertSchedules>& r) {
                                    if (!r) return;
                                    // The cache is written before the schedule is shown, because
                                    // the later steps no longer have this reply: requestLeftNumber
                                    // and the calls within the hour rebuild the screen from the
                                    // saved copy.
                                    saveSetting(SettingKey<pf::Value>{kHospitalScheduleKey.name + hospital},
                                                scheduleValue(r.value()));
                                    self.handleSchduleData(r.value());
                                });
}

// The reply holds only the remaining numbers of one department on one day. The doctors come from
// the cached schedule, and cellFor puts the two together through doctorDay. A failed request
// leaves the rows and the earlier numbers as they were.
void HospitalExpertViewController::requestLeftNumber(PullMark pull) {
    (void)call<LeftNumbers>(*this, {input_.hospitalName, department_, curentDateStr()}, {.refresh = tableView()},
                            [pull](HospitalExpertViewController& self, const CallResult<LeftNumbers>& r) {
                                if (!r) return;
                                self.currentLeftNumArray_ = r.value();
                                self.handleSchduleData(cachedSchedule(self.input_.hospitalName));
                            });
}

void HospitalExpertViewController::handleSchduleData(const std::vector<Department>& departments) {
    if (departments.empty()) {
        // The stamp has to go first: with it in place, requestData would take the schedule for a
        // fresh one and would not fetch it again.
        TownpassPlartform::removeUserDefaultKey(kHospitalScheduleRequestTimeKey.name + input_.hospitalName);
        // An empty schedule is asked for again once per appearance (not for as long as the server keeps
        // answering with nothing); then the screen shows the empty list.
        if (emptyScheduleRetried_) {
            allArray_.clear();
            return reloadTable();
        }
        // The flag is set before the request, as the reply may come back into this method and must
        // then find the retry used up.
        emptyScheduleRetried_ = true;
        return requestData();
    }
    std::vector<Doctor> doctors;
    std::vector<std::string> names;
    // The departments are flattened into one list of doctors, in the schedule's order. A
    // department name that occurs twice enters the names once, while the doctors of both entries
    // are kept.
    for (const Department& d : departments) {
        doctors.insert(doctors.end(), d.doctors.begin(), d.doctors.end());
        if (std::find(names.begin(), names.end(), d.departName) == names.end()) names.push_back(d.departName);
    }
    pf::text::localizedSort(names);
    departmentArray_ = names;
    // "所有部门" stands for "nothing chosen yet", so the first department in the localized order takes
    // its place. A department the user has chosen stays, even when the new schedule does not name
    // it.
    if ((department_.empty() || department_ == "所有部门") && !departmentArray_.empty()) department_ = departmentArray_.front();
    allArray_ = doctors;
    reloadTable();
}

// Works out the doctors of the current department and day, and the days on which that department
// works. False means that the day had to be changed and a request for the new one has been
// started; the caller must then draw nothing, since the doctors were filtered for the old day and
// that request ends in a reload of its own.
bool HospitalExpertViewController::filteData() {
    const std::string day = curentDateStr();
    std::vector<Doctor> kept;
    for (const Doctor& d : allArray_) {
        // The text "所有部门" switches the department test off, so doctors of every department pass to
        // the test of the day.
        if (department_ != "所有部门" && d.departName != department_) continue;
        if (std::any_of(d.schedules.begin(), d.schedules.end(), [&](const DoctorSchedule& s) { return s.workDate == day; }))
            kept.push_back(d);
    }
    okDateArray_ = workingDays(allArray_, department_, setting(kHospitalTodayKey));
    // If the working days are 3 and 5 and the current day is 1, the day becomes 3. On the next
    // pass 3 is among them and the method returns true, so this does not go round without end.
    // With no working day at all the current day is kept and the list is simply empty.
    if (!okDateArray_.empty() && std::find(okDateArray_.begin(), okDateArray_.end(), workDateIndex_) == okDateArray_.end()) {
        workDateIndex_ = okDateArray_.front();
        requestData();
        return false;
    }
    // The sort is stable, so doctors whose names compare equal keep the schedule's order and do
    // not change places between reloads.
    std::stable_sort(kept.begin(), kept.end(), [](const Doctor& a, const Doctor& b) {
        return pf::text::localizedCompare(a.docName, b.docName) < 0;
    });
    filtedArray_ = kept;
    return true;
}

// The order matters: filteData sets the working days and the doctors, showHeader draws the days
// and the half-day captions from them, and showRows fills the list.
void HospitalExpertViewController::reloadTable() {
    if (!filteData()) return;
    showHeader();
    showRows();
}

// The list holds one of two kinds of row: names of departments while the search field has text,
// doctors otherwise. cellFor and chooseSearchResult tell them apart by the variant's type. Nothing
// is filtered anew here; the doctors are those filteData left.
void HospitalExpertViewController::showRows() {
    std::vector<ExpertRow> rows;
    if (searching()) {
        for (std::string& match : fuzzySearchText(searchField_->text(), departmentArray_)) rows.emplace_back(std::move(match));
    } else {
        rows.assign(filtedArray_.begin(), filtedArray_.end());
    }
    list().setRows(std::move(rows));
}

void HospitalExpertViewController::showHeader() {
    // Before the schedule has come, the header stands for every department (the schedule's reply then takes the
    // first).
    if (department_.empty()) {
        // Setting the text keeps this branch from being taken again by the later call of
        // showHeader that the reload makes.
        department_ = "所有部门";
        // The reload is put off because reloadTable itself calls showHeader: called directly, it
        // would build one header in the middle of another. When filteData returns false, a request
        // is already on its way and will do the reload.
        if (filteData())
            allDepartmentsReload_ = pf::RunLoop::main().after(
                pf::Seconds(0.1), pf::weakly(this, [](HospitalExpertViewController& self) { self.reloadTable(); }));
    }
    auto steps = stepHeader(widthOf(tableView().get()), 2);
    auto name = hospitalNameLabel(input_.hospitalName);
    // The header is built anew at each call, but the search field is made once and moved into the
    // new one. A new field each time would lose the text that `searching` and showRows read.
    if (!searchField_) {
        searchField_ = std::make_shared<pf::ui::TextField>();
        searchField_->setAccessibilityIdentifier("searchBar");
        searchField_->setPlaceholder("搜索科室");
        searchField_->setBackgroundColor(pf::ui::Color::white(0.95));
        searchField_->layer().cornerRadius = 4;
        searchField_->addAction(pf::weakBind(this, &HospitalExpertViewController::searchTextChanged),
                               pf::ui::EditingChanged);
    }
    auto departmentButton = borderedButton("departmentButton", department_.empty() ? "选择科室" : department_ + " ▾", {});
    departmentButton->addAction(pf::weakBind(this, &HospitalExpertViewController::departmentPressed));
    std::vector<pf::ui::ViewPtr> parts{steps, name, searchField_, departmentButton};
    // The next seven days in a row between the margins.
    std::vector<pf::ui::ViewPtr> days;
    const std::string today = setting(kHospitalTodayKey);
    // `n` counts days after "today", the same numbering as in `workDateIndex_` and `okDateArray_`,
    // so the three can be compared directly.
    for (long n = 1; n <= 7; ++n) {
        const std::string date = dayAfter(today, n);
        const bool working = std::find(okDateArray_.begin(), okDateArray_.end(), n) != okDateArray_.end();
        const bool current = n == workDateIndex_;
        const std::string weekday = weekdayText(date);
        // In a date written as yyyy/MM/dd, bytes 8 and 9 are the day of the month. Of the weekday
        // the last three bytes are kept, one Chinese character in UTF-8: "星期三" has nine bytes, and
        // byte 6 onwards gives "三". A date shorter than ten bytes gives an empty text, as `substr`
        // would throw when asked to start past the end.
        const std::string text = date.size() >= 10
                                     ? date.substr(8, 2) + "\n" + weekday.substr(weekday.size() >= 3 ? weekday.size() - 3 : 0)
                                     : std::string();
        if (!working) {
            // A day without doctors: its pale label, no button (pale, yet it reads on the white row: at white level 0.9
            // it did not).
            auto label = std::make_shared<pf::ui::Label>();
            label->setAccessibilityIdentifier("dayLabel" + std::to_string(n));
            label->setText(text);
            label->setNumberOfLines(0);
            label->setTextAlignment(pf::ui::TextAlignment::Center);
            label->setFont(pf::ui::Font::system(13));
            label->setTextColor(pf::ui::Color::white(0.7));
            // The label goes into the same vector as the buttons, since `place` puts each day by
            // its position: a day left out would shift those after it to the left.
            days.push_back(label);
            continue;
        }
        auto day = std::make_shared<pf::ui::Button>();
        day->setAccessibilityIdentifier("day" + std::to_string(n));
        day->setTitle(text);
        day->setFont(pf::ui::Font::system(13));
        // The day of the month over the weekday, as the pale label of a day without doctors shows them.
        day->titleLabel()->setNumberOfLines(0);
        day->titleLabel()->setTextAlignment(pf::ui::TextAlignment::Center);
        day->setBackgroundColor(current ? themeColor() : pf::ui::Color::white());
        day->setTitleColor(current ? pf::ui::Color::white() : colorWithHexString("#888888"));
        day->addAction(pf::weakly(this, [n](HospitalExpertViewController& self, pf::ui::Control&) { self.datePressed(n); }));
        days.push_back(day);
    }
    parts.insert(parts.end(), days.begin(), days.end());
    // Over the doctors' two columns of buttons: which half-day each is.
    std::vector<pf::ui::ViewPtr> captions;
    // The captions appear only over rows of doctors; an empty list has no columns to name. They
    // are pushed with the morning first, and `place` relies on that when it treats index 1 as the
    // afternoon.
    if (!filtedArray_.empty()) {
        for (const char* caption : {"上午", "下午"}) {
            auto label = themeLabel("halfDayCaption", {}, caption, 13, pf::ui::Color::gray());
            label->setTextAlignment(pf::ui::TextAlignment::Center);
            captions.push_back(label);
        }
    }
    parts.insert(parts.end(), captions.begin(), captions.end());
    // The closure holds the views themselves and not the screen. With w = 380 a day's share is 50:
    // the buttons are 48 wide and start at 15, 65, 115 and so on. The captions then start at 200
    // and 285, where cellFor puts the buttons through the same halfDayX, and end at 286 of the
    // header's 290.
    auto place = [steps, name, search = searchField_, departmentButton, days, captions](double w) {
        steps->setFrame({0, 0, w, 78});
        name->setFrame({15, 82, w - 30, 30});
        search->setFrame({15, 116, w - 30, 34});
        departmentButton->setFrame({15, 156, w - 30, 34});
        const double dayWidth = (w - 30) / 7;
        for (std::size_t i = 0; i < days.size(); ++i)
            days[i]->setFrame({15 + dayWidth * static_cast<double>(i), 200, dayWidth - 2, 60});
        for (std::size_t i = 0; i < captions.size(); ++i)
            captions[i]->setFrame({halfDayX(w, i == 1), 266, 80, 20});
    };
    tableView()->setTableHeaderView(acrossView({widthOf(tableView().get()), 78 + 212}, parts, place));
}

// Nothing is redrawn here: the mark moves to the new day when the answer to requestData reaches
// reloadTable. Only working days have a button, so filteData normally keeps the day chosen.
void HospitalExpertViewController::datePressed(long day) {
    workDateIndex_ = day;
    requestData();
}

void HospitalExpertViewController::departmentPressed() {
    // Until a schedule has come there are no departments to offer, and the button does nothing.
    if (departmentArray_.empty()) return;
    // The picker at the foot of the screen, on the current department; the list stands still while it shows.
    tableView()->setScrollEnabled(false);
    // A second tap replaces the picker that is still open, so there is at most one on the screen.
    if (departmentPicker_) departmentPicker_->removeFromSuperview();
    departmentPicker_ = PZPickerView::initWithStyle(0);
    departmentPicker_->animationDuration = 0.3;
    // It rises from the foot of the screen's room below the bar, in front of the list.
    const pf::ui::Rect shown = view()->bounds();
    // The top edge starts at the lower edge of the view, which puts the whole picker just out of
    // sight before its animation.
    departmentPicker_->setFrame({shown.x(), shown.maxY(), shown.width(), departmentPicker_->frame().height()});
    view()->addSubview(departmentPicker_);
    pf::Array names;
    // The picker opens on the current department; if that is not among the names, as with "所有部门",
    // it opens on the first.
    long current = 0;
    for (std::size_t i = 0; i < departmentArray_.size(); ++i) {
        names.push_back(pf::Value(departmentArray_[i]));
        if (departmentArray_[i] == department_) current = static_cast<long>(i);
    }
    // The picker ends in one of two callbacks: the first is given no choice, the second gets the
    // chosen name. Both have to allow scrolling again and drop the picker, or the list would stay
    // fixed after it has closed.
    departmentPicker_->showWithAnimations(
        {}, {}, std::move(names), [](const pf::Value& name) { return name.stringOr(""); }, {},
        pf::weakly(this, [](HospitalExpertViewController& self) {
            self.tableView()->setScrollEnabled(true);
            self.departmentPicker_.reset();
        }),
        pf::weakly(this, [](HospitalExpertViewController& self, long, const pf::Value& name) {
            self.tableView()->setScrollEnabled(true);
            self.departmentPicker_.reset();
            self.department_ = name.stringOr("");
            // The remaining numbers belong to the department just left. They are cleared before
            // the request so that the new department's doctors are not matched against them.
            self.currentLeftNumArray_.clear();
            self.requestData();
        }),
        current);
}

bool HospitalExpertViewController::searching() const { return searchField_ && !searchField_->text().empty(); }

// Only the rows change while the user types. The header, in which the field itself stands, is not
// rebuilt, and no request is sent.
void HospitalExpertViewController::searchTextChanged() { showRows(); }

void HospitalExpertViewController::chooseSearchResult(long index) {
    // A tap counts only while a search is on and the row is a department's name. `get_if` gives
    // null for a row holding a doctor and also for a null pointer, so an index without a row is
    // covered too.
    const auto* match = searching() ? std::get_if<std::string>(list().row(index)) : nullptr;
    if (!match) return;
    // The name is copied first, because `match` points into the list's rows and reloadTable
    // replaces them. The field is emptied before the reload, as showRows would otherwise list
    // departments again in place of the doctors.
    department_ = *match;
    searchField_->setText("");
    searchField_->resignFirstResponder();
    reloadTable();
}

// For a doctor's row this ends with the deselection: chooseSearchResult ignores it, and a doctor
// is booked through the half-day buttons.
void HospitalExpertViewController::didSelect(pf::ui::TableView& table, const ExpertRow&, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    chooseSearchResult(ip.row);
}

pf::ui::TableViewCellPtr HospitalExpertViewController::cellFor(pf::ui::TableView& table, const ExpertRow& row,
                                                               const pf::ui::IndexPath& ip) {
    auto cell = std::make_shared<ListCell>("expertCell", 0);
    const double width = widthOf(&table);
    if (const auto* match = std::get_if<std::string>(&row)) {
        auto label = themeLabel("searchResult", {}, *match, 17, pf::ui::Color::black());
        fillRow(*cell, width, {label}, [label](double w) { label->setFrame({15, 0, w - 30, 50}); });
        return cell;
    }
    const Doctor& doctor = std::get<Doctor>(row);
    const long index = ip.row;
    auto name = std::make_shared<pf::ui::Label>();
    name->setAccessibilityIdentifier("docName");
    name->setText(doctor.docName);
    // The name, then a button under each half-day's caption of the header (none for a half-day not offered).
    std::vector<pf::ui::ViewPtr> parts{name};
    std::shared_ptr<pf::ui::Button> halfDayButtons[2];
    // The state of both half-days is worked out when the cell is made, from the doctor, the
    // current day and the remaining numbers. A change in one of these shows only after the rows
    // are set again.
    const DoctorDay day = doctorDay(doctor, curentDateStr(), currentLeftNumArray_);
    auto halfDay = [&](HalfDayState state, bool afternoon) {
        if (state == HalfDayState::NotOffered) return;
        const bool free = state == HalfDayState::Free;
        // A half-day that is offered but not free shows the status text the day carries, or "已满"
        // when there is none.
        const std::string title = free ? std::string("预约") : day.status.value_or(std::string("已满"));
        auto b = borderedButton(afternoon ? "afternoonButton" : "morningButton", title, {});
        b->setAccessibilityLabel(doctor.docName + (afternoon ? " 下午" : " 上午"));
        if (free) {
            b->addAction(pf::weakly(this, [index, afternoon](HospitalExpertViewController& self, pf::ui::Control&) {
                self.halfDayPressed(index, afternoon);
            }));
        } else {
            // This button is grey and has no action, so it tells the state but cannot start a
            // booking.
            b->setTitleColor(pf::ui::Color::lightGray());
            b->layer().borderColor = pf::ui::Color::lightGray();
        }
        parts.push_back(b);
        halfDayButtons[afternoon ? 1 : 0] = b;
    };
    halfDay(day.morning, false);
    halfDay(day.afternoon, true);
    // A half-day not offered leaves its pointer null, hence the two tests. Each button has a fixed
    // place, so a lone afternoon button stays under its caption. With w = 380 the name spans 15 to
    // 195 and the morning button starts at 200.
    fillRow(*cell, width, parts, [name, morning = halfDayButtons[0], afternoon = halfDayButtons[1]](double w) {
        name->setFrame({15, 0, halfDayX(w, false) - 20, 50});
        if (morning) morning->setFrame({halfDayX(w, false), 10, 80, 30});
        if (afternoon) afternoon->setFrame({halfDayX(w, true), 10, 80, 30});
    });
    cell->contentView()->setBackgroundColor(rowBackground(index));
    return cell;
}

void HospitalExpertViewController::halfDayPressed(long row, bool afternoon) {
    // The button knows only its row number, so the row is read again at the tap. If the list has
    // no such row, or now holds a department's name there, nothing opens.
    const auto* doctor = std::get_if<Doctor>(list().row(row));
    if (!doctor) return;
    const Doctor& d = *doctor;
    // The same text picks the doctor's fee in expertFeeOf, goes into the request for the slots and
    // is shown in the next screens' texts.
    const std::string workType = afternoon ? "下午" : "上午";
    // Other than the same-day way, this one fills in the doctor, the half-day and the expert's
    // fee, and its date is the day chosen in the header. The filled doctor's name makes the time
    // screen read the doctor's fees.
    push<HospitalTimeViewController>(
        pf::retained(this), {.hospitalName = input_.hospitalName,
                             .departName = d.departName,
                             .doctorName = d.docName,
                             .workDate = curentDateStr(),
                             .workType = workType,
                             .expertFee = expertFeeOf(d, workType),
                             .remark = d.schedules.empty() ? std::string() : d.schedules.front().remark});
}

// ---- the time slots

HospitalTimeViewController::HospitalTimeViewController(Input given)
    : PagedGridScreen(0, Paging::OnePage, 3, 4), input_(std::move(given)) {
    // The left inset of 15 matches the header's margin, and itemSize takes off 30 for both sides.
    setInsets({.top = 4, .left = 15});
}

void HospitalTimeViewController::loadView() { setView(attachTable(screenTable(), pf::retained(this))); }

void HospitalTimeViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("选择时段");
    std::string line;
    for (const std::string& part : {input_.doctorName, input_.departName, input_.workDate, input_.workType.value_or("")})
        if (!part.empty()) line += (line.empty() ? "" : " ") + part;
    line += "\n" + input_.remark;
    auto steps = stepHeader(widthOf(tableView().get()), 2);
    auto name = hospitalNameLabel(input_.hospitalName);
    auto label = headerLabel("timeHeaderLabel", line);
    // The name fills 78 to 108 and the text 108 to 178, which is the header's whole height.
    tableView()->setTableHeaderView(
        acrossView({widthOf(tableView().get()), 78 + 100}, {steps, label, name}, [steps, label, name](double w) {
            steps->setFrame({0, 0, w, 78});
            name->setFrame({15, 78, w - 30, 30});
            label->setFrame({15, 108, w - 30, 70});
        }));
    // Room above the floating next button.
    tableView()->setTableFooterView(
        std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, widthOf(tableView().get()), 70}));
    list().show(pf::weakly(this, [](HospitalTimeViewController& self, long, PagedList<Slot>::Completion done) {
        self.requestPool(std::move(done));
    }));
}

// The button is put up at each appearance and not once on loading, because viewWillDisappear takes
// it away whenever the screen is left, even for the confirmation that the user may come back from.
void HospitalTimeViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    addNextButtonToWindow();
}

// The button lies on the window, so without this it would float over whichever screen comes next.
void HospitalTimeViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    removeNextButton();
}

void HospitalTimeViewController::requestData() { list().refresh(); }

void HospitalTimeViewController::requestPool(PagedList<Slot>::Completion done) {
    // An empty work date falls back to the stored "today", and a missing half-day is sent as an
    // empty text.
    const RegistrationPool::Request request{input_.hospitalName, input_.departName, input_.doctorName,
                                            input_.workDate.empty() ? setting(kHospitalTodayKey) : input_.workDate,
                                            input_.workType.value_or("")};
    (void)call<RegistrationPool>(*this, request, {},
                                 [done](HospitalTimeViewController& self, const CallResult<RegistrationPool>& r) {
                                     if (!r) return done(pf::makeError("the pool did not arrive"));
                                     // An empty doctor's name means a department's booking and
                                     // takes the department's fees; otherwise the doctor's are
                                     // read. If the reply has none, the two members keep the
                                     // values they had.
                                     const auto& fees = self.input_.doctorName.empty() ? r.value().departFees
                                                                                      : r.value().doctorFees;
                                     if (fees) {
                                         self.registFee_ = fees->registryFee;
                                         self.clinicFee_ = fees->clinicFee;
                                     }
                                     // A slot chosen from the earlier pool is not carried over to the new one
                                     // (its index may name another slot, or a full one, now).
                                     self.chosen_.reset();
                                     // The button is hidden along with the choice, before `done`
                                     // hands over the new slots, so the tiles are drawn with no
                                     // slot marked and there is no button without a slot behind
                                     // it.
                                     if (self.nextButton_) self.nextButton_->setHidden(true);
                                     done(r.value().slots);
                                 });
}

// A tile is a third of the room between the margins, less 4 for the gap. With a table 390 wide
// that is 360 / 3 - 4 = 116; three tiles and two gaps of 4 take 356 and fit in one row.
pf::ui::Size HospitalTimeViewController::itemSize() const {
    const auto table = tableView();
    return {(widthOf(table.get()) - 30) / 3 - 4, 36};
}

void HospitalTimeViewController::drawTile(pf::ui::View& tile, const Slot& slot, pf::ui::Size size) {
    const long k = indexOf(slot);
    tile.setAccessibilityIdentifier("slot" + std::to_string(k));
    tile.setAccessibilityLabel(slot.startTime + "-" + slot.endTime);  // a person knows the slot by its times
    const bool free = slotIsFree(slot);
    // `chosen_` is an optional index: while it is empty it equals no `k`, so no tile is marked.
    // The test of `free` keeps a full slot from being drawn as the chosen one.
    const bool chosen = free && chosen_ == k;
    tile.setBackgroundColor(chosen ? pf::ui::Color::rgb(0.984, 0.925, 0.925)
                                   : free ? pf::ui::Color::white() : colorWithHexString("#fafafa"));
    if (chosen) {
        tile.layer().borderWidth = 1;
        tile.layer().borderColor = themeColor();
    }
    auto title = themeLabel("slotTitle", {{0, 0}, size}, slot.startTime + "-" + slot.endTime, 14,
                            free ? themeColor() : colorWithHexString("#d3d3d3"));
    title->setTextAlignment(pf::ui::TextAlignment::Center);
    tile.addSubview(title);
}

// A tap on a full slot changes nothing, and an earlier choice stays. The whole grid is drawn again
// after a new choice, so that the tile chosen before loses its mark.
void HospitalTimeViewController::timePressed(long index) {
    const Slot* slot = list().row(index);
    if (!slot || !slotIsFree(*slot)) return;
    chosen_ = index;
    if (nextButton_) nextButton_->setHidden(false);
    tableView()->reloadData();
}

void HospitalTimeViewController::addNextButtonToWindow() {
    // An earlier button goes first, so repeated calls do not pile up buttons on the window.
    removeNextButton();
    // A new button knows no slot: one chosen before the confirmation was opened is chosen no more (back from it,
    // the slot is tapped again).
    if (std::exchange(chosen_, std::nullopt)) tableView()->reloadData();
    nextButton_ = windowButton("下一步");
    if (!nextButton_) return;
    // The button stays hidden until timePressed has a free slot, or until it is removed with the
    // screen.
    nextButton_->setHidden(true);
    nextButton_->addAction(pf::weakBind(this, &HospitalTimeViewController::nextButtonPressed));
}

// May be called without a button, and more than once: nextButtonPressed removes it, and
// viewWillDisappear then calls this again with nothing left to do.
void HospitalTimeViewController::removeNextButton() {
    if (nextButton_) nextButton_->removeFromSuperview();
    nextButton_ = nullptr;
}

void HospitalTimeViewController::nextButtonPressed() {
    // Both the choice and its row must still be there; otherwise the press does nothing and the
    // button stays.
    const Slot* chosen = chosen_ ? list().row(*chosen_) : nullptr;
    if (!chosen) return;
    const Slot& slot = *chosen;
    removeNextButton();
    // The patient is not part of this screen's input but is read from the booking's shared state
    // at the moment of the press.
    const Patient& patient = bookingPatient();
    // The confirmation gets the slot twice: as one text to show and as separate start and end
    // times. The registration and clinic fees are those of the last pool that carried fees, while
    // the expert's fee is passed on from the screen before. The half-day stays optional here, so
    // the next screen can tell "none" from a text.
    push<HospitalConfirmViewController>(
        pf::retained(this),
        {.time = dateWithWeekday(input_.workDate, "yyyy/MM/dd") + " " + input_.workType.value_or("") + " " +
                 slot.startTime + "-" + slot.endTime,
         .day = input_.workDate,
         .startTime = slot.startTime,
         .endTime = slot.endTime,
         .hospitalName = input_.hospitalName,
         .departmentName = input_.departName,
         .doctorName = input_.doctorName,
         .icNumber = patient.idNo,
         .userName = patient.friendName,
         .type = patient.insureType,
         .workType = input_.workType,
         .registFee = registFee_,
         .clinicFee = clinicFee_,
         .expertFee = input_.expertFee});
}

}  // namespace Townpass::hospital
