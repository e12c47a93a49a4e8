// Dates in fixed-offset zones: calendar components, formatting and parsing.
//
// Times are seconds since 1970 (UTC). Pattern letters: yyyy yy MMMM MMM MM M dd d
// HH H hh h mm m ss s SSS a EEE, and e (the weekday as a number, 1 Sunday ... 7
// Saturday; eee as EEE). Month and weekday names are English. Text inside single
// quotes is literal ('' is a quote), and every other character is matched or
// written as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pf {

class TimeZone {
public:
    TimeZone() = default;
    static TimeZone gmt();
    // Name "GMT", "GMT+0800", "GMT-0530" ...
    static TimeZone fromOffset(int secondsFromGmt);
    static TimeZone named(std::string name, int secondsFromGmt);
    // The device's zone: the current environment's (Environment::setTimeZone), else the process's local zone.
    static TimeZone device();
    // The process's local zone (TZ and the zone database), whatever an environment chose.
    static TimeZone system();
    // Reads the system's zone setting (TZ and the zone database) again, so that the process's zone follows a
    // change made while it runs; until then the zone read at first use stays.
    static void resetSystemTimeZone();

    int secondsFromGmt() const { return offset_; }
    const std::string& name() const { return name_; }
    bool operator==(const TimeZone&) const = default;

private:
    TimeZone(std::string name, int offset) : name_(std::move(name)), offset_(offset) {}
    std::string name_ = "GMT";
    int offset_ = 0;
};

// Posted on the default notification centre when the device's locale or time zone setting changes (by the
// platform: the simulator, or a test playing the system's part).
inline constexpr const char* kCurrentLocaleDidChangeNotification = "CurrentLocaleDidChangeNotification";

struct DateComponents {
    int year = 1970;
    int month = 1;   // 1...12
    int day = 1;     // 1...31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int weekday = 0;    // 1 = Sunday ... 7 = Saturday (read only)
    int dayOfYear = 0;  // 1...366 (read only)
};

DateComponents components(double secondsSince1970, const TimeZone& zone);
// Out-of-range fields carry over (month 13 is January of the next year, day 0 the last of the month before).
double makeDate(const DateComponents& c, const TimeZone& zone);

std::string formatDate(double secondsSince1970, std::string_view pattern, const TimeZone& zone);
std::string formatDate(double secondsSince1970, std::string_view pattern);  // device zone
// Nothing when the text does not match the whole pattern or names no real date.
std::optional<double> parseDate(std::string_view text, std::string_view pattern, const TimeZone& zone);
std::optional<double> parseDate(std::string_view text, std::string_view pattern);  // device zone

// Civil-day arithmetic (proleptic Gregorian): days since 1970-01-01 and back.
long long daysFromCivil(long long year, unsigned month, unsigned day);
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day);
bool isLeapYear(long long year);
unsigned daysInMonth(long long year, unsigned month);

}  // namespace pf
