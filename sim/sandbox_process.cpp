#include "sim/sandbox_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>


namespace {
// The lines the sandbox prints once it serves: what each names.
constexpr const char* kLines[] = {"ca", "paykey", "operator", "band", "push"};
constexpr std::size_t kLineCount = sizeof kLines / sizeof kLines[0];
}  // namespace

SandboxProcess::~SandboxProcess() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

pf::Result<void> SandboxProcess::start(const std::string& program) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return pf::makeError(std::string("pipe: ") + std::strerror(errno));
    pid_ = fork();
    if (pid_ < 0) return pf::makeError(std::string("fork: ") + std::strerror(errno));
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(in[1]);
        close(out[0]);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    FILE* lines = fdopen(out[0], "r");
    if (!lines) return pf::makeError("cannot read the sandbox's output");
    char buf[512];
    while (bases_.size() < kLineCount && std::fgets(buf, sizeof buf, lines)) {
        std::istringstream line(buf);
        std::string name, base;
        if (line >> name >> base) bases_[name] = base;
    }
    std::fclose(lines);
    for (const char* name : kLines)
        if (!bases_.count(name)) return pf::makeError("the sandbox did not start: " + program);
    return {};
}

std::string SandboxProcess::base(const std::string& name) const {
    auto it = bases_.find(name);
    return it == bases_.end() ? std::string() : it->second;
}
