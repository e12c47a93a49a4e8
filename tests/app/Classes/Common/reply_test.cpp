// The reply type's checked accessors and the bounds of what is read as a reply at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/JSONWriter.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Reply.h"

using namespace Townpass;

namespace {

using Townpass::Reply;

TEST(ReplyType, MembersReadByKindNeverThrow) {
    const Reply reply(JSON::parse(R"({"result":"OK","resultMsg":null,"n":12,"b":true,"list":["1"],
                                      "obj":{"a":"1"},"msg":{"token":"t1","deep":{"x":"y"},"num":2.5}})"));
    ASSERT_TRUE(reply.exists() && reply.isObject());
    EXPECT_EQ(reply.result(), "OK");
    EXPECT_EQ(reply.text("resultMsg"), std::optional<std::string>(""));
    EXPECT_EQ(reply.text("n"), std::optional<std::string>("12"));
    EXPECT_EQ(reply.text("b"), std::optional<std::string>("1"));
    EXPECT_EQ(reply.text("list"), std::nullopt);
    EXPECT_EQ(reply.text("obj"), std::nullopt);
    EXPECT_EQ(reply.text("missing"), std::nullopt);
    ASSERT_TRUE(reply.list("list"));
    EXPECT_EQ(reply.list("obj"), nullptr);
    ASSERT_TRUE(reply.object("obj"));
    EXPECT_EQ(reply.object("list"), nullptr);
    EXPECT_EQ(reply.msgText("token"), std::optional<std::string>("t1"));
    EXPECT_EQ(reply.msgText("num"), std::optional<std::string>("2.5"));
    EXPECT_EQ(reply.msgText("deep"), std::nullopt);
}

// "msg" of every kind but an object reads as no "msg"; a reply that is not an object has no members.
TEST(ReplyType, MsgOfAnyOtherKindAndRepliesThatAreNotObjects) {
    for (const char* text : {R"({"msg":"t"})", R"({"msg":["1"]})", R"({"msg":null})", R"({"msg":3})", R"({})",
                             R"(["msg"])", R"("msg")", "null"}) {
        const Reply reply(JSON::parse(text));
        EXPECT_EQ(reply.msg(), nullptr) << text;
        EXPECT_EQ(reply.msgText("token"), std::nullopt) << text;
        EXPECT_EQ(reply.result(), "") << text;
    }
    const Reply none;
    EXPECT_FALSE(none.exists());
    EXPECT_FALSE(none.isObject());
    EXPECT_EQ(none.value(), nullptr);
    EXPECT_EQ(none.text("result"), std::nullopt);
    EXPECT_EQ(none.msg(), nullptr);
}

// Mended fault: a reply nested deeper than the bound went through recursive normalising and writing, which
// ends the process on a deep enough reply; it is now refused before anything reads it.
TEST(ReplyBounds, DeepOrLargeJSONIsRefusedWhole) {
    auto nested = [](int depth) { return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']'); };
    EXPECT_TRUE(Townpass::jsonFromData(nested(Townpass::kMaxReplyDepth)).has_value());
    EXPECT_FALSE(Townpass::jsonFromData(nested(Townpass::kMaxReplyDepth + 1)).has_value());
    EXPECT_FALSE(Townpass::jsonFromData(nested(200000)).has_value());
    EXPECT_FALSE(Townpass::jsonFromData(std::string(200000, '{')).has_value());
    const std::string big = "\"" + std::string(Townpass::kMaxReplyBytes, 'a') + "\"";
    EXPECT_FALSE(Townpass::jsonFromData(big).has_value());
    EXPECT_TRUE(Townpass::jsonFromData("\"" + std::string(1000, 'a') + "\"").has_value());
}

// Band-server replies: texts holding JSON are expanded, but only so deep, and a deep body is kept as text.
TEST(ReplyBounds, BandRepliesExpandNestedTextsBoundedly) {
    JSON expanded = Network::jsonObjectFromData(R"({"a":"{\"b\":\"[\\\"1\\\"]\"}","n":5})");
    EXPECT_EQ(expanded, JSON::parse(R"({"a":{"b":["1"]},"n":"5"})"));
    // Each level a text holding the next: expansion stops at its bound and leaves the rest as text.
    std::string inner = R"({"z":"1"})";
    for (int i = 0; i < 12; ++i) inner = JSON{{"k", inner}}.dump();
    JSON deep = Network::jsonObjectFromData(inner);
    ASSERT_TRUE(deep.is_object());
    int levels = 0;
    const JSON* at = &deep;
    while (at->is_object() && at->contains("k")) {
        at = &(*at)["k"];
        ++levels;
    }
    EXPECT_TRUE(at->is_string());
    EXPECT_EQ(levels, 8);  // the expansion bound
    const std::string tooDeep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(Network::jsonObjectFromData(tooDeep), JSON(tooDeep));
}

}  // namespace
