#include "sandbox/band_cloud_server.h"

#include <gtest/gtest.h>

#include "platform/foundation/text.h"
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
    // A real daily goal (the recommended one): with none, every day's ring read 0% of a goal of 0 steps.
    EXPECT_EQ(reply["returnValue"]["play_calory"], 12000);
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
    EXPECT_EQ(reply(body(1018, 6, 0, {}))["success"], 0);  // no handler

    // A base with a path of its own.
    Answer prefixed = post("/band/base/MyControllerJSON", body(1008, 1, 27, nlohmann::ordered_json::object()));
    EXPECT_EQ(nlohmann::ordered_json::parse(prefixed.body)["returnValue"], "2026-12-01 08:00:00.000");
    EXPECT_EQ(server_.received().back().path, "/band/base/MyControllerJSON");
    EXPECT_EQ(post("/band/base/Other", body(1008, 1, 27, {})).status, 404);
}

// The band cloud meets the injected faults as the operator's server does (it ignored them, so no band screen's
// failure could be driven): failed calls answer 500, calls while the network is down 503, then it serves again.
TEST_F(BandCloudServerTest, InjectedFaultsRefuseTheNextCallsThenItServesAgain) {
    const auto status = [&] { return post("/MyControllerJSON", body(1008, 1, 27, nlohmann::ordered_json::object())).status; };
    server_.faults().failNext(2);
    EXPECT_EQ(status(), 500);
    EXPECT_EQ(status(), 500);
    EXPECT_EQ(status(), 200);
    server_.faults().setDown(true);
    EXPECT_EQ(status(), 503);
    server_.faults().setDown(false);
    EXPECT_EQ(status(), 200);
}

TEST_F(BandCloudServerTest, MalformedBodiesAreRefused) {
    EXPECT_EQ(post("/MyControllerJSON", "not json").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", "[1]").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", R"({"processorId":1008,"jobDispatchId":1})").status, 400);
    EXPECT_EQ(post("/MyControllerJSON", R"({"processorId":1.5,"jobDispatchId":1,"actionId":2})").status, 400);
}

// The calls of the handset as state: users, binds, records by day and in pages, settings, ranking and praise.
class BandCloudState : public BandCloudServerTest {
protected:
    using Json = nlohmann::ordered_json;
    Json call(int p, int j, int a, const Json& newData) {
        Answer answer = post("/MyControllerJSON", body(p, j, a, newData));
        EXPECT_EQ(answer.status, 200);
        return Json::parse(answer.body, nullptr, false);
    }
    static Json record(const std::string& start, int state, int steps) {
        return Json{{"start_time", start}, {"state", state}, {"step", steps}, {"duration", 60}, {"distance", 10}};
    }
    long long alice_ = server_.addUser(std::string(32, 'a'));
    long long bob_ = server_.addUser(std::string(32, 'b'));
};

