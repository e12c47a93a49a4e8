#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/Classes/Common/SharedState.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/TypedText.h"
#include "app/Classes/Common/Validation.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/notification_center.h"
#include "support/feature_fixture.h"

namespace {

using testing_support::FeatureScreenFixture;
using namespace Townpass;

class Validation : public FeatureScreenFixture {};

TEST_F(Validation, IdentityNumbersAreCheckedForShapeAndAlertOnFailure) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"11010519491231002X", true},  {"11010519491231002x", true},  // typed x is upper-cased
        {"110105194912310021", true},  {"110105194900000021", true},  // month 00, day 00: shape only
        {"110105491231002", true},     {"1101051949123100", false},   // 16 characters
        {"11010519491231002", false},  {"110105194913310021", false}, // 17 characters; month 13
        {"110105194912320021", false}, {"010105194912310021", false}, // day 32; leading 0
        {"110105094912310021", false}, {"11010519491231002Y", false}, // year starting 0; bad last char
        {"", false},                   {"１１０１０５１９４９１２３１００２", false},  // full-width digits
    };
    for (const auto& c : cases) {
        for (auto& alert : pf::ui::AlertView::visibleAlerts()) alert->dismissWithClickedButtonIndex(-1, false);
        window_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{0, 0, 320, 568});
        window_->makeKeyAndVisible();
        EXPECT_EQ(isValidICNumber(c.text), c.valid) << c.text;
        loop_->runUntilIdle();  // alerts show once the calling code has finished
        EXPECT_EQ(alertText(), c.valid ? "" : "请输入正确的身份证号码") << c.text;
    }
}

TEST_F(Validation, CardNumbersAndPricesShowNoMessage) {
    struct Case {
        const char* text;
        bool card, price;
    } cases[] = {
        {"", false, false},          {"12345678", false, false},       {"A1234567B", true, false},
        {"a1234567b", true, false},  {"AB234567B", false, false},      {"1234567890abcdEF", true, false},
        {"1234567890abcdE-", false, false}, {"0", false, false},       {"000", false, false},
        {"001", false, true},        {"999", false, true},             {"1", false, true},
        {"1000", false, false},      {"-1", false, false},             {" 12", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidCardNumber(c.text), c.card) << c.text;
        EXPECT_EQ(isValidCardPrice(c.text), c.price) << c.text;
    }
    loop_->runUntilIdle();
    EXPECT_EQ(alertCount(), 0u);
}

// A text of white space only, the full-width space of a Chinese keyboard included, is no text; anything else is.
TEST_F(Validation, ATextOfWhiteSpaceOnlyIsBlank) {
    for (const char* blank : {"", " ", "    ", "\t\n\r", "\u3000", " \u3000 "}) EXPECT_TRUE(isBlank(blank)) << blank;
    for (const char* text : {"王", " 王 ", "\u3000a", ".", "\xe3\x80"}) EXPECT_FALSE(isBlank(text)) << text;
}

TEST_F(Validation, PhonePatternIsSearchedAnywhereAndBadPatternsAnswerInvalid) {
    TownpassPlartform::saveSetting(kPhoneNumRegKey, "1[3-9]\\d{9}");
    EXPECT_TRUE(checkPhoneNumber("13800000000"));
    EXPECT_TRUE(checkPhoneNumber("tel 13800000000"));  // unanchored pattern: a match anywhere counts
    loop_->runUntilIdle();
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_FALSE(checkPhoneNumber("12800000000"));
    loop_->runUntilIdle();
    EXPECT_EQ(alertText(), "手机号码填写错误，请重新填写。");

    TownpassPlartform::saveSetting(kPhoneNumRegKey, "^1[3-9]\\d{9}$");
    EXPECT_TRUE(checkPhoneNumber("13800000000"));
    EXPECT_FALSE(checkPhoneNumber("tel 13800000000"));

    // Texts of any kind and length answer without a crash; long ones never reach the engine.
    for (const std::string& text : {std::string(), std::string("😀😀😀"), std::string("手机13800000000"),
                                   std::string(100000, '1'), std::string("1380000000\xff")})
        (void)checkPhoneNumber(text);
    EXPECT_FALSE(checkPhoneNumber(std::string(30, '1') + "13800000000"));

    // A pattern that does not compile is an invalid number, not a failure.
    EXPECT_EQ(phonePatternMatches("([", "13800000000"), std::nullopt);
    TownpassPlartform::saveSetting(kPhoneNumRegKey, "([");
    EXPECT_FALSE(checkPhoneNumber("13800000000"));

    // A backtracking-prone pattern stays cheap on the longest text that is searched.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(phonePatternMatches("^(a|a?)+$", std::string(kPhonePatternInputLimit, 'a') + "!"), false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    // Before the server configuration arrives the stored pattern is empty, and an empty pattern matches.
    TownpassPlartform::removeUserDefaultKey(kPhoneNumRegKey);
    EXPECT_TRUE(checkPhoneNumber("anything"));
}

