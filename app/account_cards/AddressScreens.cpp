/*
 * Lists the user's delivery addresses and adds or edits one. The list arrives as a single page;
 * each row's buttons carry a copy of their record and start a call, and a successful change
 * fetches the list again. A tap on a row sets the default or hands the address back, as the input
 * says. The form takes its area through showArea alone, whether from the record being edited or
 * from the picker, and sends all its values in one request. A successful save pops the form, and
 * the list refreshes as it appears again.
 */
#include "app/account_cards/AddressScreens.h"

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "platform/foundation/environment.h"
#include "platform/ui/render.h"
#include "platform/foundation/log.h"
#include "platform/foundation/weak.h"

#include <algorithm>
#include <utility>

namespace Townpass::account_cards {

// ---- the list

namespace {

// A row's room below its lowest part, the buttons: the rows are 135 points high.
constexpr double kAddressRowMargin = 8;

}  // namespace

void AddressViewController::loadView() {
    auto table = attachTable(screenTable(), pf::retained(this));
    // The list has no pull: it is fetched on every appearance.
    if (auto header = table->refreshHeader()) header->setHidden(true);
    setView(table);
}

void AddressViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("收货地址");
    navigationItem().setRightBarButtonItem(pf::ui::BarButtonItem::withTitle(
        "新增地址", pf::weakBind(this, &AddressViewController::addAddress)));
}

// The fetch belongs here and not in viewDidLoad, which runs once: coming back from the form must
// show the address just added or edited.
void AddressViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    requestData();
}

void AddressViewController::requestData() {
    // std::exchange returns the old value and sets the flag: the first call sees false and goes on
    // to install the loader with show(), and later calls see true and only refresh with that
    // loader.
    if (std::exchange(shown_, true)) return list().refresh();
    // The page number is ignored because the list has one page. The callback calls done for a
    // failed reply as well as a good one, so the list is told of the end of the fetch either way.
    list().show(pf::weakly(this, [](AddressViewController& self, long, PagedList<DeliveryAddressRecord>::Completion done) {
        (void)call<AddressList>(self, {}, {}, [done](AddressViewController&, CallResult<AddressList> addresses) {
            done(pageFrom(std::move(addresses)));
        });
    }));
}

