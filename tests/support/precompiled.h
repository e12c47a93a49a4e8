// The headers nearly every test translation unit parses: compiled once for all the tests when TOWNPASS_PCH is on
// (the asan preset), and included first in each of their sources (precompiled_app.h adds what the application's
// tests share). Only headers that most tests include belong here: a change of one of them rebuilds every test.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/foundation/result.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/value.h"
#include "support/test_environment.h"
