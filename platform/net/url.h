// The one reader of URLs. Whatever decides by a URL's scheme, host, port or path reads it through URL::parse.
//
//     scheme ":" [ "//" [ userinfo "@" ] host [ ":" port ] ] path [ "?" query ] [ "#" fragment ]
//
// The authority ends at the first "/", "?" or "#"; the user info is what comes before its last "@". Text that
// is not a URL is an error, never a guess: no scheme, white space, control characters or a backslash anywhere, a
// host that is not a name, an IPv4 address or a bracketed IPv6 literal, a port that is not a number up to 65535,
// an http or https address without a host, or more than kMaxURLLength bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/result.h"

namespace pf::net {

inline constexpr std::size_t kMaxURLLength = 64 * 1024;

struct URL {
    std::string scheme;                   // lower case, never empty
    bool hasAuthority = false;            // "//" followed the scheme
    std::optional<std::string> userInfo;  // as written (not decoded)
    std::string host;                     // lower case; an IPv6 literal keeps its brackets ("[::1]"); may be empty
    std::optional<int> port;              // 0..65535 when written
    std::string path;                     // as written, "" when none
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    static Result<URL> parse(std::string_view text);

    // The written port, else 80 for http and 443 for https; none for other schemes.
    std::optional<int> effectivePort() const;
    // "scheme://host[:port]" with the port left out when it is the scheme's default.
    std::string origin() const;
    // Same scheme, host and effective port.
    bool sameOrigin(const URL& other) const;
    // Same origin as `base`, and the path starts with the base's path (a base without a path is "/").
    bool isUnder(const URL& base) const;
    // The query's "name=value" pairs in order, as written (not decoded); a pair without "=" has an empty value.
    std::vector<std::pair<std::string, std::string>> queryItems() const;
    // The value of the first query item called `name`, as written; none when absent.
    std::optional<std::string> queryValue(std::string_view name) const;
    // The last non-empty segment of the path, percent-decoded; "" when there is none.
    std::string lastPathComponent() const;
};

// The text is an https URL (and so names a host). What carries a secret goes only to such an address.
bool isHttpsAddress(std::string_view text);

// "%XY" sequences decoded to their bytes; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view text);
// Every byte but the unreserved characters (letters, digits, "-", ".", "_", "~") and those in `keep` written as
// "%XY" (upper-case hex): what may stand inside a query value.
std::string percentEncode(std::string_view text, std::string_view keep = {});

}  // namespace pf::net
