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
        showStack();
    }

    // The user signed in on the handset and on the server.
    void signInAs(const std::string& user) {
        user_ = user;
        TownpassPlartform::saveSetting(kUserIDKey, user);
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
    }

    std::string user_;
    sandbox::HospitalService hospital_{{.today = [] { return std::string("2026-12-14"); }}};
};

}  // namespace Townpass::hospital
