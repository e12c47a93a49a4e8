// The card account's own password.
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

// Builds the form in a fixed order: the fields come first because the rules refer to them by
// handle, and the button comes last with the callback the form runs. The rules ask that all four
// fields are filled and that the two new passwords match, so "abc123" and "abc124" are stopped
// with the mismatch text.
void ChangeAccountPSWViewController::loadView() {
    ViewController::loadView();
    setTitle("修改鸿储密码");
    form_ = Form::make(view());
    cardNumTF_ = form_->field({.outlet = "cardNumTF", .placeholder = "卡号"});
    oldPSWTF_ = form_->field({.outlet = "oldPSWTF", .placeholder = "请输入旧密码", .secure = true});
    changeNewPSWTF_ = form_->field({.outlet = "changeNewPSWTF", .placeholder = "请输入新密码", .secure = true});
    againNewPSWTF_ = form_->field({.outlet = "againNewPSWTF", .placeholder = "请再次输入新密码", .secure = true});
    form_->require(cardNumTF_, "请输入正确卡号");
    form_->require(oldPSWTF_, "请输入旧密码");
    form_->require(changeNewPSWTF_, "请输入密码");
    form_->require(againNewPSWTF_, "请输入确认密码");
    form_->same(againNewPSWTF_, changeNewPSWTF_, "密码和确认密码不一致");
    // Bound weakly, so the callback held by the form does not keep the screen alive.
    submitButton_ = form_->submitButton("submitButton", "提交", pf::weakBind(this, &ChangeAccountPSWViewController::submit));
    submitButton_->setBackgroundColor(themeColor());
    Animations::roundedCorners(submitButton_);
    // The card is chosen by whoever opens the screen, not by the user: the number is filled in
    // from input_ and the field is locked, so the password change applies to that card.
    cardNumTF_->setText(input_.cardNum);
    cardNumTF_->setUserInteractionEnabled(false);
}

// Goes through the form instead of calling submit directly, because the form holds the rules and
// supplies the Sending value that submit needs.
void ChangeAccountPSWViewController::submitPressed() { form_->submit(); }

// Sends the change and leaves the screen on success. The handler gets the screen as an argument
// instead of capturing this, and holds a copy of sending, which therefore lives as long as the
// handler does.
void ChangeAccountPSWViewController::submit(Form::Sending sending) {
    showLoadingView(std::string("正在提交..."), false);
    const ChangeAccountPassword::Request change{cardNumTF_->text(), oldPSWTF_->text(), changeNewPSWTF_->text(),
                                                againNewPSWTF_->text()};
    (void)call<ChangeAccountPassword>(*this, change, {}, [sending](ChangeAccountPSWViewController& screen,
                                                            const CallResult<ChangeAccountPassword>& done) {
        // On failure the screen stays open with the typed text, so the user can correct it and
        // submit again.
        if (!done) return;
        auto self = pf::retained(&screen);
        showToastWithMessage(self, "密码修改成功!");
        // The pop waits 0.5 seconds so that the success toast can be seen first; its handle is
        // kept in the screen.
        self->pop_ = popLater(self, 0.5);
    });
}

}  // namespace Townpass::account_cards
