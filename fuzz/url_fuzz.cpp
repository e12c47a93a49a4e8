// URLs come from servers, pages and other applications: any bytes must parse or be refused without failing,
// and what is read must hold the parser's promises (a host is never more than a host).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_environment.h"
#include "platform/net/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::makeEnvironment();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = pf::net::URL::parse(text);
    if (!url) return 0;
    if (url->scheme.empty()) std::abort();
    for (char c : url->scheme + url->host)
        if ((c >= 'A' && c <= 'Z') || c == '/' || c == '\\' || c == '@' || c == '?' || c == '#' ||
            static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            std::abort();
    if (url->port && (*url->port < 0 || *url->port > 65535)) std::abort();
    if ((url->scheme == "http" || url->scheme == "https") && url->host.empty()) std::abort();
    // The origin of a URL with an authority reads back as the same origin.
    if (url->hasAuthority && !url->host.empty()) {
        auto again = pf::net::URL::parse(url->origin());
        if (!again || !again->sameOrigin(*url)) std::abort();
    }
    (void)url->queryItems();
    (void)url->lastPathComponent();
    return 0;
}
