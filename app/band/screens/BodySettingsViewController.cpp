#include "app/band/screens/BodySettingsViewController.h"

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

constexpr double kPageHeight = 364;  // down to 20 points below the save button

std::int64_t yearOf(double date) {
    return pf::text::integerValue(pf::formatDate(date, "yyyy", pf::TimeZone::device()));
}

}  // namespace

std::int64_t BodySettingsViewController::bmiOf(std::int64_t h, std::int64_t w) {
    const std::int64_t square = h * h == 0 ? 1 : h * h;
    return w * 10000 / square;
}

std::string BodySettingsViewController::bodyTypeOf(std::int64_t bmi) {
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
    const struct {
        const char* name;
        const char* unit;
        std::shared_ptr<pf::ui::Label>* field;
    } rows[] = {{"身高", "cm", &txtHeight_}, {"体重", "kg", &txtWeight_}, {"年龄", "岁", &txtAge_}};
    for (long tag = 1; tag <= 3; ++tag) {
        const auto& row = rows[tag - 1];
        const double y = 62 + static_cast<double>(tag - 1) * 56;
        addLabel(root, Rect{15, y, 60, 40}, 16, pf::ui::Color::black(), row.name);
        auto minus = std::make_shared<pf::ui::Button>(Rect{w - 175, y, 40, 40});
        minus->setTitle("-");
        minus->setTag(tag);
        minus->setAccessibilityLabel(std::string(row.name) + "减");
        minus->addAction(pf::weakly(this, [tag](BodySettingsViewController& self, pf::ui::Control&) { self.reduce(tag); }));
        auto plus = std::make_shared<pf::ui::Button>(Rect{w - 55, y, 40, 40});
        plus->setTitle("+");
        plus->setTag(tag);
        plus->setAccessibilityLabel(std::string(row.name) + "加");
        plus->addAction(pf::weakly(this, [tag](BodySettingsViewController& self, pf::ui::Control&) { self.add(tag); }));
        atRight.emplace_back(minus, 175);
        atRight.emplace_back(plus, 55);
        for (const auto& b : {minus, plus}) {
            b->setTitleColor(themeColor());
            b->layer().borderColor = themeColor();
            b->layer().borderWidth = 1;
            b->layer().cornerRadius = 20;
            root->addSubview(b);
        }
        *row.field = addLabel(root, Rect{w - 130, y, 70, 40}, 17, pf::ui::Color::black(), {}, pf::ui::TextAlignment::Center);
        (*row.field)->setAccessibilityIdentifier(std::string(row.name) + "值");
        atRight.emplace_back(*row.field, 130);
        atRight.emplace_back(addLabel(root, Rect{w - 82, y + 24, 24, 14}, 10, pf::ui::Color::gray(), row.unit), 82);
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
    root->setLayout([atRight, across](pf::ui::View& page) {
        const double w = page.bounds().width();
        for (const auto& [part, fromRight] : atRight) {
            const Rect f = part->frame();
            part->setFrame({w - fromRight, f.y(), f.width(), f.height()});
        }
        for (const auto& part : across) {
            const Rect f = part->frame();
            part->setFrame({f.x(), f.y(), w - 15 - f.x(), f.height()});
        }
    });
    setView(scroller);
}

void BodySettingsViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(isFromMainPage_ ? kBodyTitleFromMainPage : kBodyTitle);
    changeSexSegment_->setTintColor(themeColor());
    if (const auto& user = pf::env().get<SmartBandHandler>().curUser) {
        const std::int64_t now = yearOf(pf::env().clock().now());
        age_ = user->birthdate ? now - yearOf(*user->birthdate) : user->age;
        height_ = user->userHeight;
        weight_ = user->userWeight;
        gender_ = user->gender;
    }
    txtHeight_->setText(std::to_string(height_));
    txtWeight_->setText(std::to_string(weight_));
    txtAge_->setText(std::to_string(age_));
    changeSexSegment_->setSelectedSegmentIndex(gender_ != 0 ? 1 : 0);
}

std::int64_t* BodySettingsViewController::valueOf(long tag) {
    return tag == 1 ? &height_ : tag == 2 ? &weight_ : tag == 3 ? &age_ : nullptr;
}

std::shared_ptr<pf::ui::Label> BodySettingsViewController::fieldOf(long tag) {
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
    auto& hub = pf::env().get<SmartBandHandler>();
    const auto& user = hub.curUser;
    if (user && user->nickName && *user->nickName == kDefaultBandNickName) {
        // The account's avatar first, whatever its upload's outcome.
        hub.uploadUserAvatarDone(pf::weakly(this, [](BodySettingsViewController& self, bool) { self.updateUserinfo(); }),
                                 std::nullopt);
        return;
    }
    updateUserinfo();
}

void BodySettingsViewController::updateUserinfo() {
    auto& hub = pf::env().get<SmartBandHandler>();
    const auto user = hub.curUser;
    if (!user) return;
    user->userHeight = height_;
    user->userWeight = weight_;
    user->age = age_;
    user->birthdate = SmartBandUser::calBirthdateFromAge(age_);
    user->gender = gender_;
    user->lastUpdate = pf::env().clock().now();
    user->nickName = TownpassPlartform::setting(perUserKey(kTrueNameKey));
    user->save();
    hub.updateUserInfoToServerSuccess(pf::weakly(this, [](BodySettingsViewController& self, const std::optional<BandProfileSaved>& reply) {
        // A request that failed (the network toast has shown) keeps the page open: the values are saved on the
        // handset only, and the person may save again.
        if (!reply) return;
        auto& band = pf::env().get<SmartBandHandler>();
        if (!band.curUser || !band.curUser->haveBindDevice()) return self.popPage();
        band.connectSmartBandDone(pf::weakly(&self, [](BodySettingsViewController& page, bool) {
                                      pf::env().get<SmartBandHandler>().saveUserInfoToBand(
                                          pf::weakly(&page, [](BodySettingsViewController& shown, bool,
                                                               const std::optional<pf::Bytes>&) { shown.popPage(); }));
                                  }),
                                  true);
    }));
}

void BodySettingsViewController::popPage() {
    if (auto stack = navigationController()) stack->popViewController(true);
}

}  // namespace Townpass::band
