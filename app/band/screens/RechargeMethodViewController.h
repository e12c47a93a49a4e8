// The watch top-up's amount and channel: an amount from the list the purse's cap allows, Alipay or WeChat Pay, and
// the confirm that orders it and starts the payment. A payment that succeeds on this screen (either application)
// has the order checked with the server; a paid one goes on to the write into the watch.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Tools/PZPickerView.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"

namespace Townpass::band {

inline constexpr const char* kSubmittingOrderText = "正在提交订单，请稍候...";
inline constexpr const char* kOrderCheckFailedText = "网络通讯失败，请稍后到订单列表页面重新写卡。";
// A paid order is checked at most this many times a visit, kOrderCheckRetryDelay seconds apart; the next visit
// checks it again. Meanwhile the confirm button goes on to its write and never pays again.
inline constexpr int kOrderCheckAttempts = 3;
inline constexpr double kOrderCheckRetryDelay = 2.0;
inline constexpr const char* kConfirmPayTitle = "确认支付";
inline constexpr const char* kGoOnToWriteTitle = "已支付，继续写卡";

class RechargeMethodViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool confirmsAlipaySuccessItself() const override { return true; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    void selectRechargeMoney();
    void chooseWeichatPay();
    void chooseZhifubaoPay();
    void confirmPay();
    // The payment notifications.
    void confirmPaySuccess();
    void payFailed();

private:
    long pamentType_ = 0;  // 0 Alipay, 1 WeChat Pay
    std::vector<std::string> rechargeValueArray_;
    std::string rechargeMoneyStr_;
    std::shared_ptr<Townpass::PZPickerView> picker_;

    std::shared_ptr<pf::ui::Button> btnRechargeMoney_, btnWeiChat_, btnZhifubao_, btnConfirmPay_;
    std::shared_ptr<pf::ui::ImageView> imgArrow_;

    void setAmount(const std::string& amount);
    // The paid order's check, attempt `attempt` of kOrderCheckAttempts; a paid order goes on to its write.
    void checkPaidOrder(int attempt);
    // A paid order's look: the confirm button goes on to the write, the amount and channel cannot change.
    void showPaid(bool paid);
    std::vector<pf::Subscription> observations_;
    pf::ScheduledTask recheck_;
    bool checking_ = false;
};

}  // namespace Townpass::band
