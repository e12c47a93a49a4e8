// The hospital booking: the patients (the action code HOSPITAL), the hospitals, a hospital's same-day departments
// or its experts' schedule, a department's or an expert's time slots, the confirmation and its result, and a
// patient's appointment history. The patient chosen on the first screen is the booking's (`BookingPatient`); the
// rest is handed on in each screen's input.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Classes/Common/PerUser.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Detail.h"
#include "app/Classes/Tools/Form.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/PZPickerView.h"
#include "app/hospital/HospitalMethods.h"
#include "platform/foundation/run_loop.h"
#include "platform/ui/controls.h"
#include "platform/ui/popup.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {

// The patient the booking is for (an environment service): set when a patient is chosen on the patients screen
// or for the history, read by the time slots, the confirmation, the result and the cancellation. The signed-in
// user's: another user signed in has none until they choose one of their own.
struct BookingPatient {
    PerUser<Patient> patient;
};
Patient& bookingPatient();

// The width a table shows its rows at: its own, or the screen's while it has none yet (or there is no table).
double widthOf(const pf::ui::TableView* table);

// A view across a table (its header or footer) holding `parts`, which `place` lays out for the width the view has:
// when it is made, and again whenever the table gives it another width (a wider screen, the handset turned).
std::shared_ptr<LayoutView> acrossView(pf::ui::Size size, const std::vector<pf::ui::ViewPtr>& parts,
                                       std::function<void(double width)> place);

// Fills a list row with `parts`, which `place` lays out for the row's width: the table's now, and the new one when
// the table gives its rows another width (the handset turned). The row is as high as what it holds.
void fillRow(pf::ui::TableViewCell& cell, double width, const std::vector<pf::ui::ViewPtr>& parts,
             std::function<void(double width)> place);

// A view whose rows between the margins keep their margins when its width changes (they stretch; what stands in its
// right half moves with the right edge): a form built for the width it was made at, which a turn widens.
std::shared_ptr<LayoutView> rowsKeepingMargins(pf::ui::Rect frame);

// The header of every step: the four steps, `current` (0 to 3) in the theme colour, each a quarter of the width, on
// the booking's light grey (stepsGrey).
std::shared_ptr<LayoutView> stepHeader(double width, int current);
inline pf::ui::Color stepsGrey() { return pf::ui::Color::rgb(0.922, 0.914, 0.945); }

// ---- the patients

// The patients (the list), or the form of one of them (detail) or of a new one (add), under the steps: the form
// stands in place of the rows.
class HospitalUserViewController : public TNViewController, public PagedListScreen<Patient> {
public:
    HospitalUserViewController() : PagedListScreen(0, Paging::OnePage) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool navigationShouldPopOnBackButton() override;
    // The form stands in place of the rows: an empty table is no missing data.
    bool skipsEmptyTableCheck() const override { return true; }

    enum class Mode { List, Detail, Add };
    Mode mode() const;
    // Asks for the patients again, as the pull does.
    void requestMemberList();
    void addMemberButtonPressed();
    void typePressed();
    // The next button's transition (to the hospitals) goes on only when the form may; the history's never goes by
    // itself: it asks whose history when there are several patients, and opens the one chosen.
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, const pf::ui::SegueSender& sender) override;
    // The agreement's box: ticked, or not, by each tap; the box keeps its state.
    void agreeButtonPressed();
    // Opens the service agreement's page; coming back keeps the form as it was.
    void checkButtonPressed();
    void choosePatient(long index);

    bool canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) override;
    void commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle, const pf::ui::IndexPath& ip) override;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Patient& patient, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Patient&, const pf::ui::IndexPath& ip) override;

