/*
 * Converts between seconds since 1970-01-01 GMT, held as a double, and calendar fields, and writes
 * or reads them as text by a letter pattern. Formatting goes from seconds through components() to
 * text; parsing goes from text to range-checked fields and through makeDate() back to seconds.
 * Both split the pattern with tokenize(), so they share its letters and quoting, while one fixed
 * pattern takes a shorter route that has to give the same results. A zone is a fixed offset, added
 * on the way to fields and subtracted on the way back.
 */
#include "platform/foundation/dates.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/foundation/environment.h"

namespace pf {

// ---- Civil-day arithmetic (proleptic Gregorian, eras of 400 years) ----

long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // The year is counted from March, so January and February belong to the year before and the
    // leap day comes last, where it shifts no other month. 2024-03-01 has era 5, yoe 24 and doy 0,
    // so doe is 8766 and the result 730485 + 8766 - 719468 = 19783.
    y -= m <= 2;
    // Division truncates toward zero, so 399 is taken off first for negative years: -1 falls in
    // era -1 with yoe 399, and yoe stays within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 gives the days before it: 0, 31, 61, 92 and so
    // on, without a table.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

// The inverse of daysFromCivil(): the same shift makes day 0 the first of March of year 0. 19783
// becomes 739251, era 5, doe 8766, yoe 24, doy 0, and so 2024-03-01.
void civilFromDays(long long z, long long& year, unsigned& month, unsigned& day) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Leap days are taken out before dividing by 365. Without that, the last day of an era, doe
    // 146096, would give year 400; with it the result is 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // January and February were counted with the year before, so they get their own year back
    // here.
    year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
}

bool isLeapYear(long long y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

unsigned daysInMonth(long long year, unsigned month) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A month out of range has no days, so a caller comparing a day of 1 or more with the result
    // rejects it.
    if (month < 1 || month > 12) return 0;
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// ---- Zones ----

namespace {

std::mutex gZoneMutex;

// Works on the absolute value so that the sign appears once: 28800 gives "GMT+0800" and -12600
// gives "GMT-0330". Seconds beyond a whole minute are left out of the name.
std::string offsetName(int offset) {
    if (offset == 0) return "GMT";
    const int a = offset < 0 ? -offset : offset;
    char buf[32];
    std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", offset < 0 ? '-' : '+', a / 3600, (a % 3600) / 60);
    return buf;
}

// Seconds are whole here: anything finer is dropped by flooring, which keeps dates before 1970 right.
constexpr double kMaxAbsSeconds = 1e14;  // about three million years

}  // namespace

TimeZone TimeZone::gmt() { return TimeZone("GMT", 0); }
TimeZone TimeZone::fromOffset(int secondsFromGmt) { return TimeZone(offsetName(secondsFromGmt), secondsFromGmt); }
TimeZone TimeZone::named(std::string name, int secondsFromGmt) { return TimeZone(std::move(name), secondsFromGmt); }

TimeZone TimeZone::device() {
    if (const Environment* env = Environment::currentIfAny()) return env->timeZone();
    return system();
}

// Takes the offset in force at this moment, summer time included. The zone carries that one
// offset, so it is also applied to dates in the other half of the year.
TimeZone TimeZone::system() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!localtime_r(&now, &local)) return gmt();
    const int offset = static_cast<int>(local.tm_gmtoff);
    std::string name = local.tm_zone && *local.tm_zone ? local.tm_zone : offsetName(offset);
    return TimeZone(std::move(name), offset);
}

void TimeZone::resetSystemTimeZone() {
    std::lock_guard lock(gZoneMutex);
    ::tzset();
}

// ---- Components ----

