// Small helpers that screens call on what the user typed and on what the server sent: validators, colours,
// dates, text sizes, list filtering, number formats, the user id handed to outside services and the day-time
// test. None of them keeps state; they run on the main thread (some show alerts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/Classes/Common/Settings.h"
#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"

namespace Townpass {

// Settings key of the phone-number pattern that the server configuration supplies.
inline const SettingKey<pf::Value> kPhoneNumRegKey{"kPhoneNumRegKey"};  // as the server configuration sent it


// ---- Validation

// Identity-card number: 15 or 18 characters of the right shape (upper-cased first, so a typed "x" passes as
// "X"). The shape only: no check-digit computation. On false the alert "请输入正确的身份证号码" is showing.
bool isValidICNumber(std::string_view text);
// City-card number: 16 letters or digits, or 9 characters (letter or digit, seven digits, letter or digit).
bool isValidCardNumber(std::string_view text);
// Card price: one to three decimal digits whose value is at least 1.
bool isValidCardPrice(std::string_view text);
// Searches the server's phone pattern anywhere in the text. On false (no match, a pattern that does not
// compile, or an over-long text) the alert "手机号码填写错误，请重新填写。" is showing.
bool checkPhoneNumber(std::string_view text);
// Texts longer than this (in UTF-16 units) never match the phone pattern: it keeps the regular-expression
// work small whatever the server's pattern is.
inline constexpr std::size_t kPhonePatternInputLimit = 24;
// The pattern search itself, without the alert: nullopt when the pattern does not compile.
std::optional<bool> phonePatternMatches(const std::string& pattern, std::string_view text);

// Cuts the text of the field (or text view) to `andLength` UTF-16 units; while a simplified-Chinese input
// method is composing (marked text present) it leaves the text alone.
void checkTextLengthForTextField(pf::ui::TextField& field, std::size_t andLength);
void checkTextLengthForTextField(pf::ui::TextView& view, std::size_t andLength);

// The text with every character that is not a decimal digit 0-9 removed.
std::string numberOnlyString(std::string_view text);
// The digits of a text read as one integer, as dates are compared ("2016-05-03" reads 20160503; 0 without digits; a
// value too large stops at the last digit that fits).
long long digitsValue(std::string_view text);

// ---- Colours

// "fe8703", "#FE8703", "0xfe8703", "80FE8703" (alpha first); fewer than six characters give grey.
pf::ui::Color colorWithHexString(std::string_view text);
// "#" and six upper-case hexadecimal digits of red, green and blue (each component times 255, truncated).
std::string colorToHex(const pf::ui::Color& color);
// Background by branch type: "自有", "加盟", "自助终端"; other texts leave the label unchanged.
void setupBackgroundColorForBranchTypeLabel(pf::ui::Label& label);
// Air-quality grade text and colour by index.
std::string airCpndition(float index);
pf::ui::Color colorForAirCpndition(float index);

// ---- Dates

// A time stamp in milliseconds since 1970 (as text), formatted in the device's time zone. A text that does
// not read as a number gives 1970-01-01 00:00 UTC.
std::string stringFromTimeIntervalStr(std::string_view milliseconds, std::string_view andDateFormat);
// The current moment (the main loop's clock) in the device's time zone.
std::string currentDateStringWithFormat(std::string_view format);

// ---- Text sizes (real font metrics)

// Height of the text in the system font of `fontSize`, wrapped at `width`, plus 10 points.
double getStringHeight(const std::string& text, double fontSize, double width);
// Bounding size of the label's text in its font within its width (unlimited height).
pf::ui::Size labelSizeForLabel(const pf::ui::Label& label);
// The same within an unlimited width (one line per paragraph).
pf::ui::Size labelSizeFlexibleWidthForLabel(const pf::ui::Label& label);
pf::ui::Size labelSizeForTextView(const pf::ui::TextView& view);
// Origin 0, 0; the text's used size plus the container insets, rounded up to whole points.
pf::ui::Rect contentSizeRectForTextView(const pf::ui::TextView& view);

// ---- Search and HTML

// The elements that hold the search text's characters in the same order (anything between them), ignoring
// case and Latin diacritics. Every character of the search text is taken literally.
std::vector<std::string> fuzzySearchText(std::string_view searchText, const std::vector<std::string>& inArray);
// The fragment placed in a page whose pictures never exceed the view's width.
std::string goodHtmlString(std::string_view fragment);

// ---- Numbers and identifiers

// Hexadecimal text (leading white space and "0x" allowed) to a number; reading stops at the first other
// character; nothing readable gives 0; too large saturates.
std::uint32_t toHex(std::string_view text);
// "%04x".
std::string hexStringWithIntVersion(std::uint16_t version);
// The band server's user id: the MD5 hex digest of the sealed stored user id.
std::string userIDForThirdParty();

// ---- Day time

// True when now lies strictly between today's sunrise and sunset at the user's position (the configured
// default position where no location is known), compared as "HHmm" in the device's time zone.
bool isDayTime();

struct SunriseSunset {
    static constexpr float kZenith = 90.83f;
    // The sunrise (or sunset) of the GMT day of `moment`, as seconds since 1970; nullopt when the sun does not
    // rise (or set) there that day.
    static std::optional<double> sunrise(double moment, double latitude, double longitude, float zenith = kZenith);
    static std::optional<double> sunset(double moment, double latitude, double longitude, float zenith = kZenith);
};


class HHDistanceFormatter {
public:
    // 1 km or more: "%.1f km"; less: "%d m" (metres truncated).
    static std::string formatKilometers(double kilometres);
    static std::string formatKilometers(std::string_view kilometres);
};

}  // namespace Townpass
