// The band's message reminders: which phone events the band announces (this application's notifications, calls,
// SMS, WeChat, QQ), one bit each of the band user's reminder mask. A change goes into the band user at once, then
// to the band and, once the band has it, into the saved profile and the band cloud.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kMessageReminderTitle = "消息提醒设置";

class SmartBandMsgSyncViewController : public pf::ui::ViewController {
public:
    // The mask's bit of each switch.
    enum Bit { Quarn = 0, Phone = 1, Sms = 2, WeChat = 3, QQ = 4 };
    // `mask` with `bit` set (on) or cleared; the other bits kept.
    static std::uint16_t withReminder(std::uint16_t mask, int bit, bool on);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // Each switch on exactly when its bit of the band user's mask is set.
    void initSwitches();
    void switchValueChanged(pf::ui::Switch& sender);


private:
    std::shared_ptr<pf::ui::Switch> quarnSwitch_, phoneSwitch_, smsSwitch_, wechatSwitch_, qqSwitch_;
};

}  // namespace Townpass::band
