/*
 * Measures and cuts UTF-8 text in UTF-16 units, does plain string work, reads and prints numbers,
 * and makes random UUIDs. The UTF-16 functions walk the bytes through charAt, so malformed input
 * advances one byte at a time instead of failing. The number readers skip leading spaces, take
 * what they can from the front and ignore the rest. Spaces, digits and letter case are ASCII only,
 * whatever the locale. Nothing is kept between calls but the fallback generator of makeUUID, one
 * per thread.
 */
#include "platform/foundation/text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include <sys/random.h>

namespace pf::text {

namespace {

// Length in bytes of the well-formed UTF-8 sequence at `i`, or 0 when the byte there starts none.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    // The caller guarantees i < s.size().
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return 1;
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    // C0 and C1 are left out because they could only start overlong forms, and F5 upwards because
    // it would pass U+10FFFF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        // F0 followed by less than 90 would be overlong; F4 followed by more than 8F would pass
        // U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as bad; the test must precede the reads
    // below.
    if (i + len > s.size()) return 0;
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b1 < lo || b1 > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (b < 0x80 || b > 0xBF) return 0;
    }
    return len;
}

// One character: its byte length and its UTF-16 units. A bad byte is one byte, one unit.
struct Char {
    std::size_t bytes;
    std::size_t units;
};

Char charAt(std::string_view s, std::size_t i) {
    std::size_t len = sequenceLength(s, i);
    if (len == 0) return {1, 1};
    // Four bytes encode a character above U+FFFF, which UTF-16 writes as a surrogate pair.
    return {len, len == 4 ? 2u : 1u};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t skipSpaces(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    return i;
}

}  // namespace

std::size_t utf16Length(std::string_view s) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        Char c = charAt(s, i);
        units += c.units;
        i += c.bytes;
    }
    return units;
}

std::string utf16Prefix(std::string_view s, std::size_t n) { return utf16Substring(s, 0, n); }

std::string utf16Substring(std::string_view s, std::size_t start, std::size_t length) {
    // The sum saturates, so a huge length means "to the end" instead of wrapping round.
    const std::size_t end = length > std::numeric_limits<std::size_t>::max() - start
                                ? std::numeric_limits<std::size_t>::max()
                                : start + length;
    std::size_t unit = 0, from = std::string_view::npos, to = 0;
    for (std::size_t i = 0; i < s.size();) {
        Char c = charAt(s, i);
        // A character is taken whole or not at all, so the result can be shorter than asked. With
        // units a=1, emoji=2, b=1, the range (0, 2) gives "a" and (2, 2) gives "b".
        if (unit >= start && unit + c.units <= end) {
            if (from == std::string_view::npos) from = i;
            to = i + c.bytes;
        } else if (unit + c.units > end) {
            break;
        }
        unit += c.units;
        i += c.bytes;
    }
    if (from == std::string_view::npos) return {};
    return std::string(s.substr(from, to - from));
}

std::string trim(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::vector<std::string> split(std::string_view s, std::string_view separator) {
    std::vector<std::string> out;
    // An empty separator gives the whole text as one piece. Otherwise empty pieces are kept:
    // "a,,b" split at "," gives "a", "" and "b".
    if (separator.empty()) {
        out.emplace_back(s);
        return out;
    }
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = s.find(separator, pos);
        if (at == std::string_view::npos) {
            out.emplace_back(s.substr(pos));
            return out;
        }
        out.emplace_back(s.substr(pos, at - pos));
        pos = at + separator.size();
    }
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty `from` would match at every position without moving pos, and the loop would not
    // end.
    if (from.empty()) return std::string(s);
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t at = s.find(from, pos);
        if (at == std::string_view::npos) break;
        out += s.substr(pos, at - pos);
        out += to;
        // The search goes on behind the match in the source, so inserted text is not searched
        // again: "aaa" with "aa" replaced by "b" gives "ba".
        pos = at + from.size();
    }
    out += s.substr(pos);
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool endsWith(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

std::string toLowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

bool containsCaseInsensitive(std::string_view haystack, std::string_view needle) {
    return toLowerAscii(haystack).find(toLowerAscii(needle)) != std::string::npos;
}

// Stops at the first character that is no digit, so " -12ab" gives -12 and text without a number
// gives 0. Values out of range are clamped to the nearest limit.
std::int64_t integerValue(std::string_view s) {
    std::size_t i = skipSpaces(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate toward the sign so that the most negative value is reachable.
    std::int64_t v = 0;
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
    for (; i < s.size() && isDigit(s[i]); ++i) {
        const int d = s[i] - '0';
        if (negative) {
            // The limit is rearranged so that the test itself cannot overflow. At v =
            // -922337203685477580 the digit 8 still fits and gives exactly kMin, while 9 makes the
            // bound ...579 and clamps.
            if (v < (kMin + d) / 10) return kMin;
            v = v * 10 - d;
        } else {
            if (v > (kMax - d) / 10) return kMax;
            v = v * 10 + d;
        }
    }
    return v;
}

// Marks out the number by hand and hands from_chars only the part behind the sign, since
// from_chars accepts no leading plus.
double doubleValue(std::string_view s) {
    std::size_t i = skipSpaces(s);
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) ++i, ++digits;
    }
    // Digits on either side of the point suffice: ".5" and "5." are read, "." gives 0. Words such
    // as "inf" and "nan" end here too.
    if (digits == 0) return 0;
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) negativeExponent = s[j++] == '-';
        if (j < s.size() && isDigit(s[j])) {
            while (j < s.size() && isDigit(s[j])) ++j;
            // The exponent is included only when it has a digit, so "2em" reads as 2.
            i = j;
        } else {
            negativeExponent = false;
        }
    }
    double v = 0;
    auto r = std::from_chars(s.data() + start, s.data() + i, v, std::chars_format::general);
    // from_chars leaves v untouched when out of range, so the exponent's sign picks the result:
    // "1e999" gives HUGE_VAL, "1e-999" gives 0.
    if (r.ec == std::errc::result_out_of_range) v = negativeExponent ? 0.0 : HUGE_VAL;
    else if (r.ec != std::errc()) v = 0;
    return negative ? -v : v;
}

