// Runs what follows as an ordinary user runs it: the calling thread, and every thread it starts from then on,
// without the capabilities that let root pass over a file's mode (reading, going through or writing what the mode
// forbids, changing what it does not own). Tests run as root here, where a mode of 000 changes nothing: a test of
// what a mode does proves nothing without this. What is taken is given back when it goes.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace testing_support {

class OrdinaryUser {
public:
    OrdinaryUser() {
        if (!read(saved_)) return;
        __user_cap_data_struct data[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) data[cap / 32].effective &= ~(1u << (cap % 32));
        taken_ = write(data);
    }
    ~OrdinaryUser() {
        if (taken_) write(saved_);
    }
    OrdinaryUser(const OrdinaryUser&) = delete;
    OrdinaryUser& operator=(const OrdinaryUser&) = delete;

private:
    static bool read(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capget, &header, data) == 0;
    }
    static bool write(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return ::syscall(SYS_capset, &header, data) == 0;
    }

    __user_cap_data_struct saved_[2] = {};
    bool taken_ = false;
};

}  // namespace testing_support
