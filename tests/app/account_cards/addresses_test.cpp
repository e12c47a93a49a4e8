// The area picker over the packaged areas database, and the delivery address screens against the server.
#include <gtest/gtest.h>

#include <fstream>

#include "app/Classes/Common/AccountService.h"
#include "app/account_cards/AccountKeys.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/text.h"
#include "platform/ui/render.h"
#include "support/drawn_text.h"
#include "tests/app/account_cards/account_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using account_testing::AccountFixture;

struct Recorder : VXAreaPickerDelegate {
    int changes = 0;
    void pickerDidChaneStatus(VXAreaPickerView&) override { ++changes; }
};

class AreaPicker : public AccountFixture {};

TEST_F(AreaPicker, TheFirstPickerBuildsTheTreeAndCachesItLaterPickersReadTheCache) {
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kAreasKey));
    auto recorder = std::make_shared<Recorder>();
    auto picker = VXAreaPickerView::initWithStyle(1, recorder);
    const VXLocation& first = picker->locate();
    EXPECT_EQ(first.state + first.city + first.district, "东澜省白湾市湖心区");
    EXPECT_EQ(first.stateNo + "/" + first.cityNO + "/" + first.districtNo, "690000/690100/690102");
    EXPECT_EQ(recorder->changes, 0) << "making the first choice tells nobody";
    const AreaTree tree = areaTreeFromValue(TownpassPlartform::setting(kAreasKey));
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_EQ(tree[2].name, "云岫省");
    EXPECT_EQ(tree[2].children.back().name, "望澜市");
    EXPECT_TRUE(tree[2].children.back().children.empty());

    // Turning the wheels: a province resets the city and district; a city keeps the province.
    picker->didSelectRow(*picker->locatePicker, 2, 0);
    EXPECT_EQ(picker->locate().state + picker->locate().city + picker->locate().district, "云岫省岫川市川东区");
    picker->didSelectRow(*picker->locatePicker, 1, 1);
    EXPECT_EQ(picker->locate().state + picker->locate().city, "云岫省望澜市");
    EXPECT_EQ(picker->locate().district + picker->locate().districtNo, "") << "a city without districts";
    EXPECT_EQ(picker->numberOfRows(*picker->locatePicker, 2), 0);
    EXPECT_EQ(recorder->changes, 2);

    // A later picker reads the cached tree only.
    AreaTree changed = tree;
    changed[0].name = "缓存省";
    TownpassPlartform::saveSetting(kAreasKey, areaTreeValue(changed));
    EXPECT_EQ(VXAreaPickerView::initWithStyle(1, nullptr)->locate().state, "缓存省");
}

// The package of these tests holds an areas file that is not a database.
class UnreadableAreas : public AccountFixture {
protected:
    UnreadableAreas() : AccountFixture(testing_support::Bundle::Own) {}
};

TEST_F(UnreadableAreas, ADatabaseThatDoesNotOpenGivesAnEmptyPicker) {
    std::ofstream(pf::AppPaths::current().inBundle("areas.sqlite")) << "not a database";
    TownpassPlartform::saveSetting(kAreasKey, areaTreeValue({{"1", "缓存省", {}}}));
    auto picker = VXAreaPickerView::initWithStyle(1, nullptr);
    EXPECT_EQ(picker->numberOfRows(*picker->locatePicker, 0), 0) << "the cache is not consulted then";
    EXPECT_EQ(picker->locate().state, "");
}

