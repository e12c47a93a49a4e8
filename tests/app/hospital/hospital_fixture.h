// The hospital screens on a virtual clock against the loopback operator server with the hospital booking state: a
// signed-in user (the handset's sign-in values, the server's session user), the hospital
// screens registered in a navigation stack of the key window.
#pragma once

#include <memory>
#include <string>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/hospital/HospitalScreens.h"
#include "sandbox/hospital_service.h"
#include "support/feature_fixture.h"

namespace Townpass::hospital {

class HospitalFixture : public testing_support::FeatureScreenFixture {
protected:
    void SetUp() override {
        testing_support::FeatureScreenFixture::SetUp();
        TownpassPlartform::saveSetting(kPhoneNumRegKey, pf::Value("^1[3-9]\\d{9}$"));
        registerHospital(routes());
        hospital_.install(operatorServer(), [this](const sandbox::Received&) { return user_; });
        signInAs("u1");
        root_ = std::make_shared<pf::ui::ViewController>();
        nav_ = pf::ui::NavigationController::withRoot(root_);
        show(nav_);
    }

    template <class T>
    std::shared_ptr<T> open(InputOf<T> input = {}) {
        auto screen = routes().make<T>(std::move(input));
        if (!screen) return nullptr;
        nav_->pushViewController(screen, false);
        settle();
        return screen;
    }

    // The user signed in on the handset and on the server.
    void signInAs(const std::string& user) {
        user_ = user;
        TownpassPlartform::saveSetting(kUserIDKey, user);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
    }

    std::string user_;
    sandbox::HospitalService hospital_{{.today = [] { return std::string("2026-12-14"); }}};
    pf::ui::ViewControllerPtr root_;
    std::shared_ptr<pf::ui::NavigationController> nav_;
};

}  // namespace Townpass::hospital
