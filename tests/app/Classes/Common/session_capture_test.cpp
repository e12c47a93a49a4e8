// What the response filter takes from every operator reply.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/Classes/Common/ServerRoad.h"

using namespace Townpass;

namespace {

// Each row is one reply text with what the parser must take from it; tokens count only inside an
// object "msg", so a top-level "token" or an array "msg" yields none.
TEST(SessionCaptureReply, TokensFromMsgAndTheSignInRefusal) {
    const struct {
        const char* reply;
        // When false, the remaining columns of the row are not compared.
        bool parsed;
        // nullopt means no token was given, which differs from an empty one: "token":"" must come
        // back as "", and the number 12 as "12".
        std::optional<std::string> token, uasToken;
        // Expected for "ERR_AUTH" in either case, even beside a token (the "t2" row), but not when
        // "result" is an array holding it.
        bool refused;
    } cases[] = {
        {R"({"result":"OK","msg":{"token":"t1","uasToken":"u1"}})", true, "t1", "u1", false},
        {R"({"result":"OK","msg":{"token":""}})", true, "", std::nullopt, false},
        {R"({"result":"OK","msg":{"token":12}})", true, "12", std::nullopt, false},
        // A token that is not a text is no token (before, it was stored as its JSON text).
        {R"({"result":"OK","msg":{"token":{"t":"1"},"uasToken":["u"]}})", true, std::nullopt, std::nullopt, false},
        {R"({"result":"OK","token":"top-level","msg":"t1"})", true, std::nullopt, std::nullopt, false},
        {R"({"result":"OK","msg":["token"]})", true, std::nullopt, std::nullopt, false},
        {R"({"result":"OK"})", true, std::nullopt, std::nullopt, false},
        {R"({"result":"err_auth","msg":{"token":"t2"}})", true, "t2", std::nullopt, true},
        {R"({"result":"ERR_AUTH"})", true, std::nullopt, std::nullopt, true},
        {R"({"result":["ERR_AUTH"]})", true, std::nullopt, std::nullopt, false},
        {R"(["ERR_AUTH"])", false, std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        auto parsed = parseSessionCapture(Townpass::Reply(JSON::parse(c.reply)));
        // A mismatch here ends the whole test, so later rows go unchecked.
        ASSERT_EQ(parsed.ok(), c.parsed) << c.reply;
        if (!parsed.ok()) continue;
        EXPECT_EQ(parsed->token, c.token) << c.reply;
        EXPECT_EQ(parsed->uasToken, c.uasToken) << c.reply;
        EXPECT_EQ(parsed->signInRefused, c.refused) << c.reply;
    }
    // A default-constructed reply must be refused too, like the top-level array above.
    EXPECT_FALSE(parseSessionCapture(Townpass::Reply()).ok());
}

}  // namespace