private:
    std::optional<std::vector<Patient>> memberArray_;  // none or empty: add mode
    bool memberDetailFlag_ = false;
    bool listShown_ = false;
    Patient currentMember_;
    std::shared_ptr<pf::ui::TextField> icTF_, nameTF_, phoneTF_, typeTF_;
    std::shared_ptr<pf::ui::Button> agreeButton_, nextButton_, addMemberButton_;
    std::shared_ptr<pf::ui::Label> introLabel_;
    void requestPatients(PagedList<Patient>::Completion done);
    // The rows the mode shows: the patients in the list, none under a form.
    Rows shownRows() const;
    void showMode();
    void addMemberButtonToWindow();
    void removeMemberButton();
    Patient formPatient() const;
    void updateAppServer();
    void saveMemberinfo();
    void saved(const SaveAnswer& answer);
    // The hospital's own record of the patient corrected to the form; `completeHandler` runs when it is.
    void updateHospitalServerWhthCompleteHandler(std::function<void(HospitalUserViewController&)> completeHandler);
    // The form's checks in order, the first that fails showing its message.
    bool isAllInfomationOK();
    // The form's mobile number or insurance type differs from the patient's shown.
    bool isMemberInfoChanged() const;
    bool nextPressed();
    void historyPressed();
    void showHistoryViewControllerWithDictionary(const Patient& patient);
    class SheetOnEdit;
    std::shared_ptr<pf::ui::View> formView_;
    std::shared_ptr<Form> form_;
    std::shared_ptr<SheetOnEdit> typeFieldDelegate_;
    bool isShowing_ = false;
    bool leaveFromDetail_ = false;
};

// ---- the hospitals

class HospitalSelectViewController : public TNViewController, public PagedListScreen<Hospital> {
public:
    HospitalSelectViewController() : PagedListScreen(0, Paging::OnePage) {}
    void loadView() override;
    void viewDidLoad() override;
    // The popup of the hospital at `index`: its name, telephone, grade, address and introduction. The status bar
    // hides while it shows.
    void showDetail(long index);
    // Closes the popup, when there is one.
    void diamissPopUp();
    // The popup has gone, however it was closed: the status bar shows again.
    void popupControllerDidDismiss();
    void open(long index, bool expert);

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Hospital& hospital, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Hospital&, const pf::ui::IndexPath& ip) override;

private:
    void requestHospitalList(PagedList<Hospital>::Completion done);
    void showHeader();
    std::string ruleStr_;
    std::shared_ptr<pf::ui::Popup> popupController_;
};

// ---- a hospital's same-day departments

class HospitalRegistController : public TNViewController, public PagedListScreen<Department> {
public:
    struct Input {
        std::string hospitalName;
    };
    HospitalRegistController() : HospitalRegistController(Input{}) {}
    explicit HospitalRegistController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void appointmentPressed(const Department& department);

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Department& department, const pf::ui::IndexPath& ip) override;

private:
    void requestData(PagedList<Department>::Completion done);
    const Input input_{};
};

// ---- a hospital's experts

// A row of the experts' list: a doctor of the day, or, while the department search has text, a matching
// department.
using ExpertRow = std::variant<Doctor, std::string>;

class HospitalExpertViewController : public TNViewController, public PagedListScreen<ExpertRow> {
public:
    struct Input {
        std::string hospitalName;
    };
    HospitalExpertViewController() : HospitalExpertViewController(Input{}) {}
    explicit HospitalExpertViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    // The day's schedule: the stored one within the hour, else the server's; a pull's mark ends with it.
    void requestData(PullMark pull = {});
    void requestLeftNumber(PullMark pull = {});
    void handleSchduleData(const std::vector<Department>& departments);
    void reloadTable();
    void datePressed(long day);
    void departmentPressed();
    void halfDayPressed(long row, bool afternoon);
    std::string curentDateStr() const;

    // The department search: while it has text, the list shows the departments that match it (in the typed
    // order, not necessarily together); a tapped one becomes the department, with the data at hand.
    void searchTextChanged();
    void chooseSearchResult(long index);
    bool searching() const;

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const ExpertRow& row, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const ExpertRow& row, const pf::ui::IndexPath& ip) override;

private:
    const Input input_{};
    std::string department_;
    std::shared_ptr<pf::ui::TextField> searchField_;
    long workDateIndex_ = 1;
    std::vector<std::string> departmentArray_;
    std::vector<Doctor> allArray_, filtedArray_;
    std::vector<long> okDateArray_;
    std::vector<LeftNumber> currentLeftNumArray_;

    // False when the day moved to the first working day (and the data was asked for again).
    bool filteData();
    void showHeader();
    // The list's rows: the search's matches while it has text, else the day's doctors.
    void showRows();
    // The empty schedule is asked for again once per appearance, then the screen shows it empty.
    bool emptyScheduleRetried_ = false;
    pf::ScheduledTask allDepartmentsReload_;
    std::shared_ptr<PZPickerView> departmentPicker_;  // the department picker while it shows
};

// ---- time slots

