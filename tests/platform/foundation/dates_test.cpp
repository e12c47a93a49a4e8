#include "platform/foundation/dates.h"

#include <gtest/gtest.h>

#include "platform/foundation/environment.h"

using namespace pf;

namespace {
const TimeZone kGmt = TimeZone::gmt();
const TimeZone kBeijing = TimeZone::fromOffset(8 * 3600);
}  // namespace

TEST(Dates, ParseInOneZoneFormatInAnother) {
    auto t = parseDate("2024-01-01 08:00:00", "yyyy-MM-dd HH:mm:ss", kGmt);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, 1704096000.0);
    EXPECT_EQ(formatDate(*t, "yyyy-MM-dd HH:mm:ss", kBeijing), "2024-01-01 16:00:00");
    EXPECT_EQ(formatDate(*t, "yyyy-MM-dd HH:mm:ss", TimeZone::fromOffset(-9 * 3600)), "2023-12-31 23:00:00");
}

TEST(Dates, FormatEveryField) {
    // 2024-03-05 14:07:09.042 in Beijing, a Tuesday.
    const double t = *parseDate("2024-03-05 14:07:09", "yyyy-MM-dd HH:mm:ss", kBeijing) + 0.042;
    struct Case {
        const char* pattern;
        const char* text;
    };
    const Case cases[] = {
        {"yyyy年M月d日", "2024年3月5日"},
        {"yy/MM/dd", "24/03/05"},
        {"H:m:s", "14:7:9"},
        {"hh:mm a", "02:07 PM"},
        {"h a", "2 PM"},
        {"ss.SSS", "09.042"},
        {"EEE", "Tue"},
        {"e", "3"},
        {"ee", "03"},
        {"eee", "Tue"},
        {"MMM yyyy", "Mar 2024"},
        {"MMMM yyyy", "March 2024"},
        {"'at' HH'h' ''yy''", "at 14h '24'"},
        {"yyyyMMddHHmmss", "20240305140709"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(formatDate(t, c.pattern, kBeijing), c.text) << c.pattern;
    // Midnight and noon on the 12-hour clock.
    EXPECT_EQ(formatDate(0, "hh a", kGmt), "12 AM");
    EXPECT_EQ(formatDate(12 * 3600, "hh a", kGmt), "12 PM");
}

TEST(Dates, ParseFormsAndRejections) {
    struct Case {
        const char* text;
        const char* pattern;
        std::optional<double> gmtSeconds;
    };
    const Case cases[] = {
        {"20240305140709", "yyyyMMddHHmmss", 1709647629},
        {"2024-3-5", "yyyy-M-d", 1709596800},
        {"2024/03/05 02:07 pm", "yyyy/MM/dd hh:mm a", 1709647620},
        {"2024/03/05 12:00 AM", "yyyy/MM/dd hh:mm a", 1709596800},
        {"24-03-05", "yy-MM-dd", 1709596800},
        {"70-01-01", "yy-MM-dd", 0},
        {"2024年03月05日", "yyyy年MM月dd日", 1709596800},
        {"Tue 2024-03-05", "EEE yyyy-MM-dd", 1709596800},
        {"March 2024", "MMMM yyyy", 1709251200},
        {"mar 2024", "MMM yyyy", 1709251200},
        {"3 2024-03-05", "e yyyy-MM-dd", 1709596800},
        {"1.5", "s.S", 1.5},
        {"2024-02-29", "yyyy-MM-dd", 1709164800},
        // Rejections.
        {"2023-02-29", "yyyy-MM-dd", std::nullopt},
        {"2024-13-01", "yyyy-MM-dd", std::nullopt},
        {"2024-01-01 24:00:00", "yyyy-MM-dd HH:mm:ss", std::nullopt},
        {"2024-01-01 x", "yyyy-MM-dd", std::nullopt},
        {"2024-01", "yyyy-MM-dd", std::nullopt},
        {"", "yyyy", std::nullopt},
        {"202403", "yyyyMMdd", std::nullopt},
        {"2024035", "yyyyMMdd", 1709596800},  // the last field takes the digits there are
        {"13:00 PM", "hh:mm a", std::nullopt},
        {"8 2024-03-05", "e yyyy-MM-dd", std::nullopt},
        {"Marc 2024", "MMMM yyyy", std::nullopt},
        {"abc", "'abd'", std::nullopt},
        // A field wider than any number: read no further than a safe width, not into overflow.
        {"99999999999999999999999", "yyyyyyyyyyyyyyyyyyyyyyy", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDate(c.text, c.pattern, kGmt), c.gmtSeconds) << c.text;
}

// Every pattern the application formats or reads dates with is one the formatter knows through and through: no
// letter of it is written as it stands (the weekday "e" was, and read as a number it put a calendar's first day in
// the column before Sunday). Each is written for a known instant and read back where the application reads it.
TEST(Dates, EveryPatternTheApplicationUses) {
    // 2024-03-05 14:07:09 in Beijing, a Tuesday.
    const double t = *parseDate("2024-03-05 14:07:09", "yyyy-MM-dd HH:mm:ss", kBeijing);
    struct Case {
        const char* pattern;
        const char* text;
        bool read;  // the application also parses with it
    };
    const Case cases[] = {
        {"yyyy-MM-dd", "2024-03-05", true},
        {"yyyy-MM-dd HH:mm:ss", "2024-03-05 14:07:09", true},
        {"yyyy-MM-dd HH:mm:ss.SSS", "2024-03-05 14:07:09.000", true},
        {"yyyy-MM-dd HH-mm", "2024-03-05 14-07", true},
        {"yyyy-MM", "2024-03", true},
        {"yyyyMMdd", "20240305", true},
        {"yyyy", "2024", false},
        {"yyyy/MM/dd", "2024/03/05", false},
        {"yyyy/MM/dd   HH:mm", "2024/03/05   14:07", false},
        {"yyyy/MM/dd   HH:mm:ss", "2024/03/05   14:07:09", false},
        {"yyyy.MM.dd", "2024.03.05", false},
        {"yyyy.MM.dd HH:mm", "2024.03.05 14:07", true},
        {"yyyy年MM月dd日", "2024年03月05日", true},
        {"yyyy年MM月", "2024年03月", false},
        {"yyyy年M月", "2024年3月", false},
        {"yyyy年MM月dd日 HH:mm:ss", "2024年03月05日 14:07:09", false},
        {"yyyy年MM月dd日  HH:mm", "2024年03月05日  14:07", false},
        {"yyyy'年'MM'月'dd'日' HH:mm:ss", "2024年03月05日 14:07:09", false},
        {"HH:mm", "14:07", true},
        {"HHmm", "1407", false},
        {"HHmmss", "140709", false},
        {"e", "3", false},
        {"MMMM yyyy", "March 2024", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatDate(t, c.pattern, kBeijing), c.text) << c.pattern;
        if (c.read) {
            EXPECT_EQ(formatDate(*parseDate(c.text, c.pattern, kBeijing), c.pattern, kBeijing), c.text) << c.pattern;
        }
    }
    // A month starting on a Sunday and one starting on a Saturday.
    EXPECT_EQ(formatDate(*parseDate("2023-10-01", "yyyy-MM-dd", kBeijing), "e EEE", kBeijing), "1 Sun");
    EXPECT_EQ(formatDate(*parseDate("2022-10-01", "yyyy-MM-dd", kBeijing), "e EEE", kBeijing), "7 Sat");
}

TEST(Dates, ComponentsAndMakeDateAreInverse) {
    // Across zones, before 1970, on leap days and year ends.
    const double times[] = {0, -1, 951782400 /*2000-02-29*/, 1704067199, -2208988800.0 /*1900-01-01*/,
                            4102444800.0 /*2100-01-01*/};
    for (double t : times) {
        for (const TimeZone& z : {kGmt, kBeijing, TimeZone::fromOffset(-5 * 3600 - 1800)}) {
            const DateComponents c = components(t, z);
            EXPECT_EQ(makeDate(c, z), t) << t << " " << z.name();
        }
    }
    const DateComponents c = components(-1, kGmt);
    EXPECT_EQ(c.year, 1969);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 31);
    EXPECT_EQ(c.hour, 23);
    EXPECT_EQ(c.second, 59);
    EXPECT_EQ(c.weekday, 4);  // Wednesday
    EXPECT_EQ(c.dayOfYear, 365);

    const DateComponents leap = components(*parseDate("2024-12-31", "yyyy-MM-dd", kBeijing), kBeijing);
    EXPECT_EQ(leap.dayOfYear, 366);
    EXPECT_EQ(leap.weekday, 3);  // Tuesday
}

TEST(Dates, MakeDateCarriesOverflowingFields) {
    DateComponents c;
    c.year = 2024;
    c.month = 13;
    c.day = 1;
    EXPECT_EQ(formatDate(makeDate(c, kGmt), "yyyy-MM-dd", kGmt), "2025-01-01");
    c.month = 3;
    c.day = 0;
    EXPECT_EQ(formatDate(makeDate(c, kGmt), "yyyy-MM-dd", kGmt), "2024-02-29");
    c.month = 0;
    c.day = 1;
    EXPECT_EQ(formatDate(makeDate(c, kGmt), "yyyy-MM-dd", kGmt), "2023-12-01");
}

TEST(Dates, DeviceZoneIsTheCurrentEnvironmentsAndGoesWithIt) {
    const TimeZone kNewYork = TimeZone::fromOffset(-5 * 3600);
    {
        auto env = Environment::make({.clock = std::make_shared<VirtualClock>(), .timeZone = kBeijing});
        EXPECT_EQ(TimeZone::device(), kBeijing);
        EXPECT_EQ(formatDate(0, "HH:mm"), "08:00");
        EXPECT_EQ(parseDate("08:00", "HH:mm"), 0.0);
        env->setTimeZone(kNewYork);
        EXPECT_EQ(formatDate(0, "HH:mm"), "19:00");
        {
            auto next = Environment::make({.clock = std::make_shared<VirtualClock>()});  // chooses none
            EXPECT_EQ(TimeZone::device(), TimeZone::system());
        }
        env = Environment::make({.clock = std::make_shared<VirtualClock>(), .timeZone = kBeijing});
        env->setTimeZone(std::nullopt);
        EXPECT_EQ(TimeZone::device(), TimeZone::system());
    }
    // Without an environment: the process's zone, nothing left of the ones that went.
    EXPECT_EQ(TimeZone::device(), TimeZone::system());
    EXPECT_NE(TimeZone::device().name(), "");
    EXPECT_EQ(kBeijing.name(), "GMT+0800");
    EXPECT_EQ(TimeZone::fromOffset(-(5 * 3600 + 1800)).name(), "GMT-0530");
}

TEST(Dates, NonFiniteTimesDoNotCrash) {
    EXPECT_EQ(formatDate(std::numeric_limits<double>::quiet_NaN(), "yyyy", kGmt), "");
    EXPECT_EQ(formatDate(std::numeric_limits<double>::infinity(), "yyyy", kGmt), "");
    (void)components(1e300, kGmt);
}

namespace pf {
namespace {

// "yyyy-MM-dd HH:mm:ss" is read and written on a path of its own (the band records' pattern); it gives what the
// general path gives for the same pattern (here with its blank quoted, which the fast path does not recognise).
TEST(Dates, TheDateTimePatternReadsAndWritesAsTheGeneralPath) {
    constexpr std::string_view fast = "yyyy-MM-dd HH:mm:ss";
    constexpr std::string_view general = "yyyy-MM-dd' 'HH:mm:ss";
    const TimeZone zones[] = {TimeZone::gmt(), TimeZone::fromOffset(8 * 3600), TimeZone::fromOffset(-5 * 3600)};
    const char* texts[] = {"2016-05-01 08:30:00", "2016-5-1 8:3:0",       "2016-02-29 23:59:59", "2015-02-29 00:00:00",
                           "0000-01-01 00:00:00", "12016-05-01 08:30:00", "2016-05-01 08:30",    "2016-05-01 08:30:00 ",
                           "2016-05-01T08:30:00", "2016-13-01 08:30:00",  "2016-05-01 24:00:00", "2016-05-01 08:60:00",
                           "",                    "2016-05-01 08:30:0x",  "9999-12-31 23:59:59", "2016--5-01 08:30:00"};
    for (const TimeZone& zone : zones) {
        for (const char* text : texts)
            EXPECT_EQ(parseDate(text, fast, zone), parseDate(text, general, zone)) << text << " " << zone.name();
        for (double t : {0.0, 1462091400.0, 1462091400.75, -1.5, -62167219200.0, 253402300799.0, 253402300800.0,
                         -62167219201.0})
            EXPECT_EQ(formatDate(t, fast, zone), formatDate(t, general, zone)) << t << " " << zone.name();
    }
}

}  // namespace
}  // namespace pf