// The first character after spaces, one sign and zeros decides: "007" and "yes" are true, "0",
// "no" and "0.5" false.
bool boolValue(std::string_view s) {
    std::size_t i = skipSpaces(s);
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i >= s.size()) return false;
    const char c = s[i];
    return (c >= '1' && c <= '9') || c == 'Y' || c == 'y' || c == 'T' || c == 't';
}

std::string formatNumber(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Negative zero compares equal too, so it prints without a sign.
    if (value == 0) return "0";
    char buf[400];
    const double mag = std::fabs(value);
    // Plain digits for everyday magnitudes, the shortest exponent form beyond them.
    auto fmt = (mag >= 1e-6 && mag < 1e17) ? std::chars_format::fixed : std::chars_format::scientific;
    // Without a precision, to_chars writes the shortest digits that read back as the same double:
    // 0.1 gives "0.1", 1e17 gives "1e+17".
    auto r = std::to_chars(buf, buf + sizeof buf, value, fmt);
    if (r.ec != std::errc()) r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

namespace {

bool allDigits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
bool nonZeroDigit(char c) { return c >= '1' && c <= '9'; }
// Month 0x, 10, 11, 12 and day [0-2]x, 30, 31.
bool monthShape(std::string_view m) { return allDigits(m) && (m[0] == '0' || (m[0] == '1' && m[1] <= '2')); }
// Both shape tests index two characters, so they need a two-character view. "00" passes each of
// them.
bool dayShape(std::string_view d) { return allDigits(d) && (d[0] <= '2' || (d[0] == '3' && d[1] <= '1')); }

}  // namespace

// Judges by length and character positions alone, so true means only that the shape fits. In the
// 15-character form the month stands at index 8 and the day at 10.
bool looksLikeIdentityNumber(std::string_view s) {
    if (s.size() == 15)
        return nonZeroDigit(s[0]) && allDigits(s.substr(1, 7)) && monthShape(s.substr(8, 2)) &&
               dayShape(s.substr(10, 2)) && allDigits(s.substr(12, 3));
    // Here four digits, the first not zero, stand at index 6 where the shorter form has two, which
    // moves month and day to 10 and 12. The last place may also be X.
    if (s.size() == 18)
        return nonZeroDigit(s[0]) && allDigits(s.substr(1, 5)) && nonZeroDigit(s[6]) && allDigits(s.substr(7, 3)) &&
               monthShape(s.substr(10, 2)) && dayShape(s.substr(12, 2)) && allDigits(s.substr(14, 3)) &&
               (allDigits(s.substr(17)) || s[17] == 'X' || s[17] == 'x');
    return false;
}

}  // namespace pf::text

namespace pf {

std::string makeUUID() {
    unsigned char b[16];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so `got` counts
    // up until the array is full; another error leaves it short and selects the fallback.
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof b) {
        // No kernel randomness: fall back to the library's source.
        static thread_local std::mt19937_64 gen{[] {
            try {
                return static_cast<std::uint64_t>(std::random_device{}());
            } catch (...) {
                // random_device may throw when it has no source; the clock then supplies the seed.
                return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
            }
        }()};
        // Overwrites all 16 bytes, including those getrandom did fill.
        for (auto& x : b) x = static_cast<unsigned char>(gen());
    }
    // These two masks must follow the filling, whichever source it came from. They replace only
    // the top bits: AB becomes 4B here, and 12 becomes 92 below.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits, 36 characters in
        // all.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[b[i] >> 4];
        out += kHex[b[i] & 0x0F];
    }
    return out;
}

}  // namespace pf
