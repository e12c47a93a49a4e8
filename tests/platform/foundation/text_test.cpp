/*
 * Checks string helpers: counting and cutting text in UTF-16 units while it is stored as UTF-8,
 * splitting and trimming, reading and printing numbers, making UUIDs and validating UTF-8. Several
 * tests walk a table of inputs and expected results; EXPECT lets the loop go on after a failure,
 * and the streamed input tells which row failed. The tests share only two constant characters,
 * whose byte and unit counts differ, so a helper that confuses bytes with units is caught. They
 * can run in any order.
 */
#include "platform/foundation/text.h"
#include "platform/foundation/utf8.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <set>

using namespace pf;
using namespace pf::text;

namespace {
const std::string kHan = "城";            // 3 bytes, 1 unit
const std::string kEmoji = "\xF0\x9F\x98\x80";  // U+1F600: 4 bytes, 2 units
}  // namespace

TEST(Text, Utf16LengthCountsUnits) {
    struct Case {
        std::string s;
        std::size_t units;
    };
    // The mixed row has 1 + 3 + 4 = 8 bytes but 1 + 1 + 2 = 4 units.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {kHan + kHan, 2},
        {kEmoji, 2},
        {"a" + kHan + kEmoji, 4},
        {"\xFF", 1},                // stray byte
        {"\xE5\x9F", 2},            // truncated 3-byte sequence: each byte one unit
        {"\xED\xA0\x80", 3},        // encoded surrogate is not valid UTF-8
        {"\xC0\xAF", 2},            // overlong form
    };
    for (const auto& c : cases) EXPECT_EQ(utf16Length(c.s), c.units) << c.s;
}

TEST(Text, CuttingNeverSplitsACharacter) {
    const std::string s = "a" + kEmoji + kHan + "b";  // units: a=0, emoji=1..2, han=3, b=4
    EXPECT_EQ(utf16Prefix(s, 0), "");
    EXPECT_EQ(utf16Prefix(s, 1), "a");
    EXPECT_EQ(utf16Prefix(s, 2), "a");  // would split the emoji
    EXPECT_EQ(utf16Prefix(s, 3), "a" + kEmoji);
    EXPECT_EQ(utf16Prefix(s, 100), s);
    EXPECT_EQ(utf16Substring(s, 1, 2), kEmoji);
    EXPECT_EQ(utf16Substring(s, 2, 2), kHan);  // starts inside the emoji: the emoji is left out
    EXPECT_EQ(utf16Substring(s, 3, 100), kHan + "b");
    // The text has 5 units, so a start of 9 lies past the end and gives an empty result.
    EXPECT_EQ(utf16Substring(s, 9, 1), "");
    // Start plus length wraps here: 4 + max is 3 in size_t, an end before the start. The length
    // has to be limited without that sum.
    EXPECT_EQ(utf16Substring(s, 4, std::numeric_limits<std::size_t>::max()), "b");
    // Bad bytes are kept whole, one unit each.
    EXPECT_EQ(utf16Prefix("\xFF\xFE" "x", 2), "\xFF\xFE");
}

