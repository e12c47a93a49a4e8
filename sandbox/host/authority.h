// The loopback servers speak HTTPS, as the real servers do. Their certificates come from a throwaway certificate
// authority made in memory when the process starts using it: an EC P-256 key and a self-signed authority
// certificate, and a server certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1) that the authority signed.
//
// No private key is ever written anywhere: only the authority's certificate (public) leaves memory, as PEM text or
// a file, for a client to trust. Every process (a test executable, townpass-sandbox) has its own authority.
#pragma once

#include <openssl/types.h>

#include <memory>
#include <string>

#include "platform/foundation/result.h"

namespace sandbox {

// A certificate and its private key; copies share both.
struct Certificate {
    std::shared_ptr<X509> certificate;
    std::shared_ptr<EVP_PKEY> key;

    // The certificate as PEM text.
    std::string pem() const;
};

class Authority {
public:
    // A fresh authority and its server certificate for 127.0.0.1. Both are valid from an hour ago for 30 days.
    static pf::Result<std::shared_ptr<const Authority>> create();
    // The process's authority, made at first use (thread safe). The loopback servers use it unless given another.
    static pf::Result<std::shared_ptr<const Authority>> shared();

    // The authority's own certificate: what a client trusts.
    const Certificate& root() const { return root_; }
    // Writes the authority's certificate as PEM to `path` (replacing it; mode 0644: it is public).
    pf::Result<void> writeCertificate(const std::string& path) const;

    // The certificate for 127.0.0.1 the loopback servers present.
    const Certificate& server() const { return server_; }
    // Another certificate this authority signs, for `subjectAltName` ("IP:127.0.0.1", "DNS:elsewhere.test").
    pf::Result<Certificate> issue(const std::string& subjectAltName) const;

    // A self-signed certificate for `subjectAltName`: one that no authority vouches for (tests).
    static pf::Result<Certificate> selfSigned(const std::string& subjectAltName);

private:
    Certificate root_;
    Certificate server_;
};

}  // namespace sandbox
