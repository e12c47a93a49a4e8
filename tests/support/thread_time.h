// The calling thread's processor time, for tests that bound the work a thread does: another process or thread
// busy on the machine does not count, as it would in wall-clock time.
#pragma once

#include <time.h>

namespace testing_support {

// The calling thread's processor time so far, in seconds.
inline double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace testing_support
