/*
 * Puts the account feature within reach of the rest of the application. One registration call
 * places an AccountService object in the environment and fills the route table with screens and
 * action codes. The service keeps no state of its own: it forwards to the feature's free
 * functions, and what it and the card actions know of the user comes from the settings. An action
 * code yields a screen made by the route table, or a null controller where it needs a cached card
 * and finds none.
 */
#include "app/account_cards/AccountScreens.h"

#include "app/Classes/Common/AccountService.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Settings.h"
#include "app/account_cards/AccountKeys.h"
#include "app/account_cards/CardCache.h"
#include "platform/foundation/environment.h"

namespace Townpass::account_cards {
namespace {

// The first card of the signed-in user's cached card list; none (and maybe the no-card alert) otherwise.
std::optional<pf::Value> firstCachedCard() {
    const auto key = perUserKey(kCardListKey);
    // A missing list and an empty one are told apart here: with nothing stored it is not known
    // whether the user has cards, so no alert claims that there are none.
    if (!TownpassPlartform::isUserDefaultHasValueForKey(key)) return std::nullopt;
    const pf::Array list = TownpassPlartform::setting(key);
    if (list.empty()) {
        loadMessage(kNoCardText, AlertHandler{});
        return std::nullopt;
    }
    return list.front();
}

// What the account feature does for the others.
class Accounts final : public AccountService {
public:
    void addCard(const std::string& cardNumber, const std::string& idCardNo, const std::string& nickName,
                 bool isDefault) override {
        // No screen is given and the completion does nothing, so a caller of the service gets no
        // word here of when, or whether, the card was added.
        addTownpassDone(nullptr, [] {}, cardNumber, idCardNo, nickName, isDefault);
    }
    // A signed-in user's sign-in stores each of these keys (sign-out empties them): nothing stored under one is a
    // value lost to damage.
    void fetchAgainWhatWasLost() override {
        // Signed out, the keys are expected to be empty; without this return they would count as
        // lost and be asked for with no user signed in.
        if (!isLoginAlready()) return;
        const auto lost = [](const std::string& name) { return !TownpassPlartform::isUserDefaultHasValueForKey(name); };
        if (lost(perUserKey(kCardListKey).name)) requestUserCardListWithCompleteBlock(nullptr, {});
        // One request covers all three values, so it goes out once even when several are gone. The
        // card list above has its own request, and either can be sent without the other.
        if (lost(perUserKey(kUserNameKey).name) || lost(perUserKey(kCardNoKey).name) ||
            lost(perUserKey(kTrueNameKey).name))
            requestUserInfo();
    }
    bool checkLoginForViewController(const pf::ui::ViewControllerPtr& viewController, bool isExpired) override {
        // The namespace is needed: a plain checkLoginForViewController would find this method
        // first and call itself without end.
        return Townpass::checkLoginForViewController(viewController, isExpired);
    }
};

}  // namespace

void registerAccountCards(Routes& routes) {
    pf::env().set<AccountService>(std::make_shared<Accounts>());
    routes.screen<LoginViewController>({"SignIn", "LoginViewController"});
    routes.screen<BindStep1ViewController>({"SignIn", "BindStep1ViewController"});
    routes.screen<RegistSuccessViewController>({"SignIn", "RegistSuccessViewController"});
    routes.screen<ForgetPWDViewController>({"SignIn", "ForgetPWDViewController"});
    routes.screen<ChangePWDViewController>({"SignIn", "ChangePWDViewController"});
    routes.screen<BaseInfoViewController>({"SignIn", "BaseInfoViewController"});
    routes.screen<UserInfoViewController>({"HomePage", "UserInfoViewController"});
    routes.screen<TownpassViewController>({"Townpass", "TownpassViewController"});
    routes.screen<TradeRecordViewController>({"Townpass", "TradeRecordViewController"});
    routes.screen<TradeRecordDetailViewController>({"Townpass", "TradeRecordDetailViewController"});
    routes.screen<AddCardViewController>({"Townpass", "AddCardViewController"});
    routes.screen<CertificationViewController>({"Townpass", "CertificationViewController"});
    routes.screen<InquiryBalanceViewController>({"VEXLO_Differences", "InquiryBalanceViewController"});
    routes.screen<ChangeAccountPSWViewController>({"VEXLO_Differences", "ChangeAccountPSWViewController"});
    routes.screen<AddressViewController>({"CustomCard", "AddressViewController"});
    routes.screen<AddAddressViewController>({"CustomCard", "AddAddressViewController"});
    routes.screen<CardListViewController>({"LeisureCard", "CardListViewController"});

    // The actions keep this table by reference, so it must stay where it is for as long as one of
    // them can run. A copy of the table would carry actions that still point at the first one.
    const Routes& table = routes;
    routes.action("LOGIN", [&table](const std::string&) { return table.make<LoginViewController>(); });
    routes.action("REGISTER", [&table](const std::string&) { return table.make<BindStep1ViewController>(); });
    routes.action("PERSONALCENTER", [&table](const std::string&) { return table.make<UserInfoViewController>(); });
    routes.action("USERCARDNO", [&table](const std::string&) { return table.make<TownpassViewController>(); });
    // The return type is spelled out because the body returns both nullptr and a made screen, from
    // which the compiler could not deduce one type.
    routes.action("QUERYBALANCE", [&table](const std::string&) -> pf::ui::ViewControllerPtr {
        auto card = firstCachedCard();
        if (!card) return nullptr;
        return table.make<InquiryBalanceViewController>(
            {.name = (*card)["alias"].stringOr(), .cardNo = (*card)["cardNo"].stringOr()});
    });
    routes.action("TRADERECORD", [&table](const std::string&) -> pf::ui::ViewControllerPtr {
        auto card = firstCachedCard();
        if (!card) return nullptr;
        return table.make<TradeRecordViewController>({.cardNumber = (*card)["cardNo"].stringOr()});
    });
}

}  // namespace Townpass::account_cards
