// The account's parsers and input rules, as tables.
#include <gtest/gtest.h>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/Validation.h"
#include "app/account_cards/Account.h"
#include "app/account_cards/CardCache.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

using namespace Townpass::account_cards;
using Townpass::Reply;

// Checks the account's reply parsers and input rules directly, without opening a screen. JSON text
// goes through reply() into a parser's static parse, which gives either a value or an error, and
// the tests pin down which malformed replies are refused and which are read with parts left out.
// The input rules are plain functions run over tables of inputs and expected results. The card
// cache test at the end works on stored settings instead, so it needs the app fixture and a user
// id.
Reply reply(const char* text) { return Reply(JSON::parse(text)); }

TEST(AccountReplies, SignInReply) {
    auto ok = UserLogin::parse(reply(R"({"result":"OK","msg":{"result":"ok","userObj":{"id":"7","trueName":"王"},
        "userBuyProdIdLst":[{"id":"a"},{"id":"b"},"x"],"userCardLst":[{"cardNo":"1"}]}})"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->result, "OK") << "a result in lower case counts as success";
    EXPECT_EQ(ok->profile.id, "7");
    EXPECT_EQ(ok->profile.trueName, "王");
    // A profile field the reply does not have reads as empty text and does not fail the sign-in.
    EXPECT_EQ(ok->profile.idNo, "");
    // The bare "x" in the list has no id to take, so it is left out and the other two are kept.
    EXPECT_EQ(ok->boughtProductIDs, (pf::TextSet{"a", "b"}));
    EXPECT_TRUE(ok->cardList.isArray());

    // This reply has no outer result, so success is read from the one inside msg.
    auto noList = UserLogin::parse(reply(R"({"msg":{"result":"OK","userObj":{"id":"7"},"userCardLst":{"cardNo":"1"}}})"));
    ASSERT_TRUE(noList);
    EXPECT_EQ(noList->cardList, pf::Value("")) << "a card list that is not a list is stored as no list";

    // A refusal parses without a userObj, so the caller gets the code to act on. The user record
    // is required only when the result is OK.
    EXPECT_EQ(UserLogin::parse(reply(R"({"msg":{"result":"EC2"}})"))->result, "EC2");
    // Each text breaks one requirement: msg missing, msg as text, msg as a list, userObj missing,
    // userObj as text, and an empty id. The id matters because per-user settings are stored under
    // keys that end in it.
    const char* refused[] = {R"({"result":"OK"})", R"({"msg":"OK"})", R"({"msg":[]})",
                             R"({"msg":{"result":"OK"}})", R"({"msg":{"result":"OK","userObj":"7"}})",
                             R"({"msg":{"result":"OK","userObj":{"id":""}}})"};
    for (const char* text : refused) EXPECT_FALSE(UserLogin::parse(reply(text))) << text;
}

TEST(AccountReplies, BalanceAnswers) {
    // The result is read as a leading number: " 1000yuan" gives 1000, "abc" gives 0, and a
    // quyResult that is text and not a record gives 0 even when it says "1000". The balance is
    // read separately, so it survives a bad or failing result, but a balance that is itself a
    // record counts as absent.
    struct Case {
        const char* text;
        long long result;
        // Unset means the reply had no usable text there, which is kept apart from an empty one.
        std::optional<std::string> balance, message;
    } cases[] = {
        {R"({"msg":{"quyResult":{"result":"1000","resultMsg":"ok"},"balance":"12.34","quyTime":"2016-05-01 10:20:30"}})",
         1000, "12.34", "ok"},
        {R"({"msg":{"quyResult":{"result":"1000"}}})", 1000, std::nullopt, std::nullopt},
        {R"({"msg":{"quyResult":{"result":"2001","resultMsg":"无此卡"},"balance":"9"}})", 2001, "9", "无此卡"},
        {R"({"msg":{"quyResult":{"result":"abc"},"balance":"x"}})", 0, "x", std::nullopt},
        {R"({"msg":{"quyResult":"1000","balance":"5"}})", 0, "5", std::nullopt},
        {R"({"msg":{"quyResult":{"result":" 1000yuan"},"balance":{"v":1}}})", 1000, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto answer = BalanceQuery::parse(reply(c.text));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->result, c.result);
        EXPECT_EQ(answer->balance, c.balance);
        EXPECT_EQ(answer->resultMsg, c.message);
    }
    // Of the replies tried here, this is the one refused: msg has to be a record, while its
    // contents may be missing or malformed.
    EXPECT_FALSE(BalanceQuery::parse(reply(R"({"msg":"1000"})")));
}

