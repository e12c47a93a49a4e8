// The application's fixture: BasicAppFixture (basic_app_fixture.h) with the application delegate's server road.
#pragma once

#include "app/shell/AppDelegate.h"
#include "support/basic_app_fixture.h"

namespace testing_support {

class AppFixture : public BasicAppFixture {
protected:
    explicit AppFixture(Bundle bundle = Bundle::Source) : BasicAppFixture(bundle) {}
    void installServerRoad() override { AppDelegate::sharedAppdelegate().installServerRoad(); }
};

}  // namespace testing_support