DateComponents components(double t, const TimeZone& zone) {
    DateComponents c;
    // Casting NaN, infinity or a huge value to an integer is undefined, so these are treated as
    // the epoch; formatDate() turns away the non-finite ones before it gets here.
    if (!std::isfinite(t) || std::fabs(t) > kMaxAbsSeconds) t = 0;
    const long long local = static_cast<long long>(std::floor(t)) + zone.secondsFromGmt();
    long long days = local / 86400;
    long long secs = local % 86400;
    // Division truncates toward zero, so a time before the epoch leaves a negative remainder.
    // Local second -1 first gives day 0 and -1, then day -1 and 86399, which is 1969-12-31
    // 23:59:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    long long y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    c.year = static_cast<int>(y);
    c.month = static_cast<int>(m);
    c.day = static_cast<int>(d);
    c.hour = static_cast<int>(secs / 3600);
    c.minute = static_cast<int>((secs % 3600) / 60);
    c.second = static_cast<int>(secs % 60);
    // Day 0 gives 4, stored as 5 because weekdays count from Sunday as 1. Days before the epoch
    // can leave a negative remainder, which is lifted by 7.
    const long long wd = (days + 4) % 7;  // 1970-01-01 was a Thursday
    c.weekday = static_cast<int>((wd < 0 ? wd + 7 : wd) + 1);
    c.dayOfYear = static_cast<int>(days - daysFromCivil(y, 1, 1) + 1);
    return c;
}

// Checks nothing and lets fields outside their range carry over, so parseDate() has to validate
// before calling it. Day 0 is the last day of the month before, and hour 24 is the next midnight.
double makeDate(const DateComponents& c, const TimeZone& zone) {
    long long y = c.year;
    long long m0 = static_cast<long long>(c.month) - 1;
    // Whole years are moved out of the month, rounding down. Month 14 of 2023 becomes February
    // 2024, and month 0 becomes December of the year before.
    y += m0 >= 0 ? m0 / 12 : (m0 - 11) / 12;
    m0 = ((m0 % 12) + 12) % 12;
    const long long days = daysFromCivil(y, static_cast<unsigned>(m0 + 1), 1) + (static_cast<long long>(c.day) - 1);
    // Local time minus the offset is GMT: 2024-03-01 00:00:00 at 28800 gives 19783 * 86400 - 28800
    // = 1709222400.
    const long long secs = days * 86400 + static_cast<long long>(c.hour) * 3600 +
                           static_cast<long long>(c.minute) * 60 + c.second - zone.secondsFromGmt();
    return static_cast<double>(secs);
}

// ---- Patterns ----

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Either literal text or a run of one field letter with its length, so "HHmm" is two tokens, H and
// m, each with count 2.
struct Token {
    char letter = 0;     // 0: literal text
    std::size_t count = 0;
    std::string literal;
};

// Letters not listed are literal text even without quotes: the T in "yyyy-MM-ddTHH" is copied when
// writing and required when reading.
bool isField(char c) {
    switch (c) {
        case 'y': case 'M': case 'd': case 'H': case 'h': case 'm': case 's': case 'S': case 'a': case 'E': case 'e':
            return true;
        default:
            return false;
    }
}

std::vector<Token> tokenize(std::string_view p) {
    std::vector<Token> out;
    out.reserve(p.size());  // at most a token per character: one allocation per call, not one per growth
    // Neighbouring pieces of literal text are joined in one token, whether quoted or not.
    auto literal = [&](std::string_view s) {
        if (out.empty() || out.back().letter != 0) out.push_back(Token{});
        out.back().literal += s;
    };
    for (std::size_t i = 0; i < p.size();) {
        const char c = p[i];
        if (c == '\'') {
            if (i + 1 < p.size() && p[i + 1] == '\'') {  // '' is a quote
                literal("'");
                i += 2;
                continue;
            }
            // Inside quotes field letters lose their meaning and a doubled quote stands for one.
            // "h 'o''clock'" gives the field h and the literal " o'clock".
            std::size_t j = i + 1;
            std::string text;
            while (j < p.size()) {
                if (p[j] == '\'') {
                    if (j + 1 < p.size() && p[j + 1] == '\'') {
                        text += '\'';
                        j += 2;
                        continue;
                    }
                    break;
                }
                text += p[j++];
            }
            literal(text);
            i = j < p.size() ? j + 1 : j;  // an unclosed quote runs to the end
            continue;
        }
        if (isField(c)) {
            std::size_t j = i;
            while (j < p.size() && p[j] == c) ++j;
            out.push_back(Token{c, j - i, {}});
            i = j;
            continue;
        }
        literal(p.substr(i, 1));
        ++i;
    }
    return out;
}

