/*
 * Offers two power-saving modes as switches and keeps the switches, the stored setting and the
 * band in step. The setting is what counts: viewWillAppear puts the switches where it says, and a
 * tap goes through switchValueChanged, which turns the other switch off, stores the resulting mode
 * and only then asks the hub to connect and pass the settings on. The third panel is text only,
 * since the normal mode is simply both switches off.
 */
#include "app/band/screens/BatteryManageController.h"

#include "app/Classes/Common/Settings.h"
#include "app/band/link/Command.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

// A mode's panel: its name, what it does, and its switch when it has one.
std::shared_ptr<pf::ui::View> modePanel(const pf::ui::ViewPtr& parent, double y, double height, const char* name,
                                        const char* text) {
    const double w = parent->bounds().width();
    auto panel = std::make_shared<pf::ui::View>(Rect{10, y, w - 20, height});
    panel->setBackgroundColor(pf::ui::Color::rgb(0.96, 0.96, 0.96));
    parent->addSubview(panel);
    // The name leaves room for a switch: with a parent 375 wide the panel is 355, the name ends at
    // 277 and the switch starts at 355 - 63 = 292.
    addLabel(panel, Rect{12, 8, w - 110, 24}, 16, pf::ui::Color::black(), name);
    auto detail = addLabel(panel, Rect{12, 34, w - 44, height - 40}, 12, pf::ui::Color::gray(), text);
    detail->setNumberOfLines(0);
    return panel;
}

}  // namespace

std::string BatteryManageController::modeOf(bool first, bool second) {
    return first ? "PM1" : second ? "PM2" : "PM0";
}

void BatteryManageController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());
    PM1View_ = modePanel(root, 12, 96, "省电模式一", "关闭抬手亮屏，保留计步、睡眠与消息提醒，延长续航。");
    PM2View_ = modePanel(root, 120, 96, "省电模式二", "在省电模式一的基础上关闭消息提醒，只保留计步与睡眠，续航最长。");
    PM3View_ = modePanel(root, 228, 96, "正常模式", "两种省电模式都关闭时，手表以正常模式工作，全部功能可用。");
    // This helper runs only inside loadView, so it can use `this` directly; the action stays with
    // the switch and holds the screen weakly.
    const auto changed = [this](const char* label, long tag, const pf::ui::ViewPtr& panel) {
        auto s = themedSwitch(panel, Rect{panel->bounds().width() - 63, 6, 51, 31}, false);
        s->setTag(tag);
        s->setAccessibilityLabel(label);
        s->addAction(pf::weakly(this, [](BatteryManageController& self, pf::ui::Control& sender) {
                         self.switchValueChanged(static_cast<pf::ui::Switch&>(sender));
                     }),
                     pf::ui::ValueChanged);
        return s;
    };
    PM1Switch_ = changed("省电模式一开关", 1, PM1View_);
    PM2Switch_ = changed("省电模式二开关", 2, PM2View_);
    setView(root);
}

void BatteryManageController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kPowerSavingTitle);
    for (const auto& panel : {PM1View_, PM2View_, PM3View_}) {
        panel->layer().cornerRadius = 8;
        panel->layer().masksToBounds = true;
    }
}

void BatteryManageController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    const std::string mode = TownpassPlartform::setting(perUserKey(kBandECOModelKey));
    // An empty or unknown setting leaves the switches as they stand, which is off after loadView.
    if (mode != "PM0" && mode != "PM1" && mode != "PM2") return;
    PM1Switch_->setOn(mode == "PM1");
    PM2Switch_->setOn(mode == "PM2");
}

void BatteryManageController::switchValueChanged(pf::ui::Switch& sender) {
    // The other switch must be off before modeOf reads the pair. With the first on and the second
    // just tapped, modeOf(true, true) would give "PM1"; after this step modeOf(false, true) gives
    // "PM2". Turning a switch off passes both tests, and the pair then gives "PM0".
    if (sender.tag() == 1 && sender.isOn() && PM2Switch_->isOn()) PM2Switch_->setOn(false, true);
    if (sender.tag() == 2 && sender.isOn() && PM1Switch_->isOn()) PM1Switch_->setOn(false, true);
    // Stored first: a band out of reach gets it with the next synchronisation.
    TownpassPlartform::saveSetting(perUserKey(kBandECOModelKey), modeOf(PM1Switch_->isOn(), PM2Switch_->isOn()));
    SmartBandHandler::sharedInstance().connectBandAndPrepare(
        [](bool) { SmartBandHandler::sharedInstance().updateECOSettings({}); });
}

}  // namespace Townpass::band
