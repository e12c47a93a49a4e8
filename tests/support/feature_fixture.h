// A feature library's fixtures: the application's environment and the server road (set up by the common code, so
// a feature's tests never link the shell), with or without the screen layer.
#pragma once

#include "support/app_fixture.h"
#include "support/screen_layer.h"

namespace testing_support {

using FeatureAppFixture = AppFixture;
using FeatureScreenFixture = ScreenLayer<AppFixture>;

}  // namespace testing_support
