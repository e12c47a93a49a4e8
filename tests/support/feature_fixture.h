// A feature library's fixture: the application's environment and the server road without the shell (a feature's
// tests never link it). The road's response filter keeps only the session cookie, so that the loopback operator
// server knows which session, and so which user, each request belongs to.
#pragma once

#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "support/basic_app_fixture.h"
#include "support/screen_layer.h"

namespace testing_support {

class FeatureAppFixture : public BasicAppFixture {
protected:
    using BasicAppFixture::BasicAppFixture;
    void installServerRoad() override {
        Network::installHooks();
        Network::setResponseFilter([](const Townpass::Reply&, const pf::net::Response& response) {
            if (auto cookie = response.header("Set-Cookie"); cookie && !cookie->empty())
                Townpass::saveSessionSecret(kUserSessionID, cookie->substr(0, cookie->find(';')));
        });
    }
};

using FeatureScreenFixture = ScreenLayer<FeatureAppFixture>;

}  // namespace testing_support