TEST(AccountReplies, ListsLeaveOutWhatIsNotARecord) {
    auto records = TradeLogQuery::parse(reply(R"({"msg":{"transLogDtlLst":[{"tradeType":"1","tradeMoney":"2.00"},"x",
        {"tradeType":"2","topupStatus":"成功"}]}})"));
    ASSERT_TRUE(records);
    // The "x" between the two records is dropped, so the second record moves up to index 1.
    ASSERT_EQ(records->size(), 2u);
    EXPECT_FALSE((*records)[0].topupStatus);
    EXPECT_EQ((*records)[1].topupStatus, "成功");
    // Something other than a list gives an empty result, not an error.
    EXPECT_TRUE(TradeLogQuery::parse(reply(R"({"msg":{"transLogDtlLst":"none"}})"))->empty());

    auto addresses = AddressList::parse(reply(R"({"msg":{"userAddrLst":[{"id":"1","isDefault":"1"},3]}})"));
    ASSERT_TRUE(addresses);
    ASSERT_EQ(addresses->size(), 1u);
    EXPECT_TRUE((*addresses)[0].isDefault);
    // The received record is kept beside the values read from it.
    EXPECT_TRUE((*addresses)[0].record.isDict());

    // The card list: kept whole as received, read into records, refused past 100 cards.
    EXPECT_FALSE(UserCardList::parse(reply(R"({"msg":{}})"))->received);
    // A reply without a usable list still parses, but leaves received unset, so a caller can tell
    // it from a list that was sent. Only a msg that is not a record is refused, as the next line
    // shows.
    EXPECT_FALSE(UserCardList::parse(reply(R"({"msg":{"userCardLst":"none"}})"))->received);
    EXPECT_FALSE(UserCardList::parse(reply(R"({"msg":null})")));
    auto cards = AddCard::parse(reply(R"({"msg":{"userCardLst":[{"cardNo":"0001","alias":"通勤卡","bandOnly":"x"},7]}})"));
    ASSERT_TRUE(cards);
    // The 7 is not a record, yet it keeps its place here, unlike in the trade and address lists.
    // Both cards and received therefore hold two entries, and an index means the same card in
    // each.
    ASSERT_EQ(cards->cards.size(), 2u);
    EXPECT_EQ(cards->cards[0].cardNo, "0001");
    EXPECT_EQ(cards->cards[0].alias, "通勤卡");
    ASSERT_TRUE(cards->received);
    EXPECT_EQ((*cards->received)[0].asDict().find("bandOnly")->asString(), "x") << "the record is kept whole";
    std::string many = R"({"msg":{"userCardLst":[)";
    // Builds 101 records, one over the limit, with a comma before each but the first.
    for (int i = 0; i < 101; ++i) many += std::string(i ? "," : "") + R"({"cardNo":"1"})";
    const auto tooMany = UserCardList::parse(reply((many + "]}}").c_str()));
    ASSERT_FALSE(tooMany);
    EXPECT_EQ(tooMany.error().message, "user.card.list: more than 100 cards");
    EXPECT_EQ(UpdateAvatar::parse(reply(R"({"msg":{"avatarUrl":"a.jpg"}})")).value(), "a.jpg");
    EXPECT_FALSE(UpdateAvatar::parse(reply(R"({"msg":{}})")));
}

TEST(AccountRules, FlagsAndNumbersAsTheCardRecordsReadThem) {
    // Spaces, a sign and leading zeros are passed over before the text is judged: " +007" comes
    // down to 7 and is true, while "-0" leaves nothing but zero and is false. A missing value is
    // false as well.
    const std::pair<std::optional<std::string>, bool> flags[] = {
        {"1", true}, {"true", true}, {"Y", true}, {" +007", true}, {"0", false}, {"false", false}, {"", false},
        {std::nullopt, false}, {"no", false}, {"-0", false}};
    for (const auto& [text, expected] : flags) EXPECT_EQ(flagValue(text), expected) << text.value_or("(none)");
    // Dropping the separators turns a year-month-day date into a number that sorts by date:
    // 20260531 is less than 20260601. Text without digits gives 0.
    EXPECT_EQ(digitsValue("2026-06-01"), 20260601);
    EXPECT_EQ(digitsValue("无"), 0);
}