class Addresses : public AccountFixture {
protected:
    // The list's rows as they show: each one's contact and whether it carries the default mark.
    struct AddressRow {
        std::string contact;
        bool isDefault = false;
    };
    static std::vector<AddressRow> rowsOf(AddressViewController& list) {
        auto table = std::dynamic_pointer_cast<pf::ui::TableView>(list.view());
        table->layoutIfNeeded();
        std::vector<AddressRow> rows;
        for (long row = 0; row < table->numberOfRows(0); ++row) {
            auto cell = table->cellForRow({0, row});
            if (!cell) break;
            auto text = [&](long tag) {
                auto label = std::dynamic_pointer_cast<pf::ui::Label>(cell->contentView()->viewWithTag(tag));
                return label ? label->text() : std::string();
            };
            rows.push_back({text(4), text(7) == "默认地址"});
        }
        return rows;
    }
    void SetUp() override {
        AccountFixture::SetUp();
        signIn();
    }
    void addAddress(const std::string& contact, const std::string& postcode, const std::string& street = "望潮路") {
        open<AddAddressViewController>();
        EXPECT_TRUE(type("nameTF", contact));
        EXPECT_TRUE(type("phoneTF", "13800000001"));
        EXPECT_TRUE(tap("选择地区"));
        EXPECT_TRUE(tap("完成"));
        EXPECT_TRUE(type("addrTextView", street));
        EXPECT_TRUE(type("postCodeTF", postcode));
        EXPECT_TRUE(tap("保存"));
        settle();
        nav_->popToRootViewController(false);
        settle();
    }
};

TEST_F(Addresses, AFormChecksInOrderThenSavesANewAddressWithItsPostcode) {
    auto form = open<AddAddressViewController>();
    const std::pair<std::function<void()>, const char*> steps[] = {
        {[] {}, "请输入姓名"},
        // Mended fault: a receiver and an address of spaces only were saved.
        {[&] { EXPECT_TRUE(type("nameTF", "   ")); }, "请输入姓名"},
        {[&] { EXPECT_TRUE(type("nameTF", "王小明")); }, "请输入手机号码"},
        {[&] { EXPECT_TRUE(type("phoneTF", "123")); }, "手机号码填写错误，请重新填写。"},
        {[&] { EXPECT_TRUE(type("phoneTF", "13800000001")); }, "请选择地区"},
        {[&] {
             EXPECT_TRUE(tap("选择地区"));
             EXPECT_TRUE(tap("完成"));
         },
         "请输入地址"},
        {[&] { EXPECT_TRUE(type("addrTextView", "   ")); }, "请输入地址"},
    };
    for (const auto& [step, message] : steps) {
        step();
        form->savePressed();
        settle();
        EXPECT_EQ(alertText(), message);
        dismissAlerts();
    }
    EXPECT_EQ(sentCount("user.address.add.edit"), 0u);
    EXPECT_TRUE(type("addrTextView", "望潮路"));
    EXPECT_TRUE(type("postCodeTF", "691000"));
    form->savePressed();
    settle();
    const auto sent = lastSent("user.address.add.edit");
    EXPECT_EQ(sent["id"], "");
    EXPECT_EQ(sent["isDefault"], "0");
    EXPECT_EQ(sent["provinceCode"], "690000");
    EXPECT_EQ(sent["districtName"], "湖心区");
    EXPECT_EQ(sent["postcode"], "691000") << "the postcode typed is the one saved";
    EXPECT_TRUE(shows("toast: 收货地址保存成功"));
}