// The width is a minimum and leaves out the sign: -5 at width 4 is "-0005", while 2024 at width 1
// stays "2024".
void pad(std::string& out, long long v, std::size_t width) {
    std::string digits = std::to_string(v < 0 ? -v : v);
    if (v < 0) out += '-';
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

// A month or a local weekday of three letters or more is written as a word.
bool isWord(const Token& t) { return t.letter == 'a' || t.letter == 'E' || ((t.letter == 'M' || t.letter == 'e') && t.count >= 3); }
// parseDate() uses this to see whether two numbers touch, in which case the first must have a
// fixed width.
bool isNumeric(const Token& t) { return t.letter != 0 && !isWord(t); }

// The index of the name among `names` (the first three letters, or the whole name when `whole`) that the text at
// `pos` starts with, case not minded; moves `pos` past it.
std::optional<int> matchName(std::string_view text, std::size_t& pos, const char* const* names, int count, bool whole) {
    for (int i = 0; i < count; ++i) {
        const std::string_view name = whole ? std::string_view(names[i]) : std::string_view(names[i]).substr(0, 3);
        // Relies on pos being at most the text's length, since substr() throws beyond it. Near the
        // end the piece comes out short and fails the length test.
        const std::string_view word = text.substr(pos, name.size());
        if (word.size() != name.size()) continue;
        bool same = true;
        // Setting bit 0x20 turns ASCII capitals into small letters, so "MON" and "mon" both match
        // "Mon".
        for (std::size_t k = 0; k < name.size() && same; ++k) same = (word[k] | 0x20) == (name[k] | 0x20);
        if (same) {
            pos += name.size();
            return i;
        }
    }
    return std::nullopt;
}

// The date and time pattern of the band records and the servers, read and written without tokenizing: the same
// result as the general path, for every text.
constexpr std::string_view kDateTimePattern = "yyyy-MM-dd HH:mm:ss";

// Fills from the right and drops digits that do not fit, so the value must be non-negative and
// within the width.
void putDigits(char* at, int v, int width) {
    for (int i = width - 1; i >= 0; --i, v /= 10) at[i] = static_cast<char>('0' + v % 10);
}

// Years 0...9999 only; the general path writes the others.
std::optional<std::string> formatDateTime(const DateComponents& c) {
    if (c.year < 0 || c.year > 9999) return std::nullopt;
    // Filled with spaces, which already puts the one at index 10 between date and time in place.
    std::string out(19, ' ');
    putDigits(&out[0], c.year, 4);
    out[4] = '-';
    putDigits(&out[5], c.month, 2);
    out[7] = '-';
    putDigits(&out[8], c.day, 2);
    putDigits(&out[11], c.hour, 2);
    out[13] = ':';
    putDigits(&out[14], c.minute, 2);
    out[16] = ':';
    putDigits(&out[17], c.second, 2);
    return out;
}

// As the general path reads the pattern: each field takes 1 to its width of digits (4 for the year, 2 for the
// others), the separators must be there, and nothing may follow.
std::optional<DateComponents> parseDateTime(std::string_view text) {
    std::size_t pos = 0;
    // Stops at the width or at the first character that is no digit, and fails when it read none.
    // "2024-3-1 7:05:09" is accepted; a fifth year digit is left over and fails the separator
    // check. Ranges are left to parseDate().
    auto field = [&](std::size_t width, int& into) {
        const std::size_t start = pos;
        int v = 0;
        while (pos < text.size() && pos - start < width && text[pos] >= '0' && text[pos] <= '9')
            v = v * 10 + (text[pos++] - '0');
        into = v;
        return pos > start;
    };
    auto separator = [&](char c) {
        if (pos >= text.size() || text[pos] != c) return false;
        ++pos;
        return true;
    };
    DateComponents c;
    if (!field(4, c.year) || !separator('-') || !field(2, c.month) || !separator('-') || !field(2, c.day) ||
        !separator(' ') || !field(2, c.hour) || !separator(':') || !field(2, c.minute) || !separator(':') ||
        !field(2, c.second) || pos != text.size())
        return std::nullopt;
    return c;
}

}  // namespace

