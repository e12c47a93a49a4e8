/*
 * Checks typed text, converts between text, numbers, colours and dates, measures text, filters
 * lists and works out whether it is day. A failed identity-card or phone check shows its own
 * alert, so the caller only has to act on the returned bool. Colours and searches each go through
 * one shared normalising step, so differently written inputs compare or parse alike. The day test
 * asks for the sunrise first and the sunset second, and takes a missing sunrise as night and a
 * missing sunset as day. Nothing is kept between calls; the phone pattern, user id, location,
 * default position and clock are read afresh when needed.
 */
#include "app/Classes/Common/Validation.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <limits>
#include <cmath>
#include <cstdio>
#include <regex>

#include "app/Classes/Common/AppSettings.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SharedState.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"

namespace Townpass {

namespace {

// Plain range tests do not depend on the locale and accept the negative char values that bytes of
// multi-byte characters can have, so such bytes simply fail.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool allDigits(std::string_view s) { return std::all_of(s.begin(), s.end(), isDigit); }

// Longest pattern, in bytes, that is handed to the regular-expression engine; a longer one gets
// the same answer as one that does not compile.
constexpr std::size_t kPatternLimit = 1024;

}  // namespace

bool isValidICNumber(std::string_view text) {
    if (pf::text::looksLikeIdentityNumber(pf::text::toUpperAscii(text))) return true;
    loadMessage("请输入正确的身份证号码");
    return false;
}

bool isValidCardNumber(std::string_view s) {
    // Sizes are bytes. A non-ASCII character adds several bytes, none of which passes isAlnum, so
    // it cannot slip into either form.
    if (s.size() == 16) return std::all_of(s.begin(), s.end(), isAlnum);
    if (s.size() == 9) return isAlnum(s[0]) && allDigits(s.substr(1, 7)) && isAlnum(s[8]);
    return false;
}

bool isValidCardPrice(std::string_view s) {
    // The length test keeps the number small before it is read. "000" gets past this line and
    // fails the value test below, while "007" is accepted.
    if (s.empty() || s.size() > 3 || !allDigits(s)) return false;
    return pf::text::integerValue(s) >= 1;
}

// Three answers: true or false for a search that ran or was skipped for an over-long text, nullopt
// for a pattern that cannot be used. The pattern is judged first by its length only, so an
// over-long text gives false even when the pattern would not compile.
std::optional<bool> phonePatternMatches(const std::string& pattern, std::string_view text) {
    if (pattern.size() > kPatternLimit) return std::nullopt;
    if (pf::text::utf16Length(text) > kPhonePatternInputLimit) return false;
    // The standard engine reports a bad pattern (and, on pathological input, exhausted resources) by throwing;
    // both are answers here, never failures of the caller.
    try {
        const std::regex re(pattern, std::regex::ECMAScript);
        // A search, not a full match: unless the pattern carries its own ^ and $, a number
        // embedded in a longer text is enough.
        return std::regex_search(text.begin(), text.end(), re);
    } catch (const std::regex_error&) {
        return std::nullopt;
    }
}

bool checkPhoneNumber(std::string_view text) {
    const pf::Value stored = TownpassPlartform::setting(kPhoneNumRegKey);
    // An unusable pattern and a plain mismatch end the same way here: value_or(false) sends both
    // to the alert.
    const auto matched = phonePatternMatches(stored.stringOr(), text);
    if (matched.value_or(false)) return true;
    loadMessage("手机号码填写错误，请重新填写。");
    return false;
}

namespace {

// A Chinese input method's unfinished composition is left alone: the text is cut once it is committed.
template <class TextInput>
void cutToLength(TextInput& input, std::size_t length) {
    if (input.inputLanguage() == "zh-Hans" && !input.markedText().empty()) return;
    // The text is set only when it is too long, so a field within its limit is not rewritten on
    // every call.
    if (pf::text::utf16Length(input.text()) > length) input.setText(pf::text::utf16Prefix(input.text(), length));
}

}  // namespace

void checkTextLengthForTextField(pf::ui::TextField& field, std::size_t andLength) { cutToLength(field, andLength); }

void checkTextLengthForTextField(pf::ui::TextView& view, std::size_t andLength) { cutToLength(view, andLength); }

std::string numberOnlyString(std::string_view text) {
    std::string out;
    for (char c : text)
        if (isDigit(c)) out += c;
    return out;
}

long long digitsValue(std::string_view s) {
    long long value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') continue;
        // Tests before multiplying, because signed overflow is undefined. At 922337203685477580 a
        // next digit 7 still fits and gives the largest long long, while an 8 stops the reading.
        // Stopping, rather than skipping the digit, keeps the result a true prefix of the digits.
        if (value > (std::numeric_limits<long long>::max() - (c - '0')) / 10) break;
        value = value * 10 + (c - '0');
    }
    return value;
}

