/*
 * Signs a user in by phone and password, registers a new account behind an SMS code, and resets or
 * changes a password. Each screen builds its controls in loadView, styles or prefills them
 * afterwards, and sends its request once its own checks pass. The phone number travels between the
 * screens through one stored setting, so a screen has to store what was typed before a later step
 * reads it back. Registration ends by signing in through a sign-in screen that is never shown, and
 * recovery hands its SMS code to the password screen. After success, a short delay precedes the
 * pop down the navigation stack.
 */
#include "app/account_cards/SignInScreens.h"

#include <cmath>
#include <tuple>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/HomePageService.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/Classes/Tools/Column.h"
#include "app/Classes/Tools/LayoutView.h"
#include "app/account_cards/Account.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass::account_cards {
namespace {

// Seconds between a reply and what follows it: hiding the sign-in indicator, or leaving the screen
// after a sign-in or a password change. It gives the success toast a moment before the screen
// under it goes.
constexpr double kReturnDelay = 0.5;

// The registration and reset requests send this stored number, not a field's text, so a screen has
// to call storePhone before it moves on to either of them.
std::string storedPhone() { return TownpassPlartform::setting(perUserKey(kPhoneNumKey)); }
void storePhone(const std::string& phone) { TownpassPlartform::saveSetting(perUserKey(kPhoneNumKey), phone); }

// Null fields are skipped because loginWithPhoneNum ends the editing even on a sign-in screen
// whose view was never loaded, where no field has been made.
void resign(std::initializer_list<std::shared_ptr<pf::ui::TextField>> fields) {
    for (const auto& field : fields)
        if (field) field->resignFirstResponder();
}

// The button is used without a null check, so this may run only after loadView has made it.
void themeButton(const std::shared_ptr<pf::ui::Button>& button) {
    button->setBackgroundColor(themeColor());
    Animations::roundedCorners(button);
}

// The phone field takes 11 characters: what is typed or pasted is cut to them before the field takes it (a long
// paste was taken whole, key by key, and cut after each key).
void limitPhoneField(const std::shared_ptr<pf::ui::TextField>& field) { field->setMaximumLength(11); }

// Where a sign-in returns: the screen below the first sign-in or registration screen of `stack`.
pf::ui::ViewControllerPtr returnTarget(const std::vector<pf::ui::ViewControllerPtr>& stack) {
    // The search runs from the bottom of the stack, so a sign-in opened from a registration goes
    // back past both. For [A, BindStep1, Login] the match is at index 1 and A is returned. A match
    // at index 0 has nothing below it and is returned itself.
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (dynamic_cast<LoginViewController*>(stack[i].get()) || dynamic_cast<BindStep1ViewController*>(stack[i].get()))
            return stack[i == 0 ? 0 : i - 1];
    }
    // With neither screen on the stack there is no target, and the caller pops to the root
    // instead.
    return nullptr;
}

}  // namespace

// ---- sign-in

void LoginViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF_ = column.field("phoneNoTF", "请输入手机号");
    pwdTF_ = column.field("pwdTF", "请输入密码", true);
    loginButton_ = column.button("loginButton", "登录", pf::weakBind(this, &LoginViewController::loginPressed));
    std::tie(signUpButton_, forgotPSWButton_) =
        column.linkRow("signUpButton", "注册账号", pf::weakBind(this, &LoginViewController::signUpPressed),
                       "forgotPSWButton", "忘记密码", pf::weakBind(this, &LoginViewController::forgotPressed));
}

void LoginViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("登录");
    themeButton(loginButton_);
    limitPhoneField(phoneNoTF_);
}

void LoginViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    // Runs at each appearance, so a number stored on another screen meanwhile replaces the one in
    // the field. With none stored, the field keeps its text.
    if (const std::string phone = storedPhone(); !phone.empty()) phoneNoTF_->setText(phone);
}

void LoginViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    endEditing();
}

void LoginViewController::endEditing() { resign({phoneNoTF_, pwdTF_}); }

// No stack is passed, so the return after the sign-in uses the one this screen is in.
void LoginViewController::loginPressed() { loginWithPhoneNum(phoneNoTF_->text(), pwdTF_->text(), true, nullptr); }

