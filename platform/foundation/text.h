// Text helpers. Text is UTF-8; lengths and positions that the application
// counts are UTF-16 code units (a Chinese character 1, an emoji 2). An invalid
// UTF-8 byte counts as one unit and is never split or dropped by the cutters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pf::text {

std::size_t utf16Length(std::string_view s);
// The longest prefix of at most `n` UTF-16 units that does not split a character.
std::string utf16Prefix(std::string_view s, std::size_t n);
// The characters lying wholly inside units [start, start + length); clamped to the text.
std::string utf16Substring(std::string_view s, std::size_t start, std::size_t length);

// Whitespace: space, tab, CR, LF, VT, FF.
std::string trim(std::string_view s);
// Pieces between occurrences of `separator` (empty pieces kept). An empty separator gives the whole text.
std::vector<std::string> split(std::string_view s, std::string_view separator);
std::string join(const std::vector<std::string>& parts, std::string_view separator);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::string toUpperAscii(std::string_view s);
std::string toLowerAscii(std::string_view s);
bool containsCaseInsensitive(std::string_view haystack, std::string_view needle);  // ASCII case
// The shape of an identity number, the date in shape only: 15 digits (region, yymmdd, three digits) or 18
// characters (region, yyyymmdd, three digits, a check digit or "X"), never beginning with 0.
bool looksLikeIdentityNumber(std::string_view s);

// Leading whitespace, an optional sign, then digits up to the first non-digit; 0 when none. Saturates.
std::int64_t integerValue(std::string_view s);
// Leading whitespace, then the longest decimal number (sign, digits, point, exponent); 0 when none.
double doubleValue(std::string_view s);
// After leading whitespace, an optional sign and leading zeros: begins with 1-9, Y, y, T or t.
bool boolValue(std::string_view s);
// Shortest text that reads back as the same number: "12", "2.5", "0.1", "-3".
std::string formatNumber(double value);

}  // namespace pf::text

namespace pf {
// A random identifier: 36 characters, upper-case hexadecimal, 8-4-4-4-12.
std::string makeUUID();
}  // namespace pf