// ---- Colours

namespace {

// The value of the leading hexadecimal digits of a two-character pair (0 when it starts with none).
int hexPair(const std::string& pair) {
    // Only upper-case letters count, so the caller must upper-case first. "FE" gives 15 * 16 + 14
    // = 254; "1G" stops at the G and gives 1.
    int value = 0;
    for (char c : pair) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        value = value * 16 + d;
    }
    return value;
}

// Clamping keeps the result within 0 to 255, which colorToHex relies on for two digits per
// component; 0.5 gives 127.
int byteOf(double component) { return static_cast<int>(std::clamp(component, 0.0, 1.0) * 255); }

}  // namespace

pf::ui::Color colorWithHexString(std::string_view text) {
    // Upper-casing comes before the prefix test, so "0x" and "0X" are both removed, and before
    // hexPair, which knows no lower-case digits.
    std::string s = pf::text::toUpperAscii(pf::text::trim(pf::text::replaceAll(text, "#", "")));
    if (pf::text::startsWith(s, "0X")) s.erase(0, 2);
    // The length is taken after "#" and the prefix are gone: "0xfe87" has four characters left and
    // gives grey.
    if (pf::text::utf16Length(s) < 6) return pf::ui::Color::gray();
    double alpha = 1;
    // Only exactly eight characters carry alpha. "80FE8703" gives alpha 128/255 and leaves
    // "FE8703" for the colour; with seven, or more than eight, the first six are the colour and
    // the rest is ignored.
    if (pf::text::utf16Length(s) == 8) {
        alpha = hexPair(pf::text::utf16Substring(s, 0, 2)) / 255.0;
        s = pf::text::utf16Substring(s, 2, 6);
    }
    return pf::ui::Color::rgb(hexPair(pf::text::utf16Substring(s, 0, 2)) / 255.0,
                              hexPair(pf::text::utf16Substring(s, 2, 2)) / 255.0,
                              hexPair(pf::text::utf16Substring(s, 4, 2)) / 255.0, alpha);
}

std::string colorToHex(const pf::ui::Color& color) {
    // Exactly "#", six digits and the terminating zero.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byteOf(color.r), byteOf(color.g), byteOf(color.b));
    return buf;
}

void setupBackgroundColorForBranchTypeLabel(pf::ui::Label& label) {
    const std::string& t = label.text();
    if (t == "自有") label.setBackgroundColor(colorWithHexString("E43E40"));
    else if (t == "加盟") label.setBackgroundColor(colorWithHexString("FFA837"));
    else if (t == "自助终端") label.setBackgroundColor(colorWithHexString("A0D011"));
}

namespace {
struct AirGrade {
    float below;
    const char* text;
    double r, g, b;
};
// Must stay in ascending order of the bound, since the first row whose bound exceeds the index
// wins. Bounds are exclusive: 49.9 is "优" and 50 is already "良".
constexpr AirGrade kAirGrades[] = {
    {50, "优", 0.162, 0.884, 0.121},        {100, "良", 1.0, 0.768, 0.173},
    {150, "轻度污染", 0.979, 0.404, 0.11},  {200, "中度污染", 0.971, 0, 0.088},
    {300, "重度污染", 0.51, 0, 0.229},      {INFINITY, "严重污染", 0.405, 0, 0.107},
};
// The returned reference points into the constant table and stays valid. An infinite index is not
// below the last bound either, so it also reaches the final return.
const AirGrade& airGrade(float x) {
    for (const auto& g : kAirGrades)
        if (x < g.below) return g;
    return kAirGrades[std::size(kAirGrades) - 1];  // NaN
}
}  // namespace

std::string airCpndition(float index) { return airGrade(index).text; }

pf::ui::Color colorForAirCpndition(float index) {
    const auto& g = airGrade(index);
    return pf::ui::Color::rgb(g.r, g.g, g.b, 1);
}

// ---- Dates

std::string stringFromTimeIntervalStr(std::string_view milliseconds, std::string_view andDateFormat) {
    double seconds = pf::text::doubleValue(milliseconds) / 1000;
    if (!std::isfinite(seconds)) seconds = 0;
    return pf::formatDate(seconds, andDateFormat);
}

