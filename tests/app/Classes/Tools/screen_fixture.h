// The application's fixture with the screen layer up (support/screen_layer.h).
#pragma once

#include "support/app_fixture.h"
#include "support/screen_layer.h"

namespace testing_support {

using ScreenFixture = ScreenLayer<AppFixture>;

}  // namespace testing_support
