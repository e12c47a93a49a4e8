/*
 * Lets the user pick a top-up amount and a payment channel, orders through the hub, and takes a
 * paid order on to its write. The payment's outcome returns as a notification, and a success
 * stores the order number in the hub. While that number is set, the amount and channel are locked,
 * and both the confirm button and each appearance of the screen check that order instead of
 * placing a new one. A passed check clears the number and opens the write screen; a failed one is
 * retried after a delay and leaves the number in place for later.
 */
#include "app/band/screens/RechargeMethodViewController.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/PaymentService.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/TopUpOrders.h"
#include "app/band/screens/WriteScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/weak.h"
#include "platform/ui/render.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }

// A channel button: grey until chosen; chosen, its plate `chosenPicture` (a frame with a ticked corner) tinted in the
// theme colour over white, its title in that colour.
std::shared_ptr<pf::ui::Button> channelButton(Rect frame, const std::string& title, const char* chosenPicture) {
    auto button = std::make_shared<pf::ui::Button>(frame);
    button->setTitle(title);
    button->setTitleColor(pf::ui::Color::darkGray());
    button->setTitleColor(colorWithHexString("fe8703"), pf::ui::ControlState::Selected);
    button->setBackgroundColor(pf::ui::Color::rgb(0.94, 0.94, 0.94));
    button->setBackgroundColor(pf::ui::Color::white(), pf::ui::ControlState::Selected);
    button->setBackgroundImage(pf::ui::templateImage(pf::ui::imageNamed(chosenPicture)), pf::ui::ControlState::Selected);
    button->setTintColor(colorWithHexString("fe8703"));
    Animations::roundedCorners(button, 8);
    return button;
}

}  // namespace

void RechargeMethodViewController::loadView() {
    const auto size = pf::ui::Application::shared().screenSize();
    auto root = std::make_shared<LayoutView>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::white());
    addLabel(root, Rect{20, 20, size.width - 40, 20}, 14, pf::ui::Color::gray(), "充值金额");
    btnRechargeMoney_ = std::make_shared<pf::ui::Button>(Rect{20, 46, size.width - 40, 44});
    btnRechargeMoney_->setTitleColor(pf::ui::Color::black());
    btnRechargeMoney_->setBackgroundColor(pf::ui::Color::rgb(0.96, 0.96, 0.96));
    Animations::roundedCorners(btnRechargeMoney_, 8);
    btnRechargeMoney_->setAccessibilityLabel("充值金额");
    btnRechargeMoney_->addAction(pf::weakBind(this, &RechargeMethodViewController::selectRechargeMoney));
    root->addSubview(btnRechargeMoney_);
    imgArrow_ = std::make_shared<pf::ui::ImageView>(Rect{size.width - 48, 60, 16, 16});
    imgArrow_->setImage(pf::ui::templateImage(pf::ui::imageNamed("arrow_down_black")));  // in the tint
    imgArrow_->setTintColor(colorWithHexString("fe8703"));
    imgArrow_->setAccessibilityIdentifier("imgArrow");
    root->addSubview(imgArrow_);

    addLabel(root, Rect{20, 110, size.width - 40, 20}, 14, pf::ui::Color::gray(), "支付方式");
    // Two side margins of 20 and a gap of 10 make the 50: on a 375 wide screen each button is
    // 162.5 wide, the second starting at 192.5 and ending at 355.
    const double half = (size.width - 50) / 2;
    btnZhifubao_ = channelButton(Rect{20, 136, half, 44}, "支付宝", "pay-zhifubao_sel");
    btnZhifubao_->addAction(pf::weakBind(this, &RechargeMethodViewController::chooseZhifubaoPay));
    root->addSubview(btnZhifubao_);
    btnWeiChat_ = channelButton(Rect{30 + half, 136, half, 44}, "微信支付", "weichat_Band");
    btnWeiChat_->addAction(pf::weakBind(this, &RechargeMethodViewController::chooseWeichatPay));
    root->addSubview(btnWeiChat_);

    btnConfirmPay_ = std::make_shared<pf::ui::Button>(Rect{20, 210, size.width - 40, 44});
    btnConfirmPay_->setTitle(std::string(kConfirmPayTitle));
    btnConfirmPay_->setTitleColor(pf::ui::Color::white());
    btnConfirmPay_->setBackgroundColor(colorWithHexString("fe8703"));
    Animations::roundedCorners(btnConfirmPay_, 8);
    btnConfirmPay_->addAction(pf::weakBind(this, &RechargeMethodViewController::confirmPay));
    root->addSubview(btnConfirmPay_);
    // The arrow keeps to the amount's right end when the view grows (turned: it lay on the amount's title).
    root->setLayout([button = btnRechargeMoney_, arrow = imgArrow_](pf::ui::View&) {
        // With the button at x 20, y 46 and 335 wide, the arrow lands at x 327, y 60, the same
        // place as its first frame on a 375 wide screen.
        const Rect b = button->frame();
        arrow->setFrame({b.maxX() - 28, b.y() + (b.height() - 16) / 2, 16, 16});
    });
    setView(root);
}

void RechargeMethodViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    setTitle(kTopUpTitle);
    auto& center = pf::NotificationCenter::defaultCenter();
    observations_.push_back(center.subscribe(
        kConfirmPaySuccessNotification,
        pf::weakly(this, [](RechargeMethodViewController& self, const pf::Notification&) { self.confirmPaySuccess(); })));
    observations_.push_back(center.subscribe(
        kPayFailedNotification,
        pf::weakly(this, [](RechargeMethodViewController& self, const pf::Notification&) { self.payFailed(); })));
    // Chosen through the method, not just the field's default, so that the button shows as
    // selected too.
    chooseZhifubaoPay();
    // The list is built once from the balance at load; later appearances do not rebuild it. It
    // must hold at least one amount for front() below.
    rechargeValueArray_ = topUpAmounts(hub().smartBandBalance);
    setAmount(rechargeValueArray_.front());
}

void RechargeMethodViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    // A paid order whose check did not pass on an earlier visit is checked again; once it has gone on to its
    // write, the screen orders anew.
    showPaid(!hub().paidOrderNo.empty());
    // Returns at once when no order is paid, so it needs no condition here.
    checkPaidOrder(1);
}

// Keeps the stored amount and the button's title the same; confirmPay reads the stored one, so
// change the amount only through here.
void RechargeMethodViewController::setAmount(const std::string& amount) {
    rechargeMoneyStr_ = amount;
    btnRechargeMoney_->setTitle(amount);
}

// Removes a picker still open before showing a new one, so two never lie on each other. The wheel
// starts at the amount now shown: with 50, 100 and 200 listed and 100 shown, it starts at index 1.
// If the shown amount is not in the list, as after an over-cap refusal has blanked it, it starts
// at 0.
void RechargeMethodViewController::selectRechargeMoney() {
    if (picker_) picker_->removeFromSuperview();
    picker_ = PZPickerView::initWithStyle(0);
    view()->addSubview(picker_);
    pf::Array objects;
    long first = 0;
    for (std::size_t i = 0; i < rechargeValueArray_.size(); ++i) {
        objects.push_back(pf::Value(rechargeValueArray_[i]));
        if (rechargeValueArray_[i] == rechargeMoneyStr_) first = static_cast<long>(i);
    }
    picker_->showWithAnimations(
        {}, {}, std::move(objects), [](const pf::Value& object) { return object.stringOr(""); }, {},
        pf::weakly(this, [](RechargeMethodViewController& self) { self.picker_.reset(); }),
        pf::weakly(this, [](RechargeMethodViewController& self, long, const pf::Value& object) {
            self.setAmount(object.stringOr(""));
            // With the row taken, dropping the reference keeps confirmPay from finishing this
            // picker a second time.
            self.picker_.reset();
        }),
        first);
}

// The channel number and both buttons' selection change together, here and in chooseZhifubaoPay,
// so exactly one button is selected and it matches the number sent with the order.
void RechargeMethodViewController::chooseWeichatPay() {
    pamentType_ = 1;
    btnWeiChat_->setSelected(true);
    btnZhifubao_->setSelected(false);
}

void RechargeMethodViewController::chooseZhifubaoPay() {
    pamentType_ = 0;
    btnZhifubao_->setSelected(true);
    btnWeiChat_->setSelected(false);
}