std::string currentDateStringWithFormat(std::string_view format) {
    return pf::formatDate(pf::RunLoop::main().now(), format);
}

// ---- Text sizes

double getStringHeight(const std::string& text, double fontSize, double width) {
    // Measured in the regular weight; a bold text needs the label helpers, which pass the font's
    // own weight.
    return std::ceil(pf::gfx::measureText(text, fontSize, false, width).height) + 10;
}

namespace {
// A width of 0 means no wrapping, which is how the flexible-width variant asks for one line per
// paragraph.
pf::ui::Size measured(const std::string& text, const pf::ui::Font& font, double width) {
    const auto s = pf::gfx::measureText(text, font.size, font.bold, width);
    return {s.width, s.height};
}
}  // namespace

pf::ui::Size labelSizeForLabel(const pf::ui::Label& label) {
    return measured(label.text(), label.font(), label.frame().width());
}

pf::ui::Size labelSizeFlexibleWidthForLabel(const pf::ui::Label& label) { return measured(label.text(), label.font(), 0); }

pf::ui::Size labelSizeForTextView(const pf::ui::TextView& view) {
    return measured(view.text(), view.font(), view.frame().width());
}

pf::ui::Rect contentSizeRectForTextView(const pf::ui::TextView& view) {
    const auto in = view.textContainerInset();
    // The insets come off the width before wrapping and are added back to the result, so lines
    // break where the view breaks them.
    const double available = std::max(0.0, view.bounds().width() - in.left - in.right);
    const auto used = measured(view.text(), view.font(), available > 0 ? available : 0);
    return {0, 0, std::ceil(used.width + in.left + in.right), std::ceil(used.height + in.top + in.bottom)};
}

// ---- Search and HTML

namespace {

// Base letters of U+00C0...U+00FF and U+0100...U+017F; '-' keeps the character (lower-cased where it pairs).
constexpr std::string_view kLatin1 = "aaaaaa-ceeeeiiii-nooooo-ouuuuy--aaaaaa-ceeeeiiii-nooooo-ouuuuy-y";
constexpr std::string_view kLatinA =
    "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiii--jjkk-llllllllllnnnnnnn--oooooo--rrrrrrsssssssstttttt"
    "uuuuuuuuuuuuwwyyyzzzzzzs";

// fold indexes the tables with c - 0xC0 and c - 0x100 unchecked; a table of another length would
// shift letters or be read past its end.
static_assert(kLatin1.size() == 0x40 && kLatinA.size() == 0x80);

// Maps one code point to its comparison form: ASCII, Greek and Cyrillic capitals become small
// letters, and accented Latin letters become their base letter, so U+00C9 gives "e".
char32_t fold(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (c >= 0xC0 && c <= 0xFF) {
        const char base = kLatin1[c - 0xC0];
        if (base != '-') return static_cast<char32_t>(base);
        // Capitals here lie 0x20 below their small letters. U+00D7, the multiplication sign, is
        // left out because adding 0x20 would turn it into the division sign.
        return (c <= 0xDE && c != 0xD7) ? c + 0x20 : c;
    }
    if (c >= 0x100 && c <= 0x17F) {
        const char base = kLatinA[c - 0x100];
        if (base != '-') return static_cast<char32_t>(base);
        // These three capitals are directly followed by their small letters; the other characters
        // marked "-" stay as they are.
        return (c == 0x132 || c == 0x14A || c == 0x152) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9) return c + 0x20;  // Greek capitals
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;  // Cyrillic capitals
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

bool isCombiningMark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// Code points, folded, with combining marks dropped; a byte that does not start a well-formed sequence stands
// for itself.
std::u32string folded(std::string_view s) {
    std::u32string out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte's high bits; 0 marks a byte that cannot
        // start a sequence.
        int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t cp = b;
        if (len > 1 && i + len <= s.size()) {
            // Keeps the lead byte's payload bits, then each following byte adds six. C3 A9 gives
            // 3, then 3 * 64 + 0x29 = 0xE9, which folds to "e".
            cp = b & (0x7F >> len);
            for (int k = 1; k < len; ++k) {
                const auto cb = static_cast<unsigned char>(s[i + k]);
                if ((cb & 0xC0) != 0x80) {
                    len = 0;
                    break;
                }
                cp = (cp << 6) | (cb & 0x3F);
            }
        } else if (len > 1) {
            len = 0;
        }
        // Only the one byte is consumed after a bad or cut-off sequence, so the next byte is tried
        // again as a possible start.
        if (len == 0) {
            cp = 0xDC00 + b;  // an undecodable byte: a code point that no decoded text contains
            len = 1;
        }
        i += len;
        // Dropping the marks makes "e" followed by a combining accent equal to the single accented
        // letter.
        if (!isCombiningMark(cp)) out += fold(cp);
    }
    return out;
}

bool holdsInOrder(const std::u32string& text, const std::u32string& wanted) {
    // Taking each wanted character at its earliest occurrence is enough: if any ordered match
    // exists, this finds one. An empty wanted text matches everything.
    std::size_t k = 0;
    for (char32_t c : text)
        if (k < wanted.size() && c == wanted[k]) ++k;
    return k == wanted.size();
}

}  // namespace