TEST_F(BandCloudState, BindRecordAnswersFromTheBindsAndAProfileWithoutBandUnbinds) {
    EXPECT_EQ(server_.userOfDevice("A1:B2"), std::nullopt);
    auto bind = [&](const Json& user, const std::string& device) {
        return call(1008, 1, 24, {{"user_id", user}, {"bounded_device_id", device}, {"bounded_device_id2", "H"}});
    };
    EXPECT_EQ(bind(alice_, "A1:B2")["returnValue"], "1");
    EXPECT_EQ(bind(alice_, "A1:B2")["returnValue"], "1") << "binding the same band again";
    EXPECT_EQ(server_.boundDevice(alice_), "A1:B2");
    EXPECT_EQ(server_.userRecord(alice_)["last_sync_device_id"], "A1:B2");
    EXPECT_EQ(bind(alice_, "C3:D4")["returnValue"], "0") << "the user has another band";
    const Json taken = bind(bob_, "A1:B2")["returnValue"];
    ASSERT_TRUE(taken.is_string());
    EXPECT_GT(taken.get<std::string>().size(), 1u) << "the band is another user's";
    // Read by its number as well, it says neither "the user has another band" (0) nor "bound" (1): the fault was
    // a text whose number is 0, so a user with no band was also told to unbind one first.
    const std::int64_t number = pf::text::integerValue(taken.get<std::string>());
    EXPECT_NE(number, 0);
    EXPECT_NE(number, 1);
    // The user id may come as text, as a stored record gives it.
    EXPECT_EQ(bind(std::to_string(bob_), "E5:F6")["returnValue"], "1");
    EXPECT_EQ(call(1008, 1, 24, {{"user_id", "9999"}, {"bounded_device_id", "X"}})["success"], 0);

    // The profile replaces the record's keys; without its band the user is unbound.
    Json profile = {{"user_id", alice_}, {"nickname", "小明"}, {"last_sync_device_id", ""}};
    Json answer = call(1008, 1, 2, profile);
    EXPECT_EQ(answer["success"], 1);
    EXPECT_EQ(answer["returnValue"]["nickname"], "小明");
    EXPECT_EQ(server_.boundDevice(alice_), "");
    EXPECT_EQ(server_.userOfDevice("A1:B2"), std::nullopt);
    EXPECT_EQ(bind(bob_, "A1:B2")["returnValue"], "0") << "bob still has his own band";
}

TEST_F(BandCloudState, UploadedRecordsComeBackByDayAndInPages) {
    const Json list = Json::array({record("2026-12-01 00:10:00", 1, 50), record("2026-11-30 23:50:00", 2, 80),
                                   record("2026-12-02 08:00:00", 1, 20)});
    Json upload = {{"user_id", alice_}, {"device_id", 2147483647}, {"list", list.dump(2)}};
    EXPECT_EQ(call(1010, 11, 1, upload)["success"], 1);
    EXPECT_EQ(call(1010, 11, 1, upload)["success"], 1);
    EXPECT_EQ(server_.records(alice_).size(), 3u) << "a record uploaded twice is kept once";
    EXPECT_TRUE(server_.records(bob_).empty());

    Json day = call(1010, 11, 28, {{"user_id", std::to_string(alice_)}, {"startDayIndex", "2026-11-30 16:00:00"},
                                   {"endDayIndex", "2026-12-01 15:59:59"}, {"clientTimezoneOffsetInMinute", 480}});
    ASSERT_EQ(day["returnValue"].size(), 2u);
    EXPECT_EQ(day["returnValue"][0]["start_time"], "2026-11-30 23:50:00");

    server_.setPageSize(2);
    Json first = call(1010, 11, 12, {{"user_id", alice_}, {"page", 1}});
    EXPECT_EQ(first["returnValue"]["datas"].size(), 2u);
    EXPECT_EQ(first["returnValue"]["datas_total_count"], 3);
    EXPECT_EQ(call(1010, 11, 12, {{"user_id", alice_}, {"page", 2}})["returnValue"]["datas"].size(), 1u);
    EXPECT_TRUE(call(1010, 11, 12, {{"user_id", alice_}, {"page", 3}})["returnValue"]["datas"].empty());
    EXPECT_EQ(call(1010, 11, 12, {{"user_id", alice_}, {"page", 0}})["success"], 0);

    server_.refuse({1010, 11, 12}, 1);
    EXPECT_EQ(call(1010, 11, 12, {{"user_id", alice_}, {"page", 1}})["success"], 0);
    EXPECT_EQ(call(1010, 11, 12, {{"user_id", alice_}, {"page", 1}})["success"], 1);
    server_.setServerTime(1764576000.25);
    EXPECT_EQ(call(1008, 1, 27, Json::object())["returnValue"], "2025-12-01 08:00:00.250");
}

