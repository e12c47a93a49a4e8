// The loopback sandbox as a child process: started, its server bases read from its first lines, and stopped
// (its standard input closed) when this object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "platform/foundation/result.h"

class SandboxProcess {
public:
    ~SandboxProcess();
    // Starts `program` and waits for its "operator", "band" and "push" lines.
    pf::Result<void> start(const std::string& program);
    std::string base(const std::string& name) const;

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::map<std::string, std::string> bases_;
};
