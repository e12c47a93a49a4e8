#include "sandbox/band_cloud_server.h"

#include <gtest/gtest.h>

#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Answer;
using testing::postTo;
using testing::testKeys;

class BandCloudServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start().ok()); }

    static httplib::Headers goodHeaders() {
        auto k = testKeys();
        return {{"Accept", "text/plain"}, {"wr_appkey", k.bandAppKey}, {"wr_appsecret", k.bandAppSecret},
                {"wr_channel", k.bandChannel}};
    }
    // The body as the handset writes it: indented JSON, "newData" as JSON text.
    static std::string body(int p, int j, int a, const nlohmann::ordered_json& newData) {
        return nlohmann::ordered_json{{"processorId", p}, {"jobDispatchId", j}, {"actionId", a},
                                      {"newData", newData.dump()}}
            .dump(2);
    }
    Answer post(const std::string& path, const std::string& text, httplib::Headers headers = goodHeaders()) {
        return postTo(server_.port(), path, text, std::move(headers), "application/json");
    }

    BandCloudServer server_{testKeys()};
};

TEST_F(BandCloudServerTest, RefusesMissingOrWrongApplicationHeaders) {
    const auto k = testKeys();
    const struct {
        const char* what;
        httplib::Headers headers;
    } cases[] = {
        {"none", {}},
        {"no secret", {{"wr_appkey", k.bandAppKey}, {"wr_channel", k.bandChannel}}},
        {"wrong key", {{"wr_appkey", "x"}, {"wr_appsecret", k.bandAppSecret}, {"wr_channel", k.bandChannel}}},
        {"wrong secret", {{"wr_appkey", k.bandAppKey}, {"wr_appsecret", "x"}, {"wr_channel", k.bandChannel}}},
        {"wrong channel", {{"wr_appkey", k.bandAppKey}, {"wr_appsecret", k.bandAppSecret}, {"wr_channel", "x"}}},
    };
    for (const auto& c : cases) {
        server_.clearReceived();
        EXPECT_EQ(post("/thirdpartjson", body(9001, 1, 1, {}), c.headers).status, 401) << c.what;
        auto got = server_.received();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_FALSE(got[0].keysOk) << c.what;
    }
}

TEST_F(BandCloudServerTest, SignInRegistersAUserAtFirstSightAndTheRequestIsRecorded) {
    EXPECT_EQ(server_.base(), "https://127.0.0.1:" + std::to_string(server_.port()));
    const std::string first(32, 'a'), second = "0123456789abcdef0123456789abcdef";
    auto signIn = [&](const std::string& user) {
        Answer a = post("/thirdpartjson", body(9001, 1, 1, {{"user_id", user}, {"channel", "band-channel"}}));
        EXPECT_EQ(a.status, 200);
        return nlohmann::ordered_json::parse(a.body, nullptr, false);
    };

    auto reply = signIn(first);
    EXPECT_EQ(reply["success"], 1);
    EXPECT_EQ(reply["returnValue"]["user_id"], 2001);
    EXPECT_EQ(reply["returnValue"]["nickname"], "quarn_user");
    EXPECT_EQ(signIn(second)["returnValue"]["user_id"], 2002);
    EXPECT_EQ(signIn(first)["returnValue"], reply["returnValue"]);  // the same user, the same record

    auto got = server_.received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0].keysOk);
    EXPECT_EQ(got[0].path, "/thirdpartjson");
    ASSERT_TRUE(got[0].action.has_value());
    EXPECT_EQ(*got[0].action, (BandAction{9001, 1, 1}));
    EXPECT_EQ(got[0].newData["user_id"], first);  // parsed from its JSON text
    EXPECT_EQ(got[0].headers.get("WR_CHANNEL"), "band-channel");
}

TEST_F(BandCloudServerTest, SignInIsRefusedForAMalformedUserOrChannelOrAtAnotherPath) {
    const std::string user(32, 'b');
    const struct {
        const char* what;
        const char* path;
        nlohmann::ordered_json newData;
    } cases[] = {
        {"no user", "/thirdpartjson", {{"channel", "band-channel"}}},
        {"short user", "/thirdpartjson", {{"user_id", "abc"}, {"channel", "band-channel"}}},
        {"upper-case user", "/thirdpartjson", {{"user_id", std::string(32, 'B')}, {"channel", "band-channel"}}},
        {"number user", "/thirdpartjson", {{"user_id", 12}, {"channel", "band-channel"}}},
        {"other channel", "/thirdpartjson", {{"user_id", user}, {"channel", "other"}}},
        {"no channel", "/thirdpartjson", {{"user_id", user}}},
        {"other path", "/MyControllerJSON", {{"user_id", user}, {"channel", "band-channel"}}},
    };
    for (const auto& c : cases) {
        Answer a = post(c.path, body(9001, 1, 1, c.newData));
        EXPECT_EQ(a.status, 200) << c.what;
        EXPECT_EQ(nlohmann::ordered_json::parse(a.body, nullptr, false)["success"], 0) << c.what;
    }
}

TEST_F(BandCloudServerTest, DispatchesByTheThreeIds) {
    server_.on({1008, 1, 27}, [](const BandReceived&) { return BandReply::ok("2026-12-01 08:00:00.000"); });
    server_.on({1008, 1, 24}, [](const BandReceived& r) { return BandReply::ok(r.newData["bounded_device_id"]); });

    auto reply = [&](const std::string& text) { return nlohmann::ordered_json::parse(post("/MyControllerJSON", text).body); };
    EXPECT_EQ(reply(body(1008, 1, 27, nlohmann::ordered_json::object()))["returnValue"], "2026-12-01 08:00:00.000");
    EXPECT_EQ(reply(body(1008, 1, 24, {{"bounded_device_id", "AA:BB"}}))["returnValue"], "AA:BB");
    // Ids sent as decimal text dispatch the same way.
    EXPECT_EQ(reply(R"({"processorId":"1008","jobDispatchId":"1","actionId":"24","newData":{"bounded_device_id":"C"}})")
                  ["returnValue"],
              "C");
    EXPECT_EQ(reply(body(1010, 11, 1, {}))["success"], 0);  // no handler

    // A base with a path of its own.
    Answer prefixed = post("/band/base/MyControllerJSON", body(1008, 1, 27, nlohmann::ordered_json::object()));
    EXPECT_EQ(nlohmann::ordered_json::parse(prefixed.body)["returnValue"], "2026-12-01 08:00:00.000");
    EXPECT_EQ(server_.received().back().path, "/band/base/MyControllerJSON");
    EXPECT_EQ(post("/band/base/Other", body(1008, 1, 27, {})).status, 404);
}

TEST_F(BandCloudServerTest, MalformedBodiesAreRefused) {
    EXPECT_EQ(post("/MyControllerJSON", "not json").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", "[1]").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", R"({"processorId":1008,"jobDispatchId":1})").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", R"({"processorId":1.5,"jobDispatchId":1,"actionId":2})").status, 400);
}

}  // namespace
}  // namespace sandbox