void LoginViewController::signUpPressed() { push<BindStep1ViewController>(pf::retained(this)); }

void LoginViewController::forgotPressed() { push<ForgetPWDViewController>(pf::retained(this)); }

// Checks the input, sends the sign-in, then stores the result and pops. `alert` governs the
// progress indicator and the success toast, while error messages show either way. `naviVC` is the
// stack to pop when this screen stands in none. A null one means the screen's own.
void LoginViewController::loginWithPhoneNum(const std::string& phone, const std::string& pwd, bool alert,
                                            const std::shared_ptr<pf::ui::NavigationController>& naviVC) {
    endEditing();
    if (!checkPhoneNumber(phone)) return;
    if (pwd.empty()) return loadMessage("请输入密码");
    if (alert) showLoadingView(std::string("正在登录..."), false);
    // What a sign-in stores is stored even when the screen has gone (a sign-in screen made only to sign in).
    (void)callKeeping<UserLogin>(*this, {phone, pwd}, {}, [phone, alert, naviVC](LoginViewController& screen,
                                                                                const CallResult<UserLogin>& login) {
        // A reply that passed the envelope check ends the indicator a moment later, read or not.
        const bool replied = login.ok() || login.error().is(CallError::Kind::Unreadable);
        // Any other kind of error leaves here, before the delayed hide is queued.
        if (!replied) return;
        // The sign-in's last steps run whatever happens to the screen meanwhile (a registration signs in through
        // a screen it never shows): each holds the screen until it has run.
        auto self = pf::retained(&screen);
        // signInEnd_ takes both this hide and the return queued further down, so neither has to
        // replace the other.
        self->signInEnd_.add(
            pf::RunLoop::main().after(pf::Seconds(kReturnDelay), [self] { hideLoadingView(); }, "sign-in indicator"));
        // An unreadable reply comes this far so that its indicator is hidden, but it has no result
        // to look at.
        if (!login) return;
        if (login->result == "EC2") {
            loadMessage("手机号或密码错误");
            // The button is null when the view was never loaded, as in the sign-in that follows a
            // registration.
            if (self->loginButton_) self->loginButton_->setSelected(false);
            return;
        }
        if (login->result == "EC5") return loadMessage("手机号不存在");
        // Result codes other than the two above end here without a message of their own.
        if (login->result != "OK") return;
        if (alert) showToastWithMessage(self, "登录成功");
        storeSignIn(*login, phone);
        auto ownStack = self->navigationController();
        // The target is picked from the stack as it stands at the reply, not when the delay is
        // over. A screen outside any stack gets no target, so the stack passed in pops to its
        // root.
        auto target = ownStack ? returnTarget(ownStack->viewControllers()) : nullptr;
        auto nav = naviVC ? naviVC : ownStack;
        self->signInEnd_.add(pf::RunLoop::main().after(
            pf::Seconds(kReturnDelay),
            [self, nav, target] {
                if (!nav) return;
                if (target)
                    nav->popToViewController(target, true);
                else
                    nav->popToRootViewController(true);
            },
            "sign-in return"));
    });
}

// ---- registration

