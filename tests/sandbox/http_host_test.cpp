// The host the loopback servers run on: stopping it ends kept-alive connections at once.
#include "sandbox/http_host.h"

#include <gtest/gtest.h>

#include <chrono>

#include "client.h"

namespace sandbox {
namespace {

// Stopping used to wait until every idle kept-alive connection timed out; now it ends them. The host keeps idle
// connections for a minute here, so a stop that waited would take that long.
TEST(HttpHost, StopEndsIdleKeptAliveConnectionsAtOnce) {
    HttpHost host;
    host.setKeepAliveTimeout(60);
    ASSERT_TRUE(host.start(0, nullptr, [](httplib::Server& server) {
                        server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
                            res.set_content("hello", "text/plain");
                        });
                    }).ok());
    ASSERT_FALSE(testing::authorityFile().empty());
    httplib::SSLClient client("127.0.0.1", host.port());
    client.set_ca_cert_path(testing::authorityFile().c_str());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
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

}  // namespace
}  // namespace sandbox
