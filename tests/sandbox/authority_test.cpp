// The sandbox's throwaway certificate authority: what it signs chains to it and names 127.0.0.1, and what it writes
// is its certificate alone.
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "sandbox/host/authority.h"

namespace {

using sandbox::Authority;
using sandbox::Certificate;

// Whether `leaf` verifies against `root` alone as a TLS server certificate for the address `ip`.
bool verifies(const Certificate& leaf, const Certificate& root, const char* ip) {
    // The store starts empty and no default paths are loaded, so `root` is the only trust anchor
    // and the machine's own authorities cannot make a leaf pass. The context uses the store, so it
    // is declared second and therefore freed first.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                             X509_STORE_CTX_free);
    if (!store || !context || X509_STORE_add_cert(store.get(), root.certificate.get()) != 1) return false;
    if (X509_STORE_CTX_init(context.get(), store.get(), leaf.certificate.get(), nullptr) != 1) return false;
    // Borrowed from the context, which frees it; the settings must be in place before
    // X509_verify_cert runs.
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
    X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_X509_STRICT);
    // Without this the check would cover the chain alone, and a leaf for another address would
    // pass. An `ip` that does not parse gives false.
    if (X509_VERIFY_PARAM_set1_ip_asc(param, ip) != 1) return false;
    // A failed check gives 0 and an error may give a negative number, so only 1 counts as
    // verified.
    return X509_verify_cert(context.get()) == 1;
}

TEST(Authority, ServerCertificateChainsToTheAuthorityAndNames127001) {
    auto authority = Authority::create();
    ASSERT_TRUE(authority.ok()) << authority.error().message;
    const Authority& a = **authority;
    ASSERT_TRUE(a.root().certificate && a.root().key && a.server().certificate && a.server().key);
    EXPECT_TRUE(verifies(a.server(), a.root(), "127.0.0.1"));
    EXPECT_FALSE(verifies(a.server(), a.root(), "127.0.0.2"));  // the host check: another address
    // Verification reads only the certificate; this shows that the private key held beside it is
    // its pair.
    EXPECT_EQ(X509_check_private_key(a.server().certificate.get(), a.server().key.get()), 1);
}

TEST(Authority, EachAuthorityVouchesOnlyForItsOwnCertificates) {
    auto one = Authority::create();
    auto other = Authority::create();
    ASSERT_TRUE(one.ok() && other.ok());
    EXPECT_FALSE(verifies((*other)->server(), (*one)->root(), "127.0.0.1"));
    auto selfSigned = Authority::selfSigned("IP:127.0.0.1");
    ASSERT_TRUE(selfSigned.ok());
    EXPECT_FALSE(verifies(*selfSigned, (*one)->root(), "127.0.0.1"));
    // Signed by the same authority it is checked against, so what fails here is the name: a DNS
    // host in place of the address.
    auto issued = (*one)->issue("DNS:elsewhere.test");
    ASSERT_TRUE(issued.ok());
    EXPECT_FALSE(verifies(*issued, (*one)->root(), "127.0.0.1"));
}

TEST(Authority, TheSharedAuthorityIsOnePerProcess) {
    auto first = Authority::shared();
    auto second = Authority::shared();
    ASSERT_TRUE(first.ok() && second.ok());
    // Compares the pointers, not the contents: both calls must hand out the same object.
    EXPECT_EQ(first->get(), second->get());
}

TEST(Authority, WritesItsCertificateAndNoKey) {
    auto authority = Authority::create();
    ASSERT_TRUE(authority.ok());
    // The process id keeps test runs going on at the same time from writing one file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("sandbox-authority-" + std::to_string(getpid()) + ".pem")).string();
    ASSERT_TRUE((*authority)->writeCertificate(path).ok());
    auto text = pf::fs::readText(path);
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(*text, (*authority)->root().pem());
    // The line above would still hold if pem() itself included the key, so the text is searched
    // too. The words are common to the PEM headers of private keys, such as "RSA PRIVATE KEY".
    EXPECT_EQ(text->find("PRIVATE KEY"), std::string::npos);

    FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    X509* read = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    // Removed before the next ASSERT, which leaves the test when it fails and would leave the file
    // behind.
    std::filesystem::remove(path);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(X509_cmp(read, (*authority)->root().certificate.get()), 0);
    X509_free(read);
}

}  // namespace
