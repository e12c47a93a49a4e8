#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "support/test_environment.h"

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

// Mended fault: invalid UTF-8 (one flipped byte of a stored value) went into the request text as it was, and the
// library's dump of it threw. Each ill-formed piece now becomes one U+FFFD, exactly as the library's replacing dump
// writes it, so the text is always valid JSON.
TEST(JSONWriter, ReplacesInvalidUTF8AsTheLibrarysReplacingDumpDoes) {
    auto library = [](const std::string& s) { return JSON(s).dump(-1, ' ', false, JSON::error_handler_t::replace); };
    const std::string cases[] = {
        "plain", "\xC3\xA9t\xC3\xA9 \xE4\xBD\x99\xE9\xA2\x9D \xF0\x9F\x98\x80",  // well formed: unchanged
        "a\xFF" "b", "\x80", "\xC0\xAF", "\xC1\xBF",                                        // stray and overlong bytes
        "\xE2\x82", "\xE2\x82X", "\xE2\x82\xE2\x82\xAC", "\xF0\x9F\x98",                  // cut short
        "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80", "\xE0\x80\x80", "\xF0\x80\x80\x80",  // surrogate, too high
        std::string("nul\0\x01\x1F\x7F\"\\/", 10),
    };
    for (const auto& c : cases) {
        const std::string ours = Townpass::jsonStringWithString(c);
        EXPECT_EQ(ours, library(c)) << c;
        EXPECT_FALSE(JSON::parse(ours, nullptr, false).is_discarded()) << c;
    }
    // Random bytes, biased to the UTF-8 lead and continuation ranges (a fixed seed: the same texts every run).
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    const unsigned char pool[] = {'a', '"', 0x01, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xED, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFF};
    for (int n = 0; n < 2000; ++n) {
        std::string s;
        for (std::uint32_t len = next() % 12; len > 0; --len) s.push_back(static_cast<char>(pool[(next() >> 8) % sizeof pool]));
        ASSERT_EQ(Townpass::jsonStringWithString(s), library(s));
    }
    // Inside a whole request too.
    EXPECT_EQ(Townpass::jsonStringWithDictionary(JSON{{"k\xFF", "v\xC3"}}), "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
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

// The library's plain dump throws on ill-formed UTF-8, which any stored or outside text may hold. The application,
// the sandbox and the simulator write JSON through jsonDump (or a dump with the replacing handler on the same line).
TEST(JSONWriter, NoSourceDumpsWithoutTheReplacingHandler) {
    std::vector<std::string> offenders;
    for (const char* folder : {"app", "sandbox", "sim"}) {
        const std::filesystem::path root = testing_support::sourcePath(folder);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); ++n) {
                if (line.find(".dump(") != std::string::npos && line.find("error_handler_t::replace") == std::string::npos)
                    offenders.push_back(entry.path().string() + ":" + std::to_string(n));
            }
        }
    }
    EXPECT_TRUE(offenders.empty()) << "dump without the replacing handler (use Townpass::jsonDump): "
                                   << ::testing::PrintToString(offenders);
}

}  // namespace
