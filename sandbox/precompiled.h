// The headers nearly every source of the sandbox parses: compiled once for them all when TOWNPASS_PCH is on (the
// asan preset), and included first in each of their sources. Only headers that most of those sources include
// belong here: a change of one of them rebuilds the whole sandbox.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/faults.h"
#include "sandbox/host/headers.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
