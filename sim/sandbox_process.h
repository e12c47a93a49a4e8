// The loopback sandbox as a child process: started, its server bases and the file of the certificate authority
// its servers' certificates come from read from its first lines, and stopped (its standard input closed) when
// this object goes.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>

#include "platform/foundation/result.h"

class SandboxProcess {
public:
    ~SandboxProcess();
    // Starts `program` and waits for its "ca", "paykey", "operator", "band" and "push" lines.
    pf::Result<void> start(const std::string& program);
    // "operator", "band" or "push": that server's https base.
    std::string base(const std::string& name) const;
    // The PEM file of the authority to trust for those servers (the sandbox removes it when it stops).
    std::string caFile() const { return base("ca"); }
    // The PEM file of the public key matching the payment signing key the sandbox hands out with orders.
    std::string paymentKeyFile() const { return base("paykey"); }

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    std::map<std::string, std::string> bases_;
};
