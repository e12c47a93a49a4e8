/*
 * Carries a paid top-up from the writing attempt to its result. The write page starts an attempt
 * whenever it appears, files the outcome with the hub under its own order, and then moves on by
 * outcome: to the success page, to the failure page, or out to the stack's first screen. Retrying
 * needs no call between the pages: the failure page pops itself, and the write page's reappearance
 * starts the next attempt on the same TopUpWrite. The write page hides the navigation bar while it
 * is in view, and the result pages bring it back with a back item that skips over the write page.
 */
#include "app/band/screens/WriteScreens.h"

#include <cstdio>

#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/band/link/SmartBandChargeCmdHander.h"
#include "app/band/link/SmartBandHandler.h"
#include "app/band/screens/BandScreens.h"
#include "app/band/screens/ScreenParts.h"
#include "app/band/screens/TopUpOrders.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/weak.h"

namespace Townpass::band {

namespace {

using pf::ui::Rect;

SmartBandHandler& hub() { return SmartBandHandler::sharedInstance(); }

pf::ui::Size screenSize() { return pf::ui::Application::shared().screenSize(); }

// A result page's panel: rounded, with the grey border.
std::shared_ptr<pf::ui::View> resultPanel(const pf::ui::ViewPtr& root) {
    const auto size = screenSize();
    // The panel leaves 20 points on either side: on a screen 320 wide it is 280 wide. The result
    // pages' labels start 10 points inside it and are size.width - 60 wide, here 260, so they end
    // 10 points before its right edge.
    auto panel = std::make_shared<pf::ui::View>(Rect{20, 30, size.width - 40, 170});
    panel->setBackgroundColor(pf::ui::Color::white());
    Animations::roundedCorners(panel, 8);
    addGrayBorderToView(*panel);
    root->addSubview(panel);
    return panel;
}

// A result page's back item: "返回", doing the page's `back`.
template <class Screen>
std::shared_ptr<pf::ui::BarButtonItem> backItem(Screen& screen) {
    // The item belongs to the screen, so its action refers back to the screen weakly and does not
    // keep it alive.
    return pf::ui::BarButtonItem::withTitle("返回",
                                            pf::weakly(&screen, [](Screen& self, pf::ui::BarButtonItem&) { self.back(); }));
}

// A result page's bar: shown again, titled, with its back item on the left.
template <class Screen>
void resultBar(Screen& screen) {
    screen.setTitle(kTopUpTitle);
    screen.navigationItem().setLeftBarButtonItem(backItem(screen));
    // The ordinary back button would pop just one screen, to the write page, and its viewDidAppear
    // would start another write. The result pages must be left through back(), or through the
    // failure page's retry.
    screen.navigationItem().setHidesBackButton(true);
}

// Takes whether the bar is shown, the reverse of the navigation controller's own flag. A screen
// outside a navigation stack is left alone.
void showBar(pf::ui::ViewController& screen, bool shown) {
    if (auto nav = screen.navigationController()) nav->setNavigationBarHidden(!shown);
}

}  // namespace

void popToModuleRoot(pf::ui::ViewController& screen) {
    auto nav = screen.navigationController();
    if (!nav) return;
    for (const auto& vc : nav->viewControllers())
        if (std::dynamic_pointer_cast<RootViewController>(vc)) {
            // Return as soon as the pop is made: the list being walked belongs to a stack that has
            // just changed.
            nav->popToViewController(vc, true);
            return;
        }
}

// ---- the write page

void InRechargingViewController::loadView() {
    const auto size = screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(colorWithHexString("fe8703"));
    addLabel(root, Rect{20, size.height / 2 - 30, size.width - 40, 60}, 17, pf::ui::Color::white(), kWritingText,
             pf::ui::TextAlignment::Center)
        ->setNumberOfLines(2);
    setView(root);
    // One TopUpWrite is made with the view and kept for the page's life, so its count of attempts
    // carries over from one retry to the next. The outcome comes back through take(), held weakly
    // in case the page has gone by then.
    write_ = std::make_shared<TopUpWrite>(
        TopUpWrite::Order{input_.serialNo, input_.amount, input_.isRetry, input_.retryTimes},
        pf::weakly(this, [](InRechargingViewController& self, TopUpWrite::Outcome outcome) { self.take(outcome); }));
}

void InRechargingViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    showBar(*this, false);
}

void InRechargingViewController::viewDidAppear(bool animated) {
    pf::ui::ViewController::viewDidAppear(animated);
    // Without an order there is nothing to write, and nothing to report.
    if (input_.serialNo.empty()) return;
    // This also runs when the failure page is popped, which is how a retry starts. The TopUpWrite
    // made in loadView must exist by now.
    write_->topUp();
}

void InRechargingViewController::viewWillDisappear(bool animated) {
    pf::ui::ViewController::viewWillDisappear(animated);
    // Undoes the hiding done in viewWillAppear, so that the screen that follows has its bar
    // whichever way this page is left.
    showBar(*this, true);
}

void InRechargingViewController::take(TopUpWrite::Outcome outcome) {
    // The outcome is filed under the order written here, whichever order the hub made last.
    hub().rechargeStatus(input_.serialNo, TopUpWrite::statusOf(outcome), "");
    // The status is filed before any page is pushed or popped, so it is recorded even when the
    // outcome leads to no result page.
    switch (outcome) {
        case TopUpWrite::Outcome::Written: return rechargeSuccess();
        case TopUpWrite::Outcome::Failed: return rechargeFail();
        case TopUpWrite::Outcome::Unsure: return rechargeNotSure();
    }
}

