// The headers nearly every test of the application, the sandbox and the simulator parses, precompiled once for
// them all when TOWNPASS_PCH is on (the asan preset): the outside and foundation headers, the screens' platform,
// the server road and the test fixtures.
#pragma once

#include "support/precompiled.h"

#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/ServerCall.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
#include "support/app_fixture.h"
#include "support/environment_fixture.h"
#include "support/feature_fixture.h"