void BindStep1ViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF_ = column.field("phoneNoTF", "请输入手机号");
    std::tie(smsCodeTF_, getSMSCodeButton_) =
        column.fieldWithButton("smsCodeTF", "请输入验证码", "getSMSCodeButton", kSMSButtonTitle,
                               pf::weakBind(this, &BindStep1ViewController::requestSMSCode));
    pwdTF1_ = column.field("pwdTF1", "请设置6-16位密码", true);
    pwdTF2_ = column.field("pwdTF2", "请再次输入密码", true);
    checkButton_ = column.add(std::make_shared<pf::ui::CheckBox>(), "checkButton");
    checkButton_->setTitle(std::string("我已阅读并同意"));
    checkButton_->addAction([weak = pf::weakBind(this, &BindStep1ViewController::checkBoxPressed)](pf::ui::Control&) { weak(); });
    // The agreement's title beside the box is a link of its own: it opens the licence page.
    const pf::ui::Rect box = checkButton_->frame();
    // The title has to be set before this measurement. The box shrinks to its own text so that the
    // link can start where it ends: at x 15 with a fitted width of 120.3, the box becomes 121 wide
    // and the link begins at 136. Rounding up keeps the text from being cut.
    const double boxWidth = std::ceil(checkButton_->sizeThatFits({0, 0}).width);
    checkButton_->setFrame({box.x(), box.y(), boxWidth, box.height()});
    licenceButton_ = std::make_shared<pf::ui::Button>();
    licenceButton_->setAccessibilityIdentifier("licenceButton");
    licenceButton_->setTitle(std::string("《用户协议》"));
    licenceButton_->setTitleColor(themeColor());
    licenceButton_->setFont(pf::ui::Font::system(15));
    licenceButton_->addAction(pf::weakBind(this, &BindStep1ViewController::licencePressed));
    view()->addSubview(licenceButton_);
    // Title and font must be in place by now, since the link's width comes from them. Its height
    // is taken from the box so that the two stay on one line.
    licenceButton_->sizeToFit();
    licenceButton_->setFrame({box.x() + boxWidth, box.y(), licenceButton_->bounds().width() + 10, box.height()});
    nextButton_ = column.button("nextButton", "注册", pf::weakBind(this, &BindStep1ViewController::submitPressed));
    phoneNoTF_->addAction(pf::weakBind(this, &BindStep1ViewController::phoneEditingEnded),
                         pf::ui::EditingDidEnd);
    limitPhoneField(phoneNoTF_);
    // Both names lead to the sign-in screen: "login" is performed when this screen appears for a
    // user already signed in, and "loginFromSMS" is handed to the SMS code request.
    for (const char* identifier : {"login", "loginFromSMS"})
        registerSegue(identifier, [] { return routes().make<LoginViewController>(); });
    // The licence page is the shell's fixed page 3, reached by its route.
    registerSegue("licience", [] { return routes().make({"HomePage", "WebViewController"}, FixedPageInput{kLicencePageTag}); });
}

void BindStep1ViewController::licencePressed() { (void)performSegueWithIdentifier("licience"); }

void BindStep1ViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("注册");
    themeButton(nextButton_);
    checkButton_->setSelected(true);
}

void BindStep1ViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (isLoginAlready()) (void)performSegueWithIdentifier("login");
}

void BindStep1ViewController::endEditing() { resign({phoneNoTF_, smsCodeTF_, pwdTF1_, pwdTF2_}); }

void BindStep1ViewController::phoneEditingEnded() {
    phoneNumber_ = phoneNoTF_->text();
    storePhone(phoneNumber_);
}

void BindStep1ViewController::checkBoxPressed() { checkButton_->setSelected(!checkButton_->isSelected()); }

void BindStep1ViewController::requestSMSCode() {
    // The request below is not given the number, so the current text is stored first, even if the
    // field is still being edited.
    storePhone(phoneNoTF_->text());
    requestSMSCodeWithSMSButton(getSMSCodeButton_, "loginFromSMS", false, false);
}

// First half of a registration: the number is checked and stored, then the SMS code is verified,
// with submitRegeistRequest as the step that follows.
void BindStep1ViewController::submitPressed() {
    endEditing();
    phoneNumber_ = phoneNoTF_->text();  // what ending the editing takes, also when the field never had focus
    if (!checkPhoneNumber(phoneNumber_)) return;
    storePhone(phoneNumber_);
    verifySMSWithSMSCode(smsCodeTF_->text(), "",
                         pf::weakBind(this, &BindStep1ViewController::submitRegeistRequest));
}

// Second half of a registration. The passwords are compared here, after the code, and a problem
// stops the request with its message. The number sent is the one submitPressed stored.
void BindStep1ViewController::submitRegeistRequest() {
    endEditing();
    if (auto problem = registrationPasswordProblem(pwdTF1_->text(), pwdTF2_->text())) return loadMessage(*problem);
    showLoadingView(std::string("正在提交..."), false);
    const UserRegister::Request account{storedPhone(), pwdTF1_->text(), smsCodeTF_->text()};
    (void)call<UserRegister>(*this, account, {}, [](BindStep1ViewController& screen,
                                                    const CallResult<UserRegister>& done) {
        if (!done) return;
        auto self = pf::retained(&screen);
        // The password goes along as the next screen's input because that screen signs in with it.
        // The toast shows only if the push succeeded.
        if (!push<RegistSuccessViewController>(self, {self->pwdTF1_->text()})) return;
        showToastWithMessage(self, "注册成功");
    });
}

void RegistSuccessViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    gongxiLabel_ = column.label("gongxiLabel", "恭喜您，注册成功！");
    signInButton_ = column.button("signInButton", "立即登录", pf::weakBind(this, &RegistSuccessViewController::signInPressed));
    gongxiLabel_->setTextColor(themeColor());
    themeButton(signInButton_);
    setTitle("注册成功");
}

// Signs in through a screen made just for this and never pushed. Being in no stack, it is given
// this screen's, which pops to its root after a successful sign-in.
void RegistSuccessViewController::signInPressed() {
    if (auto login = routes().make<LoginViewController>())
        login->loginWithPhoneNum(storedPhone(), input_.password, true, navigationController());
}

// ---- password recovery

void ForgetPWDViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF_ = column.field("phoneNoTF", "请输入手机号");
    std::tie(smsTF_, getSMSCodeButton_) =
        column.fieldWithButton("smsTF", "请输入验证码", "getSMSCodeButton", kSMSButtonTitle,
                               pf::weakBind(this, &ForgetPWDViewController::requestSMSCode));
    nextButton_ = column.button("nextButton", "下一步", pf::weakBind(this, &ForgetPWDViewController::nextPressed));
    // The action captures nothing and takes the text from the control it is called with. The cast
    // holds because it is added to a text field.
    phoneNoTF_->addAction([](pf::ui::Control& control) { storePhone(static_cast<pf::ui::TextField&>(control).text()); },
                         pf::ui::EditingDidEnd);
    // The password screen in its new-password form, with the code the server accepted.
    segue<ChangePWDViewController>(
        *this, "resetPWD",
        [weak = pf::weakOf(this)](const pf::ui::SegueSender&) -> std::optional<ChangePWDViewController::Input> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            // The code is read when the segue runs, not when it is registered, so it is what the
            // field holds at that moment.
            return ChangePWDViewController::Input{.isFromSMS = true, .smsCode = self->smsTF_->text()};
        });
}

void ForgetPWDViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("找回密码");
    themeButton(nextButton_);
    // Prefilled once, at loading, so coming back to this screen keeps what was typed.
    if (const std::string phone = storedPhone(); !phone.empty()) phoneNoTF_->setText(phone);
}

void ForgetPWDViewController::requestSMSCode() {
    resign({phoneNoTF_, smsTF_});
    storePhone(phoneNoTF_->text());
    requestSMSCodeWithSMSButton(getSMSCodeButton_, "", true, false);
}

void ForgetPWDViewController::nextPressed() {
    resign({phoneNoTF_, smsTF_});
    // The new-password screen reads the number from the setting when it sends the reset, so it has
    // to be stored before going on.
    storePhone(phoneNoTF_->text());
    if (!checkPhoneNumber(phoneNoTF_->text())) return;
    if (smsTF_->text().empty()) return loadMessage("请填写验证码！");
    verifySMSWithSMSCode(smsTF_->text(), "resetPWD", {});
}

// Lets a segue through only when its sender is this very screen. A sender of another type gives
// null and is refused, and the identifier plays no part.
bool ForgetPWDViewController::shouldPerformSegueWithIdentifier(const std::string&, const pf::ui::SegueSender& sender) {
    const auto* screen = sender.as<std::shared_ptr<TNViewController>>();
    return screen && screen->get() == this;
}

// ---- the password screen

