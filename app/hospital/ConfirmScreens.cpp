// The booking's last steps: the confirmation with its bar on the window, the result, and the history.
#include <algorithm>
#include <utility>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/hospital/HospitalScreens.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/ui/view_controller.h"

namespace Townpass::hospital {
namespace {

pf::ui::Color rowColor(long row) { return row % 2 == 1 ? colorWithHexString("#fafafa") : pf::ui::Color::white(); }

std::shared_ptr<pf::ui::Label> textLabel(const std::string& outlet, const std::string& text, pf::ui::Rect frame,
                                         double size = 15) {
    auto l = std::make_shared<pf::ui::Label>(frame);
    l->setAccessibilityIdentifier(outlet);
    l->setText(text);
    l->setNumberOfLines(0);
    l->setFont(pf::ui::Font::system(size));
    return l;
}

}  // namespace

// ---- the confirmation

void HospitalConfirmViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void HospitalConfirmViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("确认预约");
    reloadDetail();
}

void HospitalConfirmViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    addMenuToWindow();
}

void HospitalConfirmViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    removeMenu();
}

void HospitalConfirmViewController::fillDetail(DetailView& detail) {
    detail.row("steps", 0)->addSubview(stepHeader(detail.width(), 3));
    const std::pair<const char*, std::string> rows[] = {
        {"就诊日期", input_.time},          {"医院名称", input_.hospitalName},       {"科室名称", input_.departmentName},
        {"医生姓名", input_.doctorName},    {"就诊者姓名", input_.userName},         {"证件号码", input_.icNumber},
        {"就诊类型", input_.type},          {"挂号费", feeText(input_.registFee)},   {"门诊费", feeText(input_.clinicFee)},
        {"专家费", feeText(input_.expertFee)}};
    for (long i = 0; i < 10; ++i) {
        const auto& [caption, value] = rows[i];
        auto row = detail.row("confirmRow", 0);
        auto label = Column(row, 0).captionedLabel("confirmValue" + std::to_string(i), caption, 85, i == 0 ? 60 : 44);
        label->setNumberOfLines(i == 0 ? 2 : 1);
        label->setText(value);
        row->setBackgroundColor(rowColor(i));
    }
    // Room above the bar.
    detail.row("barRoom", 0)->addSubview(std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, detail.width(), 110}));
}

void HospitalConfirmViewController::addMenuToWindow() {
    removeMenu();
    auto window = pf::ui::Window::keyWindow();
    if (!window) return;
    const auto frame = window->bounds();
    auto bar = std::make_shared<LayoutView>(pf::ui::Rect{0, frame.height() - 90, frame.width(), 90});
    bar_ = bar;
    bar_->setTag(kWindowOverlayTag);
    bar_->setBackgroundColor(pf::ui::Color::rgb(0.922, 0.914, 0.945));
    auto confirm = std::make_shared<pf::ui::Button>();
    confirm->setTitle(std::string("确 认"));
    confirm->setBackgroundColor(themeColor());
    confirm->setTitleColor(pf::ui::Color::white());
    confirm->layer().cornerRadius = 5;
    confirm->addAction(pf::weakBind(this, &HospitalConfirmViewController::confirmPressed));
    auto cancel = std::make_shared<pf::ui::Button>();
    cancel->setTitle(std::string("取 消"));
    cancel->setBackgroundColor(pf::ui::Color::white(0.149));
    cancel->setTitleColor(pf::ui::Color::white());
    cancel->layer().cornerRadius = 5;
    cancel->addAction(pf::weakBind(this, &HospitalConfirmViewController::cancelPressed));
    // The two buttons share the bar's width, 20 points apart and from its sides, whichever way the handset turns.
    bar->setLayout([weakConfirm = std::weak_ptr(confirm), weakCancel = std::weak_ptr(cancel)](pf::ui::View& v) {
        auto confirm = weakConfirm.lock();
        auto cancel = weakCancel.lock();
        if (!confirm || !cancel) return;
        const double w = (v.bounds().width() - 40 - 20) * 0.5;
        confirm->setFrame({20, 20, w, 50});
        cancel->setFrame({w + 40, 20, w, 50});
    });
    bar_->addSubview(confirm);
    bar_->addSubview(cancel);
    bar->setFrame(bar->frame());
    window->addSubview(bar_);
}

