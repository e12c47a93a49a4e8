/*
 * Turns URL text into its parts and answers questions about them: default port, origin, prefix
 * containment, query items and last path component. Parsing is strict and goes from left to right,
 * so malformed text comes back as an error instead of being repaired. Scheme and host are stored
 * in lower case, which lets the comparisons further down use plain string equality. Path, query,
 * fragment and user info stay as written, percent escapes included; decoding happens only in
 * lastPathComponent or when a caller asks for it.
 */
#include "platform/net/url.h"

#include <cctype>
#include <algorithm>

namespace pf::net {
namespace {

Error urlError(std::string message) { return parseError("not a URL: " + std::move(message)); }

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

// The character must already have passed isHex, since other input gives a meaningless number. For
// example 'F' is lowered to 'f', and 'f' - 'a' + 10 is 15.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    return lower(c) - 'a' + 10;
}

// Letters, digits and the marks a host name may hold (unreserved and sub-delimiters, no percent escapes).
bool isNameChar(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    static constexpr std::string_view kMarks = "-._~!$&'()*+,;=";
    return kMarks.find(c) != std::string_view::npos;
}

Result<std::string> parseHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // The shortest literal that passes is "[::]", four characters long.
        if (host.size() < 4 || host.back() != ']') return urlError("an unclosed IPv6 literal");
        const auto inner = host.substr(1, host.size() - 2);
        if (inner.find(':') == std::string_view::npos) return urlError("an IPv6 literal without \":\"");
        for (char c : inner)
            if (!isHex(c) && c != ':' && c != '.') return urlError("an IPv6 literal with a stray character");
        // The brackets stay part of the stored host, so origin() can append ":port" without
        // ambiguity.
        return lowered(host);
    }
    // An empty host passes here; parse() rejects it for http and https only.
    for (char c : host)
        if (!isNameChar(c)) return urlError("a host with a character a host cannot hold");
    return lowered(host);
}

Result<std::optional<int>> parsePort(std::string_view port) {
    // "host:" with nothing after the colon counts as no port given.
    if (port.empty()) return std::optional<int>();
    // Limiting the length first keeps the sum below at 99999 or less, so it cannot overflow an
    // int.
    if (port.size() > 5) return urlError("a port above 65535");
    int value = 0;
    for (char c : port) {
        if (!isDigit(c)) return urlError("a port that is not a number");
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return urlError("a port above 65535");
    return std::optional<int>(value);
}

}  // namespace

// An escape is decoded only when two hex digits follow; otherwise the '%' is copied as it stands,
// so "100%" stays "100%" and "%41" becomes "A". Decoded bytes are not scanned again: "%2541" gives
// "%41".
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && isHex(s[i + 1]) && isHex(s[i + 2])) {
            out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

std::string percentEncode(std::string_view text, std::string_view keep) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The unsigned value is needed because isalnum is undefined for negative chars and the
        // shift below must yield an index from 0 to 15.
        const auto u = static_cast<unsigned char>(c);
        const bool unreserved = std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~';
        // Bytes from 0x80 up are escaped even if the locale calls them letters or `keep` lists
        // them, so UTF-8 "é" becomes "%C3%A9". A '%' is escaped too unless `keep` holds it.
        if (u < 0x80 && (unreserved || keep.find(c) != std::string_view::npos)) {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0x0f]);
        }
    }
    return out;
}