void ChangePWDViewController::loadView() {
    ViewController::loadView();
    // The form scrolls down to its button where the room is lower than it (turned).
    form_ = Form::make(ScrollingPage::spanning(view()));
    oldPWDLabel_ = form_->caption("oldPWDLabel", "旧密码");
    // The mark stands on the caption's line, just after its text.
    const pf::ui::Rect caption = oldPWDLabel_->frame();
    // The caption is narrowed to its text so that the mark can follow it: a text 45.2 wide gives a
    // caption of 46, and the mark starts 48 after the caption's left edge.
    const double captionText = std::ceil(pf::ui::Label::fontMeasure("旧密码", oldPWDLabel_->font(), 0, 1).width);
    oldPWDLabel_->setFrame({caption.x(), caption.y(), captionText, caption.height()});
    markLabel_ = std::make_shared<pf::ui::Label>(pf::ui::Rect{caption.x() + captionText + 2, caption.y(), 12, caption.height()});
    markLabel_->setAccessibilityIdentifier("markLabel");
    markLabel_->setText("*");
    markLabel_->setFont(oldPWDLabel_->font());
    markLabel_->setTextColor(oldPWDLabel_->textColor());
    // Added to the caption's own parent, because the mark's frame is worked out in that parent's
    // coordinates.
    oldPWDLabel_->superview()->addSubview(markLabel_);
    oldPWDTF_ = form_->field({.outlet = "oldPWDTF", .placeholder = "请输入旧密码", .secure = true});
    // Left empty here, since viewDidLoad picks the wording by the way the screen was opened.
    aNewPwdLabel1_ = form_->caption("aNewPwdLabel1", "");
    pwdTF1_ = form_->field({.outlet = "pwdTF1", .placeholder = "请输入6-16位新密码", .secure = true});
    aNewPwdLabel2_ = form_->caption("aNewPwdLabel2", "确认密码");
    pwdTF2_ = form_->field({.outlet = "pwdTF2", .placeholder = "请再次输入新密码", .secure = true});
    // Returns the problem to show, or nullopt when there is none. The screen owns the form, so a
    // strong capture here would keep both alive for good.
    form_->check([weak = pf::weakOf(this)]() -> std::optional<std::string> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        // After an SMS code there is no old password to compare with, so nullopt is passed instead
        // of the hidden field's text.
        const auto old = self->input_.isFromSMS ? std::nullopt : std::optional<std::string>(self->oldPWDTF_->text());
        return newPasswordProblem(self->pwdTF1_->text(), self->pwdTF2_->text(), old);
    });
    submitButton_ = form_->submitButton("submitButton", "提交", pf::weakBind(this, &ChangePWDViewController::submit));
}

void ChangePWDViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    themeButton(submitButton_);
    pwdViewOriginY_ = input_.isFromSMS ? 0 : 62;
    // The old password's controls are made in both forms of the screen and merely hidden after an
    // SMS code, so code that touches them finds them non-null.
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{oldPWDTF_, oldPWDLabel_, markLabel_})
        v->setHidden(input_.isFromSMS);
    aNewPwdLabel1_->setText(input_.isFromSMS ? "密码" : "新密码");
    setTitle(input_.isFromSMS ? "设置新密码" : "修改密码");
}

void ChangePWDViewController::submitPressed() { form_->submit(); }

// Sends the change and leaves the screen after success. The reply handler captures `sending` by
// value, so a copy of it lasts as long as the handler does. One handler serves both requests.
void ChangePWDViewController::submit(Form::Sending sending) {
    showLoadingView(std::string("正在提交..."), false);
    auto changed = [sending](ChangePWDViewController& screen, const pf::Result<Accepted, CallError>& done) {
        if (!done) return;
        auto self = pf::retained(&screen);
        showToastWithMessage(self, "密码修改成功!");
        // Unlike the sign-in's return, this one holds the screen weakly: if the screen has gone by
        // then, nothing is popped.
        self->return_ = pf::RunLoop::main().after(
            pf::Seconds(kReturnDelay),
            pf::weakly(self,
                       [](ChangePWDViewController& screen) {
                           auto nav = screen.navigationController();
                           if (!nav) return;
                           const auto& stack = nav->viewControllers();
                           // Goes back two screens from the top: of [A, B, C, D], index 4 - 3 = 1
                           // returns to B. With fewer than three the unsigned subtraction would
                           // wrap round, so those go to the root.
                           if (stack.size() < 3)
                               nav->popToRootViewController(true);
                           else
                               nav->popToViewController(stack[stack.size() - 3], true);
                       }),
            "password return");
    };
    // The reset identifies the account by the stored number and the SMS code, the change by the
    // old password. In both requests the new password comes first.
    if (input_.isFromSMS)
        (void)call<ResetPassword>(*this, {pwdTF1_->text(), storedPhone(), input_.smsCode}, {}, changed);
    else
        (void)call<ChangePassword>(*this, {pwdTF1_->text(), oldPWDTF_->text()}, {}, changed);
}

}  // namespace Townpass::account_cards
