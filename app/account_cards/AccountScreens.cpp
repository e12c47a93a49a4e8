#include "app/account_cards/AccountScreens.h"

#include "platform/foundation/environment.h"

#include <mutex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Settings.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/weak.h"

namespace {

// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::function<pf::ui::ViewControllerPtr()> currentScreen;
};
FileState& state() { return pf::env().get<FileState>(); }

pf::ui::ViewControllerPtr currentScreen() {
    std::function<pf::ui::ViewControllerPtr()> lookup;
    {
        std::lock_guard lock(state().mutex);
        lookup = state().currentScreen;
    }
    if (lookup) return lookup();
    auto window = pf::ui::Window::keyWindow();
    return window ? pf::ui::visibleViewController(*window) : nullptr;
}

bool isSignInScreen(const pf::ui::ViewControllerPtr& vc) {
    return dynamic_cast<LoginViewController*>(vc.get()) != nullptr;
}

// Pushes a new sign-in screen on the stack of `on`, unless the user already looks at one.
void pushSignIn(const pf::ui::ViewControllerPtr& on) {
    if (isSignInScreen(currentScreen()) || !on) return;
    auto nav = on->navigationController();
    auto login = pf::ui::Storyboard::instantiate("SignIn", "LoginViewController");
    if (nav && login) nav->pushViewController(login.value(), true);
}

void showPrompt(const std::string& message, const std::string& confirm, std::function<void()> onConfirm) {
    Townpass::loadMessage(message, "取消", {}, confirm, std::move(onConfirm));
}

}  // namespace

namespace Townpass {

bool isLoginAlready() { return TownpassPlartform::setting(perUserKey(kISUserBound)); }

void setCurrentScreenLookupForSignIn(std::function<pf::ui::ViewControllerPtr()> lookup) {
    std::lock_guard lock(state().mutex);
    state().currentScreen = std::move(lookup);
}

bool checkLoginForViewController(const pf::ui::ViewControllerPtr& viewController, bool isExpired) {
    if (!viewController) return true;
    if (auto nav = viewController->navigationController(); nav && isSignInScreen(nav->topViewController())) return true;
    const bool signedIn = isLoginAlready();
    if (signedIn && !isExpired) return true;
    if (signedIn) {
        showPrompt(kLoginExpiredText, "重新登录", pf::weakly(viewController, [](pf::ui::ViewController& screen) {
                       pushSignIn(pf::retained(&screen));
                   }));
        return false;
    }
    pf::dispatchMain([] { showPrompt(kLoginNeededText, "登录", [] { pushSignIn(currentScreen()); }); });
    return false;
}

}  // namespace Townpass

std::optional<Townpass::EmptyTableContent> TradeRecordViewController::emptyTableContent() {
    return Townpass::EmptyTableContent{.text = "亲,仅支持查询一个月内最后10笔交易记录哦！"};
}

void registerAccountScreens() {
    using pf::ui::Storyboard;
    Storyboard::registerScreen<LoginViewController>("SignIn", "LoginViewController");
    Storyboard::registerScreen<BindStep1ViewController>("SignIn", "BindStep1ViewController");
    Storyboard::registerScreen<UserInfoViewController>("HomePage", "UserInfoViewController");
    Storyboard::registerScreen<TownpassViewController>("Townpass", "TownpassViewController");
    Storyboard::registerScreen<TradeRecordViewController>("Townpass", "TradeRecordViewController");
    Storyboard::registerScreen<InquiryBalanceViewController>("VEXLO_Differences", "InquiryBalanceViewController");
}