// The form's rows stand between the side margins, the area's button at the end of its row; the region picker is an
// opaque sheet at the bottom whose "完成" sits in its own bar, sized to its title at the right, over no field
// (the mended fault: a transparent "完成" as wide as the screen lay over the form's lower rows).
TEST_F(Addresses, TheRegionPickerIsASheetBelowTheFormWithItsDoneButtonInItsBar) {
    auto form = open<AddAddressViewController>();
    ASSERT_TRUE(form);
    const double width = form->view()->bounds().width();
    const std::vector<pf::ui::ViewPtr> fields = {shown<pf::ui::TextField>("nameTF"), shown<pf::ui::TextField>("phoneTF"),
                                                 shown<pf::ui::TextField>("areaTF"), shown<pf::ui::TextView>("addrTextView"),
                                                 shown<pf::ui::TextField>("postCodeTF")};
    for (const auto& field : fields) ASSERT_TRUE(field) << screenText();
    const auto& areaField = fields[2];
    EXPECT_EQ(fields[0]->frame().x(), 15);
    auto area = pf::ui::Driver().find("areaButton");
    ASSERT_TRUE(area);
    EXPECT_EQ(area.value()->frame().y(), areaField->frame().y());
    EXPECT_EQ(area.value()->frame().maxX(), width - 15);
    EXPECT_LE(areaField->frame().maxX(), area.value()->frame().x());

    ASSERT_TRUE(tap("选择地区"));
    auto done = pf::ui::Driver().find("cancelPicker");
    ASSERT_TRUE(done);
    const auto picker = shown("VXAreaPickerView");
    ASSERT_TRUE(picker);
    const auto sheet = picker->frameInWindow();
    const auto button = done.value()->frameInWindow();
    EXPECT_EQ(sheet.maxY(), form->view()->frameInWindow().maxY());
    EXPECT_GE(button.y(), sheet.y());
    EXPECT_LT(button.width(), width / 2) << "sized to its title";
    EXPECT_EQ(button.maxX(), sheet.maxX() - 15);
    EXPECT_TRUE(picker->backgroundColor() == pf::ui::Color::white()) << "opaque";
    for (const auto& field : fields) {
        if (field->frameInWindow().maxY() <= sheet.y()) continue;
        EXPECT_FALSE(field->frameInWindow().intersects(button)) << field->accessibilityIdentifier();
    }
    // Drawn, the wheels stand right under the bar on a panel of their own down to the sheet's foot, the chosen rows
    // in its middle. (On the form's white, the blank above the first rows chosen looked like the form: the wheel
    // seemed to begin half way down the sheet, its chosen row at its top, the bar floating above it.)
    auto wheel = shown("VXAreaPickerView");
    auto drawn = pf::ui::renderView(*window_);
    ASSERT_TRUE(drawn.ok());
    const auto& bitmap = drawn->bitmap();
    const auto pixel = [&](double x, double y) {
        return bitmap.pixelAt(static_cast<int>(x * bitmap.scale), static_cast<int>(y * bitmap.scale)).value();
    };
    const double wheelTop = button.maxY();
    const auto underBar = pixel(5, wheelTop + 2), atFoot = pixel(5, sheet.maxY() - 2), onForm = pixel(5, sheet.y() - 2);
    EXPECT_EQ(underBar, atFoot) << "one panel from the bar to the sheet's foot";
    EXPECT_NE(underBar, onForm) << "the wheels' panel apart from the form";
    auto locate = std::dynamic_pointer_cast<account_cards::VXAreaPickerView>(wheel)->locatePicker;
    EXPECT_DOUBLE_EQ(locate->frameInWindow().y(), wheelTop) << "right under the bar";
    EXPECT_DOUBLE_EQ(locate->frameInWindow().maxY(), sheet.maxY());
    ASSERT_TRUE(tap("完成"));
    EXPECT_FALSE(picker->superview());
}

TEST_F(Addresses, TheListMakesDefaultEditsDeletesAndHandsAPickedAddressBack) {
    addAddress("甲", "691000");
    addAddress("乙", "361001");
    auto list = open<AddressViewController>();
    ASSERT_EQ(rowsOf(*list).size(), 2u);
    ASSERT_TRUE(tap("设为默认 #2"));
    settle();
    EXPECT_TRUE(rowsOf(*list)[1].isDefault);
    EXPECT_FALSE(rowsOf(*list)[0].isDefault);
    const std::string secondId = lastSent("user.address.default")["id"];
    EXPECT_FALSE(secondId.empty());

    // Editing without touching the area sends the record's own area, id and default flag.
    ASSERT_TRUE(tap("编辑 #2"));
    loop_->advance(0.5);  // the push animates
    settle();
    auto form = std::dynamic_pointer_cast<AddAddressViewController>(nav_->topViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(textOf("postCodeTF"), "361001");
    ASSERT_TRUE(tap("保存"));
    settle();
    loop_->advance(0.5);
    const auto sent = lastSent("user.address.add.edit");
    EXPECT_EQ(sent["id"], secondId);
    EXPECT_EQ(sent["isDefault"], "1");
    EXPECT_EQ(sent["cityCode"], "690100");
    EXPECT_EQ(nav_->topViewController(), list);
    loop_->advance(2);  // the toast goes

    // Cancelling the delete sends nothing; confirming removes it.
    ASSERT_TRUE(tap("删除 #1"));
    settle();
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("取消"));
    settle();
    EXPECT_EQ(sentCount("user.address.del"), 0u);
    ASSERT_TRUE(tap("删除 #1"));
    settle();
    ASSERT_TRUE(pf::ui::Driver().tapAlertButton("删除"));
    settle();
    ASSERT_EQ(rowsOf(*list).size(), 1u);
    EXPECT_EQ(rowsOf(*list)[0].contact, "乙");

    // Opened by an order screen, a tap hands the record back and returns.
    ASSERT_TRUE(pf::ui::Driver().selectRow(pf::ui::IndexPath{0, 0}));
    settle();
    const auto& picked = pf::env().get<AccountService>().orderAddress();
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->contact, "乙");
    EXPECT_EQ(nav_->topViewController(), stackRoot_);
}

