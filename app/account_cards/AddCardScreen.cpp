// Adding a card, or changing its nickname.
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

void AddCardViewController::loadView() {
    ViewController::loadView();
    form_ = Form::make(view());
    cardNoTextFeild_ = form_->field({.outlet = "cardNoTextFeild", .placeholder = "请输入卡号", .maximumLength = kCardNumberTypedMost,
                                      .limit = cardNumberLimit});
    nickNameLabel_ = form_->caption("nickNameLabel", "姓名");
    nickNameTextFeild_ = form_->field({.outlet = "nickNameTextFeild", .placeholder = "持卡人真实姓名"});
    icCardTextFeild_ = form_->field({.outlet = "icCardTextFeild", .placeholder = "请输入身份证号"});
    // The check runs on what cardNumberTyped makes of the field's text, and confirm converts the
    // text in the same way, so the number checked is the number sent.
    form_->check(cardNoTextFeild_, [](const std::string& typed) { return isValidCardNumber(cardNumberTyped(typed)); },
                 "乐途通号码填写错误，请重新填写。");
    form_->require(nickNameTextFeild_, "请填写卡片昵称");
    // The length counts UTF-16 units: nine pass and ten do not. A common Chinese character counts
    // one, but an emoji stored as a surrogate pair counts two, so five of those make 10 and are
    // refused.
    form_->check(nickNameTextFeild_, [](const std::string& name) { return pf::text::utf16Length(name) < 10; },
                 "卡片昵称长度必须小于10");
    // The button's handler holds the screen weakly, since the screen itself owns the button; a
    // strong hold would keep both alive after the screen is closed.
    comfirmButton_ = form_->submitButton("comfirmButton", "确定", pf::weakBind(this, &AddCardViewController::confirm));
}

void AddCardViewController::viewDidLoad() {
    ViewController::viewDidLoad();
    setTitle(input_.cardNumber.empty() ? "添加卡片" : "修改昵称");
    comfirmButton_->setBackgroundColor(themeColor());
    Animations::roundedCorners(comfirmButton_, 8);
}

void AddCardViewController::viewDidAppear(bool animated) {
    ViewController::viewDidAppear(animated);
    if (input_.cardNumber.empty()) {
        cardNoTextFeild_->setUserInteractionEnabled(true);
        return;
    }
    cardNoTextFeild_->setText(input_.cardNumber);
    // In a rename the number tells which card is meant, so it is shown but cannot be edited.
    cardNoTextFeild_->setUserInteractionEnabled(false);
    nickNameTextFeild_->setText(input_.nickName);
    nickNameTextFeild_->becomeFirstResponder();
}

void AddCardViewController::btnConfirmPressed() { form_->submit(); }

void AddCardViewController::confirm(Form::Sending sending) {
    const std::string number = cardNumberTyped(cardNoTextFeild_->text());
    const std::string name = nickNameTextFeild_->text();
    // A card added while none are cached is sent as the default one. The cache is read before the
    // request, so the new card itself cannot count.
    const bool isDefault = !hasCachedCards();
    auto self = pf::retained(this);
    if (!input_.cardNumber.empty()) {
        showLoadingView(std::string("正在修改昵称..."), false);
        (void)call<EditCard>(*this, {pf::text::toUpperAscii(number), name, isDefault, icCardTextFeild_->text()}, {},
                             [sending](AddCardViewController& screen, const CallResult<EditCard>& done) {
                                 // A failed call ends here, so the screen stays open with what was
                                 // typed.
                                 if (!done) return;
                                 showToastWithMessage(pf::retained(&screen), "昵称修改成功!");
                                 screen.pop_ = popLater(pf::retained(&screen), 0.5);
                             });
        return;
    }
    showLoadingView(std::string("正在添加您的卡号..."), false);
    addTownpassDone(self,
                    [weak = std::weak_ptr<AddCardViewController>(self), sending] {
                        // The toast and the pop belong on the main loop, so the work is queued
                        // there. The screen is locked only when that work runs, because it may
                        // have been closed in between.
                        pf::dispatchMain([weak] {
                            auto screen = weak.lock();
                            if (!screen) return;
                            showToastWithMessage(screen, "卡号添加成功!");
                            // The stored user information includes a card number, which the new
                            // card may have changed, so it is fetched again.
                            requestUserInfo();
                            screen->pop_ = popLater(screen, 1.0);
                        });
                    },
                    number, icCardTextFeild_->text(), name, isDefault);
}

}  // namespace Townpass::account_cards
