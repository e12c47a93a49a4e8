// The HTTPS host every loopback server of the sandbox runs on, and the plumbing the servers share (header
// conversion, random identifiers, fixture folders). Tests start their own servers on the host too.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/headers.h"

namespace sandbox {

// An httplib server (plain or TLS) that can take as many connections at once as the system allows. httplib
// listens with a backlog of 5: a client opening more connections together has the others' handshakes dropped,
// and retried only after the one-second retransmission timeout.
template <class Server>
class WideBacklogServer : public Server {
public:
    using Server::Server;
    // After binding: widens the listening socket's backlog (listening again only changes it).
    bool widenBacklog() { return ::listen(this->svr_sock_, SOMAXCONN) == 0; }
};

// An httplib TLS server listening on 127.0.0.1, served from a thread of its own, presenting a certificate.
//
// The listening socket takes as many connections at once as the system allows (WideBacklogServer), and each
// accepted connection is served on a thread of its own from the start, however many others are open and idle
// between requests. Every accepted connection sends without delay (TCP_NODELAY: a reply's header and body, written apart, leave at
// once instead of the body waiting for the client's delayed acknowledgement). stop() ends the connections that
// are kept alive at once: idle ones close, a request being answered is answered first; nothing waits out the
// keep-alive timeout.
class HttpHost {
public:
    using Routes = std::function<void(httplib::Server&)>;

    HttpHost();
    ~HttpHost();
    HttpHost(const HttpHost&) = delete;
    HttpHost& operator=(const HttpHost&) = delete;

    // Binds (port 0: any free port) and starts serving with `authority`'s server certificate (the process's
    // authority when null); the routes are set on a fresh server.
    pf::Result<void> start(int port, std::shared_ptr<const Authority> authority, const Routes& routes);
    // The same with any certificate (tests present untrusted ones, or ones for another host).
    pf::Result<void> start(int port, const Certificate& certificate, const Routes& routes);
    // How long a connection may stay idle between requests, unless set otherwise before start(): as a server in
    // service keeps one, and well above the time the client reuses an idle connection for
    // (pf::net::kReuseIdleLimitSeconds), so that no request meets a connection the host is closing. Each idle
    // connection holds a thread of the host (stop() ends them at once).
    static constexpr time_t kKeepAliveSeconds = 5;
    void setKeepAliveTimeout(time_t seconds);
    void stop();
    bool running() const;
    int port() const;
    std::string origin() const;  // "https://127.0.0.1:PORT"

    struct Connections;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    time_t keepAliveSeconds_;
    std::shared_ptr<Connections> connections_;
};

namespace detail {

Headers toHeaders(const httplib::Headers& headers);

// `bytes` random bytes as lower-case hexadecimal text.
std::string randomHex(std::size_t bytes);

// Every "<stem>.json" file of `folder` holding a JSON object, in name order.
pf::Result<std::vector<std::pair<std::string, nlohmann::ordered_json>>> readJsonFolder(const std::string& folder);

// A JSON value parsed without exceptions; null when the text is not JSON.
nlohmann::ordered_json parseJson(const std::string& text);

}  // namespace detail
}  // namespace sandbox
