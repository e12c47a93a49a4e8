/*
 * Two screens edit the band user's gender, height, weight and age, and show the body mass index
 * these give. Each copies the user's data into its own members, steps those, and writes them back
 * only on saving, so leaving without saving drops the edits. Saving goes in a fixed order: the
 * user object, the handset, the server, then the band, each remote step starting in the callback
 * of the one before. Both use the same row builder, putBody and index calculation; they differ in
 * layout and in where the nickname comes from.
 */
#include "app/band/screens/BodySettingsViewController.h"

#include <functional>
#include <utility>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// The save button starts at 300 and is 44 high: 300 + 44 + 20 = 364. Moving the button or adding a
// row means changing this too, or the page no longer scrolls to its end.
constexpr double kPageHeight = 364;  // down to 20 points below the save button

// The three values (tag 1 height, 2 weight, 3 age): their names and units.
struct ValueName {
    const char* name;
    const char* unit;
};
// The order is fixed by the tags: a tag is the index here plus one, and both screens' valueOf use
// the same numbers.
constexpr ValueName kValues[] = {{"身高", "cm"}, {"体重", "kg"}, {"年龄", "岁"}};

// One value's row on `parent` at `y`, `w` wide: its name, "-", the value over its unit, "+" (named by the value's
// name and "减" / "加", tagged with the value's tag). The buttons call `step(tag, up)`.
struct ValueRow {
    // The parts are handed back so that a page can place them again when its width changes or
    // write to the value's label.
    std::shared_ptr<pf::ui::Button> minus, plus;
    std::shared_ptr<pf::ui::Label> field, unit;
};
ValueRow addValueRow(const pf::ui::ViewPtr& parent, double y, double w, long tag,
                     std::function<void(long tag, bool up)> step) {
    // The tag must be 1 to 3, as nothing checks it before the table is read: tag 2 reads
    // kValues[1], the weight in kg.
    const ValueName& value = kValues[tag - 1];
    addLabel(parent, Rect{15, y, 60, 40}, 16, pf::ui::Color::black(), value.name);
    ValueRow row;
    row.minus = std::make_shared<pf::ui::Button>(Rect{w - 175, y, 40, 40});
    row.minus->setTitle("-");
    row.minus->setAccessibilityLabel(std::string(value.name) + "减");
    row.plus = std::make_shared<pf::ui::Button>(Rect{w - 55, y, 40, 40});
    row.plus->setTitle("+");
    row.plus->setAccessibilityLabel(std::string(value.name) + "加");
    for (const auto& b : {row.minus, row.plus}) {
        // The two buttons differ only in title, place and direction, so the direction is found by
        // comparing pointers. Each action keeps its own copy of `step`, which lives on after this
        // function returns.
        const bool up = b == row.plus;
        b->setTag(tag);
        b->addAction([step, tag, up](pf::ui::Control&) { step(tag, up); });
        b->setTitleColor(themeColor());
        b->layer().borderColor = themeColor();
        b->layer().borderWidth = 1;
        b->layer().cornerRadius = 20;
        parent->addSubview(b);
    }
    // The value fits between the buttons with 5 points on either side: "-" ends at w - 135, the
    // label runs from w - 130 to w - 60, and "+" starts at w - 55. The unit is laid over the
    // label's lower right corner.
    row.field = addLabel(parent, Rect{w - 130, y, 70, 40}, 17, pf::ui::Color::black(), {}, pf::ui::TextAlignment::Center);
    row.field->setAccessibilityIdentifier(std::string(value.name) + "值");
    row.unit = addLabel(parent, Rect{w - 82, y + 24, 24, 14}, 10, pf::ui::Color::gray(), value.unit);
    return row;
}

std::int64_t yearOf(double date) {
    // The year is read in the device's time zone, so around New Year it is the year the person's
    // own calendar shows.
    return pf::text::integerValue(pf::formatDate(date, "yyyy", pf::TimeZone::device()));
}

// The body data a page edits, put on the band user with the birth date its age gives and the time of the change.
void putBody(SmartBandUser& user, std::int64_t height, std::int64_t weight, std::int64_t age, std::int64_t gender) {
    // This changes the object in memory only; the callers must save it and send it on. The age and
    // the birth date are set together because viewDidLoad prefers the birth date to the age when
    // it has one.
    user.userHeight = height;
    user.userWeight = weight;
    user.age = age;
    user.birthdate = SmartBandUser::calBirthdateFromAge(age);
    user.gender = gender;
    user.lastUpdate = pf::env().clock().now();
}

}  // namespace

