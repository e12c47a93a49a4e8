// The scan of the scenario runs finds a person's numbers by what they are: an identity number with a birth date of
// the calendar and its check figure, a card number of 16 figures; and, inside a band frame's figures, the card and
// identity numbers the run's sandbox holds. A run of figures of the right length is not one by its length: the
// band's display command 110000235900000000 (18 figures) was once reported as an identity number in the command
// record, which kept the band's day out of the kept scenarios.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/secret_shapes.h"

namespace {

struct ShapeCase {
    const char* name;
    std::string text;
    std::vector<std::string> found;  // "kind number", in the order found
};

std::vector<std::string> foundIn(const std::string& text) {
    std::vector<std::string> out;
    for (const auto& f : townpass_scan::findNumbers(text))
        out.push_back(std::string(f.kind) + " " + text.substr(f.at, f.size));
    return out;
}

TEST(SecretShapes, EachNumberIsWhatItClaimsToBe) {
    const ShapeCase cases[] = {
        // Identity numbers: the check figure, "X" for ten, the birth date of the calendar, the older 15 figures.
        {"right check figure", "idNo=690102199001081234;", {"identity number 690102199001081234"}},
        {"wrong check figure", "idNo=690102199001081235;", {}},
        {"check figure X", "\"69010219800101001X\" \"69010219800101001x\"",
         {"identity number 69010219800101001X", "identity number 69010219800101001x"}},
        {"X where a figure is due", "69010219900108123X", {}},
        {"29 February of a leap year", "690102199202291238", {"identity number 690102199202291238"}},
        {"29 February of another year", "690102199002291233", {}},
        {"born before 1900", "690102189912311230", {}},
        {"born after 2099", "690102210001011230", {}},
        {"area beginning with 0", "090102199001081232", {}},
        {"15 figures with a birth date", "690102900108123", {"identity number 690102900108123"}},
        {"15 figures without one", "690102901308123", {}},
        // The band's display command, alone and in its command record's line; with a check figure it does not
        // have, its date is still no date.
        {"display command", "2023-11-15 06:13:30  110000235900000000\treturn data", {}},
        {"display command with a check figure", "110000235900000009", {}},
        // Mobile and card numbers.
        {"mobile number", "tel 13800000000.", {"phone number 13800000000"}},
        {"not a mobile number", "12800000000", {}},
        {"card number", "卡号3104000000000008。", {"card number 3104000000000008"}},
        {"17 figures", "31040000000000081", {}},
        {"touching letters", "a3104000000000008", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(foundIn(c.text), c.found) << c.name;
}

TEST(SecretShapes, TheSandboxsNumbersAreFoundInsideFrames) {
    // A sandbox state: a person's card and identity number, the watch's card, a mobile number.
    const std::string state = R"({"cards":["3104000000000008"],"idNo":"690102199001081234","phone":"13800000000",)"
                              R"("topups":[{"cardNo":"3150000012345678"},{"cardNo":"3150000012345678"}]})";
    const auto known = townpass_scan::knownNumbers(state);
    std::vector<std::string> numbers;
    for (const auto& k : known) numbers.push_back(std::string(k.kind) + " " + k.number);
    EXPECT_EQ(numbers, (std::vector<std::string>{"card number 3104000000000008", "identity number 690102199001081234",
                                                 "card number 3150000012345678"}));

    const ShapeCase cases[] = {
        {"the watch's card in a card reply", "2023-11-15 06:13:28  91009000315000001234567820160101\t",
         {"card number 3150000012345678"}},
        {"an identity number in a frame", "0C6901021990010812340A", {"identity number 690102199001081234"}},
        {"a card touching letters", "card3104000000000008x", {"card number 3104000000000008"}},
        {"standing alone (found by its shape)", " 3104000000000008 ", {}},
        {"another card in a card reply", "91009000310400001234567820160101", {}},
        {"the display command", "2023-11-15 06:13:30  110000235900000000\treturn data", {}},
        {"a record frame", "0200ED03005F4A6500000002000058020003000008070002000030000038310002000090330003000040", {}},
        {"a masked card reply", "91009000************************", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> found;
        for (const auto& f : townpass_scan::findKnown(c.text, known))
            found.push_back(std::string(f.kind) + " " + c.text.substr(f.at, f.size));
        EXPECT_EQ(found, c.found) << c.name;
    }
}

}  // namespace
