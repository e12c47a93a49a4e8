// The patients: the list, one patient's form (detail) and the empty form (add).
#include <algorithm>
#include <utility>

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/Theme.h"
#include "app/hospital/HospitalScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {
namespace {

using TownpassPlartform::saveSetting;
using TownpassPlartform::setting;

// The transitions of the next button (to the hospitals) and of the history.
constexpr const char* kHospitalListSegue = "hospitalList";
constexpr const char* kHistorySegue = "history";

// Without a stored array the result is none. The user's key is part of the lookup, so one user's
// patients are not read for another.
std::optional<std::vector<Patient>> cachedPatients() {
    const pf::Value cached = setting(perUserKey(kHospitalMembersKey));
    if (!cached.isArray()) return std::nullopt;
    return patientsFrom(cached);
}

}  // namespace

// A field whose editing opens a chooser instead of the keyboard.
class HospitalUserViewController::SheetOnEdit : public pf::ui::TextFieldDelegate {
public:
    explicit SheetOnEdit(std::function<void()> open_) : open_(std::move(open_)) {}
    // Refusing the edit keeps the keyboard away; the callback has already opened the chooser by
    // then.
    bool textFieldShouldBeginEditing(pf::ui::TextField&) override {
        if (open_) open_();
        return false;
    }

private:
    std::function<void()> open_;
};

void HospitalUserViewController::loadView() {
    auto table = attachTable(screenTable(), pf::retained(this));
    setView(table);
    const double width = widthOf(table.get());
    table->setTableHeaderView(stepHeader(width, 0));
    // The form (detail and add modes) stands under the header in place of the rows, across the table; when the
    // table turns, its rows keep their margins.
    formView_ = rowsKeepingMargins({0, 0, width, 480});
    form_ = Form::make(formView_);
    icTF_ = form_->field({.outlet = "icTF", .placeholder = "身份证号码"});
    nameTF_ = form_->field({.outlet = "nameTF", .placeholder = "姓名"});
    phoneTF_ = form_->field({.outlet = "phoneTF", .placeholder = "手机号码", .keyboard = pf::ui::KeyboardType::PhonePad});
    typeTF_ = form_->field({.outlet = "typeTF", .placeholder = "就诊类型"});
    // The type comes from the sheet only: beginning to edit the field opens it in place of a keyboard.
    typeFieldDelegate_ = std::make_shared<SheetOnEdit>(pf::weakBind(this, &HospitalUserViewController::typePressed));
    typeTF_->setDelegate(typeFieldDelegate_);
    Column& column = form_->column();
    agreeButton_ = column.add(std::make_shared<pf::ui::CheckBox>(), "readButton");
    agreeButton_->setTitle(std::string("我已阅读并同意预约挂号服务协议"));
    agreeButton_->setTitleColor(pf::ui::Color::darkGray());
    agreeButton_->addAction(pf::weakBind(this, &HospitalUserViewController::agreeButtonPressed));
    auto agreementLink = column.add(std::make_shared<pf::ui::Button>(), "checkButton", 30);
    agreementLink->setTitle(std::string("《预约挂号服务协议》"));
    agreementLink->setTitleColor(colorWithHexString("#fe8703"));
    agreementLink->setFont(pf::ui::Font::system(14));
    agreementLink->addAction(pf::weakBind(this, &HospitalUserViewController::checkButtonPressed));
    // The button only triggers the transition; shouldPerformSegueWithIdentifier then runs
    // nextPressed, which decides whether it goes on.
    nextButton_ = column.button("nextButton", "下一步", pf::weakly(this, [](HospitalUserViewController& self) {
                                    (void)self.triggerSegue(kHospitalListSegue);
                                }));
    introLabel_ = column.add(std::make_shared<pf::ui::Label>(), "introLabel", 120);
    introLabel_->setNumberOfLines(0);
    introLabel_->setFont(pf::ui::Font::system(13));
    introLabel_->setTextColor(pf::ui::Color::gray());
}

void HospitalUserViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("预约挂号");
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "预约记录", pf::weakly(this, [](HospitalUserViewController& self, pf::ui::BarButtonItem&) {
            (void)self.triggerSegue(kHistorySegue);
        })));
    segue<HospitalSelectViewController>(*this, kHospitalListSegue, [](const pf::ui::SegueSender&) {
        return std::optional<InputOf<HospitalSelectViewController>>(InputOf<HospitalSelectViewController>{});
    });
    segue<HospitalHistoryViewController>(
        *this, kHistorySegue, [](const pf::ui::SegueSender& sender) -> std::optional<HospitalHistoryViewController::Input> {
            // The patient travels as the sender, put there by
            // showHistoryViewControllerWithDictionary. With no patient there is no input to build
            // the history from.
            const Patient* patient = sender.as<Patient>();
            if (!patient) return std::nullopt;
            return HospitalHistoryViewController::Input{patient->idNo, patient->friendName, patient->mobileNo};
        });
}

bool HospitalUserViewController::shouldPerformSegueWithIdentifier(const std::string& identifier,
                                                                const pf::ui::SegueSender&) {
    if (identifier != kHistorySegue) return nextPressed();
    // The triggered transition carries no patient, so it is refused; historyPressed starts another
    // one with the patient as its sender once it is known whose history to open.
    historyPressed();
    return false;
}

void HospitalUserViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // Set before showMode can run, because addMemberButtonToWindow adds nothing while the screen
    // counts as hidden.
    isShowing_ = true;
    // Back from the agreement page: the form stays as it was typed.
    if (std::exchange(leaveFromDetail_, false)) return;
    // Signed out (opened by a link), the user is asked to sign in and nothing is asked of the server; signed in
    // on the sign-in screen, the user comes back here and the patients are asked for.
    if (!pf::env().get<AccountService>().checkLoginForViewController(pf::retained(this), false)) return showMode();
    // The stored patients fill the list while the request is on its way. They also replace an
    // array that addMemberButtonPressed cleared, so coming back to the screen shows the list
    // again.
    if (auto cached = cachedPatients()) memberArray_ = cached;
    requestMemberList();
    showMode();
}

void HospitalUserViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    isShowing_ = false;
    // Leaving for another screen ends detail mode, so the user comes back to the list and not to
    // the form. The agreement page is the exception, marked by leaveFromDetail_ before it is
    // pushed.
    if (!leaveFromDetail_) memberDetailFlag_ = false;
    // The add button is a child of the window and not of this view, so it would stay on top of the
    // next screen if it were not taken away here.
    removeMemberButton();
}

void HospitalUserViewController::agreeButtonPressed() { agreeButton_->setSelected(!agreeButton_->isSelected()); }

void HospitalUserViewController::checkButtonPressed() {
    form_->resignFields();
    // Must be set before the page opens, because viewWillDisappear reads it to decide whether the
    // detail form survives.
    leaveFromDetail_ = true;
    // Pushed in the web container, whose back button returns to the form.
    openActionPage(checkURLStringForString(kAgreementPagePath));
}

// The mode is worked out on each call from memberDetailFlag_ and memberArray_, so changing either
// one calls for showMode to bring the screen in line. Detail wins over the other two; with the
// flag off, two patients give List, and an empty or missing array gives Add.
HospitalUserViewController::Mode HospitalUserViewController::mode() const {
    if (memberDetailFlag_) return Mode::Detail;
    return memberArray_ && !memberArray_->empty() ? Mode::List : Mode::Add;
}

void HospitalUserViewController::requestMemberList() {
    // The first call installs the loader that list() uses from then on; later calls find
    // listShown_ already true and just refresh through it.
    if (std::exchange(listShown_, true)) return list().refresh();
    list().show(pf::weakly(this, [](HospitalUserViewController& self, long, PagedList<Patient>::Completion done) {
        self.requestPatients(std::move(done));
    }));
}