std::int64_t BodySettingsViewController::bmiOf(std::int64_t h, std::int64_t w) {
    // Height comes in centimetres, so weight over height in metres squared becomes w * 10000 / (h
    // * h). The division drops the fraction: 175 cm and 70 kg give 700000 / 30625 = 22. A height
    // of 0, which stepping down can reach, divides by 1 instead of by zero, and the index is then
    // just w * 10000.
    const std::int64_t square = h * h == 0 ? 1 : h * h;
    return w * 10000 / square;
}

std::string BodySettingsViewController::bodyTypeOf(std::int64_t bmi) {
    // The limits are compared with the index already cut to a whole number, so each band reaches
    // up to the next whole: 170 cm and 72 kg are 24.9, arrive here as 24 and still count as "完美".
    if (bmi <= 17) return "偏瘦";
    if (bmi <= 24) return "完美";
    if (bmi <= 34) return "偏重";
    return "肥胖";
}

void BodySettingsViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    const double w = size.width;
    // The page scrolls where the room is lower than it (the handset turned), down to its save button; it follows the
    // room's width: what stands at the right keeps its distance from the right edge, what spans keeps its margin.
    auto scroller = std::make_shared<pf::ui::ScrollView>(Rect{0, 0, w, size.height - 64});
    scroller->setBackgroundColor(pf::ui::Color::white());
    scroller->setContentSize({w, kPageHeight});
    auto root = std::make_shared<LayoutView>(Rect{0, 0, w, kPageHeight});
    scroller->addSubview(root);
    // The distances must repeat the ones used in the frames below, or a part jumps at the first
    // layout. The segment is built at w - 175 and listed with 175: its left side is at 200 on a
    // page 375 wide and at 492 on one 667 wide.
    std::vector<std::pair<pf::ui::ViewPtr, double>> atRight;  // a part, and its left side's distance from the right edge
    std::vector<pf::ui::ViewPtr> across;                       // a part that spans to 15 points from the right edge
    addLabel(root, Rect{15, 16, 80, 30}, 16, pf::ui::Color::black(), "性别");
    changeSexSegment_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"男", "女"},
                                                                   Rect{w - 175, 16, 160, 30});
    atRight.emplace_back(changeSexSegment_, 175);
    changeSexSegment_->addAction(pf::weakly(this, [](BodySettingsViewController& self, pf::ui::Control& sender) {
                                    self.changeSex(static_cast<pf::ui::SegmentedControl&>(sender).selectedSegmentIndex());
                                }),
                                pf::ui::ValueChanged);
    root->addSubview(changeSexSegment_);
    // One row per value: its name, "-", the value with its unit, "+".
    std::shared_ptr<pf::ui::Label>* fields[] = {&txtHeight_, &txtWeight_, &txtAge_};
    for (long tag = 1; tag <= 3; ++tag) {
        // The rows start at 62, 118 and 174; the last ends at 214, above the BMI line at 240.
        const ValueRow row = addValueRow(root, 62 + static_cast<double>(tag - 1) * 56, w, tag,
                                         pf::weakly(this, [](BodySettingsViewController& self, long tag, bool up) {
                                             if (up) self.add(tag);
                                             else self.reduce(tag);
                                         }));
        *fields[tag - 1] = row.field;
        atRight.emplace_back(row.minus, 175);
        atRight.emplace_back(row.plus, 55);
        atRight.emplace_back(row.field, 130);
        atRight.emplace_back(row.unit, 82);
    }
    addLabel(root, Rect{15, 240, 60, 30}, 16, pf::ui::Color::black(), "BMI");
    lblBMI_ = addLabel(root, Rect{80, 240, 80, 30}, 20, themeColor(), "--");
    lblBMI_->setAccessibilityIdentifier("BMI值");
    lblBodyType_ = addLabel(root, Rect{170, 240, w - 185, 30}, 18, themeColor(), {}, pf::ui::TextAlignment::Right);
    auto saveButton = std::make_shared<pf::ui::Button>(Rect{15, 300, w - 30, 44});
    saveButton->setTitle("保存");
    saveButton->setBackgroundColor(themeColor());
    saveButton->addAction(pf::weakBind(this, &BodySettingsViewController::save));
    root->addSubview(saveButton);
    across = {lblBodyType_, saveButton};
    // The layout keeps the child views in its captured lists but gets the page as an argument.
    // Capturing `root` here would make the view own itself, and it would not be freed.
    root->setLayout([atRight, across](pf::ui::View& page) {
        const double w = page.bounds().width();
        for (const auto& [part, fromRight] : atRight) {
            const Rect f = part->frame();
            part->setFrame({w - fromRight, f.y(), f.width(), f.height()});
        }
        for (const auto& part : across) {
            const Rect f = part->frame();
            // The left side stays and the width makes up the difference: on a page 375 wide the
            // button at 15 gets 345 and the label at 170 gets 190, the same as when they were
            // built.
            part->setFrame({f.x(), f.y(), w - 15 - f.x(), f.height()});
        }
    });
    setView(scroller);
}

void BodySettingsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(isFromMainPage_ ? kBodyTitleFromMainPage : kBodyTitle);
    changeSexSegment_->setTintColor(themeColor());
    // Without a band user the members keep their values and the page still shows them.
    if (const auto& user = SmartBandHandler::sharedInstance().curUser) {
        const std::int64_t now = yearOf(pf::env().clock().now());
        // The age is a difference of calendar years, without month or day: a birth date in
        // December 1990 gives 34 through all of 2024. The stored age is used only when there is no
        // birth date.
        age_ = user->birthdate ? now - yearOf(*user->birthdate) : user->age;
        height_ = user->userHeight;
        weight_ = user->userWeight;
        gender_ = user->gender;
    }
    txtHeight_->setText(std::to_string(height_));
    txtWeight_->setText(std::to_string(weight_));
    txtAge_->setText(std::to_string(age_));
    changeSexSegment_->setSelectedSegmentIndex(gender_ != 0 ? 1 : 0);
    // The index of the values shown: it used to show "--" until a value was stepped.
    configBMI();
}

std::int64_t* BodySettingsViewController::valueOf(long tag) {
    // An unknown tag gives null, and add and reduce then change nothing.
    return tag == 1 ? &height_ : tag == 2 ? &weight_ : tag == 3 ? &age_ : nullptr;
}

std::shared_ptr<pf::ui::Label> BodySettingsViewController::fieldOf(long tag) {
    // Any tag but 1 and 2 gives the age label, so this is called only once valueOf has accepted
    // the tag.
    return tag == 1 ? txtHeight_ : tag == 2 ? txtWeight_ : txtAge_;
}

void BodySettingsViewController::add(long tag) {
    if (std::int64_t* value = valueOf(tag)) {
        ++*value;
        fieldOf(tag)->setText(std::to_string(*value));
    }
    configBMI();
}

void BodySettingsViewController::reduce(long tag) {
    if (std::int64_t* value = valueOf(tag)) {
        // A value stops at 0, so stepping cannot make it negative; at 0 the label is just written
        // again.
        if (*value > 0) --*value;
        fieldOf(tag)->setText(std::to_string(*value));
    }
    configBMI();
}

void BodySettingsViewController::changeSex(long segment) {
    gender_ = segment == 0 ? 0 : 1;
    configBMI();
}

void BodySettingsViewController::configBMI() {
    const std::int64_t bmi = bmiOf(height_, weight_);
    lblBMI_->setText(std::to_string(bmi));
    lblBodyType_->setText(bodyTypeOf(bmi));
}

void BodySettingsViewController::save() {
    auto& hub = SmartBandHandler::sharedInstance();
    const auto& user = hub.curUser;
    // The default name must be tested here, before updateUserinfo replaces it with the stored one.
    // A user with no nickname at all goes straight on.
    if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
        // The account's avatar first, whatever its upload's outcome.
        hub.uploadUserAvatarDone(pf::weakly(this, [](BodySettingsViewController& self, bool) { self.updateUserinfo(); }),
                                 std::nullopt);
        // The upload's callback does the rest; going on from here would save and send the data a
        // second time.
        return;
    }
    updateUserinfo();
}