// The default address's 设为默认 shows as chosen, filled with the theme colour; the others' are plain.
TEST_F(Addresses, TheDefaultAddressesButtonShowsAsChosen) {
    addAddress("甲", "691000");
    addAddress("乙", "361001");
    auto list = open<AddressViewController>();
    auto table = std::dynamic_pointer_cast<pf::ui::TableView>(list->view());
    ASSERT_TRUE(table);
    const auto rows = rowsOf(*list);
    ASSERT_EQ(rows.size(), 2u);
    for (long row = 0; row < 2; ++row) {
        auto cell = table->cellForRow({0, row});
        ASSERT_TRUE(cell);
        auto button = std::dynamic_pointer_cast<pf::ui::Button>(cell->contentView()->viewWithTag(1));
        ASSERT_TRUE(button);
        const bool chosen = rows[static_cast<std::size_t>(row)].isDefault;
        EXPECT_EQ(button->isSelected(), chosen);
        auto picture = pf::ui::renderView(*button, 1);
        ASSERT_TRUE(picture);
        const auto pixel = picture->bitmap().pixelAt(6, 15);
        ASSERT_TRUE(pixel);
        const bool filled = pixel->a > 200 && pixel->r > 200 && pixel->g > 100 && pixel->g < 170 && pixel->b < 60;
        EXPECT_EQ(filled, chosen) << "row " << row;
    }
}

// An address of two lines shows both within its row (the second line was cut: two lines of 14 points need a little
// over the 40 points the label had).
TEST_F(Addresses, AnAddressOfTwoLinesShowsWhole) {
    addAddress("甲", "691000");
    auto list = open<AddressViewController>();
    ASSERT_EQ(rowsOf(*list).size(), 1u);
    auto table = std::dynamic_pointer_cast<pf::ui::TableView>(list->view());
    auto address = namedIn<pf::ui::Label>(table->cellForRow({0, 0}), "addressLabel");
    ASSERT_TRUE(address);
    address->setText("东澜省白湾市湖心区望海大道一号一个很长的地址一直写下去看看换行如何");
    const pf::ui::Size needs = address->sizeThatFits({address->frame().width(), 0});
    EXPECT_GT(needs.height, 30) << "two lines";
    EXPECT_LE(needs.height, address->frame().height());
    EXPECT_LE(address->frame().maxY(), namedIn(table->cellForRow({0, 0}), "defaultButton")->frame().y());
}