void HospitalConfirmViewController::removeMenu() {
    if (bar_) bar_->removeFromSuperview();
    bar_ = nullptr;
}

void HospitalConfirmViewController::cancelPressed() {
    removeMenu();
    if (auto nav = navigationController()) nav->popViewController(true);
}

std::optional<Register::Request> HospitalConfirmViewController::booking() const {
    const Patient& patient = bookingPatient();
    Register::Request r{{patient.mobileNo, input_.icNumber, input_.type, input_.userName},
                        input_.hospitalName,
                        input_.departmentName,
                        input_.doctorName,
                        input_.day,
                        input_.startTime,
                        input_.endTime,
                        regWorkType(input_.workType, input_.startTime)};
    for (const std::string* required : {&r.patient.phone, &r.patient.idCard, &r.patient.insureType, &r.patient.name,
                                        &r.fetchDateTime, &r.startTime, &r.endTime})
        if (required->empty()) return std::nullopt;
    return r;
}

void HospitalConfirmViewController::confirmPressed() {
    // A booking without one of its required values is not sent: the user is told and goes back to choose again.
    auto request = booking();
    if (!request) return loadMessage(kBookingIncompleteText);
    showLoadingView(std::string(), false);
    (void)call<Register>(*this, *request, {}, [](HospitalConfirmViewController& self, const CallResult<Register>& r) {
        hideLoadingView();
        if (!r) return;
        if (r.value().resultCode != "0") return loadMessage(r.value().resultMsg);
        self.removeMenu();
        push<HospitalResultViewController>(pf::retained(&self), {r.value(), self.input_.hospitalName,
                                                                 self.input_.doctorName, self.input_.departmentName});
    });
}

// ---- the result

void HospitalResultViewController::loadView() {
    setView(attachDetail(screenDetail(), pf::retained(this)));
    view()->setBackgroundColor(pf::ui::Color::rgb(0.922, 0.914, 0.945));
}

// The banner across the page, the message over the text message in a card, each as tall as its text, and the button
// below; made for the page's width (again when it turns), and scrolled where the page is higher than the screen.
void HospitalResultViewController::fillDetail(DetailView& detail) {
    const double width = detail.width(), inner = width - 40;
    auto top = textLabel("topLabel", "预约成功", {0, 0, width, 50}, 18);
    top->setBackgroundColor(themeColor());
    top->setTextColor(pf::ui::Color::white());
    top->setTextAlignment(pf::ui::TextAlignment::Center);
    detail.row("top")->addSubview(top);
    auto card = std::make_shared<pf::ui::View>();
    card->setAccessibilityIdentifier("bgView");
    card->setBackgroundColor(pf::ui::Color::white());
    card->layer().cornerRadius = 4;
    auto message = textLabel("msgTextView", messageText(), {}, 18);
    message->setTextAlignment(pf::ui::TextAlignment::Left);
    message->setLineBreakMode(pf::ui::LineBreakMode::WordWrapping);
    message->setColorRanges(messageHighlights());
    message->setFrame({10, 10, inner, message->sizeThatFits({inner, 0}).height});
    card->addSubview(message);
    auto sms = textLabel("smsTextView", smsText(), {}, 13);
    sms->setTextColor(pf::ui::Color::gray());
    sms->setFrame({10, message->frame().maxY() + 10, inner, sms->sizeThatFits({inner, 0}).height});
    card->addSubview(sms);
    card->setFrame({10, 0, width - 20, sms->frame().maxY() + 10});
    detail.row("card", 15)->addSubview(card);
    auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{20, 0, inner, 46});
    button->setAccessibilityIdentifier("confirmButton");
    button->setTitle(std::string("完 成"));
    button->setTitleColor(pf::ui::Color::white());
    button->setBackgroundColor(themeColor());
    button->layer().cornerRadius = 4;
    button->addAction(pf::weakBind(this, &HospitalResultViewController::confirmButtonPressed));
    detail.row("button", 15)->addSubview(button);
}

void HospitalResultViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("预约结果");
    reloadDetail();
    const Booking& b = input_.booking;
    rememberFetchTime(fetchTimeKey(bookingPatient().idNo, input_.hospitalName, input_.doctorName, b.clinicSerialNo),
                      b.fetchTime);
}

std::string HospitalResultViewController::smsText() const {
    const Booking& b = input_.booking;
    const std::string day = b.fetchTime.substr(0, b.fetchTime.find(' '));
    return bookingPatient().friendName + "预约了" + dateWithWeekday(day, "yyyy年MM月dd日") + input_.doctorName +
           "医生的" + b.clinicSerialNo + "号,凭就诊者的乐途通(园区患者凭园区医保卡),于" + b.fetchTime + "到" +
           input_.hospitalName + "取号.如需退号,请至少在就诊前一天操作,延期无效.【白湾市卫生信息中心】";
}

std::string HospitalResultViewController::messageText() const {
    const Booking& b = input_.booking;
    return "请于" + b.fetchTime + "至" + input_.hospitalName + "的一卡通终端机，选择\"智慧医疗取号\"。\n您预约的专家为" +
           expertText() + "，\n您的就诊号为" + b.clinicSerialNo + "。";
}

std::string HospitalResultViewController::expertText() const { return input_.departmentName + " " + input_.doctorName; }

std::vector<pf::ui::TextColorRange> HospitalResultViewController::messageHighlights() const {
    const std::string text = messageText();
    std::vector<pf::ui::TextColorRange> ranges;
    // UTF-16 units from the byte range [from, to) of the text.
    auto add = [&](std::size_t from, std::size_t to) {
        if (from == std::string::npos || from >= to) return;
        const std::size_t start = pf::text::utf16Length(std::string_view(text).substr(0, from));
        ranges.push_back({start, pf::text::utf16Length(std::string_view(text).substr(from, to - from)), themeColor()});
    };
    // The first occurrence of each value, then the visit number up to the closing mark.
    for (const std::string& value : {input_.booking.fetchTime, input_.hospitalName, expertText()})
        if (!value.empty()) {
            const std::size_t at = text.find(value);
            add(at, at == std::string::npos ? at : at + value.size());
        }
    const std::string numberLead = "您的就诊号为";
    if (const std::size_t lead = text.rfind(numberLead); lead != std::string::npos)
        add(lead + numberLead.size(), text.size() - std::string("。").size());
    return ranges;
}

void HospitalResultViewController::confirmButtonPressed() {
    auto nav = navigationController();
    if (!nav) return;
    for (const auto& screen : nav->viewControllers())
        if (std::dynamic_pointer_cast<HospitalUserViewController>(screen)) {
            nav->popToViewController(screen, true);
            return;
        }
}

// ---- the history

void HospitalHistoryViewController::loadView() {
    auto table = attachTable(screenTable(), pf::retained(this));
    setView(table);
    searchField_ = std::make_shared<pf::ui::TextField>();
    searchField_->setAccessibilityIdentifier("searchBar");
    searchField_->setPlaceholder("搜索预约记录");
    searchField_->setBackgroundColor(pf::ui::Color::white(0.95));
    searchField_->addAction(
        [this](pf::ui::Control&) { filteDataAndReloadtableWithSearchText(searchField_->text()); }, pf::ui::EditingChanged);
    auto patient = textLabel("patientLine", "", {});
    const double width = widthOf(table.get());
    table->setTableHeaderView(acrossView({width, 104}, {searchField_, patient}, [search = searchField_, patient](double w) {
        search->setFrame({10, 6, w - 20, 36});
        patient->setFrame({0, 44, w, 60});
    }));
    auto note = textLabel("blacklistNote", "7天内累计2次退号，会被计入黑名单", {}, 13);
    auto rules = std::make_shared<pf::ui::Button>();
    rules->setAccessibilityIdentifier("blacklistButton");
    rules->setTitle(std::string("查看黑名单规则"));
    rules->setTitleColor(colorWithHexString("#fe8703"));
    rules->setFont(pf::ui::Font::system(14));
    rules->addAction(pf::weakBind(this, &HospitalHistoryViewController::showBlackListRules));
    table->setTableFooterView(acrossView({width, 110}, {note, rules}, [note, rules](double w) {
        note->setFrame({15, 20, w - 30, 30});
        rules->setFrame({15, 54, w - 30, 36});
    }));
}

void HospitalHistoryViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("预约记录");
    showPatientLine();
    list().show(pf::weakly(this, [](HospitalHistoryViewController& self, long, PagedList<Appointment>::Completion done) {
        self.requestHospitalHistory(std::move(done));
    }));
}

void HospitalHistoryViewController::showPatientLine() {
    const bool any = !rows().empty();
    const std::string name = any ? rows().front().field("name") : input_.name;
    const std::string phone = any ? rows().front().field("phone") : input_.phone;
    for (const auto& v : tableView()->tableHeaderView()->subviews())
        if (auto l = std::dynamic_pointer_cast<pf::ui::Label>(v)) l->setText("    " + name + " " + phone);
}

void HospitalHistoryViewController::requestHospitalHistory(PagedList<Appointment>::Completion done) {
    (void)call<RegistrationHistory>(*this, {input_.icNumber}, {},
                                    [done](HospitalHistoryViewController& self, const CallResult<RegistrationHistory>& r) {
                                        if (!r) return done(pf::makeError("the history did not arrive"));
                                        self.dataArray_ = r.value().appointments;
                                        // Every reply, the one after a cancellation too, comes with every record closed.
                                        self.open_.assign(self.dataArray_.size(), false);
                                        done(self.dataArray_);
                                        self.showPatientLine();
                                    });
}

void HospitalHistoryViewController::filteDataAndReloadtableWithSearchText(const std::string& text) {
    auto found = searchAppointments(dataArray_, text);
    open_.assign(found.size(), false);
    list().setRows(std::move(found));
}

void HospitalHistoryViewController::sectionHeaserPressed(long index) {
    if (index < 0 || static_cast<std::size_t>(index) >= open_.size()) return;
    open_[static_cast<std::size_t>(index)] = !open_[static_cast<std::size_t>(index)];
    rowsChanged();
}