Result<URL> URL::parse(std::string_view text) {
    if (text.empty()) return urlError("empty text");
    if (text.size() > kMaxURLLength) return urlError("longer than " + std::to_string(kMaxURLLength) + " bytes");
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return urlError("white space or a control character");
        // Read as "/" by some and as data by others: never part of a URL here.
        if (c == '\\') return urlError("a backslash");
    }

    URL url;
    const auto colon = text.find(':');
    const auto firstDelimiter = text.find_first_of("/?#");
    // The colon must come before any delimiter, or it belongs to a path, query or fragment, as in
    // "/a:b". Text such as "localhost:8080" does pass, with "localhost" as the scheme and "8080"
    // as the path.
    if (colon == std::string_view::npos || colon == 0 || (firstDelimiter != std::string_view::npos && firstDelimiter < colon))
        return urlError("no scheme");
    if (!isAlpha(text[0])) return urlError("a scheme that does not start with a letter");
    for (char c : text.substr(0, colon))
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return urlError("a scheme with a stray character");
    url.scheme = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);

    // The fragment is cut off before the query, because a '?' after '#' is part of the fragment.
    // Both go before the authority is read, so a '/' or '@' inside them cannot shift the host.
    if (auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (auto question = rest.find('?'); question != std::string_view::npos) {
        // "x:y?" leaves a query that is present but empty, unlike "x:y", which has none.
        url.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    if (rest.substr(0, 2) == "//") {
        url.hasAuthority = true;
        rest.remove_prefix(2);
        const auto slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
        // The last '@' ends the user info, so in "a@b@host" the host is "host".
        if (auto at = authority.rfind('@'); at != std::string_view::npos) {
            url.userInfo = std::string(authority.substr(0, at));
            authority.remove_prefix(at + 1);
        }
        std::string_view hostPart = authority;
        std::string_view portPart;
        bool portWritten = false;
        const auto closeBracket = authority.rfind(']');
        const auto portColon = authority.rfind(':');
        const bool bracketed = !authority.empty() && authority.front() == '[';
        // Colons inside an IPv6 literal are not port separators: "[::1]" has no port, while
        // "[::1]:8080" splits after the bracket. Without brackets the last colon splits, and
        // parseHost refuses any colon left in the host.
        if (portColon != std::string_view::npos &&
            (bracketed ? closeBracket != std::string_view::npos && portColon > closeBracket : true)) {
            hostPart = authority.substr(0, portColon);
            portPart = authority.substr(portColon + 1);
            portWritten = true;
        }
        url.host = PF_TRY(parseHost(hostPart));
        if (portWritten) url.port = PF_TRY(parsePort(portPart));
        if (url.host.empty() && (url.scheme == "http" || url.scheme == "https")) return urlError("an empty host");
    }
    if (!url.hasAuthority && (url.scheme == "http" || url.scheme == "https")) return urlError("a web address without a host");
    url.path = std::string(rest);
    return url;
}

// An explicit port wins over the scheme's default; other schemes without a port have none.
std::optional<int> URL::effectivePort() const {
    if (port) return port;
    if (scheme == "http") return 80;
    if (scheme == "https") return 443;
    return std::nullopt;
}

std::string URL::origin() const {
    std::string out = scheme + "://" + host;
    if (port && port != (scheme == "http" ? std::optional<int>(80) : scheme == "https" ? std::optional<int>(443) : std::nullopt))
        out += ":" + std::to_string(*port);
    return out;
}

// Relies on parse() having lowered scheme and host. User info is not compared.
bool URL::sameOrigin(const URL& other) const {
    return scheme == other.scheme && host == other.host && effectivePort() == other.effectivePort();
}

// An empty path counts as "/", so a base without a path covers every path of its origin. The paths
// are compared as raw text, without decoding: base "/v1/" covers "/v1/x" but not "/v1".
bool URL::isUnder(const URL& base) const {
    if (!sameOrigin(base)) return false;
    const std::string_view basePath = base.path.empty() ? std::string_view("/") : std::string_view(base.path);
    const std::string_view ownPath = path.empty() ? std::string_view("/") : std::string_view(path);
    return ownPath.substr(0, basePath.size()) == basePath;
}

// Splits the raw query without decoding it, keeping order and duplicates. "a=1&&b&c=x=y" gives (a,
// "1"), (b, "") and (c, "x=y"): empty items are skipped, and only the first '=' separates.
std::vector<std::pair<std::string, std::string>> URL::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    if (!query) return items;
    std::string_view q = *query;
    while (true) {
        const auto amp = q.find('&');
        const std::string_view item = q.substr(0, amp);
        if (!item.empty()) {
            const auto eq = item.find('=');
            if (eq == std::string_view::npos)
                items.emplace_back(std::string(item), std::string());
            else
                items.emplace_back(std::string(item.substr(0, eq)), std::string(item.substr(eq + 1)));
        }
        if (amp == std::string_view::npos) break;
        q.remove_prefix(amp + 1);
    }
    return items;
}

// The first match wins, and `name` is compared with the undecoded key. A key without '=' yields an
// empty string, not nullopt.
std::optional<std::string> URL::queryValue(std::string_view name) const {
    for (auto& [key, value] : queryItems())
        if (key == name) return value;
    return std::nullopt;
}

// Trailing slashes are ignored, and a path of only slashes gives "". Decoding comes after the
// split, so "/a/b%2Fc" returns "b/c": the result can itself contain a slash.
std::string URL::lastPathComponent() const {
    std::string_view p = path;
    while (!p.empty() && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return percentDecode(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

bool isHttpsAddress(std::string_view text) {
    auto url = URL::parse(text);
    return url && url->scheme == "https";
}

}  // namespace pf::net