// A long name and a long address show whole on their row: the name takes the first line's room beside the phone and
// runs on to a second line, the address takes the lines it needs, and the row grows to hold them above its buttons,
// upright and turned. (The name was cut at 100 points, the address after two lines.)
TEST_F(Addresses, ALongNameAndALongAddressShowWholeOnTheirRow) {
    const std::string name = "欧阳慕容司马雪晴", street = "机场路1号白湾机场航站楼出发层东侧十二号门旁的乐途通服务台";
    addAddress(name, "691000", street);
    auto list = open<AddressViewController>();
    ASSERT_EQ(rowsOf(*list).size(), 1u);
    for (const bool turned : {false, true}) {
        SCOPED_TRACE(turned ? "turned" : "upright");
        pf::ui::Application::shared().setDeviceOrientation(turned ? pf::ui::DeviceOrientation::LandscapeLeft
                                                                  : pf::ui::DeviceOrientation::Portrait);
        settle();
        EXPECT_TRUE(testing_support::shownWhole(name)) << screenText();
        EXPECT_TRUE(testing_support::shownWhole("东澜省白湾市湖心区" + street)) << screenText();
        auto table = std::dynamic_pointer_cast<pf::ui::TableView>(list->view());
        auto cell = table->cellForRow({0, 0});
        auto address = namedIn<pf::ui::Label>(cell, "addressLabel");
        auto contact = namedIn<pf::ui::Label>(cell, "contactLabel");
        ASSERT_TRUE(address && contact);
        EXPECT_LE(contact->frame().maxY(), address->frame().y());
        EXPECT_LE(address->frame().maxY(), namedIn(cell, "defaultButton")->frame().y());
        EXPECT_LE(namedIn(cell, "defaultButton")->frame().maxY(), cell->bounds().height());
    }
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    settle();
}

// The street address is a text of many lines: one as long as a person types it (sixty characters) reads whole while it
// is typed, upright and turned, the postcode's row below it, and the form is laid out again as it was once turned
// back. (It was a one-line field: "东澜省白湾市湖心区科创路8号软…" could not be read before it was saved.)
TEST_F(Addresses, ALongStreetAddressReadsWholeAsItIsTyped) {
    ASSERT_TRUE(open<AddAddressViewController>());
    const std::string street = "东澜省白湾市湖心区科创路8号软件园二期三号楼东侧十二层乐途通城市卡研发中心前台收发室转交王小明收请工作日白天送达谢谢配合";
    ASSERT_EQ(pf::text::utf16Length(street), 60u);
    ASSERT_TRUE(type("详细地址", street));
    auto address = shown<pf::ui::TextView>("addrTextView");
    auto postcode = shown<pf::ui::TextField>("postCodeTF");
    ASSERT_TRUE(address && postcode);
    const pf::ui::Rect upright = address->frame(), postcodeUpright = postcode->frame();
    for (const auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        turn(orientation);
        SCOPED_TRACE(pf::ui::isLandscape(orientation) ? "turned" : "upright again");
        EXPECT_TRUE(testing_support::shownWhole(street)) << screenText();
        EXPECT_GE(postcode->frame().y(), address->frame().maxY() - 0.5);
    }
    EXPECT_EQ(address->frame(), upright);
    EXPECT_EQ(postcode->frame(), postcodeUpright);
    EXPECT_GT(upright.height(), 44 * 2) << "more lines than one row";
}

// An order screen of another feature opens the list by its route and is handed the address picked, once, as the
// run's order address.
TEST_F(Addresses, AnOrderScreenIsHandedThePickedAddress) {
    addAddress("甲", "691000");
    struct OrderScreen : pf::ui::ViewController {
        std::vector<DeliveryAddress> handed;
    };
    auto order = std::make_shared<OrderScreen>();
    nav_->pushViewController(order, false);
    settle();
    auto opened = push<DeliveryAddress>(order.get(), Route{"CustomCard", "AddressViewController"}, {},
                                        [](OrderScreen& self, const DeliveryAddress& a) { self.handed.push_back(a); });
    loop_->advance(0.5);  // the push animates
    settle();
    auto list = std::dynamic_pointer_cast<AddressViewController>(opened);
    ASSERT_TRUE(list);
    ASSERT_EQ(rowsOf(*list).size(), 1u);
    ASSERT_TRUE(pf::ui::Driver().selectRow(pf::ui::IndexPath{0, 0}));
    settle();
    ASSERT_EQ(order->handed.size(), 1u);
    EXPECT_EQ(order->handed[0].contact, "甲");
    EXPECT_FALSE(order->handed[0].id.empty());
    EXPECT_EQ(pf::env().get<AccountService>().orderAddress(), order->handed[0]);
    loop_->advance(0.5);
    EXPECT_EQ(nav_->topViewController(), order);
}

