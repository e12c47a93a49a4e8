// The loopback sandbox as a child process: started, its server bases and the file of the certificate authority
// its servers' certificates come from read from its first lines, the payment key's file from the line the sandbox
// says once it has made that key (when first needed), and stopped (its standard input closed) when this object goes. Used from one
// thread.
#pragma once

#include <sys/types.h>

#include <cstdio>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "sim/start.h"

class SandboxProcess {
public:
    ~SandboxProcess();
    // Starts `program` with `arguments`, so that the caller can go on with its own start while the sandbox makes its
    // servers.
    pf::Result<void> launch(const std::string& program, const std::vector<std::string>& arguments = {});
    // Takes over the sandbox `program` the launcher started (sim/start.h), as launch() would have started it.
    void adopt(const sim::SandboxChild& child, const std::string& program);
    // Stops the sandbox as this object's end does (its standard input closed, then its end asked for and awaited, at
    // most kStopBound seconds before it is killed) and forgets what it said, so that it can be launched again.
    void stop();
    static constexpr double kStopBound = 1.5;
    // The program and the arguments it was last launched with (the launcher's, for an adopted one: none).
    const std::string& program() const { return program_; }
    // Waits for the launched sandbox's "ca", "operator", "band", "push" and "firmware" lines.
    pf::Result<void> waitUntilServing();
    // "operator", "band", "push" or "firmware": that server's https base.
    std::string base(const std::string& name) const;
    // The PEM file of the authority to trust for those servers (the sandbox removes it when it stops).
    std::string caFile() const { return base("ca"); }
    // The public key (PEM) matching the payment signing key the sandbox hands out with orders: the first time, has
    // the sandbox make it if nothing has needed it yet and reads its "paykey" line; "" when the sandbox ended
    // without one or the file cannot be read.
    std::string paymentKeyPem();
    // The first parameter object of the request the operator server last received for `method` ("card.mall.home"),
    // as JSON text; "" when none came. Reads only.
    pf::Result<std::string> lastReceived(const std::string& method);
    // Sends a fault line (see sandbox/main.cpp: "fail N", "slow N SECONDS", "down", "up", "firmware WHAT") and waits until the
    // sandbox says it is in force.
    pf::Result<void> fault(const std::string& line);
    bool running() const { return pid_ > 0; }
    bool launched() const { return lines_ != nullptr; }

private:
    // Reads lines "NAME VALUE" (the value: the rest of the line) into bases_ until `done` or the end of the output.
    template <class Done>
    void readLines(Done done);

    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::FILE* lines_ = nullptr;
    std::string program_;
    std::map<std::string, std::string> bases_;
    std::optional<std::string> paymentKey_;
    long faultsSent_ = 0;
};
