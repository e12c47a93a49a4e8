// Certificate verification: a loopback https server is accepted only when its certificate chains to a trusted
// authority and names the host, with the system's trust store or with a configured CA file (setCAFile).
#include <httplib.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_environment.h"

#include "platform/foundation/run_loop.h"
#include "platform/graphics/codec.h"
#include <nlohmann/json.hpp>

#include "platform/net/http.h"
#include "platform/net/image_loader.h"
#include "sandbox/host/authority.h"
#include "sandbox/host/http_host.h"

namespace stdfs = std::filesystem;
using namespace pf;
using namespace pf::net;

namespace {

// A 2 x 2 PNG picture.
std::string png() {
    auto bitmap = gfx::Bitmap::make(2, 2);
    auto encoded = bitmap ? gfx::encodePng(gfx::Image(*bitmap)) : Result<Bytes>(makeError("no bitmap"));
    return encoded ? std::string(encoded->begin(), encoded->end()) : std::string();
}

// An https server on 127.0.0.1 presenting `certificate`, answering GET /hello (text) and GET /icon.png.
class TlsServer {
public:
    explicit TlsServer(const sandbox::Certificate& certificate) {
        started_ = host_.start(0, certificate, [this](httplib::Server& server) {
                             server.Get("/hello", [this](const httplib::Request&, httplib::Response& res) {
                                 ++served_;
                                 res.set_content("hello", "text/plain");
                             });
                             server.Get("/icon.png", [this](const httplib::Request&, httplib::Response& res) {
                                 ++served_;
                                 res.set_content(png(), "image/png");
                             });
                         }).ok();
    }
    bool started() const { return started_; }
    std::string url(const std::string& path = "/hello") const { return host_.origin() + path; }
    int served() const { return served_; }

private:
    std::atomic<int> served_{0};
    sandbox::HttpHost host_;  // stops (ending kept-alive connections at once) before what its handlers use goes
    bool started_ = false;
};

struct Outcome {
    bool finished = false;
    std::optional<Response> response;
    Object object;
    std::optional<NetError> error;
};

// Each test in an environment of its own, where the CA file starts unset (the system's trust store).
class Tls : public ::testing::Test {
protected:
    void SetUp() override {
        auto authority = sandbox::Authority::create();
        ASSERT_TRUE(authority.ok()) << authority.error().message;
        authority_ = *authority;
    }

    // The authority's certificate as the configured CA file.
    void trustAuthority() {
        const std::string path = (folder_ / "ca.pem").string();
        ASSERT_TRUE(authority_->writeCertificate(path).ok());
        setCAFile(path);
    }

    Outcome get(const std::string& url) {
        Outcome out;
        SessionClient::create({.hooked = false})
            ->dataTask(RequestBuilder::requestWithMethod("GET", url),
                       [&](const DataResult& result) {
                           out.finished = true;
                           if (result) {
                               out.response = result->response;
                               out.object = result->object;
                           } else {
                               out.error = result.error();
                           }
                       })
            ->resume();
        loop_->runUntil([&] { return out.finished; }, 15.0);
        return out;
    }

    static void expectRefused(const Outcome& outcome, const TlsServer& server, int code = 60) {
        ASSERT_TRUE(outcome.finished);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->kind, NetError::Kind::Transport);
        EXPECT_EQ(outcome.error->code, code) << outcome.error->message;
        EXPECT_FALSE(outcome.response);
        EXPECT_EQ(server.served(), 0);
    }

    testing_support::TestEnvironment env_;  // first made, last to go
    std::shared_ptr<RunLoop> loop_ = env_.loopShared();
    stdfs::path folder_ = env_.root();  // removed with the environment
    std::shared_ptr<const sandbox::Authority> authority_;
};

// Safe form: the transfer library writes every TLS session's keys to the file that SSLKEYLOGFILE names, and whoever
// reads that file reads the traffic; the variable is cleared before the library starts, so no key is written. Run
// in a process of its own, where the library has not started yet.
TEST_F(Tls, SessionKeysAreNeverWrittenWhateverTheEnvironmentSays) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string keyLog = (folder_ / "keys.log").string();
            ::setenv("SSLKEYLOGFILE", keyLog.c_str(), 1);
            trustAuthority();
            TlsServer server(authority_->server());
            const Outcome outcome = get(server.url());
            const bool served = outcome.response && outcome.response->statusCode == 200;
            // Ends at once, the servers and the network thread still running: nothing of the test is torn down.
            ::_exit(!served ? 2 : stdfs::exists(keyLog) ? 3 : std::getenv("SSLKEYLOGFILE") ? 4 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(Tls, UntrustedServerCertificateIsATransportErrorAndNothingIsServed) {
    auto selfSigned = sandbox::Authority::selfSigned("IP:127.0.0.1");  // right name, an issuer nobody trusts
    ASSERT_TRUE(selfSigned.ok());
    TlsServer server(*selfSigned);
    ASSERT_TRUE(server.started());
    EXPECT_EQ(caFile(), "");  // the system's trust store
    expectRefused(get(server.url()), server);  // 60: the peer's certificate did not verify
}

TEST_F(Tls, ServerCertifiedByTheConfiguredAuthorityIsAccepted) {
    trustAuthority();
    TlsServer server(authority_->server());
    ASSERT_TRUE(server.started());
    Outcome outcome = get(server.url());
    ASSERT_TRUE(outcome.finished);
    ASSERT_FALSE(outcome.error) << outcome.error->message;
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode, 200);
    ASSERT_TRUE(outcome.object && outcome.object->is_binary());
    EXPECT_EQ(std::string(outcome.object->get_binary().begin(), outcome.object->get_binary().end()), "hello");
    EXPECT_EQ(server.served(), 1);
}