// Opened from the personal centre (it hands the list that input; the list no longer looks at the screen below
// it), a tap makes the address the default and stays on the list: nothing is handed back.
TEST_F(Addresses, OpenedFromThePersonalCentreATapMakesTheDefault) {
    addAddress("甲", "691000");
    addAddress("乙", "361001");
    auto centre = open<UserInfoViewController>();
    ASSERT_TRUE(tap("收货地址"));
    loop_->advance(0.5);  // the push animates
    settle();
    auto list = std::dynamic_pointer_cast<AddressViewController>(nav_->topViewController());
    ASSERT_TRUE(list);
    ASSERT_EQ(rowsOf(*list).size(), 2u);
    const long other = rowsOf(*list)[0].isDefault ? 1 : 0;
    ASSERT_TRUE(pf::ui::Driver().selectRow(pf::ui::IndexPath{0, other}));
    settle();
    EXPECT_TRUE(rowsOf(*list)[static_cast<std::size_t>(other)].isDefault);
    EXPECT_FALSE(rowsOf(*list)[static_cast<std::size_t>(1 - other)].isDefault);
    EXPECT_EQ(nav_->topViewController(), list);
    EXPECT_FALSE(pf::env().get<AccountService>().orderAddress());
}

// Turned while it shows, the region picker's sheet keeps its bar across the screen and "完成" at the bar's right end
// (they stayed where a 320-point sheet put them).
TEST_F(Addresses, TurnedTheRegionPickerKeepsItsBarAcrossAndItsDoneButtonAtTheEnd) {
    ASSERT_TRUE(open<AddAddressViewController>());
    ASSERT_TRUE(tap("选择地区"));
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    const double width = pf::ui::Application::shared().screenSize().width;
    ASSERT_EQ(width, 568);
    auto bar = shown("pickerBar");
    auto done = shown("cancelPicker");
    ASSERT_TRUE(bar && done);
    EXPECT_DOUBLE_EQ(bar->frameInWindow().width(), width);
    EXPECT_DOUBLE_EQ(done->frameInWindow().maxX(), width - 15);
    ASSERT_TRUE(tap("完成"));
}

// Turned, the form keeps its margins across the wider screen and scrolls down to its save button, which saves the
// address (the button lay below the turned screen with nothing to scroll, so no address could be saved there).
TEST_F(Addresses, TurnedTheFormScrollsDownToItsSaveButton) {
    ASSERT_TRUE(open<AddAddressViewController>());
    const pf::ui::Size screen = turn(pf::ui::DeviceOrientation::LandscapeLeft);
    EXPECT_TRUE(type("nameTF", "王小明"));
    EXPECT_TRUE(type("phoneTF", "13800000001"));
    EXPECT_TRUE(tap("选择地区"));
    EXPECT_TRUE(tap("完成"));
    EXPECT_TRUE(type("addrTextView", "望潮路"));
    auto postcode = shown<pf::ui::TextField>("postCodeTF");
    ASSERT_TRUE(postcode);
    EXPECT_EQ(postcode->frameInWindow().x(), 15);
    EXPECT_EQ(postcode->frameInWindow().maxX(), screen.width - 15);
    auto save = shown<pf::ui::Button>("saveButton");
    ASSERT_TRUE(save);
    expectReachedByScrolling(*save, "保存");
    EXPECT_EQ(save->frameInWindow().maxX(), screen.width - 15);
    { auto tapped = tap("保存"); ASSERT_TRUE(tapped) << tapped.error().message; }
    settle();
    EXPECT_EQ(lastSent("user.address.add.edit")["address"], "望潮路");
}

}  // namespace