std::string formatDate(double t, std::string_view pattern, const TimeZone& zone) {
    if (!std::isfinite(t)) return {};
    const DateComponents c = components(t, zone);
    if (pattern == kDateTimePattern)
        if (auto fixed = formatDateTime(c)) return std::move(*fixed);
    const double whole = std::floor(t);
    // The small addition makes up for binary rounding: 1.001 - 1 is slightly under 0.001, and
    // flooring it alone would give 0 milliseconds instead of 1.
    int millis = static_cast<int>(std::floor((t - whole) * 1000 + 1e-6));
    // A fraction just below a whole second can reach 1000 through that addition; held at 999, it
    // stays three digits and the second does not change.
    if (millis > 999) millis = 999;
    std::string out;
    for (const Token& tk : tokenize(pattern)) {
        const std::size_t n = tk.count;
        switch (tk.letter) {
            case 0: out += tk.literal; break;
            case 'y':
                // The remainder is made non-negative for years before 0: year -1 writes "99".
                if (n == 2) pad(out, ((c.year % 100) + 100) % 100, 2);
                else pad(out, c.year, n);
                break;
            case 'M':
                if (n >= 4) out += kMonths[c.month - 1];
                else if (n == 3) out.append(kMonths[c.month - 1], 3);
                else pad(out, c.month, n);
                break;
            case 'd': pad(out, c.day, n); break;
            case 'H': pad(out, c.hour, n); break;
            // Midnight and noon are both written 12, and hour 13 is 1.
            case 'h': pad(out, c.hour % 12 == 0 ? 12 : c.hour % 12, n); break;
            case 'm': pad(out, c.minute, n); break;
            case 's': pad(out, c.second, n); break;
            case 'S': {
                // Fraction of a second to n digits (truncated).
                std::string ms;
                pad(ms, millis, 3);
                // 7 milliseconds are padded to "007" first, so S writes "0", SSS "007" and SSSSS
                // "00700".
                if (n <= 3) out += ms.substr(0, n);
                else out += ms + std::string(n - 3, '0');
                break;
            }
            case 'a': out += c.hour < 12 ? "AM" : "PM"; break;
            case 'E': out += kWeekdays[c.weekday - 1]; break;
            // The local day of the week: weeks start on Sunday, day 1.
            case 'e':
                if (n >= 3) out += kWeekdays[c.weekday - 1];
                else pad(out, c.weekday, n);
                break;
        }
    }
    return out;
}

std::string formatDate(double t, std::string_view pattern) { return formatDate(t, pattern, TimeZone::device()); }