TEST_F(Validation, TextLengthWaitsForPinyinCompositionAndCutsWholeCharacters) {
    pf::ui::TextField field;
    field.setInputLanguage("zh-Hans");
    field.setText("白湾市湖心区");
    field.setMarkedText("zhong");
    checkTextLengthForTextField(field, 4);
    EXPECT_EQ(field.text(), "白湾市湖心区");
    field.setMarkedText("");
    checkTextLengthForTextField(field, 4);
    EXPECT_EQ(field.text(), "白湾市湖");

    field.setInputLanguage("en-US");
    field.setMarkedText("x");
    field.setText("ab😀cd");  // the emoji takes two units and is not split
    checkTextLengthForTextField(field, 3);
    EXPECT_EQ(field.text(), "ab");
    field.setText("ab");
    checkTextLengthForTextField(field, 3);
    EXPECT_EQ(field.text(), "ab");

    pf::ui::TextView view;
    view.setText("一二三四");
    checkTextLengthForTextField(view, 2);
    EXPECT_EQ(view.text(), "一二");
    EXPECT_EQ(numberOnlyString("a1b2-3 四4٣"), "1234");
}

TEST_F(Validation, TextViewCutLeavesAPinyinCompositionAloneUntilItIsCommitted) {
    // A text view kept to 5 characters on every change, as the feedback form keeps its text to 400.
    auto view = std::make_shared<pf::ui::TextView>(pf::ui::Rect{0, 0, 300, 100});
    auto cut = pf::NotificationCenter::defaultCenter().subscribe(
        pf::ui::kTextViewTextDidChangeNotification,
        [&](const pf::Notification&) { checkTextLengthForTextField(*view, 5); }, view.get());
    view->setInputLanguage("zh-Hans");
    view->userReplace({0, 0}, "一二三四");
    // Each keystroke of the pinyin changes the composition and tells the observers; nothing is cut meanwhile.
    for (const char* pinyin : {"w", "wu", "wul", "wuli", "wuliu"}) {
        view->userSetMarkedText(pinyin);
        EXPECT_EQ(view->text(), "一二三四");
        EXPECT_EQ(view->markedText(), pinyin);
    }
    // The chosen characters replace the composition and the text is cut to its five characters.
    view->userCommitMarkedText("五六");
    EXPECT_EQ(view->markedText(), "");
    EXPECT_EQ(view->text(), "一二三四五");
    // Another input mode does not wait for its marked text.
    view->setInputLanguage("en-US");
    view->userSetMarkedText("x");
    view->setText("abcdefg");
    view->userSetMarkedText("xy");
    EXPECT_EQ(view->text(), "abcde");
}

