#include "platform/foundation/input_pattern.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/foundation/text.h"
#include "platform/ui/controls.h"
#include "ui_fixture.h"

namespace pf::text {
namespace {

constexpr const char* kCodePattern = R"(^(\d{4}(?: )){3}\d{4}$)";
constexpr const char* kPointsPattern = "^[1-9]*[1-9][0-9]*$";

// What a field with the pattern holds after each character of `typed` was typed at its end.
std::string typedInto(const char* pattern, const std::string& typed) {
    auto field = std::make_shared<pf::ui::PatternTextField>();
    EXPECT_TRUE(field->setPattern(pattern));
    for (char c : typed) (void)field->userReplace({pf::text::utf16Length(field->text()), 0}, std::string(1, c));
    return field->text();
}

using PatternField = pf::ui::test::UiTest;

TEST_F(PatternField, ATypedTextStaysTheBeginningOfAMatchWithItsBlanksFilledIn) {
    struct Case {
        const char* pattern;
        std::string typed, shown;
    } cases[] = {
        {kCodePattern, "1234567890123456", "1234 5678 9012 3456"},     // the blanks come by themselves
        {kCodePattern, "1234 5678 9012 3456", "1234 5678 9012 3456"},  // typed blanks are the pattern's own
        {kCodePattern, "12345678901234567890", "1234 5678 9012 3456"}, // nothing past the last group
        {kCodePattern, "abcd efgh ijkl mnop", ""},                     // neither letters nor a blank first
        {kCodePattern, "12a34", "1234"},                               // a letter is refused, the rest goes on
        {kCodePattern, "1234  5", "1234 5"},                           // a second blank is refused
        {kCodePattern, "12345", "1234 5"},
        {kPointsPattern, "0500", "500"},                               // no number begins with 0
        {kPointsPattern, "300", "300"},
        {kPointsPattern, "1x0", "10"},
    };
    for (const auto& c : cases) EXPECT_EQ(typedInto(c.pattern, c.typed), c.shown) << c.pattern << " " << c.typed;
}

TEST_F(PatternField, BeginningsWholeMatchesAndFixedCharacters) {
    auto code = InputPattern::compile(kCodePattern);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->fixedCharacters(), std::vector<std::string>{" "});
    EXPECT_TRUE(code->canBegin(""));
    EXPECT_TRUE(code->canBegin("1234 "));
    EXPECT_FALSE(code->canBegin("1234 5678 9012 34567"));
    EXPECT_TRUE(code->matches("1234 5678 9012 3456"));
    EXPECT_FALSE(code->matches("1234 5678 9012 345"));
    EXPECT_EQ(code->conform("abc"), std::nullopt);
    // A paste whole: the blanks filled in wherever it needs them, refused at the first character nothing can take.
    EXPECT_EQ(code->conform("1234567890123456"), "1234 5678 9012 3456");
    EXPECT_EQ(code->conform("1234 56789012 3456"), "1234 5678 9012 3456");
    EXPECT_EQ(code->conform("1234 5678 9"), "1234 5678 9");
    EXPECT_EQ(code->conform("12345678a"), std::nullopt);
    EXPECT_EQ(code->conform("1234 5678 9012 34567"), std::nullopt);
    EXPECT_FALSE(InputPattern::compile("(unclosed"));

    // A field keeps its pattern when given one that does not compile; the program's own text is taken as it is.
    pf::ui::PatternTextField field;
    ASSERT_TRUE(field.setPattern(kPointsPattern));
    EXPECT_FALSE(field.setPattern("(unclosed"));
    EXPECT_EQ(field.pattern(), kPointsPattern);
    field.setText("0");
    EXPECT_EQ(field.text(), "0");
    EXPECT_FALSE(field.userReplace({1, 0}, "x"));
    EXPECT_EQ(field.text(), "0");
}

}  // namespace
}  // namespace pf::text
