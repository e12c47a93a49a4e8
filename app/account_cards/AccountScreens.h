// Sign-in state, the sign-in gate, and the account and card screens that the rest of the application opens.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/ui/view_controller.h"

inline constexpr const char* kLoginExpiredText = "登录已过期，您需要重新登录来继续操作";
inline constexpr const char* kLoginNeededText = "您需要登录来继续操作";

// The sign-in screen.
class LoginViewController : public pf::ui::ViewController {};

// The first registration step.
class BindStep1ViewController : public pf::ui::ViewController {};

// The personal centre.
class UserInfoViewController : public pf::ui::ViewController {};

// My cards: its tab needs a signed-in user.
class TownpassViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    bool needsSignedInUserAtTab() const override { return true; }
};

// A card's transaction records.
class TradeRecordViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    std::string cardNumber;
};

// A card's balance.
class InquiryBalanceViewController : public pf::ui::ViewController {
public:
    std::string cardNo;
    std::string name;
};

namespace Townpass {

// The bool setting "kISUserBound" followed by the user id.
bool isLoginAlready();

// The sign-in gate: true when the caller may go on; false when it must stop, and the user is then asked to sign
// in ("expired" after an authorisation failure of the server). `currentScreen` finds the screen the user sees.
bool checkLoginForViewController(const pf::ui::ViewControllerPtr& viewController, bool isExpired);
void setCurrentScreenLookupForSignIn(std::function<pf::ui::ViewControllerPtr()> lookup);

}  // namespace Townpass

void registerAccountScreens();
