#include "app/account_cards/Account.h"

#include <mutex>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/SignInScreens.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/foundation/weak.h"

namespace Townpass {

namespace {

// What this file keeps for the current environment.
struct FileState {
    std::mutex mutex;
    std::function<pf::ui::ViewControllerPtr()> currentScreen;
    std::function<void()> homeDataRequest;
    std::function<void()> bandUserReset;
    account_cards::BandProfileCopy bandProfileCopy;
};
FileState& state() { return pf::env().get<FileState>(); }

std::function<void()> installed(std::function<void()> FileState::*member) {
    std::lock_guard lock(state().mutex);
    return state().*member;
}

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
    return dynamic_cast<Townpass::account_cards::LoginViewController*>(vc.get()) != nullptr;
}

// Pushes a new sign-in screen on the stack of `on`, unless the user already looks at one.
void pushSignIn(const pf::ui::ViewControllerPtr& on) {
    if (isSignInScreen(currentScreen()) || !on) return;
    push<Townpass::account_cards::LoginViewController>(on);
}

void showPrompt(const std::string& message, const std::string& confirm, std::function<void()> onConfirm) {
    Townpass::loadMessage(message, "取消", {}, confirm, std::move(onConfirm));
}

template <class T>
void savePerUser(const SettingKey<T>& key, const T& value) {
    TownpassPlartform::saveSetting(Townpass::perUserKey(key), value);
}

}  // namespace
}  // namespace Townpass

namespace Townpass {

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

void requestUserInfo() {
    using namespace account_cards;
    (void)call<UserInfo>({}, {}, [](const CallResult<UserInfo>& info) {
        if (!info) return;
        savePerUser(kUserNameKey, info->userName);
        savePerUser(kCardNoKey, info->cardNo);
        savePerUser(kTrueNameKey, info->trueName);
    });
}

}  // namespace Townpass

namespace Townpass::account_cards {

void setHomeDataRequest(std::function<void()> request) {
    std::lock_guard lock(state().mutex);
    state().homeDataRequest = std::move(request);
}

void setBandUserReset(std::function<void()> reset) {
    std::lock_guard lock(state().mutex);
    state().bandUserReset = std::move(reset);
}

void setBandProfileCopy(BandProfileCopy copy) {
    std::lock_guard lock(state().mutex);
    state().bandProfileCopy = std::move(copy);
}

namespace {

// The installed copy of `member`, called with `value`; without one `done` runs at once.
template <class F, class V>
void copyToBand(F BandProfileCopy::*member, const V& value, std::function<void()> done) {
    F copy;
    {
        std::lock_guard lock(state().mutex);
        copy = state().bandProfileCopy.*member;
    }
    if (!copy) {
        if (done) done();
        return;
    }
    copy(value, std::move(done));
}

}  // namespace

void copyAvatarToBand(const pf::Bytes& jpeg, std::function<void()> done) {
    copyToBand(&BandProfileCopy::avatar, jpeg, std::move(done));
}

void copyNameToBand(const std::string& name, std::function<void()> done) {
    copyToBand(&BandProfileCopy::name, name, std::move(done));
}

void storeSignIn(const LoginReply& reply, const std::string& typedPhone) {
    using TownpassPlartform::saveSetting;
    const UserProfileRecord& user = reply.profile;
    saveSetting(kUserIDKey, user.id);  // every per-user key below is formed from this id
    savePerUser(kPhoneNumKey, typedPhone);
    saveSetting(kUserBuyProdIdLstKey, pf::Value(reply.boughtProductIDs));
    savePerUser(kUserNameKey, user.userName);
    savePerUser(kCardNoKey, user.cardNo);
    savePerUser(kAvatarPicKey, user.avatarPic);
    savePerUser(kTrueNameKey, user.trueName);
    saveSetting(kGenderKey, user.sex);
    savePerUser(kIDNumKey, user.idNo);
    savePerUser(kWeChatIDKey, user.wechatId);
    savePerUser(kAddressKey, user.address);
    savePerUser(kCardListValueKey, reply.cardList);
    savePerUser(kISUserBound, true);
    pf::NotificationCenter::defaultCenter().post(kUserinfoUpdatedNotification);
    if (auto request = installed(&FileState::homeDataRequest)) request();
}

void clearSignedInUser() {
    using TownpassPlartform::saveSetting;
    const std::string id = currentUserID();
    auto keyOf = [&id](const auto& key) { return std::decay_t<decltype(key)>{key.name + id}; };
    saveSetting(keyOf(kISUserBound), false);
    saveSetting(kUserIDKey, std::string());
    saveSetting(keyOf(kPhoneNumKey), std::string());
    saveSetting(keyOf(kCardNoKey), std::string());
    saveSetting(keyOf(kCardListValueKey), pf::Value(""));
    saveSetting(keyOf(kSmartBandNumKey), std::string());
    TownpassPlartform::removeSetting(kLeisureCardPhoneNumberKey);
    TownpassPlartform::removeSetting(keyOf(kHospitalMembersKey));
    TownpassPlartform::removeSetting(keyOf(kHospitalFetchTimeKey));
    (void)pf::fs::removeItem(pf::AppPaths::current().inDocuments(kBandDatabaseName));
    if (const auto& clearLeisure = sharedState().clearLeisureUser) clearLeisure(id);
    if (auto reset = installed(&FileState::bandUserReset)) reset();
}

std::string maskedPhone(const std::string& phone) {
    if (pf::text::utf16Length(phone) <= 7) return phone;
    return pf::text::utf16Prefix(phone, 3) + "****" + pf::text::utf16Substring(phone, 7, pf::text::utf16Length(phone));
}

std::optional<std::string> registrationPasswordProblem(const std::string& password, const std::string& confirmation) {
    const std::size_t length = pf::text::utf16Length(password);
    if (password.empty()) return std::string("请输入密码");
    if (length < 6 || length > 16) return std::string(kRegistrationLengthText);
    if (confirmation.empty()) return std::string("请输入确认密码");
    if (password != confirmation) return std::string("密码和确认密码不一致");
    return std::nullopt;
}

std::optional<std::string> newPasswordProblem(const std::string& password, const std::string& confirmation,
                                              const std::optional<std::string>& oldPassword) {
    const std::size_t length = pf::text::utf16Length(password);
    if (length < 6 || length > 16) return std::string(kNewPasswordLengthText);
    if (confirmation.empty()) return std::string("请输入确认密码");
    if (password != confirmation) return std::string("密码和确认密码不一致");
    if (oldPassword && oldPassword->empty()) return std::string("请输入旧密码");
    return std::nullopt;
}

}  // namespace Townpass::account_cards