// Each part is placed from the foot of the one above, so the row grows with a long name or
// address. With one line for the name: contact 12 to 34, address 38 to 84, line at 88, buttons 97
// to 127, and the margin of 8 makes 135. A table without a width yet is measured by the screen's
// width.
pf::ui::TableViewCellPtr AddressViewController::cellFor(pf::ui::TableView& table, const DeliveryAddressRecord& record,
                                                        const pf::ui::IndexPath&) {
    auto cell = std::make_shared<ListCell>("AddressCell", kAddressRowMargin);
    // The contact, the phone and the default mark on the first line, the address under them, the three buttons
    // along the bottom.
    const double w =
        table.bounds().width() > 0 ? table.bounds().width() : pf::ui::Application::shared().screenSize().width;
    const double margin = Column::kSideMargin;
    auto content = cell->contentView();
    const auto label = [&](const std::string& outlet, long tag, pf::ui::Rect frame, const std::string& text,
                           pf::ui::Font font, pf::ui::Color color) {
        auto l = themeLabel(outlet, frame, text, 14, color);
        // Within a row the labels have tags 4 to 7 and the buttons 1 to 3, so a new part needs a
        // number outside these.
        l->setTag(tag);
        l->setFont(std::move(font));
        content->addSubview(l);
        return l;
    };
    // The first line: the contact as wide as the name needs (at least 100 points, so that short names keep the
    // phone numbers in a column), the phone after it, the default mark at the right; a name longer than the room
    // they leave runs on to further lines. Under it the address, on as many lines as it takes.
    const double mobileWidth = pf::ui::Label::textMeasurer()(record.mobileNo, pf::ui::Font::system(15), 0, 1).width;
    // The name's room is what the default mark (66), the phone and a gap of 10 leave. With 300
    // points between the margins and a phone 100 wide that is 124: a name of 80 gets 100, one of
    // 110 gets 110, and one of 200 gets 124 and wraps. The floor of 100 also keeps std::clamp
    // valid below, since its upper bound must not be less than its lower one.
    const double nameRoom = std::max(100.0, w - 2 * margin - 66 - mobileWidth - 10);
    auto contact = label("contactLabel", 4, {}, record.contact, pf::ui::Font::boldSystem(16), pf::ui::Color::black());
    contact->setNumberOfLines(0);
    contact->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    const double oneLine = contact->sizeThatFits({0, 0}).width;
    const double nameWidth = std::clamp(oneLine, 100.0, nameRoom);
    // A name that fits gets the fixed 22 points of the phone and the mark beside it, so the three
    // line up; a longer one gets the height measured at its final width.
    contact->setFrame({margin, 12, nameWidth, oneLine <= nameWidth ? 22.0 : contact->sizeThatFits({nameWidth, 0}).height});
    // The 70 keeps room for the default mark and a gap of 4. In the example above, a name of 124
    // leaves 300 - 124 - 5 - 70 = 101 points for a phone 100 wide. On a very narrow row the width
    // stops at 0 and does not turn negative.
    label("mobileLabel", 5, {margin + nameWidth + 5, 12, std::max(0.0, w - 2 * margin - nameWidth - 5 - 70), 22},
          record.mobileNo, pf::ui::Font::system(15), pf::ui::Color::darkGray());
    label("defaultLabel", 7, {w - margin - 66, 12, 66, 22}, record.isDefault ? "默认地址" : "", pf::ui::Font::system(14),
          colorWithHexString("fe8703"))
        ->setTextAlignment(pf::ui::TextAlignment::Right);
    // Two lines of 14 points need a little over 40 points: the label takes at least that room.
    auto address = label("addressLabel", 6, {}, record.provinceName + record.cityName + record.districtName + record.address,
                         pf::ui::Font::system(14), pf::ui::Color::gray());
    address->setNumberOfLines(0);
    address->setLineBreakMode(pf::ui::LineBreakMode::CharWrapping);
    // The address starts from the contact's real foot, so the contact's frame must be set before
    // this line.
    const double addressY = contact->frame().maxY() + 4;
    address->setFrame(
        {margin, addressY, w - 2 * margin, std::max(46.0, address->sizeThatFits({w - 2 * margin, 0}).height)});
    const double foot = address->frame().maxY() + 4;
    content->addSubview(separatorLine("", {margin, foot, w - 2 * margin, 0.5}, pf::ui::Color::lightGray()));
    const auto button = [&](const std::string& outlet, long tag, pf::ui::Rect frame, const std::string& title,
                            void (AddressViewController::*action)(const DeliveryAddressRecord&)) {
        auto b = borderedButton(outlet, title, frame);
        b->setTag(tag);
        // The record is captured by copy because the reference given to cellFor need not last
        // until a tap. The screen is held weakly, so a button that outlives it does nothing. The
        // member pointer lets this one helper serve all three actions.
        b->addAction(pf::weakly(this, [action, record](AddressViewController& self, pf::ui::Control&) {
            (self.*action)(record);
        }));
        content->addSubview(b);
        return b;
    };
    const double y = foot + 9, h = 30;
    auto defaultButton = button("defaultButton", 1, {margin, y, 84, h}, "设为默认",
                                &AddressViewController::changeToDefaultAddress);
    // The default address's button shows as chosen: filled with the theme colour, its title white.
    defaultButton->setTitleColor(pf::ui::Color::white(), pf::ui::ControlState::Selected);
    if (auto fill = imageWithColor(themeColor(), {84, h}))
        defaultButton->setBackgroundImage(pf::ui::imageWithPixels(fill.value(), "default address"),
                                          pf::ui::ControlState::Selected);
    defaultButton->setSelected(record.isDefault);
    // The two right-hand buttons are placed from the right margin: this one ends 70 points before
    // it, and the next one, 60 wide, begins 10 points further on.
    button("editButton", 2, {w - margin - 2 * 60 - 10, y, 60, h}, "编辑", &AddressViewController::editAddress);
    button("deleteButton", 3, {w - margin - 60, y, 60, h}, "删除", &AddressViewController::deleteAddress);
    content->setBackgroundColor(record.isDefault ? colorWithHexString("#FBFBFB") : pf::ui::Color::white());
    return cell;
}

