#include "app/account_cards/SignInScreens.h"

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Validation.h"
#include "app/Classes/Tools/Animations.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/ScreenParts.h"
#include "platform/foundation/log.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/weak.h"

namespace Townpass::account_cards {
namespace {

constexpr double kReturnDelay = 0.5;

std::string storedPhone() { return TownpassPlartform::setting(perUserKey(kPhoneNumKey)); }
void storePhone(const std::string& phone) { TownpassPlartform::saveSetting(perUserKey(kPhoneNumKey), phone); }

void resign(std::initializer_list<std::shared_ptr<pf::ui::TextField>> fields) {
    for (const auto& field : fields)
        if (field) field->resignFirstResponder();
}

void themeButton(const std::shared_ptr<pf::ui::Button>& button) {
    button->setBackgroundColor(themeColor());
    Animations::roundedCorners(button);
}

// Cuts the phone field to 11 characters on each change.
void limitPhoneField(const std::shared_ptr<pf::ui::TextField>& field) {
    field->addAction([](pf::ui::Control& control) {
        checkTextLengthForTextField(static_cast<pf::ui::TextField&>(control), 11);
    },
                     pf::ui::EditingChanged);
}

// Where a sign-in returns: the screen below the first sign-in or registration screen of `stack`.
pf::ui::ViewControllerPtr returnTarget(const std::vector<pf::ui::ViewControllerPtr>& stack) {
    for (std::size_t i = 0; i < stack.size(); ++i) {
        if (dynamic_cast<LoginViewController*>(stack[i].get()) || dynamic_cast<BindStep1ViewController*>(stack[i].get()))
            return stack[i == 0 ? 0 : i - 1];
    }
    return nullptr;
}

}  // namespace

// ---- sign-in

void LoginViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF = column.field("phoneNoTF", "请输入手机号");
    pwdTF = column.field("pwdTF", "请输入密码", true);
    loginButton = column.button("loginButton", "登录", pf::weakBind(this, &LoginViewController::loginPressed));
    signUpButton = column.button("signUpButton", "注册账号", pf::weakBind(this, &LoginViewController::signUpPressed));
    forgotPSWButton = column.button("forgotPSWButton", "忘记密码", pf::weakBind(this, &LoginViewController::forgotPressed));
}

void LoginViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("登录");
    themeButton(loginButton);
    signUpButton->setTitleColor(themeColor());
    forgotPSWButton->setTitleColor(themeColor());
    limitPhoneField(phoneNoTF);
}

void LoginViewController::viewWillAppear(bool animated) {
    TNViewController::viewWillAppear(animated);
    if (const std::string phone = storedPhone(); !phone.empty()) phoneNoTF->setText(phone);
}

void LoginViewController::viewWillDisappear(bool animated) {
    TNViewController::viewWillDisappear(animated);
    endEditing();
}

void LoginViewController::endEditing() { resign({phoneNoTF, pwdTF}); }

void LoginViewController::loginPressed() { loginWithPhoneNum(phoneNoTF->text(), pwdTF->text(), true, nullptr); }

void LoginViewController::signUpPressed() { push<BindStep1ViewController>(pf::retained(this)); }

void LoginViewController::forgotPressed() { push<ForgetPWDViewController>(pf::retained(this)); }

void LoginViewController::loginWithPhoneNum(const std::string& phone, const std::string& pwd, bool alert,
                                            const std::shared_ptr<pf::ui::NavigationController>& naviVC) {
    endEditing();
    if (!checkPhoneNumber(phone)) return;
    if (pwd.empty()) return loadMessage("请输入密码");
    if (alert) showLoadingView(std::string("正在登录..."), false);
    JSON parameter{{"clazz", "LoginObj"}, {"uuid", UUIDFromVendor()}, {"phoneNo", phone}, {"password", pwd}};
    auto self = pf::retained(this);
    sendChecked(self, "user.login", std::move(parameter), [self, phone, alert, naviVC](const Reply& reply) {
        pf::RunLoop::main().postAfter(kReturnDelay, [] { hideLoadingView(); }, nullptr, "sign-in indicator");
        auto login = parseLoginReply(reply);
        if (!login) return pf::log(login.error().message);
        if (login->result == "EC2") {
            loadMessage("手机号或密码错误");
            if (self->loginButton) self->loginButton->setSelected(false);
            return;
        }
        if (login->result == "EC5") return loadMessage("手机号不存在");
        if (login->result != "OK") return;
        if (alert) showToastWithMessage(self, "登录成功");
        storeSignIn(*login, phone);
        auto ownStack = self->navigationController();
        auto target = ownStack ? returnTarget(ownStack->viewControllers()) : nullptr;
        auto nav = naviVC ? naviVC : ownStack;
        pf::RunLoop::main().postAfter(
            kReturnDelay,
            [nav, target] {
                if (!nav) return;
                if (target)
                    nav->popToViewController(target, true);
                else
                    nav->popToRootViewController(true);
            },
            nullptr, "sign-in return");
    });
}

