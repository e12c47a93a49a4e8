// The balance inquiry: a card's e-purse and, after its password, its account.
#include "app/account_cards/CardScreens.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/LeisureService.h"
#include "app/Classes/Common/Materials.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/GXRoundedCorner.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "app/account_cards/CardScreenParts.h"
#include "app/account_cards/PersonalCentre.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"
#include "platform/ui/gestures.h"
#include "platform/ui/overlays.h"

namespace Townpass::account_cards {

namespace {

constexpr const char* kAccountName = "鸿储";
constexpr const char* kAccountDescription =
    "鸿储为电子钱包的后台账户，充值金额不写入卡内。若需对电子钱包充值，请使用支持NFC功能的手机并选择电子钱包充值，或使用自助设备"
    "将鸿储金额圈存至电子钱包内。";

}  // namespace

// Builds the views and keeps those that change later in members: viewDidLoad fills the name and
// number, the reply handlers fill the balances, and changeCard resets them. Nothing is requested
// here, so the balance labels get their text when an answer comes.
void InquiryBalanceViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    // The card: its name, then its number with the card choice at the end of the row.
    nameLabel_ = column.label("nameLabel");
    auto cardRow = column.labelWithChoice("cardLabel", "sepLabel", "changeCardButton", "切换卡片",
                                          pf::weakBind(this, &InquiryBalanceViewController::changeCard));
    cardLabel_ = cardRow.label;
    sepLabel_ = cardRow.separator;
    changeCardButton_ = cardRow.button;
    // The e-purse: its balance with the time it was taken.
    column.caption("eWalletCaption", "电子钱包余额");
    std::tie(eWalletBalanceLabel_, eWalletBalanceTimeLabel_) =
        column.labelWithDetail("eWalletBalanceLabel", "eWalletBalanceTimeLabel");
    // The account: its name opens what it is, the prompt at the right asks for its balance.
    column.caption("accountCaption", "鸿储余额");
    std::tie(accountDescLabel_, accountBalanceButton_) = column.linkRow(
        "accountDescLabel", kAccountName, pf::weakBind(this, &InquiryBalanceViewController::showProyAccDescription),
        "accountBalanceButton", kAccountPrompt, pf::weakBind(this, &InquiryBalanceViewController::requestProyAccBalance));
}

void InquiryBalanceViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle("余额查询");
    nameLabel_->setText(name_);
    cardLabel_->setText(cardNo_);
    accountDescLabel_->setTitleColor(themeColor());
}

// Each appearance asks for the e-purse balance again, so coming back to the screen refreshes it.
// The account balance is not asked for here, because that query needs the password.
void InquiryBalanceViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    // A screen opened from My cards stays with the card it was given, so the choice button and the
    // separator beside it are hidden together.
    changeCardButton_->setHidden(input_.isFromMyCardsView);
    sepLabel_->setHidden(input_.isFromMyCardsView);
    requestBalance();
}

// Both balances go through BalanceQuery: the second field is 1 for the e-purse, sent with an empty
// password, and 2 for the account in queryAccount.
void InquiryBalanceViewController::requestBalance() {
    // The number is copied because changeCard may replace cardNo_ while the request runs. If card
    // X is asked for and Y is then chosen, X's answer finds asked different from cardNo_ and is
    // dropped, and the request changeCard made for Y fills the labels.
    const std::string asked = cardNo_;
    (void)call<BalanceQuery>(*this, {asked, 1, ""}, {}, [asked](InquiryBalanceViewController& self,
                                                                const CallResult<BalanceQuery>& answer) {
        // A late answer for a card chosen earlier does not show under the card now on screen.
        if (!answer || asked != self.cardNo_) return;
        // An accepted reply without a balance also falls through to the message branch. With
        // neither a balance nor a message, the labels stay as they are.
        if (answer->succeeded() && answer->balance) {
            self.eWalletBalanceLabel_->setText(*answer->balance);
            // Ten UTF-16 units keep the date of a time written like "2025-03-01 08:30:00", which
            // shows as "截止 2025-03-01". A reply without a time leaves the prefix alone.
            self.eWalletBalanceTimeLabel_->setText("截止 " + pf::text::utf16Prefix(answer->quyTime.value_or(""), 10));
        } else if (answer->resultMsg && !answer->resultMsg->empty()) {
            showToastWithMessage(pf::retained(&self), *answer->resultMsg);
        }
    });
}


// Runs with the password that askAccountPassword collected. The password goes into the request and
// is not kept in a member, so another query has to ask for it again.
void InquiryBalanceViewController::queryAccount(const std::string& password) {
    const std::string asked = cardNo_;
    (void)call<BalanceQuery>(*this, {asked, 2, password}, {}, [asked](InquiryBalanceViewController& self,
                                                                      const CallResult<BalanceQuery>& answer) {
        // Without this check, a late answer would put the former card's balance on the button
        // under the new card and lock it there.
        if (!answer || asked != self.cardNo_) return;
        if (answer->succeeded() && answer->balance) {
            self.accountBalanceButton_->setTitle(*answer->balance);
            // Once the button shows the balance it stops taking taps, so the password is not asked
            // for again until changeCard resets the button. After a refusal it stays enabled and
            // the user can try again.
            self.accountBalanceButton_->setUserInteractionEnabled(false);
        } else if (answer->resultMsg && !answer->resultMsg->empty()) {
            showToastWithMessage(pf::retained(&self), *answer->resultMsg);
        }
    });
}

void InquiryBalanceViewController::requestProyAccBalance() {
    askAccountPassword(*this, &InquiryBalanceViewController::queryAccount);
}

void InquiryBalanceViewController::showProyAccDescription() { loadMessage(kAccountDescription, kAccountName, "我知道了", {}); }

void InquiryBalanceViewController::changeCard() {
    chooseCard(selectedCardIndex_, pf::weakly(this, [](InquiryBalanceViewController& self, long index, const UserCardRecord& card) {
                   // The new number must be in cardNo_ before requestBalance runs at the end,
                   // since that method copies it for the query and its handler compares against
                   // it.
                   self.selectedCardIndex_ = index;
                   self.cardNo_ = card.cardNo;
                   self.name_ = card.alias;
                   self.nameLabel_->setText(self.name_);
                   self.cardLabel_->setText(self.cardNo_);
                   // Undoes what queryAccount did for the former card: the prompt returns and the
                   // button takes taps again, so the new card's account needs its own password
                   // entry.
                   self.accountBalanceButton_->setTitle(std::string(kAccountPrompt));
                   self.accountBalanceButton_->setUserInteractionEnabled(true);
                   // The former card's figure is cleared at once, so it does not stand under the
                   // new number while the request runs or if it fails.
                   self.eWalletBalanceLabel_->setText("");
                   self.requestBalance();
               }));
}

}  // namespace Townpass::account_cards