std::optional<double> parseDate(std::string_view text, std::string_view pattern, const TimeZone& zone) {
    if (pattern == kDateTimePattern) {
        auto c = parseDateTime(text);
        // No lower bound is needed for the hour, minute and second, because parseDateTime()
        // accepts no sign.
        if (!c || c->month < 1 || c->month > 12 || c->day < 1 ||
            c->day > static_cast<int>(daysInMonth(c->year, static_cast<unsigned>(c->month))) || c->hour > 23 ||
            c->minute > 59 || c->second > 59)
            return std::nullopt;
        return makeDate(*c, zone);
    }
    const std::vector<Token> tokens = tokenize(pattern);
    // Fields the pattern lacks keep these values, so a time alone falls on 1970-01-01. -1 in
    // hour12 and pm means that none was read.
    long long year = 1970, month = 1, day = 1, hour = 0, hour12 = -1, minute = 0, second = 0;
    double fraction = 0;
    int pm = -1;
    std::size_t pos = 0;
    for (std::size_t ti = 0; ti < tokens.size(); ++ti) {
        const Token& tk = tokens[ti];
        if (tk.letter == 0) {
            if (text.substr(pos, tk.literal.size()) != tk.literal) return std::nullopt;
            pos += tk.literal.size();
            continue;
        }
        if (tk.letter == 'a') {
            auto word = text.substr(pos, 2);
            if (word.size() < 2 || (word[1] != 'M' && word[1] != 'm')) return std::nullopt;
            if (word[0] == 'A' || word[0] == 'a') pm = 0;
            else if (word[0] == 'P' || word[0] == 'p') pm = 1;
            else return std::nullopt;
            pos += 2;
            continue;
        }
        if (tk.letter == 'E' || (tk.letter == 'e' && tk.count >= 3)) {
            // The name only has to be a weekday; it is not compared with the date, so "Mon" passes
            // on a Tuesday.
            if (!matchName(text, pos, kWeekdays, 7, false)) return std::nullopt;
            continue;
        }
        if (tk.letter == 'M' && tk.count >= 3) {
            const auto index = matchName(text, pos, kMonths, 12, tk.count >= 4);
            if (!index) return std::nullopt;
            month = *index + 1;
            continue;
        }
        // Numbers: a field right before another number field takes exactly its width;
        // otherwise it takes the digits there are, up to a sensible width.
        const bool adjacent = ti + 1 < tokens.size() && isNumeric(tokens[ti + 1]);
        std::size_t maxDigits = tk.letter == 'y' ? (tk.count == 2 ? 2 : 4) : tk.letter == 'S' ? tk.count : 2;
        if (tk.letter == 'y' && tk.count > 4) maxDigits = tk.count;
        if (adjacent) maxDigits = std::max<std::size_t>(tk.count, 1);
        maxDigits = std::min<std::size_t>(maxDigits, 9);  // keeps the value well inside its type
        std::size_t start = pos;
        long long v = 0;
        while (pos < text.size() && pos - start < maxDigits && text[pos] >= '0' && text[pos] <= '9')
            v = v * 10 + (text[pos++] - '0');
        const std::size_t digits = pos - start;
        if (digits == 0 || (adjacent && digits != maxDigits)) return std::nullopt;
        switch (tk.letter) {
            case 'y':
                // Two-digit years fall in 1969...2068.
                year = (tk.count == 2 && digits <= 2) ? (v < 69 ? 2000 + v : 1900 + v) : v;
                break;
            case 'M': month = v; break;
            case 'd': day = v; break;
            case 'H': hour = v; break;
            case 'h': hour12 = v; break;
            case 'm': minute = v; break;
            case 's': second = v; break;
            // Scaled by the digits actually read, so "5" is 0.5 and "05" is 0.05.
            case 'S': fraction = static_cast<double>(v) / std::pow(10.0, static_cast<double>(digits)); break;
            // The weekday follows from the date; it is only checked to be one.
            case 'e':
                if (v < 1 || v > 7) return std::nullopt;
                break;
        }
    }
    if (pos != text.size()) return std::nullopt;
    // A 12-hour value replaces what H gave. 12 AM becomes 0 and 12 PM becomes 12; without a marker
    // the hour counts as morning.
    if (hour12 >= 0) {
        if (hour12 < 1 || hour12 > 12) return std::nullopt;
        hour = hour12 % 12 + (pm == 1 ? 12 : 0);
    }
    // Needed because makeDate() would carry the excess over: 2023-02-29 is refused here instead of
    // becoming March 1.
    if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, static_cast<unsigned>(month)) ||
        hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    DateComponents c;
    c.year = static_cast<int>(year);
    c.month = static_cast<int>(month);
    c.day = static_cast<int>(day);
    c.hour = static_cast<int>(hour);
    c.minute = static_cast<int>(minute);
    c.second = static_cast<int>(second);
    // makeDate() works in whole seconds, so the fraction is added afterwards.
    return makeDate(c, zone) + fraction;
}

std::optional<double> parseDate(std::string_view text, std::string_view pattern) {
    return parseDate(text, pattern, TimeZone::device());
}

}  // namespace pf