pf::ui::TableViewCellPtr HospitalHistoryViewController::cellFor(pf::ui::TableView& table, const Appointment& a,
                                                                const pf::ui::IndexPath& ip) {
    const long index = ip.row;
    const bool opened = static_cast<std::size_t>(index) < open_.size() && open_[static_cast<std::size_t>(index)];
    // Closed: three lines, 110 high; opened: the title, eight lines and the cancel button, 340 high.
    auto cell = std::make_shared<ListCell>("historyCell", opened ? 10 : 8);
    if (!opened) {
        // A card with rounded corners, set off from the white page; each line's caption (its first four
        // characters) in grey.
        auto card = std::make_shared<pf::ui::View>();
        card->setAccessibilityIdentifier("historyCard");
        card->setBackgroundColor(colorWithHexString("#fafafa"));
        card->layer().cornerRadius = 5;
        card->layer().borderWidth = 1;
        card->layer().borderColor = colorWithHexString("#e5e5e5");
        std::vector<std::shared_ptr<pf::ui::Label>> lines{
            textLabel("hospName", "医院名称 " + a.field("hospName"), {}, 16),
            textLabel("departName", "科室名称 " + a.field("departName"), {}, 16),
            textLabel("clinicDate", "就诊日期 " + a.field("clinicDateTime"), {}, 16)};
        for (const auto& line : lines) {
            line->setColorRanges({{0, 4, colorWithHexString("#999999")}});
            card->addSubview(line);
        }
        fillRow(*cell, widthOf(&table), {card}, [card, lines](double w) {
            card->setFrame({10, 6, w - 20, 104});
            for (std::size_t i = 0; i < lines.size(); ++i)
                lines[i]->setFrame({12, 4 + 32.0 * static_cast<double>(i), w - 44, 30});
        });
        return cell;
    }
    auto title = textLabel("hospName", a.field("hospName") + " ▴", {}, 16);
    title->setTextColor(themeColor());
    std::vector<pf::ui::ViewPtr> parts{title}, values;
    const std::pair<const char*, std::string> rows[] = {
        {"科室名称", a.field("departName")}, {"医生姓名", a.field("doctorName")}, {"就诊日期", a.field("clinicDateTime")},
        {"费用总计", totalFee(a)},           {"预约时间", a.field("regDateTime")}, {"就诊号", a.field("clinicSN")},
        {"取号时间", fetchTimeText(a)},      {"预约途径", a.field("regFromVendor")}};
    for (long r = 0; r < 8; ++r) {
        auto line = std::make_shared<pf::ui::View>();
        line->setBackgroundColor(rowColor(r));
        line->addSubview(textLabel("historyTitle" + std::to_string(r), rows[r].first, {15, 0, 80, 30}, 14));
        values.push_back(textLabel("historyValue" + std::to_string(r), rows[r].second, {}, 14));
        line->addSubview(values.back());
        parts.push_back(line);
    }
    const CancelButton state = cancelButtonOf(a);
    auto button = std::make_shared<pf::ui::Button>();
    button->setAccessibilityIdentifier("refundButton");
    button->setTitle(state.title);
    button->setTitleColor(pf::ui::Color::white());
    // White would not read on the light grey of a button that can no longer cancel: its title is dark grey.
    button->setTitleColor(colorWithHexString("#666666"), pf::ui::ControlState::Disabled);
    button->setBackgroundColor(state.enabled ? themeColor() : colorWithHexString("#d8d8d8"));
    button->layer().cornerRadius = 3;
    button->setEnabled(state.enabled);
    if (state.enabled)
        button->addAction(pf::weakly(this, [index](HospitalHistoryViewController& self, pf::ui::Control&) { self.refundNumberPressed(index); }));
    parts.push_back(button);
    // The title, eight lines across the row with their values to the right margin, the button at its right end.
    fillRow(*cell, widthOf(&table), parts, [title, parts, values, button](double w) {
        title->setFrame({15, 4, w - 30, 36});
        for (std::size_t r = 0; r < values.size(); ++r) {
            parts[r + 1]->setFrame({0, 44 + 30.0 * static_cast<double>(r), w, 30});
            values[r]->setFrame({100, 0, w - 115, 30});
        }
        button->setFrame({w - 140, 44 + 8 * 30 + 10, 125, 36});
    });
    return cell;
}

void HospitalHistoryViewController::didSelect(pf::ui::TableView& table, const Appointment&, const pf::ui::IndexPath& ip) {
    table.deselectRow(ip, true);
    sectionHeaserPressed(ip.row);
}

void HospitalHistoryViewController::showBlackListRules() {
    openActionPage(checkURLStringForString(kBlacklistPagePath));
}

void HospitalHistoryViewController::refundNumberPressed(long index) {
    const Appointment* shown = list().row(index);
    if (!shown) return;
    const pf::Dict record = shown->record;
    loadMessage("您确定要退号吗？\n请注意，7天内累计2次退号，\n会被计入黑名单", "取消", {}, "确定",
                pf::weakly(this, [record](HospitalHistoryViewController& self) {
                    const Patient& patient = bookingPatient();
                    const PatientInfo info{patient.mobileNo, memberText(record, "idCard"), patient.insureType,
                                           memberText(record, "name")};
                    (void)call<CancelRegister>(self, {info, record}, {},
                                               [](HospitalHistoryViewController& screen, const CallResult<CancelRegister>& r) {
                                                   if (!r) return;
                                                   showToastWithMessage(pf::retained(&screen), "退号成功");
                                                   screen.list().refresh();
                                               });
                }));
}

}  // namespace Townpass::hospital