TEST_F(Validation, ColoursFromAndToText) {
    const pf::ui::Color theme = pf::ui::Color::rgb(0xFE / 255.0, 0x87 / 255.0, 0x03 / 255.0, 1);
    for (const char* text : {"fe8703", "#FE8703", "0xfe8703", "  fe8703\n", "#fe#8703", "FE8703FF99"})
        EXPECT_EQ(colorWithHexString(text), theme) << text;
    EXPECT_EQ(colorWithHexString("80FE8703"), pf::ui::Color::rgb(0xFE / 255.0, 0x87 / 255.0, 0x03 / 255.0, 128 / 255.0));
    EXPECT_EQ(colorWithHexString("fe87"), pf::ui::Color::gray());
    EXPECT_EQ(colorWithHexString(""), pf::ui::Color::gray());
    EXPECT_EQ(colorWithHexString("0x1234"), pf::ui::Color::gray());  // "0x" removed first: 4 left
    EXPECT_EQ(colorWithHexString("G5A0ZZ"), pf::ui::Color::rgb(0, 0xA0 / 255.0, 0, 1));  // leading hex part or 0
    EXPECT_EQ(colorWithHexString("5G0000"), pf::ui::Color::rgb(5 / 255.0, 0, 0, 1));
    (void)colorWithHexString("红橙黄绿青蓝紫");

    EXPECT_EQ(colorToHex(theme), "#FE8703");
    EXPECT_EQ(colorToHex(pf::ui::Color::white(1, 1)), "#FFFFFF");
    EXPECT_EQ(colorToHex(pf::ui::Color::white(0.5, 1)), "#7F7F7F");
    EXPECT_EQ(colorToHex(pf::ui::Color::rgb(-1, 2, 0.999)), "#00FFFE");

    pf::ui::Label label;
    for (auto [text, hex] : {std::pair{"自有", "#E43E40"}, {"加盟", "#FFA837"}, {"自助终端", "#A0D011"}}) {
        label.setText(text);
        setupBackgroundColorForBranchTypeLabel(label);
        ASSERT_TRUE(label.backgroundColor());
        EXPECT_EQ(colorToHex(*label.backgroundColor()), hex);
    }
    label.setBackgroundColor(std::nullopt);
    label.setText("其他");
    setupBackgroundColorForBranchTypeLabel(label);
    EXPECT_FALSE(label.backgroundColor());

    struct Air {
        float index;
        const char* text;
        double r;
    } air[] = {{0, "优", 0.162},         {49.9f, "优", 0.162},       {50, "良", 1.0},
               {149.9f, "轻度污染", 0.979}, {150, "中度污染", 0.971}, {299, "重度污染", 0.51},
               {300, "严重污染", 0.405},  {1e9f, "严重污染", 0.405}};
    for (const auto& a : air) {
        EXPECT_EQ(airCpndition(a.index), a.text) << a.index;
        EXPECT_DOUBLE_EQ(colorForAirCpndition(a.index).r, a.r) << a.index;
        EXPECT_EQ(colorForAirCpndition(a.index).a, 1);
    }
}

TEST_F(Validation, DatesUseTheDeviceZoneAndTheMainClock) {
    pf::env().setTimeZone(pf::TimeZone::fromOffset(8 * 3600));
    EXPECT_EQ(stringFromTimeIntervalStr("0", "yyyy-MM-dd HH:mm"), "1970-01-01 08:00");
    EXPECT_EQ(stringFromTimeIntervalStr("not a number", "yyyy-MM-dd HH:mm"), "1970-01-01 08:00");
    EXPECT_EQ(stringFromTimeIntervalStr("1700000000999", "yyyy-MM-dd HH:mm:ss"), "2023-11-15 06:13:20");
    EXPECT_EQ(currentDateStringWithFormat("yyyy-MM-dd HH:mm:ss"), "2023-11-15 06:13:20");
    loop_->advance(61);
    EXPECT_EQ(currentDateStringWithFormat("HH:mm:ss"), "06:14:21");
}

TEST_F(Validation, ChineseTextIsMeasuredWithTheRealFont) {
    pf::ui::Label label(pf::ui::Rect{0, 0, 1000, 20});
    label.setFont(pf::ui::Font::system(17));
    label.setText("城市卡余额查询");
    const pf::ui::Size one = labelSizeForLabel(label);
    // CJK glyphs are about one em wide: far from the placeholder measure of 0.6 em a character.
    EXPECT_GT(one.width, 7 * 17 * 0.9);
    EXPECT_LT(one.width, 7 * 17 * 1.1);
    EXPECT_GT(one.height, 17);

    label.setFrame({0, 0, 60, 20});  // wraps at 60 points: several lines
    const pf::ui::Size wrapped = labelSizeForLabel(label);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GE(wrapped.height, 2.5 * one.height);
    EXPECT_EQ(labelSizeFlexibleWidthForLabel(label), one);
    EXPECT_DOUBLE_EQ(getStringHeight("城市卡余额查询", 17, 60), std::ceil(wrapped.height) + 10);

    pf::ui::TextView view(pf::ui::Rect{0, 0, 100, 50});
    view.setFont(pf::ui::Font::system(17));
    view.setText("城市卡余额查询");
    const pf::ui::Rect r = contentSizeRectForTextView(view);
    EXPECT_EQ(r.origin, (pf::ui::Point{0, 0}));
    EXPECT_GE(r.height(), 2 * one.height + 16);  // two lines at 100 points plus the 8-point insets
    EXPECT_EQ(r.height(), std::ceil(r.height()));
}

