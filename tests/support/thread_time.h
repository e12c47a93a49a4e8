// The calling thread's processor time and the bytes it wrote, for tests that bound the work a thread does: another
// process or thread busy on the machine does not count, as it would in wall-clock time.
#pragma once

#include <time.h>

#include <fstream>
#include <string>

namespace testing_support {

// The calling thread's processor time so far, in seconds.
inline double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The bytes the calling thread has written so far (to files, pipes and sockets alike), as the kernel counts them; -1
// where it does not.
inline long long threadBytesWritten() {
    std::ifstream io("/proc/thread-self/io");
    for (std::string key; io >> key;) {
        long long value = 0;
        if (!(io >> value)) break;
        if (key == "wchar:") return value;
    }
    return -1;
}

}  // namespace testing_support
