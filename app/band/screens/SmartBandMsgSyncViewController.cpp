/*
 * Shows five reminder switches and mirrors them in the band user's ancsSwitch mask. Each
 * appearance loads the switches from the mask. A toggle rewrites one bit of it, then runs a chain
 * of callbacks: connect, update the band, save and upload. The hub's curUser is the state shared
 * by both directions.
 */
#include "app/band/screens/SmartBandMsgSyncViewController.h"

#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/ScreenParts.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

// The bit must lie in 0 to 15. Mask 5 (binary 101) with bit 1 on gives 7; with bit 2 off it gives
// 1.
std::uint16_t SmartBandMsgSyncViewController::withReminder(std::uint16_t mask, int bit, bool on) {
    const auto flag = static_cast<std::uint16_t>(1u << bit);
    return static_cast<std::uint16_t>(on ? (mask | flag) : (mask & ~flag));
}

void SmartBandMsgSyncViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, size.width, size.height - 64});
    root->setBackgroundColor(pf::ui::Color::white());
    // One handler serves all five rows; the sender tells them apart.
    const auto changed = pf::weakly(this, [](SmartBandMsgSyncViewController& self, pf::ui::Switch& sender) {
        self.switchValueChanged(sender);
    });
    quarnSwitch_ = addSwitchRow(root, 10, "乐途通消息", false, changed);
    phoneSwitch_ = addSwitchRow(root, 54, "来电提醒", false, changed);
    smsSwitch_ = addSwitchRow(root, 98, "短信提醒", false, changed);
    wechatSwitch_ = addSwitchRow(root, 142, "微信提醒", false, changed);
    qqSwitch_ = addSwitchRow(root, 186, "QQ提醒", false, changed);
    setView(root);
}

void SmartBandMsgSyncViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kMessageReminderTitle);
}

void SmartBandMsgSyncViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // Read again at each appearance, so a mask changed elsewhere in the meantime shows here.
    initSwitches();
}

void SmartBandMsgSyncViewController::initSwitches() {
    const auto& user = SmartBandHandler::sharedInstance().curUser;
    // Without a band user the mask counts as 0 and all five switches go off.
    const std::uint16_t mask = user ? user->ancsSwitch : 0;
    const std::pair<std::shared_ptr<pf::ui::Switch>, int> switches[] = {
        {quarnSwitch_, Quarn}, {phoneSwitch_, Phone}, {smsSwitch_, Sms}, {wechatSwitch_, WeChat}, {qqSwitch_, QQ}};
    for (const auto& [s, bit] : switches) s->setOn((mask >> bit) & 1u);
}

void SmartBandMsgSyncViewController::switchValueChanged(pf::ui::Switch& sender) {
    auto& hub = SmartBandHandler::sharedInstance();
    const auto user = hub.curUser;
    if (!user) return;
    // The sender is recognised by its address. Quarn is the fallthrough, so a further switch needs
    // its own branch here or it would change bit 0.
    const int bit = &sender == phoneSwitch_.get()    ? Phone
                    : &sender == smsSwitch_.get()    ? Sms
                    : &sender == qqSwitch_.get()     ? QQ
                    : &sender == wechatSwitch_.get() ? WeChat
                                                    : Quarn;
    user->ancsSwitch = withReminder(user->ancsSwitch, bit, sender.isOn());
    // The band first; once it has the mask, the saved profile and the band cloud.
    hub.connectBandAndPrepare([](bool) {
        // The callbacks fetch the hub anew and capture nothing of the page, so the chain does not
        // depend on the page still existing.
        auto& band = SmartBandHandler::sharedInstance();
        band.updateANCS([](bool, const std::optional<pf::Bytes>&) {
            auto& again = SmartBandHandler::sharedInstance();
            if (again.curUser) again.curUser->save();
            again.updateMessageSyncSettingsToServer();
        });
    });
}

}  // namespace Townpass::band