TEST_F(BandCloudState, SettingsRankingAndPraise) {
    EXPECT_EQ(call(1011, 23, 22, {{"user_id", alice_}, {"goal", 12000}})["success"], 1);
    EXPECT_EQ(server_.userRecord(alice_)["play_calory"], 12000);
    EXPECT_EQ(call(1011, 25, 22, {{"user_id", alice_}, {"startHour", 22}})["success"], 1);
    EXPECT_EQ(server_.settings(alice_, 25)["startHour"], 22);
    EXPECT_TRUE(server_.settings(alice_, 21).is_null());

    // Alice's second walk is at 07:00 of the city's day (23:00 GMT the day before).
    server_.addRecords(alice_, {record("2026-12-01 01:00:00", 1, 100), record("2026-11-30 23:00:00", 1, 50)});
    server_.addRecords(bob_, {record("2026-12-01 02:00:00", 2, 200), record("2026-12-01 03:00:00", 0, 90)});
    Json mine = call(1010, 11, 27, {{"user_id", alice_}, {"date_str", "2026-12-01"}, {"department_id", ""},
                                    {"condition", "0"}})["returnValue"];
    EXPECT_EQ(mine["my_ranking"], 2);
    // The own rank counts the city's day, as the pages do (the fault: the GMT day, so the header and the user's
    // own row disagreed).
    EXPECT_EQ(mine["my_steps"], 150);
    EXPECT_EQ(mine["zan"], 0);

    // Alice praises Bob: the praised user is "user_id", the sender "praise_user_id" (the cloud had them the other
    // way round, so a praise raised the sender's count).
    Json praise = {{"user_id", bob_}, {"user_time", "2026-12-01 10:00:00"}, {"type", "0"}, {"praise_user_id", alice_}};
    EXPECT_EQ(call(1015, 3, 9, praise)["success"], 1);
    EXPECT_EQ(call(1015, 3, 9, praise)["success"], 1);  // praised once a day
    Json rows = call(1010, 11, 29, {{"user_id", alice_}, {"date_str", "2026-12-01"}, {"department_id", ""},
                                    {"condition", "0"}, {"start_datetime_utc", "2026-11-30 16:00:00"},
                                    {"end_datetime_utc", "2026-12-01 15:59:59"}, {"page", 1}})["returnValue"];
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["user_id"], bob_);
    EXPECT_EQ(rows[0]["distance"], 200) << "rest steps do not count";
    EXPECT_EQ(rows[0]["zan"], 1);
    EXPECT_EQ(rows[0]["yizan"], 1);
    EXPECT_EQ(rows[1]["rank"], 2);
    EXPECT_EQ(rows[1]["user_id"], alice_);
    EXPECT_EQ(rows[1]["distance"], mine["my_steps"]);
}

// A user who sent no picture gets one of their own colour (a PNG); an id the cloud does not know gets none.
TEST_F(BandCloudState, AvatarIsUploadedAsAFilePartAndDownloadedByUser) {
    const Answer drawn = testing::getFrom(server_.port(), "/UserAvatarDownloadController?action=ad&user_uid=2001");
    EXPECT_EQ(drawn.status, 200);
    EXPECT_EQ(drawn.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_EQ(testing::getFrom(server_.port(), "/UserAvatarDownloadController?action=ad&user_uid=9999").status, 404);
    httplib::SSLClient client("127.0.0.1", server_.port());
    client.set_ca_cert_path(testing::authorityFile().c_str());
    httplib::MultipartFormDataItems items = {{"uploadedfile", std::string("\xFF\xD8jpeg", 6), "pic.jpg", "image/jpeg"}};
    auto answer = client.Post("/UserAvatarUploadController?user_uid=2001&file_name=pic.jpg", items);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    auto uploads = server_.avatarUploads();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].userUid, "2001");
    EXPECT_EQ(uploads[0].fileName, "pic.jpg");
    EXPECT_EQ(uploads[0].contentType, "image/jpeg");
    Answer picture = testing::getFrom(server_.port(), "/UserAvatarDownloadController?action=ad&user_uid=2001");
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, std::string("\xFF\xD8jpeg", 6));
}

}  // namespace
}  // namespace sandbox