void HospitalUserViewController::requestPatients(PagedList<Patient>::Completion done) {
    (void)call<FriendList>(*this, {}, {}, [done](HospitalUserViewController& self, const CallResult<FriendList>& list) {
        // On failure the stored settings and memberArray_ stay as they were, so patients already
        // shown from the store are still there to choose.
        if (!list) return done(pf::makeError("the patients did not arrive"));
        saveSetting(kHospitalPayType, list.value().insureTypeList);
        saveSetting(kHospitalIntro, list.value().insureTypeDetail);
        saveSetting(perUserKey(kHospitalMembersKey), list.value().patientList);
        // Assigned before showMode and shownRows, as both derive the mode from it: a reply with
        // patients turns the add form into the list, while an open detail form stays.
        self.memberArray_ = list.value().patients;
        self.showMode();
        done(self.shownRows());
    });
}

HospitalUserViewController::Rows HospitalUserViewController::shownRows() const {
    return mode() == Mode::List ? *memberArray_ : Rows{};
}

// Brings the footer, the window's button, the form's fields and the rows in line with mode(). The
// form is the table's footer, so swapping the footer is what shows or hides it. In the form modes
// each call refills the fields, from currentMember_ or with blanks, so text typed but not sent
// does not survive it.
void HospitalUserViewController::showMode() {
    const Mode now = mode();
    if (now == Mode::List) {
        // Room below the last patient for the window's add button.
        tableView()->setTableFooterView(
            std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, widthOf(tableView().get()), 78}));
        addMemberButtonToWindow();
    } else {
        removeMemberButton();
        const bool detail = now == Mode::Detail;
        nextButton_->setTitle(std::string(detail ? "下一步" : "添 加"));
        // A known patient's identity number and name are fixed here; only the mobile number and
        // the type can be edited, which is why isMemberInfoChanged compares just those two.
        icTF_->setEnabled(!detail);
        nameTF_->setEnabled(!detail);
        icTF_->setText(detail ? currentMember_.idNo : "");
        nameTF_->setText(detail ? currentMember_.friendName : "");
        phoneTF_->setText(detail ? currentMember_.mobileNo : "");
        typeTF_->setText(detail ? currentMember_.insureType : "");
        introLabel_->setText(setting(kHospitalIntro));
        tableView()->setTableFooterView(formView_);
    }
    // With a form showing, shownRows is empty, so the footer moves up right under the steps.
    list().setRows(shownRows());
}

void HospitalUserViewController::addMemberButtonToWindow() {
    // showMode can run several times in List mode; dropping the earlier button first keeps a
    // second one from piling up in the window.
    removeMemberButton();
    auto window = pf::ui::Window::keyWindow();
    // A reply may call showMode after the user has left the screen, and the button must not then
    // appear over another one.
    if (!isShowing_ || !window || mode() != Mode::List) return;
    const auto frame = window->bounds();
    // The button starts 70 points above the window's bottom and is 62 high, which leaves 8 below
    // it. The list's footer of 78 points therefore clears it by 8 where the table reaches the
    // window's bottom.
    addMemberButton_ = std::make_shared<pf::ui::Button>(
        pf::ui::Rect{20, frame.height() - 70, frame.width() - 40, 62});
    addMemberButton_->setTag(kWindowOverlayTag);
    addMemberButton_->setTitle(std::string("+ 添加预约人"));
    addMemberButton_->setTitleColor(pf::ui::Color::white());
    addMemberButton_->setBackgroundColor(themeColor());
    addMemberButton_->layer().cornerRadius = 5;
    addMemberButton_->addAction(pf::weakBind(this, &HospitalUserViewController::addMemberButtonPressed));
    window->addSubview(addMemberButton_);
}

void HospitalUserViewController::removeMemberButton() {
    if (addMemberButton_) addMemberButton_->removeFromSuperview();
    addMemberButton_ = nullptr;
}

