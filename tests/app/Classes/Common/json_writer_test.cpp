#include <gtest/gtest.h>

#include "app/Classes/Common/JSONWriter.h"

using namespace Townpass;

namespace {

using Townpass::jsonStringWithObject;

TEST(JSONWriter, WritesTextsOnlyInKeyOrderWithoutSpaces) {
    struct Case {
        JSON value;
        std::optional<std::string> expected;
    } cases[] = {
        {JSON::object(), "{}"},
        {JSON::array(), "[]"},
        {JSON{{"z", "1"}, {"a", "2"}}, R"({"z":"1","a":"2"})"},
        {JSON{{"n", 3}, {"t", "x"}, {"b", true}, {"null", nullptr}}, R"({"t":"x"})"},
        {JSON::array({"a", 1, nullptr, JSON::array({"b"})}), R"(["a",["b"]])"},
        {JSON{{"parameters", JSON::array({JSON{{"clazz", "BalQuyReq"}, {"cardNo", "123"}}})}},
         R"({"parameters":[{"clazz":"BalQuyReq","cardNo":"123"}]})"},
        {JSON("line\nquote\""), R"("line\nquote\"")"},
        {JSON(12), std::nullopt},
        {JSON(nullptr), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(jsonStringWithObject(c.value), c.expected) << c.value.dump();
}

TEST(JSONWriter, AnyUserTextKeepsTheEnvelopeValid) {
    // Backslashes, tabs, carriage returns, control characters and quotes must not change the structure.
    const std::string hostile = "a\\\"b\tc\rd\x01" "e\\\",\"injected\":\"1";
    JSON envelope{{"remark", hostile}, {"we\"ird", "k"}};
    auto text = Townpass::jsonStringWithDictionary(envelope);
    auto parsed = JSON::parse(text, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << text;
    EXPECT_EQ(parsed, envelope);
    EXPECT_EQ(parsed.size(), 2u);
}

TEST(Normaliser, TurnsEveryScalarIntoText) {
    auto reply = JSON::parse(R"({"result":"OK","msg":{"a":3,"b":true,"c":null,"d":[1,null,2.5,false],"e":{"f":12}}})");
    auto normalised = Townpass::checkForDict(reply);
    EXPECT_EQ(normalised,
              JSON::parse(R"({"result":"OK","msg":{"a":"3","b":"1","c":"","d":["1","","2.5","0"],"e":{"f":"12"}}})"));
    EXPECT_EQ(Townpass::checkedResponseObject(JSON("text")), JSON("text"));
    EXPECT_EQ(Townpass::checkedResponseObject(JSON::array({nullptr})), JSON::array({""}));
}

TEST(Normaliser, PagesAppend) {
    EXPECT_EQ(Townpass::dataArrayWithOldArray(std::nullopt, JSON::array({"b"})), JSON::array({"b"}));
    EXPECT_EQ(Townpass::dataArrayWithOldArray(JSON::array({"a"}), JSON::array({"b"})), JSON::array({"a", "b"}));
    EXPECT_EQ(Townpass::jsonFromData("{bad"), std::nullopt);
}

}  // namespace