// The two screens word the length rule differently; an empty new password gets the length text.
TEST(AccountRules, PasswordRulesAndTheirTwoTexts) {
    // The rows follow the order of the checks: length, then an empty confirmation, then a
    // mismatch. The 17-character password is paired with "x" to show that length is reported
    // before the mismatch. Lengths 6 and 16 both pass, and upper and lower case count as
    // different.
    struct Case {
        std::string password, confirmation;
        std::optional<std::string> registration, change;
    } cases[] = {
        {"", "", "请输入密码", kNewPasswordLengthText},
        {"12345", "12345", kRegistrationLengthText, kNewPasswordLengthText},
        {"12345678901234567", "x", kRegistrationLengthText, kNewPasswordLengthText},
        {"123456", "", "请输入确认密码", "请输入确认密码"},
        {"123456", "123457", "密码和确认密码不一致", "密码和确认密码不一致"},
        {"abcdef", "ABCDEF", "密码和确认密码不一致", "密码和确认密码不一致"},
        {"123456", "123456", std::nullopt, std::nullopt},
        {"1234567890123456", "1234567890123456", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password + " / " + c.confirmation);
        EXPECT_EQ(registrationPasswordProblem(c.password, c.confirmation), c.registration);
        // No old password is passed, which stands for a form that does not ask for one. An empty
        // string, as tried below, stands for a field left blank and is refused.
        EXPECT_EQ(newPasswordProblem(c.password, c.confirmation, std::nullopt), c.change);
    }
    // If the two texts were equal, the table could not tell the two functions apart. Wrapping one
    // side in std::string makes this compare the contents.
    EXPECT_NE(std::string(kRegistrationLengthText), kNewPasswordLengthText);
    EXPECT_EQ(newPasswordProblem("123456", "123456", std::string()), "请输入旧密码");
    // The old password only has to be filled in: "old" has three characters and passes, so the
    // length rule is not applied to it.
    EXPECT_EQ(newPasswordProblem("123456", "123456", std::string("old")), std::nullopt);
}

TEST(AccountRules, PhoneMasking) {
    // Four stars replace the fourth to seventh characters, and a number of seven or fewer stays as
    // it is. With "12345678" the stars cover 4567 and leave 123 and 8. The last row shows that
    // characters are counted, not bytes.
    const std::pair<std::string, std::string> cases[] = {{"1234567", "1234567"},
                                                         {"12345678", "123****8"},
                                                         {"13800000001", "138****0001"},
                                                         {"", ""},
                                                         {"一二三四五六七八", "一二三****八"}};
    for (const auto& [phone, shown] : cases) EXPECT_EQ(maskedPhone(phone), shown) << phone;
}

TEST(CardRules, CardNumberLengthIsNineAfterAnAElseSixteen) {
    // The first character alone decides, in either case, so the limit is known from the first key
    // typed. It is a limit and not a check: sixteen characters starting with A still give 9.
    const std::pair<std::string, std::size_t> cases[] = {
        {"A", 9}, {"a1234567b", 9}, {"A123456789012345", 9}, {"", 16}, {"3104", 16}, {"B1234567", 16}, {"中", 16}};
    for (const auto& [typed, limit] : cases) EXPECT_EQ(cardNumberLimit(typed), limit) << typed;
}

// Pick mode: a card can be picked when no activity end is given or when its set ends before it.
TEST(CardRules, PickModeSelectableRule) {
    auto card = [](std::string endDate) {
        UserCardRecord c;
        c.endDate = std::move(endDate);
        return c;
    };
    EXPECT_TRUE(isSelectableInPickMode(card("2026-06-01"), std::nullopt));
    // An empty activity end counts as none given.
    EXPECT_TRUE(isSelectableInPickMode(card("2026-06-01"), std::string("")));
    EXPECT_FALSE(isSelectableInPickMode(card("2026-06-01"), std::string("2026-06-01"))) << "the same day: greyed";
    EXPECT_TRUE(isSelectableInPickMode(card("2026-06-01"), std::string("2026-06-02")));
    EXPECT_FALSE(isSelectableInPickMode(card("2026-06-03"), std::string("2026-06-02")));
    // A card without an end date can be picked even when an activity end is set.
    EXPECT_TRUE(isSelectableInPickMode(card(""), std::string("2026-06-02")));
}