TEST_F(Tls, SelfSignedServerOutsideTheConfiguredAuthorityIsRefused) {
    trustAuthority();
    auto selfSigned = sandbox::Authority::selfSigned("IP:127.0.0.1");
    ASSERT_TRUE(selfSigned.ok());
    TlsServer server(*selfSigned);
    ASSERT_TRUE(server.started());
    expectRefused(get(server.url()), server);
}

TEST_F(Tls, ServerOfAnotherAuthorityIsRefused) {
    trustAuthority();
    auto other = sandbox::Authority::create();
    ASSERT_TRUE(other.ok());
    TlsServer server((*other)->server());
    ASSERT_TRUE(server.started());
    expectRefused(get(server.url()), server);
}

TEST_F(Tls, CertificateOfTheAuthorityForAnotherHostIsRefused) {
    trustAuthority();
    auto elsewhere = authority_->issue("DNS:elsewhere.test");
    ASSERT_TRUE(elsewhere.ok());
    TlsServer server(*elsewhere);
    ASSERT_TRUE(server.started());
    expectRefused(get(server.url()), server);  // the host check: the certificate does not name 127.0.0.1
}

TEST_F(Tls, ACAFileThatCannotBeReadFailsTheTransfer) {
    setCAFile((folder_ / "absent.pem").string());
    TlsServer server(authority_->server());
    ASSERT_TRUE(server.started());
    expectRefused(get(server.url()), server, 77);  // CURLE_SSL_CACERT_BADFILE
}

TEST_F(Tls, SynchronousRequestsTrustTheConfiguredAuthorityToo) {
    TlsServer server(authority_->server());
    ASSERT_TRUE(server.started());
    EXPECT_FALSE(syncRequest(RequestBuilder::requestWithMethod("GET", server.url())).ok());
    trustAuthority();
    auto reply = syncRequest(RequestBuilder::requestWithMethod("GET", server.url()));
    ASSERT_TRUE(reply.ok()) << reply.error().message;
    EXPECT_EQ(reply->first.statusCode, 200);
}

TEST_F(Tls, DownloadsTrustTheConfiguredAuthority) {
    trustAuthority();
    TlsServer server(authority_->server());
    ASSERT_TRUE(server.started());
    bool done = false;
    std::string path;
    std::optional<NetError> error;
    SessionClient::create({.hooked = false})
        ->downloadTask(RequestBuilder::requestWithMethod("GET", server.url()), folder_.string(),
                       [&](const DownloadResult& result) {
                           done = true;
                           if (result) path = result->filePath;
                           else error = result.error();
                       })
        ->resume();
    ASSERT_TRUE(loop_->runUntil([&] { return done; }, 15.0));
    ASSERT_FALSE(error) << error->message;
    std::ifstream in(path, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "hello");
}

TEST_F(Tls, TheImageLoaderTrustsTheConfiguredAuthorityOnly) {
    auto other = sandbox::Authority::create();
    ASSERT_TRUE(other.ok());
    trustAuthority();
    TlsServer trusted(authority_->server());
    TlsServer untrusted((*other)->server());
    ASSERT_TRUE(trusted.started() && untrusted.started());
    ImageLoader loader("");
    std::optional<Result<gfx::Image>> good, bad;
    loader.load(trusted.url("/icon.png"), 1, [&](const Result<gfx::Image>& r) { good = r; });
    loader.load(untrusted.url("/icon.png"), 1, [&](const Result<gfx::Image>& r) { bad = r; });
    ASSERT_TRUE(loop_->runUntil([&] { return good.has_value() && bad.has_value(); }, 15.0));
    ASSERT_TRUE(good->ok()) << good->error().message;
    EXPECT_EQ((*good)->bitmap().width, 2);
    EXPECT_FALSE(bad->ok());
    EXPECT_EQ(untrusted.served(), 0);
}

// The sandbox's host ends a kept-alive connection that idles (here: it stops, and starts again on the same port).
// The client finds the connection dead only when it writes the next request to it; that request goes again on a
// new connection, and the caller sees the reply (the fault: "Send failure: Broken pipe" and the network toast on
// the first requests after a pause).
TEST_F(Tls, APostOnAConnectionTheServerEndedWhileIdleGoesAgainOnANewOne) {
    trustAuthority();
    std::atomic<int> served{0};
    auto routes = [&](httplib::Server& server) {
        server.Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
            ++served;
            res.set_content(req.body, "text/plain");
        });
    };
    sandbox::HttpHost host;
    ASSERT_TRUE(host.start(0, authority_, routes).ok());
    const int port = host.port();
    for (int round = 1; round <= 4; ++round) {
        if (round > 1) {
            host.stop();  // the idle connection ends
            ASSERT_TRUE(host.start(port, authority_, routes).ok()) << round;
        }
        Request req = RequestBuilder::requestWithMethod("POST", "https://127.0.0.1:" + std::to_string(port) + "/echo");
        const std::string body = "request " + std::to_string(round);
        req.body = Bytes(body.begin(), body.end());
        Outcome out;
        SessionClient::create({.hooked = false})
            ->dataTask(req,
                       [&](const DataResult& result) {
                           out.finished = true;
                           if (result) out.object = result->object; else out.error = result.error();
                       })
            ->resume();
        ASSERT_TRUE(loop_->runUntil([&] { return out.finished; }, 15.0));
        ASSERT_FALSE(out.error) << round << ": " << out.error->code << " " << out.error->message;
        ASSERT_TRUE(out.object && out.object->is_binary());
        EXPECT_EQ(std::string(out.object->get_binary().begin(), out.object->get_binary().end()), body);
        EXPECT_EQ(served.load(), round);
    }
    host.stop();
}

}  // namespace
