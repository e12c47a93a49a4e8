// Loopback client helpers shared by the sandbox tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <httplib.h>

#include "sandbox/host/authority.h"
#include "sandbox/keys.h"
#include "sandbox/operator_server.h"
#include "sandbox/sealing.h"

namespace sandbox::testing {

inline Keys testKeys() {
    return Keys{"body-key-for-tests", "push-body-key-for-tests", "push-app-key", "band-app-key", "band-app-secret",
                "band-channel"};
}

// {"clazz":"RqstMsg","pf":"IPHONE","uuid":...,"serMethod":method,"parameters":[params],...}
inline std::string envelope(const std::string& method, Json params = Json{{"clazz", "CommonIdObj"}, {"id", "1"}},
                            const std::string& token = {}) {
    Json e{{"clazz", "RqstMsg"}, {"pf", "IPHONE"}, {"uuid", "device-1"}, {"serMethod", method},
           {"parameters", Json::array({std::move(params)})}};
    if (!token.empty()) e["token"] = token;
    e["apiVer"] = "8";
    return e.dump();
}

// One upload part: a 4-byte big-endian length, then the bytes.
inline std::string part(const std::string& bytes) {
    std::string out;
    auto n = static_cast<std::uint32_t>(bytes.size());
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((n >> shift) & 0xffu));
    return out + bytes;
}

struct Answer {
    int status = 0;  // 0: no answer at all
    std::string body;
    std::string contentType;
    std::string setCookie;
};

// The process's authority's certificate as a file, written at first use and removed when the process exits ("" when
// it cannot be written). A file, not a certificate store: given a store, the client also loads the system's
// whole trust store for every connection.
inline const std::string& authorityFile() {
    static std::string path;
    static const bool written = [] {
        auto authority = Authority::shared();
        path = (std::filesystem::temp_directory_path() / ("sandbox-test-ca-" + std::to_string(getpid()) + ".pem"))
                   .string();
        if (!authority || !(*authority)->writeCertificate(path).ok()) return false;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        });
        return true;
    }();
    static const std::string none;
    return written ? path : none;
}

// Posts over HTTPS to a loopback server of the process's authority, verifying its certificate (peer and host)
// against that authority only.
// The client's own waits are the test's time limit, not 5 seconds: a sealed sign-up hashes its password, which
// under the sanitizers on a loaded machine can take longer than that (the reply then read as null).
inline void loadTolerant(httplib::SSLClient& client) {
    client.set_connection_timeout(120, 0);
    client.set_read_timeout(120, 0);
    client.set_write_timeout(120, 0);
}

inline Answer postTo(int port, const std::string& path, const std::string& body,
                     httplib::Headers headers = {}, const std::string& contentType = "text/plain; charset=utf-8") {
    if (authorityFile().empty()) return {};
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(authorityFile().c_str());
    client.enable_server_certificate_verification(true);
    loadTolerant(client);
    auto res = client.Post(path.c_str(), headers, body, contentType.c_str());
    if (!res) return {};
    return Answer{res->status, res->body, res->get_header_value("Content-Type"), res->get_header_value("Set-Cookie")};
}

// GETs `path` over HTTPS from a loopback server of the process's authority, verifying its certificate.
inline Answer getFrom(int port, const std::string& path) {
    if (authorityFile().empty()) return {};
    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(authorityFile().c_str());
    client.enable_server_certificate_verification(true);
    loadTolerant(client);
    auto res = client.Get(path.c_str());
    if (!res) return {};
    return Answer{res->status, res->body, res->get_header_value("Content-Type"), res->get_header_value("Set-Cookie")};
}

// The opened and parsed reply; null when it does not open or is not JSON.
inline Json openReply(const Answer& answer, const std::string& key) {
    auto text = open(answer.body, key);
    if (!text) return nullptr;
    auto json = Json::parse(*text, nullptr, false);
    return json.is_discarded() ? Json() : json;
}

// One handset talking to an operator server sealed with the test keys: its own session cookie.
struct Handset {
    int port;
    std::string cookie;

    Json call(const std::string& method, Json params) {
        return send("/ac/ps", seal(envelope(method, std::move(params)), testKeys().bodyKey));
    }
    // An upload: the sealed envelope, then `parts`.
    Json upload(const std::string& method, Json params, const std::vector<std::string>& parts) {
        std::string body = part(seal(envelope(method, std::move(params)), testKeys().bodyKey));
        for (const auto& bytes : parts) body += part(bytes);
        return send("/ac/pb", body);
    }
    Json signIn(const std::string& phone, const std::string& password) {
        return call("user.login", {{"clazz", "LoginObj"}, {"phoneNo", phone}, {"password", password}});
    }

private:
    Json send(const std::string& path, const std::string& body) {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        auto answer = postTo(port, path, body, std::move(headers));
        if (!answer.setCookie.empty()) cookie = answer.setCookie.substr(0, answer.setCookie.find(';'));
        return openReply(answer, testKeys().bodyKey);
    }
};

}  // namespace sandbox::testing
