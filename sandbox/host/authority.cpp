/*
 * Builds X.509 certificates in memory with OpenSSL, each held with its key in shared pointers. One
 * builder makes them all: create() has it sign a root with the root's own key, then calls issue()
 * to sign the loopback server's certificate with that root, so root_ must be filled first.
 * selfSigned() takes the same path with no issuer. Failures come back as pf errors, and a
 * certificate becomes text only through pem(), which writeCertificate() uses.
 */
#include "sandbox/host/authority.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/foundation/paths.h"

namespace sandbox {

namespace {

constexpr long kValidBefore = 60L * 60;           // an hour back: clocks a little behind still accept it
constexpr long kValidFor = 30L * 24 * 60 * 60;    // thirty days
constexpr int kSerialBits = 127;                  // positive, random, unique enough for a throwaway authority

// A null from a failed OpenSSL call is wrapped too, so the caller must check the pointer before
// using it.
std::shared_ptr<X509> ownCertificate(X509* x) { return std::shared_ptr<X509>(x, X509_free); }
std::shared_ptr<EVP_PKEY> ownKey(EVP_PKEY* k) { return std::shared_ptr<EVP_PKEY>(k, EVP_PKEY_free); }

// Adds one extension written as OpenSSL's configuration text ("critical,CA:TRUE").
bool addExtension(X509* subject, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Key identifiers are worked out from this context: "hash" reads the subject's public key and
    // "keyid" the issuer's identifier, so both must be in place before those extensions are added.
    X509V3_set_ctx(&ctx, issuer, subject, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension made here is freed whether or not adding it
    // worked.
    const bool ok = extension && X509_add_ext(subject, extension, -1) == 1;
    X509_EXTENSION_free(extension);
    return ok;
}

// Writes the number into the certificate's own serial field. With 127 bits the top bit of 16 bytes
// stays clear, so the encoded integer needs no extra sign byte.
bool randomSerial(X509* x) {
    BIGNUM* number = BN_new();
    bool ok = number && BN_rand(number, kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(number, X509_get_serialNumber(x)) != nullptr;
    BN_free(number);
    return ok;
}

bool setCommonName(X509_NAME* name, const std::string& commonName) {
    return X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                      reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0) == 1;
}

// "IP:127.0.0.1" -> "127.0.0.1": the subject's common name for a subjectAltName.
std::string commonNameFor(const std::string& subjectAltName) {
    // Only the first colon splits the text: "DNS:elsewhere.test" gives "elsewhere.test", and text
    // without a colon is used whole.
    const auto colon = subjectAltName.find(':');
    return colon == std::string::npos ? subjectAltName : subjectAltName.substr(colon + 1);
}

// A certificate for a fresh P-256 key, signed by `issuer` (itself when null): an authority when `authority`,
// else a TLS server certificate for `subjectAltName`.
pf::Result<Certificate> makeCertificate(const std::string& commonName, bool authority,
                                        const std::string& subjectAltName, const Certificate* issuer) {
    Certificate out{ownCertificate(X509_new()), ownKey(EVP_EC_gen("P-256"))};
    X509* x = out.certificate.get();
    if (!x || !out.key) return pf::makeError("cannot make a key pair");
    X509* issuerCertificate = issuer ? issuer->certificate.get() : x;
    EVP_PKEY* signingKey = issuer ? issuer->key.get() : out.key.get();

    // The chain stops at the first failure. The subject name goes in before the issuer name
    // because, without an issuer, issuerCertificate is x itself and its name is read back here.
    bool ok = X509_set_version(x, X509_VERSION_3) == 1 && randomSerial(x) &&
              X509_gmtime_adj(X509_getm_notBefore(x), -kValidBefore) &&
              X509_gmtime_adj(X509_getm_notAfter(x), kValidFor) && X509_set_pubkey(x, out.key.get()) == 1 &&
              setCommonName(X509_get_subject_name(x), commonName) &&
              X509_set_issuer_name(x, X509_get_subject_name(issuerCertificate)) == 1;
    if (ok && authority) {
        // pathlen:0 lets this authority sign server certificates but no further authority beneath
        // it.
        ok = addExtension(x, issuerCertificate, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(x, issuerCertificate, NID_key_usage, "critical,keyCertSign,cRLSign") &&
             addExtension(x, issuerCertificate, NID_subject_key_identifier, "hash");
    } else if (ok) {
        // The subject key identifier comes before the authority key identifier: for a self-signed
        // certificate the second is read from the first, on the same x.
        ok = addExtension(x, issuerCertificate, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(x, issuerCertificate, NID_key_usage, "critical,digitalSignature") &&
             addExtension(x, issuerCertificate, NID_ext_key_usage, "serverAuth") &&
             addExtension(x, issuerCertificate, NID_subject_alt_name, subjectAltName.c_str()) &&
             addExtension(x, issuerCertificate, NID_subject_key_identifier, "hash") &&
             addExtension(x, issuerCertificate, NID_authority_key_identifier, "keyid:always");
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature's size, hence the test for more than 0.
    ok = ok && X509_sign(x, signingKey, EVP_sha256()) > 0;
    if (!ok) return pf::makeError("cannot make the certificate \"" + commonName + "\"");
    return out;
}

}  // namespace

std::string Certificate::pem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && certificate && PEM_write_bio_X509(bio, certificate.get()) == 1) {
        char* data = nullptr;
        // The data still belongs to the BIO, so it is copied out before the BIO is freed. On
        // failure the text stays empty, which writeCertificate() reports as an error.
        const long size = BIO_get_mem_data(bio, &data);
        if (size > 0) out.assign(data, static_cast<std::size_t>(size));
    }
    BIO_free(bio);
    return out;
}

pf::Result<std::shared_ptr<const Authority>> Authority::create() {
    auto root = makeCertificate("townpass sandbox authority", true, {}, nullptr);
    if (!root) return root.error();
    auto authority = std::shared_ptr<Authority>(new Authority());
    authority->root_ = std::move(*root);
    auto server = authority->issue("IP:127.0.0.1");
    if (!server) return server.error();
    authority->server_ = std::move(*server);
    return std::shared_ptr<const Authority>(std::move(authority));
}

pf::Result<std::shared_ptr<const Authority>> Authority::shared() {
    // The static keeps whatever the first call gave, an error included: later calls return that
    // same failure without trying again.
    static const pf::Result<std::shared_ptr<const Authority>> instance = create();
    return instance;
}

pf::Result<void> Authority::writeCertificate(const std::string& path) const {
    const std::string text = root_.pem();
    if (text.empty()) return pf::makeError("cannot write the authority's certificate");
    return pf::fs::writeFileAtomic(path, std::string_view(text), 0644);
}

pf::Result<Certificate> Authority::issue(const std::string& subjectAltName) const {
    return makeCertificate(commonNameFor(subjectAltName), false, subjectAltName, &root_);
}

pf::Result<Certificate> Authority::selfSigned(const std::string& subjectAltName) {
    return makeCertificate(commonNameFor(subjectAltName), false, subjectAltName, nullptr);
}

}  // namespace sandbox