TEST_F(Validation, FuzzySearchKeepsOrderedCharactersLiterally) {
    const std::vector<std::string> list{"abcd", "b-x-c", "cb", "ABCD", "Ébc", "白湾西站", "a*c", "100%"};
    EXPECT_EQ(fuzzySearchText("bc", list), (std::vector<std::string>{"abcd", "b-x-c", "ABCD", "Ébc"}));
    EXPECT_EQ(fuzzySearchText("eb", list), (std::vector<std::string>{"Ébc"}));
    EXPECT_EQ(fuzzySearchText("白站", list), (std::vector<std::string>{"白湾西站"}));
    EXPECT_EQ(fuzzySearchText("", list), list);
    // Pattern characters are plain characters here.
    EXPECT_EQ(fuzzySearchText("*", list), (std::vector<std::string>{"a*c"}));
    EXPECT_EQ(fuzzySearchText("%", list), (std::vector<std::string>{"100%"}));
    for (const char* s : {"?", "\\", "'", "\xff\xfe", "😀"}) EXPECT_TRUE(fuzzySearchText(s, list).empty()) << s;
}

TEST_F(Validation, NumbersIdentifiersAndPage) {
    EXPECT_EQ(goodHtmlString("<p>x</p>"),
              "<html><head><style>img{max-width:100%;height:auto !important;width:auto !important;};</style></head>"
              "<body style='margin:10; padding:0;'><p>x</p></body></html>");
    struct Hex {
        const char* text;
        std::uint32_t value;
    } hex[] = {{"ff", 255}, {" 0x1A", 26}, {"12g4", 0x12}, {"", 0}, {"zz", 0}, {"0x", 0}, {"ffffffffff", UINT32_MAX}};
    for (const auto& h : hex) EXPECT_EQ(toHex(h.text), h.value) << h.text;
    EXPECT_EQ(hexStringWithIntVersion(0x1a), "001a");
    EXPECT_EQ(hexStringWithIntVersion(0xBEEF), "beef");

    struct Km {
        double value;
        const char* text;
    } km[] = {{0.5, "500 m"}, {0.9999, "999 m"}, {12.345, "12.3 km"}, {1, "1.0 km"}, {0, "0 m"}};
    for (const auto& k : km) EXPECT_EQ(HHDistanceFormatter::formatKilometers(k.value), k.text) << k.value;
    EXPECT_EQ(HHDistanceFormatter::formatKilometers(std::string_view("0.5")), "500 m");
    EXPECT_EQ(HHDistanceFormatter::formatKilometers(std::string_view("abc")), "0 m");

    TownpassPlartform::saveSetting(kUserIDKey, "123");
    EXPECT_EQ(userIDForThirdParty(), "9380810aa10f18f3797e956df5ddd334");
}

TEST_F(Validation, SunriseFollowsTheAlmanacExample) {
    // Wayne, New Jersey, 25 June 1990: sunrise 09:26 UT.
    const double day = pf::makeDate({1990, 6, 25, 12, 0, 0}, pf::TimeZone::gmt());
    const auto rise = SunriseSunset::sunrise(day, 40.9, -74.3);
    ASSERT_TRUE(rise);
    EXPECT_EQ(pf::formatDate(*rise, "yyyy-MM-dd HH:mm", pf::TimeZone::gmt()), "1990-06-25 09:26");
    // Far north the sun neither sets in June nor rises in December.
    EXPECT_FALSE(SunriseSunset::sunset(day, 80, 20));
    EXPECT_TRUE(SunriseSunset::sunrise(day, 80, 20));
    EXPECT_FALSE(SunriseSunset::sunrise(pf::makeDate({1990, 12, 21}, pf::TimeZone::gmt()), 80, 20));
}

TEST_F(Validation, DayTimeAtTheUsersPositionOrTheConfiguredOne) {
    pf::env().setTimeZone(pf::TimeZone::fromOffset(8 * 3600));
    settings_.defaultLatitude = 39.9;
    settings_.defaultLongitude = 116.4;
    AppSettings::install(settings_);
    const auto at = [&](int hour, int minute) {
        clock_->set(pf::makeDate({2024, 6, 21, hour, minute}, pf::TimeZone::device()));
    };
    struct Case {
        int hour, minute;
        bool day;
    } cases[] = {{12, 0, true}, {4, 30, false}, {5, 30, true}, {19, 30, true}, {20, 30, false}, {23, 0, false}};
    for (const auto& c : cases) {
        at(c.hour, c.minute);
        EXPECT_EQ(isDayTime(), c.day) << c.hour << ":" << c.minute;
    }

    // A known position wins over the configured one: far north in June the sun does not set.
    Townpass::sharedState().currentUserLocation = Coordinate{80, 20};
    at(23, 0);
    EXPECT_TRUE(isDayTime());
    // A position at zero is taken as unknown.
    Townpass::sharedState().currentUserLocation = Coordinate{0, 0};
    EXPECT_FALSE(isDayTime());
}

}  // namespace