std::vector<std::string> fuzzySearchText(std::string_view searchText, const std::vector<std::string>& inArray) {
    // Folded once for the whole list. The result keeps the elements' own spelling and their order
    // in the list.
    const std::u32string wanted = folded(searchText);
    std::vector<std::string> out;
    for (const auto& element : inArray)
        if (holdsInOrder(folded(element), wanted)) out.push_back(element);
    return out;
}

std::string goodHtmlString(std::string_view fragment) {
    return "<html><head><style>img{max-width:100%;height:auto !important;width:auto !important;};</style></head>"
           "<body style='margin:10; padding:0;'>" +
           std::string(fragment) + "</body></html>";
}

// ---- Numbers and identifiers

std::uint32_t toHex(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // The prefix is skipped only when a hexadecimal digit follows; otherwise the "0" is read as
    // the number and the "x" ends it.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        i += 2;
    std::uint64_t value = 0;
    for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
        const char c = text[i];
        const int d = isDigit(c) ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // The 64-bit value never exceeds UINT32_MAX before the multiplication, so the product
        // cannot overflow. Once the limit is reached, further digits leave it there: "1FFFFFFFF"
        // gives 0xFFFFFFFF.
        value = std::min<std::uint64_t>(value * 16 + d, UINT32_MAX);
    }
    return static_cast<std::uint32_t>(value);
}

std::string hexStringWithIntVersion(std::uint16_t version) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(version));
    return buf;
}

std::string userIDForThirdParty() {
    // When sealing fails there is no digest and the result is empty, so callers must be ready for
    // an empty id.
    const auto sealed = encryptForString(currentUserID());
    return sealed ? MD5Digest(*sealed) : std::string();
}

// ---- Day time

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

float normalised(float v, float range) {
    // Must come first: adding or subtracting the range never brings an infinity inside it, and the
    // loops below would not end.
    if (!std::isfinite(v)) return v;
    // Keeps the loops short, and large floats, where subtracting the range might change nothing,
    // from looping forever. The result lies in 0 to range with both ends possible.
    if (std::fabs(v) > 16 * range) v = std::fmod(v, range);
    while (v < 0) v += range;
    while (v > range) v -= range;
    return v;
}

