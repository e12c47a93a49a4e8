// The environment of a fuzz target, made by its first input and kept for the whole run (the platform refuses to
// run without one): a virtual clock and the application's folders in a temporary folder of its own, removed when
// the target ends.
#pragma once

#include "tests/support/test_environment.h"

namespace fuzzing {

inline void makeEnvironment() { static testing_support::TestEnvironment environment(testing_support::Bundle::Own); }

}  // namespace fuzzing