void HospitalUserViewController::addMemberButtonPressed() {
    removeMemberButton();
    // Reset to none, not to an empty list: navigationShouldPopOnBackButton takes none as the sign
    // that the add form was opened over stored patients and puts them back. An empty list from the
    // server lets the back button leave.
    memberArray_.reset();
    showMode();
}

pf::ui::TableViewCellPtr HospitalUserViewController::cellFor(pf::ui::TableView& table, const Patient& patient,
                                                             const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("HospitalUserMemberCell", 17);
    // The name, and the mobile number at the right end, where it stays when the row's width changes.
    const double width = widthOf(&table);
    // Built with no height because that is known only once the labels stand in it; the frame set
    // below takes the height from their lowest edge. The width stays the same there, so the margin
    // layout moves nothing.
    auto row = rowsKeepingMargins({0, 0, width, 0});
    auto [name, mobile] = Column(row, 17).labelWithDetail("nameLabel", "mobileLabel");
    name->setText(patient.friendName);
    mobile->setText(patient.mobileNo);
    row->setFrame({0, 0, width, contentBottom(*row).value_or(0)});
    cell->contentView()->setResizesSubviews(true);
    cell->contentView()->addSubview(row);
    return cell;
}

void HospitalUserViewController::didSelect(pf::ui::TableView& table, const Patient&, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    choosePatient(ip.row);
}

void HospitalUserViewController::choosePatient(long index) {
    // Rows can be chosen in List mode alone, and an index that yields no patient is ignored.
    const Patient* chosen = mode() == Mode::List ? list().row(index) : nullptr;
    if (!chosen) return;
    memberDetailFlag_ = true;
    // A copy, because a refresh can replace the list's rows while the form is open. It must be set
    // before showMode, which fills the form from it.
    currentMember_ = *chosen;
    bookingPatient() = currentMember_;
    showMode();
}

bool HospitalUserViewController::canEditRow(pf::ui::TableView&, const pf::ui::IndexPath&) {
    return mode() == Mode::List;
}

void HospitalUserViewController::commitEditing(pf::ui::TableView&, pf::ui::CellEditingStyle,
                                               const pf::ui::IndexPath& ip) {
    const Patient* patient = mode() == Mode::List ? list().row(ip.row) : nullptr;
    if (!patient) return;
    // Copied out now: the question and the request both outlive this call, and the row behind the
    // pointer may be gone by the time they are answered.
    const std::string friendId = patient->friendId;
    loadMessage("您确定要删除此成员？", "取消", {}, "删除", pf::weakly(this, [friendId](HospitalUserViewController& self) {
                    (void)call<FriendDelete>(self, {friendId}, {},
                                             [](HospitalUserViewController& screen, const CallResult<FriendDelete>& r) {
                                                 if (!r) return;
                                                 showToastWithMessage(pf::retained(&screen), "删除成功");
                                                 // The row is not removed by hand; the server's new
                                                 // list decides what is shown, and if it is empty the
                                                 // screen changes to the add form.
                                                 screen.requestMemberList();
                                             });
                }));
}

// The typed values in the order of Patient's fields. The first one stays empty, as the form has no
// input for it.
Patient HospitalUserViewController::formPatient() const {
    return {"", nameTF_->text(), icTF_->text(), phoneTF_->text(), typeTF_->text()};
}

void HospitalUserViewController::typePressed() {
    form_->resignFields();
    // The sheet's handler keeps its own copy of the types, so the index tapped still matches the
    // titles shown even if a reply stores other types meanwhile.
    const std::vector<std::string> types = storedInsureTypes();
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::nullopt, std::string("取消"), std::nullopt, types,
        pf::weakly(this, [types](HospitalUserViewController& self, pf::ui::ActionSheet&, long index) {
            // An index outside the list leaves the field as it was.
            if (index >= 0 && static_cast<std::size_t>(index) < types.size())
                self.typeTF_->setText(types[static_cast<std::size_t>(index)]);
        }));
    sheet->showInView(view());
}

