// The host the loopback servers run on: stopping it ends kept-alive connections at once, and idle kept-alive
// connections never make a new one wait.
#include "sandbox/host/http_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "client.h"

namespace sandbox {
namespace {

// Starts `host` answering GET /hello with "hello", keeping idle connections for a minute.
pf::Result<void> startHello(HttpHost& host) {
    host.setKeepAliveTimeout(60);
    if (testing::authorityFile().empty()) return pf::makeError("no authority file");
    return host.start(0, nullptr, [](httplib::Server& server) {
        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/plain");
        });
    });
}

// A client of `host` that keeps its connection alive between requests and verifies the host's certificate.
std::unique_ptr<httplib::SSLClient> keptAliveClient(const HttpHost& host) {
    auto client = std::make_unique<httplib::SSLClient>("127.0.0.1", host.port());
    client->set_ca_cert_path(testing::authorityFile().c_str());
    client->enable_server_certificate_verification(true);
    client->set_keep_alive(true);
    return client;
}

// Stopping used to wait until every idle kept-alive connection timed out; now it ends them. The host keeps idle
// connections for a minute here, so a stop that waited would take that long.
TEST(HttpHost, StopEndsIdleKeptAliveConnectionsAtOnce) {
    HttpHost host;
    ASSERT_TRUE(startHello(host).ok());
    auto kept = keptAliveClient(host);
    httplib::SSLClient& client = *kept;
    for (int i = 0; i < 2; ++i) {  // the second request on the same, kept, connection
        auto res = client.Get("/hello");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "hello");
    }

    const auto before = std::chrono::steady_clock::now();
    host.stop();
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_FALSE(host.running());
    EXPECT_FALSE(client.Get("/hello"));  // nothing listens any more
}

// A client holding more idle kept-alive connections than the library's pool has threads (at least 8, one less
// than the processors) used to have its next connection wait, its handshake not even begun, until an idle one
// timed out: a second in the sandbox, a minute here. Every connection now has a thread from the start, so all of
// them are answered at once; a client that waited would give up after 10 s, or be answered only after the minute.
TEST(HttpHost, IdleKeptAliveConnectionsDoNotHoldUpANewOne) {
    HttpHost host;
    ASSERT_TRUE(startHello(host).ok());
    const auto before = std::chrono::steady_clock::now();
    const unsigned pool = std::max(8u, std::thread::hardware_concurrency());
    std::vector<std::unique_ptr<httplib::SSLClient>> clients;
    for (unsigned i = 0; i < pool + 2; ++i) {
        auto& client = clients.emplace_back(keptAliveClient(host));
        client->set_connection_timeout(10);
        client->set_read_timeout(10);
        auto res = client->Get("/hello");  // answered; then the connection idles, kept alive, holding its thread
        ASSERT_TRUE(res) << "connection " << i << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "hello");
    }
    for (auto& client : clients) EXPECT_TRUE(client->Get("/hello")) << "a kept connection serves again";
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
}

}  // namespace
}  // namespace sandbox
