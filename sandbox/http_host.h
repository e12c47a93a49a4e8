// Shared plumbing of the loopback servers: an HTTPS server on its own thread,
// header conversion, random identifiers and fixture folders. Internal to sandbox/.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "platform/foundation/result.h"
#include "sandbox/authority.h"
#include "sandbox/headers.h"

namespace sandbox::detail {

// An httplib TLS server listening on 127.0.0.1, served from a thread of its own, presenting the server
// certificate of an authority.
class HttpHost {
public:
    using Routes = std::function<void(httplib::Server&)>;

    ~HttpHost();
    // Binds (port 0: any free port) and starts serving with `authority`'s server certificate (the process's
    // authority when null); the routes are set on a fresh server.
    pf::Result<void> start(int port, std::shared_ptr<const Authority> authority, const Routes& routes);
    void stop();
    bool running() const;
    int port() const;
    std::string origin() const;  // "https://127.0.0.1:PORT"

private:
    mutable std::mutex mutex_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

Headers toHeaders(const httplib::Headers& headers);

// `bytes` random bytes as lower-case hexadecimal text.
std::string randomHex(std::size_t bytes);

// Every "<stem>.json" file of `folder` holding a JSON object, in name order.
pf::Result<std::vector<std::pair<std::string, nlohmann::ordered_json>>> readJsonFolder(const std::string& folder);

// A JSON value parsed without exceptions; null when the text is not JSON.
nlohmann::ordered_json parseJson(const std::string& text);

}  // namespace sandbox::detail