// The pool's slots, three a row within 15-point margins; a free one tapped is chosen, and the window's 下一步 takes
// it to the confirmation.
class HospitalTimeViewController : public TNViewController, public PagedGridScreen<Slot> {
public:
    struct Input {
        std::string hospitalName, departName, doctorName, workDate;
        std::optional<std::string> workType, expertFee;
        std::string remark;
    };
    HospitalTimeViewController() : HospitalTimeViewController(Input{}) {}
    explicit HospitalTimeViewController(Input given);
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Asks for the pool again, as the pull does.
    void requestData();
    void timePressed(long index);
    void nextButtonPressed();

protected:
    pf::ui::Size itemSize() const override;
    void drawTile(pf::ui::View& tile, const Slot& slot, pf::ui::Size size) override;
    void didSelectItem(const Slot& slot) override { timePressed(indexOf(slot)); }

private:
    const Input input_{};
    std::optional<std::string> registFee_, clinicFee_;
    std::optional<long> chosen_;  // the chosen slot
    std::shared_ptr<pf::ui::Button> nextButton_;

    void requestPool(PagedList<Slot>::Completion done);
    void addNextButtonToWindow();
    void removeNextButton();
};

// ---- the confirmation and its result

class HospitalConfirmViewController : public TNViewController, public DetailScreen {
public:
    struct Input {
        std::string time, day, startTime, endTime, hospitalName, departmentName, doctorName, icNumber, userName, type;
        std::optional<std::string> workType, registFee, clinicFee, expertFee;
    };
    HospitalConfirmViewController() = default;
    explicit HospitalConfirmViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void confirmPressed();
    void cancelPressed();
    // The booking to send; none when a required value is missing.
    std::optional<Register::Request> booking() const;

protected:
    // The steps, then the booking line by line (the date with its weekday and time on two lines), then room above
    // the bar.
    void fillDetail(DetailView& detail) override;

private:
    const Input input_{};
    std::shared_ptr<pf::ui::View> bar_;

    void addMenuToWindow();
    void removeMenu();
};
inline constexpr const char* kBookingIncompleteText = "预约信息不完整，请返回重新选择";

class HospitalResultViewController : public TNViewController, public DetailScreen {
public:
    struct Input {
        Booking booking;
        std::string hospitalName, doctorName, departmentName;
    };
    HospitalResultViewController() = default;
    explicit HospitalResultViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void fillDetail(DetailView& detail) override;
    void confirmButtonPressed();
    // The texts the page shows; the message's values in the theme colour.
    std::string smsText() const;
    std::string messageText() const;
    std::vector<pf::ui::TextColorRange> messageHighlights() const;

private:
    const Input input_{};
    // The department and the doctor ("%@ %@").
    std::string expertText() const;
};

// ---- the history

class HospitalHistoryViewController : public TNViewController, public PagedListScreen<Appointment> {
public:
    struct Input {
        std::string icNumber, name, phone;
    };
    HospitalHistoryViewController() : HospitalHistoryViewController(Input{}) {}
    explicit HospitalHistoryViewController(Input given) : PagedListScreen(0, Paging::OnePage), input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    bool skipsEmptyTableCheck() const override { return true; }

    // The records shown: those of the last reply whose searched fields hold `text`, every one closed.
    void filteDataAndReloadtableWithSearchText(const std::string& text);
    // Opens or closes the record at `index`.
    void sectionHeaserPressed(long index);
    void refundNumberPressed(long index);
    // Opens the page of the rules by which cancellations lead to the blacklist.
    void showBlackListRules();

protected:
    pf::ui::TableViewCellPtr cellFor(pf::ui::TableView& table, const Appointment& a, const pf::ui::IndexPath& ip) override;
    void didSelect(pf::ui::TableView& table, const Appointment&, const pf::ui::IndexPath& ip) override;

private:
    void requestHospitalHistory(PagedList<Appointment>::Completion done);
    void showPatientLine();
    const Input input_{};
    std::vector<Appointment> dataArray_;  // the last reply's records
    std::vector<bool> open_;              // per record shown
    std::shared_ptr<pf::ui::TextField> searchField_;
};

// The operator's pages of the service agreement and of the blacklist rules.
inline constexpr const char* kAgreementPagePath = "s/hosp/agreement.html";
inline constexpr const char* kBlacklistPagePath = "s/hosp/blacklist.html";

// The hospital screens, and the action code HOSPITAL (the patients).
void registerHospital(Townpass::Routes& routes);

}  // namespace Townpass::hospital