void InRechargingViewController::rechargeSuccess() {
    push<RechargeSuccessViewController>(pf::retained(this), {.amount = input_.amount});
}

void InRechargingViewController::rechargeFail() {
    // The attempts left are read at this moment, after the failed one, and handed over as a plain
    // flag. Each further failure pushes a new page with a fresh answer, so the flag never needs
    // updating.
    push<RechargeFailedViewController>(pf::retained(this),
                                       {.serialNo = input_.serialNo, .canRetry = write_->attemptsLeft() >= 1});
}

// take() has already filed the outcome, so leaving is all that remains.
void InRechargingViewController::rechargeNotSure() { back(); }

void InRechargingViewController::back() {
    showBar(*this, true);  // the stack's first screen shows its bar again
    if (auto nav = navigationController()) nav->popToRootViewController(true);
}

// ---- the success page

std::string topUpSucceededText(const std::string& amountFen) {
    char text[96];
    // The amount arrives in fen and is shown in yuan: "5000" reads as fifty yuan. Text that
    // parseFen cannot read counts as 0. In UTF-8 the fixed words take 30 bytes, which leaves 65
    // for the amount before snprintf would cut the sentence short.
    std::snprintf(text, sizeof text, "成功充值%s元到手表余额", yuanText(parseFen(amountFen).value_or(0)).c_str());
    return text;
}

void RechargeSuccessViewController::loadView() {
    const auto size = screenSize();
    auto root = std::make_shared<pf::ui::View>(Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    successBg_ = resultPanel(root);
    addLabel(successBg_, Rect{10, 30, size.width - 60, 30}, 22, colorWithHexString("fe8703"), "充值成功",
             pf::ui::TextAlignment::Center);
    lblRechargeMoney_ = addLabel(successBg_, Rect{10, 80, size.width - 60, 50}, 15, pf::ui::Color::darkGray(), "",
                                 pf::ui::TextAlignment::Center);
    lblRechargeMoney_->setNumberOfLines(2);
    setView(root);
}

void RechargeSuccessViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    resultBar(*this);
}

void RechargeSuccessViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    showBar(*this, true);
    // The label is created empty in loadView and gets its sentence here, before the page is seen.
    lblRechargeMoney_->setText(topUpSucceededText(input_.amount));
}

void RechargeSuccessViewController::back() { popToModuleRoot(*this); }

// ---- the failure page

void RechargeFailedViewController::loadView() {
    const auto size = screenSize();
    // A page that scrolls: turned, 重试 lies under the message's panel below the low screen, and a stroke brings it
    // up (carried as a control in the middle of the page, it had moved up over the message).
    auto root = ScrollingPage::becomeView(*this, Rect{0, 0, size.width, size.height});
    root->setBackgroundColor(pf::ui::Color::rgb(0.95, 0.95, 0.95));
    failedBg_ = resultPanel(root);
    addLabel(failedBg_, Rect{10, 30, size.width - 60, 30}, 22, colorWithHexString("fe8703"), "充值失败",
             pf::ui::TextAlignment::Center);
    lblDescription_ = addLabel(failedBg_, Rect{10, 70, size.width - 60, 90}, 14, pf::ui::Color::darkGray(),
                               "写入手表未成功，您可以重试，已支付的金额不会丢失。", pf::ui::TextAlignment::Center);
    lblDescription_->setNumberOfLines(4);
    // The button starts at 230, which is 30 points below the panel's end at 200 (30 + 170).
    btnRetry_ = std::make_shared<pf::ui::Button>(Rect{20, 230, size.width - 40, 44});
    btnRetry_->setTitle(std::string("重试"));
    btnRetry_->setTitleColor(pf::ui::Color::white());
    btnRetry_->setBackgroundColor(colorWithHexString("fe8703"));
    Animations::roundedCorners(btnRetry_, 8);
    btnRetry_->addAction(pf::weakBind(this, &RechargeFailedViewController::tryAgain));
    root->addSubview(btnRetry_);
}

void RechargeFailedViewController::viewDidLoad() {
    pf::ui::ViewController::viewDidLoad();
    resultBar(*this);
}

void RechargeFailedViewController::viewWillAppear(bool animated) {
    pf::ui::ViewController::viewWillAppear(animated);
    showBar(*this, true);
    // With no attempt left the button is hidden, and the back item is the way out.
    btnRetry_->setHidden(!input_.canRetry);
}

void RechargeFailedViewController::tryAgain() {
    // Popping is the whole retry: the write page lies directly beneath, and its viewDidAppear
    // starts the next attempt.
    if (auto nav = navigationController()) nav->popViewController(false);
}

void RechargeFailedViewController::back() {
    // Giving up files the failure under this page's own copy of the serial number, as the write
    // page is not at hand here. It must come before the pop, which takes this page off the stack.
    hub().rechargeStatus(input_.serialNo, TopUpWrite::statusOf(TopUpWrite::Outcome::Failed), "");
    popToModuleRoot(*this);
}

// Changes controls that loadView creates, so the view must be loaded first. Interaction is
// switched off as well as the button hidden, because viewWillAppear sets the hidden state from
// canRetry but leaves interaction alone.
void RechargeFailedViewController::rechargeFailedCannotRetry() {
    btnRetry_->setHidden(true);
    btnRetry_->setUserInteractionEnabled(false);
    lblDescription_->setText(kPinFailedText);
}

}  // namespace Townpass::band