namespace {
void showProblem(const std::optional<std::string>& problem) {
    if (problem && !problem->empty()) loadMessage(*problem);
}
}  // namespace

bool HospitalUserViewController::isAllInfomationOK() {
    // The problem itself decides the result, not whether it was shown: one with an empty text
    // shows no message but still stops the form.
    const auto problem = patientProblem(formPatient(), agreeButton_->isSelected());
    showProblem(problem);
    return !problem;
}

bool HospitalUserViewController::isMemberInfoChanged() const {
    // currentMember_ holds the values as they were when the patient was chosen, so typing a number
    // and then restoring it counts as no change.
    const Patient form = formPatient();
    return form.mobileNo != currentMember_.mobileNo || form.insureType != currentMember_.insureType;
}

// Whether the form goes on to the hospitals.
bool HospitalUserViewController::nextPressed() {
    form_->resignFields();
    // In detail mode changed data lead to the question, and only an unchanged form that passes the
    // checks goes on to the hospitals. After an update the user is back at the list and picks the
    // patient again, which gives the booking the new data.
    if (mode() == Mode::Detail) {
        if (isMemberInfoChanged()) {
            // The question comes first; the changed data are checked once the person chooses to update, before
            // anything is sent (an unchecked phone number would be kept by the server as the patient's).
            loadMessage("您更改了预约人信息，是否更新当前信息到服务器？", "取消", {}, "更新",
                        pf::weakly(this, [](HospitalUserViewController& self) {
                            // The form is read again when the update is chosen, so what is checked
                            // is also what updateAppServer sends.
                            if (auto problem = updateProblem(self.formPatient())) return showProblem(problem);
                            self.updateAppServer();
                        }));
            return false;
        }
        if (!isAllInfomationOK()) return false;
        // A patient may have been saved with a type the server has since stopped offering. If the
        // stored types are A and B and the patient has C, the booking stops here until another
        // type is picked; with no stored types nobody passes.
        const auto types = storedInsureTypes();
        if (std::find(types.begin(), types.end(), formPatient().insureType) == types.end()) {
            loadMessage(kTypeRetiredText);
            return false;
        }
        return true;
    }
    // Adding never leads straight to the hospitals: the new patient is saved, the list comes back,
    // and the booking starts by choosing from it.
    if (isAllInfomationOK()) saveMemberinfo();
    return false;
}

void HospitalUserViewController::updateAppServer() {
    (void)call<FriendUpdate>(*this, formPatient(), {},
                             [](HospitalUserViewController& self, const CallResult<FriendUpdate>& r) {
                                 if (!r) return;
                                 // Cleared before showMode so that the list takes the form's place
                                 // at once. It shows the earlier data until the reply to
                                 // requestMemberList arrives.
                                 self.memberDetailFlag_ = false;
                                 self.requestMemberList();
                                 self.showMode();
                                 showToastWithMessage(pf::retained(&self), "更新成功");
                             });
}

void HospitalUserViewController::saveMemberinfo() {
    (void)call<FriendSave>(*this, formPatient(), {},
                           [](HospitalUserViewController& self, const CallResult<FriendSave>& r) {
                               // An answer that arrived is not yet a success: its result code may
                               // still refuse the patient, and saved sorts that out.
                               if (r) self.saved(r.value());
                           });
}

