// The headers nearly every source of the application's libraries parses: compiled once for them all when
// TOWNPASS_PCH is on (the asan preset), and included first in each of their sources. Only headers that most of
// those sources include belong here: a change of one of them rebuilds the whole application.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Reply.h"
#include "app/Classes/Common/ReplyCheck.h"
#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "app/Classes/Common/ServerCall.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Tools/ListScreen.h"
#include "app/Classes/Tools/PagedList.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/input_pattern.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/subscription.h"
#include "platform/foundation/text.h"
#include "platform/foundation/type_name.h"
#include "platform/foundation/value.h"
#include "platform/foundation/weak.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"
#include "platform/net/http.h"
#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/hook.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"