void BodySettingsViewController::updateUserinfo() {
    auto& hub = SmartBandHandler::sharedInstance();
    const auto user = hub.curUser;
    if (!user) return;
    putBody(*user, height_, weight_, age_, gender_);
    // The nickname is not edited on this page: each save takes it from the user's stored setting,
    // whatever the band user held before.
    user->nickName = TownpassPlartform::setting(perUserKey(kTrueNameKey));
    // Saving on the handset comes before the request, so the values are kept even when the server
    // cannot be reached.
    user->save();
    hub.updateUserInfoToServerSuccess(pf::weakly(this, [](BodySettingsViewController& self, const std::optional<BandProfileSaved>& reply) {
        // A request that failed (the network toast has shown) keeps the page open: the values are saved on the
        // handset only, and the person may save again.
        if (!reply) return;
        auto& band = SmartBandHandler::sharedInstance();
        // The user is read again because the reply comes later, when there may be none. With no
        // user or no bound device there is nothing to send to a band, and the page closes at once.
        if (!band.curUser || !band.curUser->haveBindDevice()) return self.popPage();
        // The results of connecting and of writing to the band are both ignored: once the server
        // has the data, the page closes when the last callback arrives.
        band.connectSmartBandDone(pf::weakly(&self, [](BodySettingsViewController& page, bool) {
                                      SmartBandHandler::sharedInstance().saveUserInfoToBand(
                                          pf::weakly(&page, [](BodySettingsViewController& shown, bool,
                                                               const std::optional<pf::Bytes>&) { shown.popPage(); }));
                                  }),
                                  true);
    }));
}

void BodySettingsViewController::popPage() {
    // Outside a navigation stack this does nothing.
    if (auto stack = navigationController()) stack->popViewController(true);
}

// ---- the twin

void ModifyUserInfoViewController::loadView() { setView(attachDetail(screenDetail(), pf::retained(this))); }

void ModifyUserInfoViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kModifyUserInfoTitle);
    navigationItem().setRightBarButtonItem(
        pf::ui::BarButtonItem::withTitle("完成", pf::weakBind(this, &ModifyUserInfoViewController::saveUserInfo)));
}

void ModifyUserInfoViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Each appearance starts again from the band user: an edit in progress is dropped, the nickname field empty.
    nickName_.clear();
    // The age is taken as stored here, not worked out from the birth date as on the other page.
    if (const auto& user = SmartBandHandler::sharedInstance().curUser) {
        height_ = user->userHeight;
        weight_ = user->userWeight;
        gender_ = user->gender;
        age_ = user->age;
    }
    // fillDetail builds the rows from these members, so they must be set before the reload.
    reloadDetail();
}

// Each run makes new controls and points the members at them. What the person has entered
// therefore lives in nickName_, gender_, height_, weight_ and age_, from which the new controls
// are filled.
void ModifyUserInfoViewController::fillDetail(DetailView& detail) {
    const double w = detail.width();
    const auto hairline = [w](const pf::ui::ViewPtr& row, double height) {
        // The line takes the last half point of the height passed in: it starts at 43.5 in a row
        // of 44 and at 55.5 in a row of 56.
        row->addSubview(separatorLine({}, {15, height - 0.5, w - 15, 0.5}, pf::ui::Color::rgb(0.78, 0.78, 0.8)));
    };
    auto name = detail.row("nickNameCell", 0);
    addLabel(name, Rect{15, 7, 80, 30}, 16, pf::ui::Color::black(), "昵称");
    txtNickName_ = std::make_shared<pf::ui::TextField>(Rect{100, 7, w - 115, 30});
    txtNickName_->setPlaceholder("请输入昵称");
    txtNickName_->setText(nickName_);
    // Each change of the text is copied at once, so that a rebuilt row can show it again.
    txtNickName_->addAction(pf::weakly(this, [](ModifyUserInfoViewController& self, pf::ui::Control& field) {
                                self.nickName_ = static_cast<pf::ui::TextField&>(field).text();
                            }),
                            pf::ui::EditingChanged);
    name->addSubview(txtNickName_);
    hairline(name, 44);

    auto gender = detail.row("genderCell", 0);
    addLabel(gender, Rect{15, 7, 80, 30}, 16, pf::ui::Color::black(), "性别");
    genderSwitch_ = std::make_shared<pf::ui::SegmentedControl>(std::vector<std::string>{"男", "女"},
                                                               Rect{w - 175, 7, 160, 30});
    genderSwitch_->setTintColor(themeColor());
    genderSwitch_->setSelectedSegmentIndex(gender_ != 0 ? 1 : 0);
    genderSwitch_->addAction(pf::weakly(this, [](ModifyUserInfoViewController& self, pf::ui::Control& sender) {
                                 self.changeGender(static_cast<pf::ui::SegmentedControl&>(sender).selectedSegmentIndex());
                             }),
                             pf::ui::ValueChanged);
    gender->addSubview(genderSwitch_);
    hairline(gender, 44);

    // Pointers to the members let the loop set each label by its tag. Only the label is kept; the
    // buttons live on as subviews of their row.
    std::shared_ptr<pf::ui::Label>* fields[] = {&txtHeight_, &txtWeight_, &txtAge_};
    for (long tag = 1; tag <= 3; ++tag) {
        auto row = detail.row(std::string("valueCell") + std::to_string(tag), 0);
        *fields[tag - 1] = addValueRow(row, 8, w, tag,
                                       pf::weakly(this, [](ModifyUserInfoViewController& self, long tag, bool up) {
                                           if (up) self.add(tag);
                                           else self.reduce(tag);
                                       }))
                               .field;
        hairline(row, 56);
    }
    auto bmi = detail.row("bmiCell", 0);
    addLabel(bmi, Rect{15, 7, 60, 30}, 16, pf::ui::Color::black(), "BMI");
    lblBMIValue_ = addLabel(bmi, Rect{80, 7, 80, 30}, 20, themeColor(), "--");
    lblBMIValue_->setAccessibilityIdentifier("BMI值");
    lblBodyStyle_ = addLabel(bmi, Rect{170, 7, w - 185, 30}, 18, themeColor(), {}, pf::ui::TextAlignment::Right);
    hairline(bmi, 44);
    // This comes last because it writes to the three value labels and both index labels, which
    // must all exist by now.
    showValues();
}