void HospitalUserViewController::saved(const SaveAnswer& answer) {
    memberDetailFlag_ = false;
    // Codes "202" and "203" show what the server holds for the typed identity number, whoever entered it: the
    // server answers for any number (a gap on its side); the handset shows what it is sent, as it must.
    const std::string text = mismatchText(answer);
    if (answer.resultCode == "0") {
        // The form stays in view until the new list arrives; requestPatients then fills
        // memberArray_, which turns the mode to List.
        requestMemberList();
        showToastWithMessage(pf::retained(this), "添加成功");
    } else if (answer.resultCode == "201") {
        loadMessage(answer.resultMsg);
    } else if (answer.resultCode == "202") {
        // Here the account's record is updated directly, with the form as it stands when the
        // update is confirmed.
        loadMessage(text, "取消", {}, "更新", pf::weakBind(this, &HospitalUserViewController::updateAppServer));
    } else if (answer.resultCode == "203") {
        // Here the hospital's record has to be corrected first; the account's own is touched only
        // after that has succeeded. If the patient is then added again, the answer comes back
        // through saved like the first one.
        loadMessage(text, "取消", {}, "更新", pf::weakly(this, [](HospitalUserViewController& self) {
                        self.updateHospitalServerWhthCompleteHandler([](HospitalUserViewController& s) {
                            // A patient of the account already: its record is updated; else it is added again.
                            const std::string idNo = s.icTF_->text();
                            // Looked up in the stored patients because memberArray_ is none when
                            // the add button opened this form, and every patient would then seem
                            // new.
                            const auto cached = cachedPatients();
                            const bool known = cached && std::any_of(cached->begin(), cached->end(),
                                                                     [&](const Patient& p) { return p.idNo == idNo; });
                            if (known)
                                s.updateAppServer();
                            else
                                s.saveMemberinfo();
                        });
                    }));
    }
}

void HospitalUserViewController::updateHospitalServerWhthCompleteHandler(
    std::function<void(HospitalUserViewController&)> completeHandler) {
    // EditRegister takes the values in another order than Patient holds them: mobile number,
    // identity number, type, name.
    const Patient form = formPatient();
    (void)call<EditRegister>(*this, {form.mobileNo, form.idNo, form.insureType, form.friendName}, {},
                             [completeHandler](HospitalUserViewController& self, const CallResult<EditRegister>& r) {
                                 // A failed correction ends the chain here, so the account is not
                                 // changed to data the hospital did not accept.
                                 if (r && completeHandler) completeHandler(self);
                             });
}

void HospitalUserViewController::historyPressed() {
    // The button lies in the window, above this view, and would cover the sheet. It is put back
    // when the sheet closes without a choice in List mode.
    removeMemberButton();
    const std::vector<Patient> patients = memberArray_.value_or(std::vector<Patient>{});
    // A single patient needs no question, so the history opens directly; with two or more the
    // sheet lists their names, and its index picks from the same copied array.
    if (patients.size() == 1) return showHistoryViewControllerWithDictionary(patients.front());
    if (patients.empty()) return;
    std::vector<std::string> names;
    for (const Patient& p : patients) names.push_back(p.friendName);
    auto sheet = std::make_shared<pf::ui::ActionSheet>(
        std::string("请选择要查看预约记录的成员"), std::string("取消"), std::nullopt, names,
        pf::weakly(this, [patients](HospitalUserViewController& self, pf::ui::ActionSheet&, long index) {
            if (index >= 0 && static_cast<std::size_t>(index) < patients.size())
                self.showHistoryViewControllerWithDictionary(patients[static_cast<std::size_t>(index)]);
            else if (self.mode() == Mode::List)
                self.addMemberButtonToWindow();
        }));
    sheet->showInView(view());
}

void HospitalUserViewController::showHistoryViewControllerWithDictionary(const Patient& patient) {
    // Assigned before the transition, since a cancellation made from the history acts for the
    // booking's patient.
    bookingPatient() = patient;
    (void)performSegueWithIdentifier(kHistorySegue, patient);
}

// Back steps through the modes before it leaves: a detail form returns to the list, and so does an
// add form opened with the add button, provided stored patients exist. True, which leaves the
// screen, is for the list itself and for a user with no patients.
bool HospitalUserViewController::navigationShouldPopOnBackButton() {
    if (mode() == Mode::Detail) {
        memberDetailFlag_ = false;
        showMode();
        return false;
    }
    if (auto cached = cachedPatients(); cached && !cached->empty() && !memberArray_) {
        memberArray_ = cached;
        showMode();
        return false;
    }
    return true;
}

}  // namespace Townpass::hospital
