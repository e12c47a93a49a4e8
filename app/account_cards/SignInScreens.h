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

    std::shared_ptr<pf::ui::TextField> phoneNoTF, pwdTF;
    std::shared_ptr<pf::ui::Button> loginButton, signUpButton, forgotPSWButton;

private:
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
    // The password rules and "user.register", once the SMS code was accepted.
    void submitRegeistRequest();

    std::shared_ptr<pf::ui::TextField> phoneNoTF, smsCodeTF, pwdTF1, pwdTF2;
    std::shared_ptr<pf::ui::Button> getSMSCodeButton, nextButton, checkButton;

private:
    void endEditing();
    void phoneEditingEnded();
    std::string phoneNumber_;
};

// The page after a registration: signs the new user in with the phone and password just registered.
class RegistSuccessViewController : public pf::ui::ViewController {
public:
    void loadView() override;
    void signInPressed();

    std::string password;
    std::shared_ptr<pf::ui::Label> gongxiLabel;
    std::shared_ptr<pf::ui::Button> signInButton;
};

// Password recovery: proves the phone with an SMS code, then opens the password screen in its new-password form.
class ForgetPWDViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void requestSMSCode();
    void nextPressed();
    bool shouldPerformSegue(const std::string& identifier, const pf::ui::SegueSender& sender) override;
    void prepareForSegue(Segue& segue) override;

    std::shared_ptr<pf::ui::TextField> phoneNoTF, smsTF;
    std::shared_ptr<pf::ui::Button> nextButton, getSMSCodeButton;
};

// The password screen: a new password after an SMS code ("user.pwd.reset"), or a change with the old password
// ("user.pwd.change").
class ChangePWDViewController : public TNViewController {
public:
    void loadView() override;
    void viewDidLoad() override;
    void submitPressed();

    bool isFromSMS = false;
    std::string smsCode;
    std::shared_ptr<pf::ui::TextField> oldPWDTF, pwdTF1, pwdTF2;
    std::shared_ptr<pf::ui::Label> oldPWDLabel, markLabel, aNewPwdLabel1, aNewPwdLabel2;
    std::shared_ptr<pf::ui::Button> submitButton;
    double pwdViewOriginY = 0;

private:
    void submit(Form::Sending sending);
    std::shared_ptr<Form> form_;
    pf::ScheduledTask return_;
};

}  // namespace Townpass::account_cards
