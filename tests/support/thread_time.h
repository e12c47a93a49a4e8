// The calling thread's processor time, for tests that bound the work a thread does: another process or thread
// busy on the machine does not count, as it would in wall-clock time.
#pragma once

#include "platform/foundation/run_loop.h"

namespace testing_support {

// The calling thread's processor time so far, in seconds.
inline double threadSeconds() { return pf::threadProcessorSeconds(); }

}  // namespace testing_support