TEST(Text, SplitJoinReplaceTrim) {
    // Three separators make four pieces, so empty ones are kept, the last included.
    EXPECT_EQ(split("a,,b,", ","), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split("a=>b", "=>"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(split("abc", ""), (std::vector<std::string>{"abc"}));
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
    // Matches are taken from the left without overlap: the first two letters become "b", the third
    // stays.
    EXPECT_EQ(replaceAll("aaa", "aa", "b"), "ba");
    EXPECT_EQ(replaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(trim(" \t\r\n城 a \n"), "城 a");
    EXPECT_EQ(trim("   "), "");
    EXPECT_TRUE(containsCaseInsensitive("Set-COOKIE", "cookie"));
    EXPECT_FALSE(containsCaseInsensitive("abc", "abcd"));
    EXPECT_EQ(toUpperAscii("ab城z"), "AB城Z");
    EXPECT_EQ(toLowerAscii("AB城Z"), "ab城z");
}

TEST(Text, IntegerValue) {
    struct Case {
        const char* s;
        std::int64_t v;
    };
    // Blanks, then one sign, then digits up to the first other character; a blank after the sign
    // leaves no digits. Out-of-range values stop at the nearest limit. The minimum's magnitude is
    // one more than the maximum, so it can't be read as a positive int64_t and then negated.
    const Case cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42abc", 42},
        {"-17", -17},
        {"+8", 8},
        {"- 8", 0},
        {"3.9", 3},
        {"\n\t 12", 12},
        {"99999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) EXPECT_EQ(integerValue(c.s), c.v) << c.s;
}

TEST(Text, DoubleValue) {
    struct Case {
        const char* s;
        double v;
    };
    // An exponent without digits is dropped, so "1e+" reads as 1. The words "inf" and "nan" give
    // 0, though a number too large does become infinity.
    const Case cases[] = {
        {"", 0},         {"x1", 0},          {" 2.5yuan", 2.5}, {"-0.1", -0.1}, {"+.5", 0.5},
        {"1e3", 1000},   {"1e", 1},          {"1e+", 1},        {".", 0},      {"12.", 12},
        {"1e-400", 0},   {"inf", 0},         {"nan", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(doubleValue(c.s), c.v) << c.s;
    EXPECT_TRUE(std::isinf(doubleValue("1e999")));
}

TEST(Text, BoolValue) {
    // After blanks, a sign and zeros, the next character decides: "  +007" comes down to 7, while
    // " -0" has nothing left.
    const char* yes[] = {"1", "YES", "yes", "true", "T", "  +007", "-1", "9", "y"};
    const char* no[] = {"", "0", "000", "NO", "false", "abc", "+", " -0", "x1"};
    for (const char* s : yes) EXPECT_TRUE(boolValue(s)) << s;
    for (const char* s : no) EXPECT_FALSE(boolValue(s)) << s;
}

TEST(Text, FormatNumberIsShortestRoundTrip) {
    struct Case {
        double v;
        const char* s;
    };
    const Case cases[] = {
        {12, "12"},       {2.5, "2.5"},   {0.1, "0.1"},         {-3, "-3"},   {0, "0"}, {-0.0, "0"},
        {100000, "100000"}, {0.3 - 0.1, "0.19999999999999998"}, {1e20, "1e+20"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatNumber(c.v), c.s) << c.v;
    // Reading the printed text back must give exactly the same double, down to 5e-324, the
    // smallest one above zero.
    for (double v : {1.0 / 3, 123456.789, 1e-7, 5e-324})
        EXPECT_EQ(doubleValue(formatNumber(v)), v) << formatNumber(v);
}

TEST(Text, UUIDsAreWellFormedAndDistinct) {
    // The fixed 4 is the UUID version; 8, 9, A or B carries the variant, whose top two bits are
    // 10.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = makeUUID();
        EXPECT_TRUE(std::regex_match(id, form)) << id;
        seen.insert(id);
    }
    // A set drops duplicates, so a repeated UUID would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

// Long ASCII runs are checked many bytes at a time: a character or a bad byte anywhere among them, at every offset
// around those steps, is still seen.
TEST(Text, ValidUTF8AtEveryOffsetOfLongASCIIRuns) {
    for (std::size_t at = 0; at < 80; ++at) {
        for (std::size_t tail : {0u, 1u, 7u, 40u}) {
            const std::string before(at, 'a'), after(tail, 'z');
            EXPECT_TRUE(pf::text::isValidUTF8(before + kHan + after)) << at << " " << tail;
            EXPECT_TRUE(pf::text::isValidUTF8(before + kEmoji + after)) << at << " " << tail;
            EXPECT_FALSE(pf::text::isValidUTF8(before + "\xFF" + after)) << at << " " << tail;
            EXPECT_FALSE(pf::text::isValidUTF8(before + "\x80" + after)) << at << " " << tail;
            // With no tail the character is cut off by the end of the text; otherwise a "z" stands
            // where its third byte is due.
            EXPECT_FALSE(pf::text::isValidUTF8(before + kHan.substr(0, 2) + after)) << at << " " << tail;
        }
    }
    // In order: two overlong forms, a surrogate, a value just above U+10FFFF, and a four-byte
    // character lacking its last byte.
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF0\x9F\x98"})
        EXPECT_FALSE(pf::text::isValidUTF8(std::string(40, 'a') + bad)) << bad;
    EXPECT_TRUE(pf::text::isValidUTF8(std::string(100, 'a')));
    EXPECT_TRUE(pf::text::isValidUTF8(""));
}