// The paid-order test comes first, so a tap after payment can only repeat the check. The local
// copy of the picker keeps it alive through doneFunction, whose callback may reset the member.
void RechargeMethodViewController::confirmPay() {
    if (!hub().paidOrderNo.empty()) return checkPaidOrder(1);
    // The amount picker closing with its 完成 (its wheel's row not yet taken): the amount the screen shows is the
    // one chosen, so it is taken now, before anything is ordered.
    if (auto picker = picker_; picker && picker->isClosing()) picker->doneFunction();
    // An amount that cannot be converted counts as 0 and is left to the verdict below.
    const std::int64_t amount = fenFromYuan(rechargeMoneyStr_).value_or(0);
    switch (judgeTopUp(pamentType_, amount, hub().smartBandBalance)) {
        case TopUpVerdict::NoChannel: return loadMessage(kChooseChannelText);
        case TopUpVerdict::NoAmount: return loadMessage(kChooseAmountText);
        case TopUpVerdict::OverCap:
            // Blanks the refused amount, so the user has to pick another before confirming again.
            setAmount("");
            return loadMessage(kOverCapText);
        case TopUpVerdict::Order: break;
    }
    // Stays up while the payment runs; payFailed takes it down, or after a success the end of the
    // order's check.
    showLoadingView(std::string(kSubmittingOrderText), false);
    hub().confirmPay(amount, pamentType_);
}

void RechargeMethodViewController::payFailed() { hideLoadingView(); }

// The order number must be stored before the check starts, since checkPaidOrder does nothing while
// paidOrderNo is empty. The loading view is left up on purpose for the check to remove.
void RechargeMethodViewController::confirmPaySuccess() {
    // The payment application has answered success: the order is paid, whatever its check says.
    hub().paidOrderNo = hub().orderNo;
    hub().keepUnpaidTopUp(std::nullopt);
    notePaidTopUp(hub().serialNo());
    showPaid(true);
    checkPaidOrder(1);
}

void RechargeMethodViewController::showPaid(bool paid) {
    btnConfirmPay_->setTitle(std::string(paid ? kGoOnToWriteTitle : kConfirmPayTitle));
    for (const auto& button : {btnRechargeMoney_, btnWeiChat_, btnZhifubao_}) button->setEnabled(!paid);
}

// Asks the server about the paid order, one request at a time. An appearance, a tap on confirm, a
// payment success and a retry all come through here, and a call made while a request is out is
// dropped.
void RechargeMethodViewController::checkPaidOrder(int attempt) {
    if (checking_ || hub().paidOrderNo.empty()) return;
    // A tap may arrive while a retry is waiting; cancelling it leaves a single chain of attempts,
    // restarted from the given number.
    recheck_.cancel();
    checking_ = true;
    // The number is copied because the hub's may change before the reply comes.
    const std::string orderNo = hub().paidOrderNo;
    // Retries are silent; the last failure says where the order goes on.
    (void)call<OrderStatusCheck>(
        *this, {orderNo}, {.errors = ErrorDisplay::Silent},
        [attempt, orderNo](RechargeMethodViewController& self, const CallResult<OrderStatusCheck>& status) {
            // Cleared on every reply, good or bad; otherwise the next attempt would return at the
            // guard above.
            self.checking_ = false;
            // A failed call and any result other than "2" are treated alike, as a failed attempt.
            if (status && status->result == "2") {
                hideLoadingView();
                // Clears the number only if it is still the one checked, so an order paid in the
                // meantime keeps its own. The buttons keep their paid look until viewWillAppear
                // reads the hub again.
                if (hub().paidOrderNo == orderNo) hub().paidOrderNo.clear();
                push<InRechargingViewController>(moduleStackOwner(self), {.serialNo = hub().serialNo(),
                                                                          .amount = hub().tradeMoney(),
                                                                          .isRetry = false,
                                                                          .retryTimes = 3});
                return;
            }
            if (attempt < kOrderCheckAttempts) {
                // Attempt 1 fails, 2 follows after 2 s and 3 after another 2 s; a third failure
                // falls through to the message. The weak capture lets the screen go away while a
                // retry waits.
                self.recheck_ = pf::RunLoop::main().after(
                    pf::Seconds(kOrderCheckRetryDelay),
                    pf::weakly(&self, [attempt](RechargeMethodViewController& screen) { screen.checkPaidOrder(attempt + 1); }),
                    "paid order check again");
                return;
            }
            // paidOrderNo stays set here, so the confirm button or the next visit starts again
            // from attempt 1.
            hideLoadingView();
            loadMessage(kOrderCheckFailedText);
        });
}

}  // namespace Townpass::band