TEST(CardRules, TourismCardRowTexts) {
    auto withFunctions = [](std::vector<CardFunctionRecord> functions) {
        UserCardRecord c;
        c.functions = std::move(functions);
        return c;
    };
    // The row shown when the card is not open. It has its own fixed name, so the 年卡 in a closed
    // entry does not appear.
    const TourismCardRow closed{"旅游年卡", "未开通", "", "6月1日开始办理，敬请期待！"};
    // Compares the four texts but not leftTimesSet, which the last check below looks at
    // separately.
    auto same = [](const TourismCardRow& a, const TourismCardRow& b) {
        return a.name == b.name && a.openState == b.openState && a.leftTimes == b.leftTimes && a.deadline == b.deadline;
    };
    EXPECT_TRUE(same(tourismCardRow(withFunctions({})), closed));
    EXPECT_TRUE(same(tourismCardRow(withFunctions({{"07", "别的", "0", "", "", true}})), closed));
    EXPECT_TRUE(same(tourismCardRow(withFunctions({{"08", "年卡", "0", "", "", true}, {"8", "年卡", "0", "", "", false}})),
                     closed))
        << "the last 08/8 entry decides";
    // The third value picks the wording and the fourth fills it in: "0" is unlimited, "1" a number
    // of uses left, "2" an amount of money left.
    EXPECT_TRUE(same(tourismCardRow(withFunctions({{"8", "年卡", "0", "", "2026-12-31", true}})),
                     {"年卡", "已开通", "无限次", "2026-12-31 截止"}));
    EXPECT_TRUE(same(tourismCardRow(withFunctions({{"08", "年卡", "1", "5", "", true}})), {"年卡", "已开通", "剩余次数：5", ""}));
    EXPECT_TRUE(same(tourismCardRow(withFunctions({{"8", "年卡", "2", "12.5", "", true}})),
                     {"年卡", "已开通", "剩余金额：12.5元", ""}));
    // An unknown kind such as "9" leaves leftTimesSet false, so a caller can tell that no text was
    // chosen.
    EXPECT_FALSE(tourismCardRow(withFunctions({{"8", "年卡", "9", "", "", true}})).leftTimesSet);
}

class CardCache : public testing_support::AppFixture {};

// Cards are held only when the stored value is a non-empty list.
TEST_F(CardCache, HoldsCardsOnlyForANonEmptyList) {
    // The user id has to be stored first, because the card list is kept under a key made from it.
    TownpassPlartform::saveSetting(kUserIDKey, "7");
    // The text "[1]" looks like a list but is stored text, so it holds no cards. The list with "x"
    // does count: the rule looks at the list being non-empty, not at what its entries are.
    const std::pair<pf::Value, bool> cases[] = {{pf::Value(""), false},
                                                {pf::Value(pf::Array{}), false},
                                                {pf::Value(pf::Dict{{"cardNo", "1"}}), false},
                                                {pf::Value("[1]"), false},
                                                {pf::Value(pf::Array{pf::Dict{{"cardNo", "1"}}}), true},
                                                {pf::Value(pf::Array{"x"}), true}};
    for (const auto& [value, holds] : cases) {
        storeCardList(value);
        EXPECT_EQ(hasCachedCards(), holds);
        EXPECT_EQ(cachedCards().size(), holds ? 1u : 0u);
    }
    // The loop left a list with one entry stored, so this also shows that a value that is not a
    // list replaces the old list and does not leave it standing.
    storeCardList(pf::Value(pf::Dict{{"cardNo", "1"}}));
    EXPECT_EQ(cachedCardValue(), pf::Value("")) << "what is not a list is stored as no list";
    TownpassPlartform::saveSetting(kUserIDKey, "8");
    EXPECT_FALSE(hasCachedCards()) << "each user's list under its own key";
}

}  // namespace