// ---- registration

void BindStep1ViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF = column.field("phoneNoTF", "请输入手机号");
    smsCodeTF = column.field("smsCodeTF", "请输入验证码");
    getSMSCodeButton = column.button("getSMSCodeButton", kSMSButtonTitle,
                                     pf::weakBind(this, &BindStep1ViewController::requestSMSCode));
    pwdTF1 = column.field("pwdTF1", "请设置6-16位密码", true);
    pwdTF2 = column.field("pwdTF2", "请再次输入密码", true);
    checkButton = column.button("checkButton", "我已阅读并同意《用户协议》",
                                pf::weakBind(this, &BindStep1ViewController::checkBoxPressed));
    nextButton = column.button("nextButton", "注册", pf::weakBind(this, &BindStep1ViewController::submitPressed));
    phoneNoTF->addAction([weak = pf::weakBind(this, &BindStep1ViewController::phoneEditingEnded)](pf::ui::Control&) { weak(); },
                         pf::ui::EditingDidEnd);
    limitPhoneField(phoneNoTF);
    for (const char* identifier : {"login", "loginFromSMS"})
        registerSegue(identifier, [] { return routes().make<LoginViewController>(); });
}

void BindStep1ViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("注册");
    themeButton(nextButton);
    getSMSCodeButton->setTitleColor(themeColor());
    checkButton->setSelected(true);
}

void BindStep1ViewController::viewDidAppear(bool animated) {
    TNViewController::viewDidAppear(animated);
    if (isLoginAlready()) (void)performSegueWithIdentifier("login");
}

void BindStep1ViewController::endEditing() { resign({phoneNoTF, smsCodeTF, pwdTF1, pwdTF2}); }

void BindStep1ViewController::phoneEditingEnded() {
    phoneNumber_ = phoneNoTF->text();
    storePhone(phoneNumber_);
}

void BindStep1ViewController::checkBoxPressed() { checkButton->setSelected(!checkButton->isSelected()); }

void BindStep1ViewController::requestSMSCode() {
    storePhone(phoneNoTF->text());
    requestSMSCodeWithSMSButton(getSMSCodeButton, "loginFromSMS", false, false);
}

void BindStep1ViewController::submitPressed() {
    endEditing();
    phoneNumber_ = phoneNoTF->text();  // what ending the editing takes, also when the field never had focus
    if (!checkPhoneNumber(phoneNumber_)) return;
    storePhone(phoneNumber_);
    verifySMSWithSMSCode(smsCodeTF->text(), "",
                         pf::weakly(this, [](BindStep1ViewController& self, const Reply&) { self.submitRegeistRequest(); }));
}

void BindStep1ViewController::submitRegeistRequest() {
    endEditing();
    if (auto problem = registrationPasswordProblem(pwdTF1->text(), pwdTF2->text())) return loadMessage(*problem);
    showLoadingView(std::string("正在提交..."), false);
    JSON parameter{{"clazz", "UserRegisterSbmtReq"},
                   {"uuid", UUIDFromVendor()},
                   {"phoneNo", storedPhone()},
                   {"password", pwdTF1->text()},
                   {"securityCode", smsCodeTF->text()}};
    auto self = pf::retained(this);
    sendChecked(self, "user.register", std::move(parameter), [self](const Reply&) {
        if (!push<RegistSuccessViewController>(self, {self->pwdTF1->text()})) return;
        showToastWithMessage(self, "注册成功");
    });
}

void RegistSuccessViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    gongxiLabel = column.label("gongxiLabel", "恭喜您，注册成功！");
    signInButton = column.button("signInButton", "立即登录", pf::weakBind(this, &RegistSuccessViewController::signInPressed));
    gongxiLabel->setTextColor(themeColor());
    themeButton(signInButton);
    setTitle("注册成功");
}

void RegistSuccessViewController::signInPressed() {
    if (auto login = routes().make<LoginViewController>())
        login->loginWithPhoneNum(storedPhone(), input.password, true, navigationController());
}

// ---- password recovery

void ForgetPWDViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    phoneNoTF = column.field("phoneNoTF", "请输入手机号");
    smsTF = column.field("smsTF", "请输入验证码");
    getSMSCodeButton = column.button("getSMSCodeButton", kSMSButtonTitle,
                                     pf::weakBind(this, &ForgetPWDViewController::requestSMSCode));
    nextButton = column.button("nextButton", "下一步", pf::weakBind(this, &ForgetPWDViewController::nextPressed));
    phoneNoTF->addAction([](pf::ui::Control& control) { storePhone(static_cast<pf::ui::TextField&>(control).text()); },
                         pf::ui::EditingDidEnd);
    // The password screen in its new-password form, with the code the server accepted.
    segue<ChangePWDViewController>(
        *this, "resetPWD",
        [weak = pf::weakOf(this)](const pf::ui::SegueSender&) -> std::optional<ChangePWDViewController::Input> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            return ChangePWDViewController::Input{.isFromSMS = true, .smsCode = self->smsTF->text()};
        });
}

void ForgetPWDViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    setTitle("找回密码");
    themeButton(nextButton);
    getSMSCodeButton->setTitleColor(themeColor());
    if (const std::string phone = storedPhone(); !phone.empty()) phoneNoTF->setText(phone);
}

void ForgetPWDViewController::requestSMSCode() {
    resign({phoneNoTF, smsTF});
    storePhone(phoneNoTF->text());
    requestSMSCodeWithSMSButton(getSMSCodeButton, "", true, false);
}

void ForgetPWDViewController::nextPressed() {
    resign({phoneNoTF, smsTF});
    storePhone(phoneNoTF->text());
    if (!checkPhoneNumber(phoneNoTF->text())) return;
    if (smsTF->text().empty()) return loadMessage("请填写验证码！");
    verifySMSWithSMSCode(smsTF->text(), "resetPWD", {});
}

bool ForgetPWDViewController::shouldPerformSegue(const std::string&, const pf::ui::SegueSender& sender) {
    const auto* screen = sender.as<std::shared_ptr<TNViewController>>();
    return screen && screen->get() == this;
}

// ---- the password screen

void ChangePWDViewController::loadView() {
    ViewController::loadView();
    Column column(view());
    oldPWDLabel = column.label("oldPWDLabel", "旧密码");
    markLabel = column.label("markLabel", "*");
    oldPWDTF = column.field("oldPWDTF", "请输入旧密码", true);
    aNewPwdLabel1 = column.label("aNewPwdLabel1");
    pwdTF1 = column.field("pwdTF1", "请输入6-16位新密码", true);
    aNewPwdLabel2 = column.label("aNewPwdLabel2", "确认密码");
    pwdTF2 = column.field("pwdTF2", "请再次输入新密码", true);
    submitButton = column.button("submitButton", "提交", pf::weakBind(this, &ChangePWDViewController::submitPressed));
}

void ChangePWDViewController::viewDidLoad() {
    TNViewController::viewDidLoad();
    themeButton(submitButton);
    pwdViewOriginY = input.isFromSMS ? 0 : 62;
    for (const auto& v : std::initializer_list<pf::ui::ViewPtr>{oldPWDTF, oldPWDLabel, markLabel})
        v->setHidden(input.isFromSMS);
    aNewPwdLabel1->setText(input.isFromSMS ? "密码" : "新密码");
    setTitle(input.isFromSMS ? "设置新密码" : "修改密码");
}

void ChangePWDViewController::submitPressed() {
    resign({oldPWDTF, pwdTF1, pwdTF2});
    const std::optional<std::string> old = input.isFromSMS ? std::nullopt : std::optional<std::string>(oldPWDTF->text());
    if (auto problem = newPasswordProblem(pwdTF1->text(), pwdTF2->text(), old)) return loadMessage(*problem);
    showLoadingView(std::string("正在提交..."), false);
    JSON parameter = input.isFromSMS ? JSON{{"clazz", "ChangePwdSMS"},
                                            {"uuid", UUIDFromVendor()},
                                            {"newPwd", pwdTF1->text()},
                                            {"phoneNo", storedPhone()},
                                            {"securityCode", input.smsCode}}
                                     : JSON{{"clazz", "ChangePwdObj"},
                                            {"uuid", UUIDFromVendor()},
                                            {"newPwd", pwdTF1->text()},
                                            {"oldPwd", oldPWDTF->text()},
                                            {"userId", currentUserID()}};
    auto self = pf::retained(this);
    sendChecked(self, input.isFromSMS ? "user.pwd.reset" : "user.pwd.change", std::move(parameter), [self](const Reply&) {
        showToastWithMessage(self, "密码修改成功!");
        pf::RunLoop::main().postAfter(
            kReturnDelay,
            [self] {
                auto nav = self->navigationController();
                if (!nav) return;
                const auto& stack = nav->viewControllers();
                if (stack.size() < 3)
                    nav->popToRootViewController(true);
                else
                    nav->popToViewController(stack[stack.size() - 3], true);
            },
            nullptr, "password return");
    });
}

}  // namespace Townpass::account_cards
