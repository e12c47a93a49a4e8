/*
 * Checks how URL text is split into its parts, which text is refused, and what is then built on
 * the parts: origins, the base prefix check, query lookup and the last path component. Several
 * tests run a table of rows through URL::parse, so a new case there is a new row. Percent escapes
 * stay as written in the parsed parts; decoding happens in percentDecode and lastPathComponent.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace pf::net {
namespace {

// What the parts of a URL read as; a row with `ok` false must be refused whole.
struct Row {
    // A std::string rather than a C string, so that a row can hold a NUL byte and the text after
    // it.
    std::string text;
    bool ok;
    std::string scheme = "", host = "";
    std::optional<int> port = std::nullopt;
    std::string path = "";
};

TEST(URLParse, ReadsTheParts) {
    const Row rows[] = {
        {"https://operator.example/a/b?x=1#top", true, "https", "operator.example", std::nullopt, "/a/b"},
        {"HTTPS://OPERATOR.EXAMPLE/", true, "https", "operator.example", std::nullopt, "/"},
        {"http://127.0.0.1:8080", true, "http", "127.0.0.1", 8080, ""},
        {"http://[::1]:9/x", true, "http", "[::1]", 9, "/x"},
        {"http://[FE80::1]/", true, "http", "[fe80::1]", std::nullopt, "/"},
        {"https://h:0/", true, "https", "h", 0, "/"},
        {"https://h:65535/", true, "https", "h", 65535, "/"},
        {"https://h:/", true, "https", "h", std::nullopt, "/"},
        {"file:///var/page.html", true, "file", "", std::nullopt, "/var/page.html"},
        {"app://safepay/?resultStatus=9000", true, "app", "safepay", std::nullopt, "/"},
        {"quarn://ACTION=CARD&ID=12", true, "quarn", "action=card&id=12", std::nullopt, ""},
        {"mailto:someone@operator.example", true, "mailto", "", std::nullopt, "someone@operator.example"},
        {"https://h/%E5%9F%8E?q=%20", true, "https", "h", std::nullopt, "/%E5%9F%8E"},
    };
    for (const auto& r : rows) {
        auto url = URL::parse(r.text);
        ASSERT_TRUE(url.ok()) << r.text << ": " << url.error().message;
        EXPECT_EQ(url->scheme, r.scheme) << r.text;
        EXPECT_EQ(url->host, r.host) << r.text;
        EXPECT_EQ(url->port, r.port) << r.text;
        EXPECT_EQ(url->path, r.path) << r.text;
    }
}

// The forms that try to make one host look like another, and text that is not a URL at all.
TEST(URLParse, HostileFormsDecideTheRealHostOrAreRefused) {
    const Row rows[] = {
        // User info before "@" is not the host.
        {"https://operator.example@evil.example/", true, "https", "evil.example", std::nullopt, "/"},
        {"https://a@operator.example@evil.example/", true, "https", "evil.example", std::nullopt, "/"},
        // A fragment ends the authority: what follows "#" is not the host.
        {"https://evil.example#@operator.example", true, "https", "evil.example", std::nullopt, ""},
        {"https://evil.example?@operator.example/", true, "https", "evil.example", std::nullopt, ""},
        // A longer name is another host.
        {"https://operator.example.evil.example/", true, "https", "operator.example.evil.example", std::nullopt, "/"},
        {"https://operator.example:99999/", false},
        {"https://operator.example:65536/", false},
        {"https://operator.example:12ab/", false},
        {"https://operator.example:-1/", false},
        {"https://evil.example\\@operator.example/", false},
        {"https:\\\\operator.example\\", false},
        {"operator.example/path", false},
        {"//operator.example/", false},
        {":operator.example", false},
        {"1https://operator.example/", false},
        {"https://operator .example/", false},
        {" https://operator.example/", false},
        {"https://operator.example/\n", false},
        {std::string("https://operator.example\0.evil.example/", 39), false},
        {"https://operator.example\t/", false},
        {"https://operator.example\x7f/", false},
        {"https:///path", false},
        {"https:operator.example/", false},
        {"https:://operator.example/", false},
        {"https://", false},
        {"http://@/", false},
        {"https://operator%2eexample/", false},
        {"https://\xE5\x9F\x8E.example/", false},
        {"https://[::1/", false},
        {"https://[evil.example]/", false},
        {"https://[]/", false},
        {"", false},
    };
    for (const auto& r : rows) {
        auto url = URL::parse(r.text);
        ASSERT_EQ(url.ok(), r.ok) << r.text;
        if (!url.ok()) {
            EXPECT_EQ(url.error().domain, ErrorDomain::Parse) << r.text;
            continue;
        }
        EXPECT_EQ(url->scheme, r.scheme) << r.text;
        EXPECT_EQ(url->host, r.host) << r.text;
        EXPECT_EQ(url->port, r.port) << r.text;
    }
}

TEST(URLParse, RefusesTextAboveTheBound) {
    const std::string base = "https://operator.example/";
    // base has 25 characters, so the filler brings the text to exactly kMaxURLLength, which is
    // still accepted; the next line adds one more character and must be refused.
    EXPECT_TRUE(URL::parse(base + std::string(kMaxURLLength - base.size(), 'a')).ok());
    EXPECT_FALSE(URL::parse(base + std::string(kMaxURLLength - base.size() + 1, 'a')).ok());
}

TEST(URLParse, UserInfoQueryAndFragmentAreKeptAsWritten) {
    auto url = URL::parse("https://me:pw@h/p?a=1&b=%20x&c&=z&a=2#frag@x");
    ASSERT_TRUE(url.ok());
    EXPECT_EQ(url->userInfo, std::optional<std::string>("me:pw"));
    EXPECT_EQ(url->query, std::optional<std::string>("a=1&b=%20x&c&=z&a=2"));
    EXPECT_EQ(url->fragment, std::optional<std::string>("frag@x"));
    using Items = std::vector<std::pair<std::string, std::string>>;
    // Items keep their written order, their duplicates and their escapes. "c" has no "=" and gets
    // an empty value; "=z" gets an empty name.
    EXPECT_EQ(url->queryItems(), (Items{{"a", "1"}, {"b", "%20x"}, {"c", ""}, {"", "z"}, {"a", "2"}}));
    // Of the two values for "a" the first wins. A name present without a value gives an empty
    // string and a missing name gives nullopt, so a caller can tell them apart.
    EXPECT_EQ(url->queryValue("a"), std::optional<std::string>("1"));
    EXPECT_EQ(url->queryValue("c"), std::optional<std::string>(""));
    EXPECT_EQ(url->queryValue("d"), std::nullopt);
    EXPECT_EQ(percentDecode(*url->queryValue("b")), " x");

    auto bare = URL::parse("https://h");
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->userInfo);
    EXPECT_FALSE(bare->query);
    EXPECT_FALSE(bare->fragment);
    EXPECT_TRUE(bare->queryItems().empty());
}

TEST(URLParse, PercentDecodingLeavesBrokenEscapesAlone) {
    EXPECT_EQ(percentDecode("a%20b%e5%9f%8E"), "a b\xE5\x9F\x8E");
    EXPECT_EQ(percentDecode("100%"), "100%");
    // An escape needs two hex digits; a cut-off or non-hex one is copied through, percent sign
    // included.
    EXPECT_EQ(percentDecode("%2"), "%2");
    EXPECT_EQ(percentDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(percentDecode("%00"), std::string(1, '\0'));
}

TEST(URLOrigin, DefaultPortsAreOneOrigin) {
    // A missing port counts as the scheme's default, 443 for https and 80 for http. For app, a
    // missing port and port 1 are different origins.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"https://h/x", "https://H:443/y", true},
        {"http://h", "http://h:80/", true},
        {"https://h", "http://h", false},
        {"https://h", "https://h:8443", false},
        {"https://h", "https://h.evil", false},
        {"app://h", "app://h:1", false},
    };
    for (const auto& c : cases) {
        auto a = URL::parse(c.a), b = URL::parse(c.b);
        ASSERT_TRUE(a.ok() && b.ok()) << c.a << " " << c.b;
        EXPECT_EQ(a->sameOrigin(*b), c.same) << c.a << " " << c.b;
    }
    // The origin text leaves out a default port, keeps another one such as 8080, and keeps the
    // brackets of an IPv6 host.
    EXPECT_EQ(URL::parse("https://H:443/x")->origin(), "https://h");
    EXPECT_EQ(URL::parse("http://h:8080/x")->origin(), "http://h:8080");
    EXPECT_EQ(URL::parse("http://[::1]:9/")->origin(), "http://[::1]:9");
}

TEST(URLOrigin, UnderABaseMeansSameOriginAndPathPrefix) {
    // The base is matched by parsed origin and path, not as text: the evil.example row holds the
    // whole base in its path and still fails, and port 81 fails against the default 80. An empty
    // path and "/" count as the same in both directions.
    const struct {
        const char* url;
        const char* base;
        bool under;
    } cases[] = {
        {"http://band.example/base/x", "http://band.example/base", true},
        {"http://band.example/", "http://band.example", true},
        {"http://band.example", "http://band.example/", true},
        {"http://band.example/other", "http://band.example/base", false},
        {"http://band.example.evil.example/base/x", "http://band.example", false},
        {"http://evil.example/http://band.example/base", "http://band.example/base", false},
        {"http://band.example:81/base", "http://band.example/base", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(URL::parse(c.url)->isUnder(*URL::parse(c.base)), c.under) << c.url << " under " << c.base;
}

TEST(URLPath, LastComponentIsDecodedAndSkipsTrailingSlashes) {
    // Only the path is looked at, so "?x#y" plays no part; a path that is empty or just "/" has no
    // component and gives an empty string.
    EXPECT_EQ(URL::parse("http://h/a/b%20c.txt?x#y")->lastPathComponent(), "b c.txt");
    EXPECT_EQ(URL::parse("http://h/a/b/")->lastPathComponent(), "b");
    EXPECT_EQ(URL::parse("http://h/")->lastPathComponent(), "");
    EXPECT_EQ(URL::parse("http://h")->lastPathComponent(), "");
}

}  // namespace
}  // namespace pf::net