void ModifyUserInfoViewController::showValues() {
    txtHeight_->setText(std::to_string(height_));
    txtWeight_->setText(std::to_string(weight_));
    txtAge_->setText(std::to_string(age_));
    // The index as soon as the values are there (it showed "--" until a value was stepped).
    configBMI();
}

std::int64_t* ModifyUserInfoViewController::valueOf(long tag) {
    return tag == 1 ? &height_ : tag == 2 ? &weight_ : tag == 3 ? &age_ : nullptr;
}

void ModifyUserInfoViewController::add(long tag) {
    // An unknown tag changes nothing. All three labels are written again, so no lookup from tag to
    // label is needed here.
    if (std::int64_t* value = valueOf(tag)) ++*value;
    showValues();
}

void ModifyUserInfoViewController::reduce(long tag) {
    // The value stops at 0, as on the other page.
    if (std::int64_t* value = valueOf(tag); value && *value > 0) --*value;
    showValues();
}

void ModifyUserInfoViewController::changeGender(long segment) {
    gender_ = segment == 0 ? 0 : 1;
    configBMI();
}

void ModifyUserInfoViewController::configBMI() {
    // The calculation is the other page's, so the same height and weight give the same index and
    // verdict on both.
    const std::int64_t bmi = BodySettingsViewController::bmiOf(height_, weight_);
    lblBMIValue_->setText(std::to_string(bmi));
    lblBodyStyle_->setText(BodySettingsViewController::bodyTypeOf(bmi));
}

void ModifyUserInfoViewController::saveUserInfo() {
    auto& hub = SmartBandHandler::sharedInstance();
    const auto user = hub.curUser;
    if (!user) return;
    // The field is read once more, so its current text is what gets saved. It is null until
    // fillDetail has run, and nickName_ then stands as it is.
    if (txtNickName_) nickName_ = txtNickName_->text();
    user->nickName = nickName_;
    putBody(*user, height_, weight_, age_, gender_);
    // As on the other page, the handset is written before the request, so a failed one does not
    // lose the values.
    user->save();
    hub.updateUserInfoToServerSuccess(
        pf::weakly(this, [](ModifyUserInfoViewController& self, const std::optional<BandProfileSaved>& reply) {
            // A request that failed (the network toast has shown) keeps the page open.
            if (!reply) return;
            // Only the server's reply decides whether to go on; the outcomes of the connection and
            // of the write to the band are ignored.
            SmartBandHandler::sharedInstance().connectSmartBandDone(
                pf::weakly(&self, [](ModifyUserInfoViewController& page, bool) {
                    SmartBandHandler::sharedInstance().saveUserInfoToBand(pf::weakly(
                        &page, [](ModifyUserInfoViewController& shown, bool, const std::optional<pf::Bytes>&) {
                            // The page closes only here, after the band step has called back, and
                            // only if it is still in a navigation stack.
                            if (auto stack = shown.navigationController()) stack->popViewController(true);
                        }));
                }),
                true);
        }));
}

}  // namespace Townpass::band
