// The account screens on a virtual clock against the loopback operator server with its account state: a
// navigation stack in the key window, the server's phone pattern, the account screens registered, and helpers to
// open a screen, sign a user in and bind a card.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/account_cards/AccountScreens.h"
#include "app/account_cards/CardCache.h"
#include "sandbox/account_service.h"
#include "support/feature_fixture.h"

namespace account_testing {

class AccountFixture : public testing_support::FeatureScreenFixture {
protected:
    using testing_support::FeatureScreenFixture::FeatureScreenFixture;
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        Townpass::TownpassPlartform::saveSetting(Townpass::kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        Townpass::account_cards::registerAccountCards(Townpass::routes());
        accounts_.install(operatorServer());
        showStack();
    }

    // A user the server knows, signed in on this handset through the sign-in screen.
    std::string signIn(const std::string& phone = "13800000001", const std::string& password = "secret1") {
        if (!accounts_.hasPhone(phone)) accounts_.addUser(phone, password, "王小明");
        auto login = open<Townpass::account_cards::LoginViewController>();
        login->loginWithPhoneNum(phone, password, true, nullptr);
        settle();
        loop_->advance(0.6);
        dismissAlerts();
        return Townpass::currentUserID();
    }
    // A card bound on the server for the signed-in user, and the cache refreshed from it.
    void bindCard(const std::string& cardNo, const std::string& alias = "通勤卡") {
        bool done = false;
        Townpass::account_cards::addTownpassDone(nullptr, [&] { done = true; }, cardNo, "", alias, true);
        waitFor([&] { return done; });
    }

    // The operator dates what it answers (a balance's time) by a fixed clock: 2026-12-01 09:30 in the city.
    sandbox::AccountService accounts_{sandbox::AccountService::Options{.now = [] { return 1796088600.0; }}};
};

}  // namespace account_testing