// The Almanac for Computers' sunrise/sunset steps, in single precision.
std::optional<double> sunMoment(double moment, double latitude, double longitude, float zenith, bool rising) {
    if (!std::isfinite(moment) || !std::isfinite(latitude) || !std::isfinite(longitude)) return std::nullopt;
    const pf::DateComponents day = pf::components(moment, pf::TimeZone::gmt());
    const float lngHour = static_cast<float>(longitude) / 15;
    // The day as a fraction, guessing 6:00 or 18:00 local solar time. At 120 degrees east, lngHour
    // is 8, so sunrise on day 100 starts from 100 + (6 - 8) / 24, about 99.92.
    const float t = static_cast<float>(day.dayOfYear) + ((rising ? 6.0f : 18.0f) - lngHour) / 24;
    const float m = 0.9856f * t - 3.289f;
    const float l = normalised(m + 1.916f * std::sin(m * kDegToRad) + 0.020f * std::sin(2 * m * kDegToRad) + 282.634f,
                               360);
    float ra = normalised(kRadToDeg * std::atan(0.91764f * std::tan(l * kDegToRad)), 360);
    // The arctangent loses the quadrant, so ra is moved into the quadrant of l. For l = 135 it
    // arrives as about 317.5, and adding 90 - 270 gives about 137.5. The division into hours must
    // come after this.
    ra = ra + (std::floor(l / 90) * 90 - std::floor(ra / 90) * 90);
    ra = ra / 15;
    const float sinDec = 0.39782f * std::sin(l * kDegToRad);
    const float cosDec = std::cos(std::asin(sinDec));
    const float lat = static_cast<float>(latitude);
    // Cosine of the sun's hour angle at the given zenith. Above 1 the sun stays below that zenith
    // angle's height all day; below -1 it stays above it.
    const float cosH = (std::cos(zenith * kDegToRad) - sinDec * std::sin(lat * kDegToRad)) /
                       (cosDec * std::cos(lat * kDegToRad));
    // Beyond the other bound the sun stays up (or down) all day; the hour angle is then taken at its limit,
    // so that a day without sunset still has a sunrise.
    float h;
    if (rising) {
        if (cosH > 1) return std::nullopt;
        // The arccosine covers only the afternoon half, so sunrise takes the mirrored angle: for
        // cosH = 0 sunrise is at 18 hours and sunset at 6, counted from solar noon.
        h = (360 - kRadToDeg * std::acos(std::max(cosH, -1.0f))) / 15;
    } else {
        if (cosH < -1) return std::nullopt;
        h = kRadToDeg * std::acos(std::min(cosH, 1.0f)) / 15;
    }
    // Turns local solar time into GMT by taking off the longitude's hours, then wraps it into one
    // day.
    const float ut = normalised(h + ra - 0.06571f * t - 6.622f - lngHour, 24);
    // Catches a NaN from the steps above, which passes the bound tests because comparisons with
    // NaN are false; converting it to int would be undefined.
    if (!std::isfinite(ut)) return std::nullopt;
    // Split by truncation: 6.515625 gives hour 6, minute 30 and second 56.
    const int hour = static_cast<int>(ut);
    const float minutes = 60 * (ut - static_cast<float>(hour));
    const int minute = static_cast<int>(minutes);
    const int second = static_cast<int>(60 * (minutes - static_cast<float>(minute)));
    // The time is put on the GMT day of the given moment, so far from Greenwich it may fall on a
    // neighbouring local date.
    pf::DateComponents at{day.year, day.month, day.day, hour, minute, second};
    return pf::makeDate(at, pf::TimeZone::gmt());
}

// Packs hour and minute into one number that sorts like the time of day: 18:05 becomes 1805.
int hhmm(double moment) { return static_cast<int>(pf::text::integerValue(pf::formatDate(moment, "HHmm"))); }

}  // namespace

std::optional<double> SunriseSunset::sunrise(double moment, double latitude, double longitude, float zenith) {
    return sunMoment(moment, latitude, longitude, zenith, true);
}

std::optional<double> SunriseSunset::sunset(double moment, double latitude, double longitude, float zenith) {
    return sunMoment(moment, latitude, longitude, zenith, false);
}

bool isDayTime() {
    const auto settings = pf::env().getShared<AppSettings>();
    const auto& location = Townpass::sharedState().currentUserLocation;
    double latitude = location ? location->latitude : 0, longitude = location ? location->longitude : 0;
    if (latitude < 0.0001) latitude = settings->defaultLatitude;
    if (longitude < 0.0001) longitude = settings->defaultLongitude;
    const double now = pf::RunLoop::main().now();
    const auto rise = SunriseSunset::sunrise(now, latitude, longitude);
    // No sunrise means the sun stays down all day. This test must precede the sunset one, because
    // sunMoment still gives a sunset for such a day.
    if (!rise) return false;
    const auto set = SunriseSunset::sunset(now, latitude, longitude);
    // A sunrise without a sunset means the sun stays up all day.
    if (!set) return true;
    // Only the time of day is compared, so it does not matter on which date the two moments fall.
    // Both ends are exclusive: the minute of sunrise itself is not yet day.
    const int r = hhmm(*rise), s = hhmm(*set), n = hhmm(now);
    return r < n && n < s;
}


std::string HHDistanceFormatter::formatKilometers(double kilometres) {
    char buf[64];
    // Converting NaN to int would be undefined, so it is shown as "0 m".
    if (std::isnan(kilometres)) kilometres = 0;
    if (kilometres >= 1) std::snprintf(buf, sizeof buf, "%.1f km", kilometres);
    else std::snprintf(buf, sizeof buf, "%d m", static_cast<int>(std::clamp(kilometres * 1000, -1e9, 1e9)));
    return buf;
}

std::string HHDistanceFormatter::formatKilometers(std::string_view kilometres) {
    return formatKilometers(pf::text::doubleValue(kilometres));
}

}  // namespace Townpass