void AddressViewController::changeToDefaultAddress(const DeliveryAddressRecord& address) {
    showLoadingView(std::string("正在设置当前地址为默认地址..."), false);
    (void)call<SetDefaultAddress>(*this, {address.id}, {},
                                  [](AddressViewController& self, const CallResult<SetDefaultAddress>& done) {
                                      if (!done) return;
                                      // More than one row may look different after this, the new
                                      // default and the former one, so the whole list is fetched
                                      // again instead of changing the tapped row.
                                      self.requestData();
                                      showToastWithMessage(pf::retained(&self), "设置默认地址成功！");
                                  });
}

void AddressViewController::editAddress(const DeliveryAddressRecord& address) {
    // The record passed here fills dataDict and so turns the form into an edit; addAddress passes
    // none and gets an empty form.
    push<AddAddressViewController>(pf::retained(this), {address});
}

void AddressViewController::addAddress() { push<AddAddressViewController>(pf::retained(this)); }

void AddressViewController::deleteAddress(const DeliveryAddressRecord& address) {
    // Nothing is sent until the alert's delete button is pressed. Only the id is kept, by copy,
    // because the row and its record may be gone by the time the user answers, for instance after
    // a refresh.
    loadMessage("确认删除地址吗？", "取消", {}, "删除", pf::weakly(this, [id = address.id](AddressViewController& self) {
                    showLoadingView(std::string("正在删除地址..."), false);
                    (void)call<DeleteAddress>(self, {id}, {},
                                              [](AddressViewController& screen, const CallResult<DeleteAddress>& done) {
                                                  if (!done) return;
                                                  screen.requestData();
                                                  showToastWithMessage(pf::retained(&screen), "地址删除成功！");
                                              });
                }));
}

void AddressViewController::didSelect(pf::ui::TableView& table, const DeliveryAddressRecord& record,
                                      const pf::ui::IndexPath& ip) {
    // The row is deselected before any of the returns below, so it does not stay highlighted when
    // the screen remains open.
    table.deselectRow(ip, true);
    auto nav = navigationController();
    // Picking ends with a pop, which needs a screen underneath. The test comes first, so it holds
    // for setting the default as well.
    if (!nav || nav->viewControllers().size() < 2) return;
    if (input_.setsDefaultOnTap) return changeToDefaultAddress(record);
    const auto picked = orderAddressOf(record);
    // picked may be empty. The service is told in either case, while handBack needs a value
    // because the pointer-like result is dereferenced. Both come before the pop, so the address is
    // already in place when the screen below shows again.
    pf::env().get<AccountService>().setOrderAddress(picked);
    if (picked) handBack(*picked);
    nav->popViewController(true);
}

// ---- the form

void AddAddressViewController::loadView() {
    ViewController::loadView();
    // The form scrolls down to its save button where the room is lower than it (turned); the area picker shows at
    // the foot of the screen's view, over the page.
    auto page = ScrollingPage::spanning(view());
    form_ = Form::make(page);
    nameTF_ = form_->field({.outlet = "nameTF", .placeholder = "收货人姓名"});
    phoneTF_ = form_->field({.outlet = "phoneTF", .placeholder = "手机号码"});
    areaTF_ = form_->field({.outlet = "areaTF", .placeholder = "所在地区"});
    addrTextView_ = form_->textView("addrTextView", "详细地址");
    // The post code is the one field with neither a presence check nor a format check, so it may
    // be left empty.
    postCodeTF_ = form_->field({.outlet = "postCodeTF", .placeholder = "邮政编码"});
    form_->require(nameTF_, "请输入姓名");
    // The checks run in this order, so an empty phone number gets the message about entering one
    // before its format is looked at.
    form_->require(phoneTF_, "请输入手机号码");
    form_->check(phoneTF_, [](const std::string& phone) { return checkPhoneNumber(phone); });
    form_->require(areaTF_, "请选择地区");
    form_->require(addrTextView_, "请输入地址");
    saveButton_ = form_->submitButton("saveButton", "保存", pf::weakBind(this, &AddAddressViewController::save));
    // The area comes from the picker only: the button at the end of the area's row opens it, and the field takes
    // no typing.
    areaTF_->setUserInteractionEnabled(false);
    auto areaButton = std::make_shared<pf::ui::Button>();
    areaButton->setTitle(std::string("选择地区"));
    areaButton->setTitleColor(themeColor());
    areaButton->setAccessibilityIdentifier("areaButton");
    areaButton->sizeToFit();
    // The row is shared out between field and button, using a copy of the field's frame taken
    // before either changes. The button must already be sized to its title: with a title 70 wide
    // in a row of 300, the button takes the last 80 points and the field keeps 220.
    const auto row = areaTF_->frame();
    const double buttonWidth = areaButton->bounds().width() + 10;
    areaButton->setFrame({row.maxX() - buttonWidth, row.y(), buttonWidth, row.height()});
    areaTF_->setFrame({row.x(), row.y(), row.width() - buttonWidth, row.height()});
    areaButton->addAction(pf::weakBind(this, &AddAddressViewController::areaPressed));
    page->addSubview(areaButton);
}

void AddAddressViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle(input_.dataDict ? "编辑地址" : "新增地址");
    auto self = std::dynamic_pointer_cast<AddAddressViewController>(pf::retained(this));
    // Making the picker selects its first province without telling the delegate, so the area field
    // of a new address stays empty and its check still asks for a choice. The picker holds this
    // screen weakly, so the two do not keep each other alive.
    locatePicker_ = VXAreaPickerView::initWithStyle(1, self);
    Animations::roundedCorners(addrTextView_, 4);
    Animations::roundedCorners(saveButton_, 4);
}

void AddAddressViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (input_.dataDict) {
        const DeliveryAddressRecord& r = *input_.dataDict;
        // This sets the codes as well as the visible text, so an edit saved without opening the
        // picker sends the record's own area back.
        showArea(r.provinceName, r.provinceCode, r.cityName, r.cityCode, r.districtName, r.districtCode);
        nameTF_->setText(r.contact);
        phoneTF_->setText(r.mobileNo);
        postCodeTF_->setText(r.postcode);
        addrTextView_->setText(r.address);
        // The height depends on the text, so the fitting has to follow setText.
        addrTextView_->fitLines();
    }
    nameTF_->becomeFirstResponder();
}

void AddAddressViewController::areaPressed() {
    // The fields give up the keyboard first, since the picker appears at the foot of the view,
    // where the keyboard would be.
    form_->resignFields();
    locatePicker_->showInView(view());
    // The picker reports only when a wheel is turned. This call takes over its current choice at
    // once, so closing it without turning a wheel still leaves an area chosen.
    pickerDidChaneStatus(*locatePicker_);
}

void AddAddressViewController::pickerDidChaneStatus(VXAreaPickerView& picker) {
    const VXLocation& l = picker.locate();
    showArea(l.state, l.stateNo, l.city, l.cityNO, l.district, l.districtNo);
}

// The text shown and the six values to be sent are set together, so what the user reads and what
// save sends stay the same. The names are joined without a separator; an empty city or district
// simply adds nothing.
void AddAddressViewController::showArea(const std::string& province, const std::string& provinceCode,
                                        const std::string& city, const std::string& cityCode,
                                        const std::string& district, const std::string& districtCode) {
    areaTF_->setText(province + city + district);
    provinceName_ = province;
    provinceNo_ = provinceCode;
    cityName_ = city;
    cityNo_ = cityCode;
    areaName_ = district;
    areaNo_ = districtCode;
}

void AddAddressViewController::savePressed() { form_->submit(); }

void AddAddressViewController::save(Form::Sending sending) {
    // The picker is made in viewDidLoad, so it is tested before use. Taking it off does not change
    // the area already chosen.
    if (locatePicker_) locatePicker_->cancelPicker();
    // The values are given by position, and nearly all are strings, so a swapped pair would still
    // compile: the order must follow the fields of SaveAddress::Request. An empty id stands for a
    // new address. An edited address keeps its default mark, and a new one is sent without it.
    const SaveAddress::Request address{input_.dataDict ? input_.dataDict->id : std::string(),
                                       nameTF_->text(),
                                       phoneTF_->text(),
                                       addrTextView_->text(),
                                       provinceName_,
                                       provinceNo_,
                                       cityName_,
                                       cityNo_,
                                       areaName_,
                                       areaNo_,
                                       input_.dataDict && input_.dataDict->isDefault,
                                       postCodeTF_->text()};
    (void)call<SaveAddress>(*this, address, {},
                            [sending](AddAddressViewController& self, const CallResult<SaveAddress>& done) {
                                // After a failed save the form stays open with its text, so the
                                // user can try again.
                                if (!done) return;
                                showToastWithMessage(pf::retained(&self), "收货地址保存成功");
                                if (auto nav = self.navigationController()) nav->popViewController(true);
                            });
}

}  // namespace Townpass::account_cards
