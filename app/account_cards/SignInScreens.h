// Signing in, registering, recovering and changing the sign-in password (storyboard "SignIn").
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/Classes/Common/TNViewController.h"
#include "app/Classes/Tools/Form.h"
#include "platform/ui/controls.h"

namespace Townpass::account_cards {

// The sign-in screen.
class LoginViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    // Checks and sends "user.login"; on success stores the sign-in and returns, 0.5 s later, to the screen below
    // the first sign-in or registration screen of this screen's stack (on `naviVC` when given, else this screen's
    // stack), or to the root. `alert`: show the loading text and the success toast.
    void loginWithPhoneNum(const std::string& phone, const std::string& pwd, bool alert,
                           const std::shared_ptr<pf::ui::NavigationController>& naviVC);

private:
    std::shared_ptr<pf::ui::TextField> phoneNoTF_, pwdTF_;
    std::shared_ptr<pf::ui::Button> loginButton_, signUpButton_, forgotPSWButton_;
    void loginPressed();
    void signUpPressed();
    void forgotPressed();
    void endEditing();
    pf::ScheduledTasks signInEnd_;
};

// Registration: phone, SMS code, password twice.
class BindStep1ViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void viewDidAppear(bool animated) override;

    void requestSMSCode();
    void submitPressed();
    void checkBoxPressed();
    // The agreement's link: the transition "licience" to the licence page.
    void licencePressed();
    // The password rules and "user.register", once the SMS code was accepted.
    void submitRegeistRequest();

private:
    std::shared_ptr<pf::ui::TextField> phoneNoTF_, smsCodeTF_, pwdTF1_, pwdTF2_;
    std::shared_ptr<pf::ui::Button> getSMSCodeButton_, nextButton_, checkButton_, licenceButton_;
    void endEditing();
    void phoneEditingEnded();
    std::string phoneNumber_;
};

// The page after a registration: signs the new user in with the phone and password just registered.
class RegistSuccessViewController : public pf::ui::ViewController {
public:
    struct Input {
        std::string password;  // the password just registered
    };
    RegistSuccessViewController() = default;
    explicit RegistSuccessViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void signInPressed();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::Label> gongxiLabel_;
    std::shared_ptr<pf::ui::Button> signInButton_;
};

// Password recovery: proves the phone with an SMS code, then opens the password screen in its new-password form.
class ForgetPWDViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void requestSMSCode();
    void nextPressed();
    bool shouldPerformSegueWithIdentifier(const std::string& identifier, const pf::ui::SegueSender& sender) override;

private:
    std::shared_ptr<pf::ui::TextField> phoneNoTF_, smsTF_;
    std::shared_ptr<pf::ui::Button> nextButton_, getSMSCodeButton_;
};

// The password screen: a new password after an SMS code ("user.pwd.reset"), or a change with the old password
// ("user.pwd.change").
class ChangePWDViewController : public TNViewController {
public:
    struct Input {
        bool isFromSMS = false;  // a new password after an SMS code
        std::string smsCode;
    };
    ChangePWDViewController() = default;
    explicit ChangePWDViewController(Input given) : input_(std::move(given)) {}
    void loadView() override;
    void viewDidLoad() override;
    void submitPressed();

private:
    const Input input_{};
    std::shared_ptr<pf::ui::TextField> oldPWDTF_, pwdTF1_, pwdTF2_;
    std::shared_ptr<pf::ui::Label> oldPWDLabel_, markLabel_, aNewPwdLabel1_, aNewPwdLabel2_;
    std::shared_ptr<pf::ui::Button> submitButton_;
    double pwdViewOriginY_ = 0;
    void submit(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask return_;
};

}  // namespace Townpass::account_cards
