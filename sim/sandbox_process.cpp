#include "sim/sandbox_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/foundation/paths.h"

namespace {
// The lines the sandbox prints once it serves: what each names ("paykey" follows when the key is made).
constexpr const char* kLines[] = {"ca", "operator", "band", "push", "firmware"};

// Waits for the child `pid` to end, until `limit` at most; true once it has ended (and is reaped). Woken by its end
// (a pidfd), or, where the system has none, looking every few milliseconds.
bool waitForEnd(pid_t pid, std::chrono::steady_clock::time_point limit) {
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool gone = false;
    for (;;) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            gone = true;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(limit - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (ended >= 0) {
            pollfd p{ended, POLLIN, 0};
            (void)poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (ended >= 0) close(ended);
    return gone;
}
}  // namespace

SandboxProcess::~SandboxProcess() { stop(); }

void SandboxProcess::stop() {
    if (stdinFd_ >= 0) close(stdinFd_);
    if (lines_) std::fclose(lines_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // It ends at once, its servers letting go of any reply they hold back; one that has not within the bound is
        // ended without its say, so that the simulator's quit never waits on it.
        const auto limit = std::chrono::steady_clock::now() +
                           std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                               std::chrono::duration<double>(kStopBound));
        if (!waitForEnd(pid_, limit)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    stdinFd_ = -1;
    lines_ = nullptr;
    pid_ = -1;
    bases_.clear();
    paymentKey_.reset();
    faultsSent_ = 0;
}

pf::Result<void> SandboxProcess::launch(const std::string& program, const std::vector<std::string>& arguments) {
    std::string error;
    auto child = sim::spawnSandbox(program, arguments, error);
    if (!child) return pf::makeError(error);
    adopt(*child, program);
    if (!lines_) return pf::makeError("cannot read the sandbox's output");
    return {};
}

void SandboxProcess::adopt(const sim::SandboxChild& child, const std::string& program) {
    program_ = program;
    pid_ = child.pid;
    stdinFd_ = child.input;
    lines_ = fdopen(child.output, "r");
    if (!lines_) close(child.output);
}

pf::Result<void> SandboxProcess::waitUntilServing() {
    if (!lines_) return pf::makeError("the sandbox was not started");
    const auto listed = [this] {
        for (const char* name : kLines)
            if (!bases_.count(name)) return false;
        return true;
    };
    readLines(listed);
    if (!listed()) return pf::makeError("the sandbox did not start: " + program_);
    return {};
}

template <class Done>
void SandboxProcess::readLines(Done done) {
    char* buf = nullptr;
    std::size_t capacity = 0;
    while (lines_ && !done()) {
        const ssize_t length = getline(&buf, &capacity, lines_);
        if (length < 0) break;
        std::string line(buf, static_cast<std::size_t>(length));
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        const std::size_t space = line.find(' ');
        if (space != std::string::npos && space > 0 && space + 1 < line.size())
            bases_[line.substr(0, space)] = line.substr(space + 1);
    }
    std::free(buf);
}

std::string SandboxProcess::paymentKeyPem() {
    if (!paymentKey_) {
        // The sandbox makes its key when first needed: asked for here when nothing has needed it yet, its line
        // comes before the answer.
        if (!bases_.count("paykey")) (void)fault("paykey");
        const auto file = bases_.find("paykey");
        paymentKey_ = file == bases_.end() ? std::string() : pf::fs::readText(file->second).valueOr("");
    }
    return *paymentKey_;
}

std::string SandboxProcess::base(const std::string& name) const {
    auto it = bases_.find(name);
    return it == bases_.end() ? std::string() : it->second;
}

pf::Result<std::string> SandboxProcess::lastReceived(const std::string& method) {
    if (method.empty() || method.find_first_of(" \t\r\n") != std::string::npos)
        return pf::makeError("a method is one word: \"" + method + "\"");
    bases_.erase("received");
    PF_TRY(fault("received " + method));
    const std::string found = base("received");
    if (found.empty()) return pf::makeError("the sandbox did not say what it received");
    return found == "none" ? std::string() : found;
}

pf::Result<void> SandboxProcess::fault(const std::string& line) {
    if (stdinFd_ < 0) return pf::makeError("no sandbox runs here");
    const std::string text = line + "\n";
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = ::write(stdinFd_, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return pf::makeError("the sandbox no longer listens");
        written += static_cast<std::size_t>(n);
    }
    const std::string answer = std::to_string(++faultsSent_);
    readLines([&] { return base("done") == answer; });
    if (base("done") != answer) return pf::makeError("the sandbox did not answer the fault \"" + line + "\"");
    return {};
}
