// Certificate verification: a loopback https server whose certificate nobody vouches for is refused.
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/test_environment.h"

#include "platform/foundation/run_loop.h"
#include "platform/net/http.h"

namespace stdfs = std::filesystem;
using namespace pf;
using namespace pf::net;

namespace {

// A self-signed certificate for 127.0.0.1, valid for an hour: right name, untrusted issuer.
bool writeSelfSigned(const stdfs::path& certPath, const stdfs::path& keyPath) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    bool ok = key && cert;
    if (ok) {
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        X509_gmtime_adj(X509_getm_notBefore(cert), 0);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
        ok = san && X509_add_ext(cert, san, -1) == 1 && X509_sign(cert, key, EVP_sha256()) > 0;
        X509_EXTENSION_free(san);
    }
    if (ok) {
        FILE* c = std::fopen(certPath.c_str(), "w");
        FILE* k = std::fopen(keyPath.c_str(), "w");
        ok = c && k && PEM_write_X509(c, cert) == 1 &&
             PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c) std::fclose(c);
        if (k) std::fclose(k);
    }
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

TEST(Tls, UntrustedServerCertificateIsATransportErrorAndNothingIsServed) {
    const stdfs::path folder = stdfs::temp_directory_path() / ("net-tls-" + std::to_string(getpid()));
    stdfs::create_directories(folder);
    ASSERT_TRUE(writeSelfSigned(folder / "cert.pem", folder / "key.pem"));

    testing_support::TestEnvironment env;
    auto loop = env.loopShared();
    httplib::SSLServer server((folder / "cert.pem").c_str(), (folder / "key.pem").c_str());
    ASSERT_TRUE(server.is_valid());
    std::atomic<int> served{0};
    server.Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("hello", "text/plain");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread thread([&] { server.listen_after_bind(); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server.is_running() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();

    bool done = false;
    std::optional<NetError> error;
    std::optional<Response> response;
    SessionClient::create({.hooked = false})
        ->dataTask(RequestBuilder::requestWithMethod("GET", "https://127.0.0.1:" + std::to_string(port) + "/hello"),
                   [&](const DataResult& result) {
                       done = true;
                       if (result) response = result->response;
                       else error = result.error();
                   })
        ->resume();
    const bool finished = loop->runUntil([&] { return done; }, 15.0);
    server.stop();
    thread.join();
    stdfs::remove_all(folder);

    ASSERT_TRUE(finished);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, NetError::Kind::Transport);
    EXPECT_EQ(error->code, 60);  // the peer's certificate did not verify
    EXPECT_FALSE(response);
    EXPECT_EQ(served, 0);
}

}  // namespace
