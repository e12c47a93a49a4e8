#include "sandbox/operator_server.h"

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Answer;
using testing::envelope;
using testing::openReply;
using testing::part;
using testing::postTo;
using testing::testKeys;

class OperatorServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start().ok()); }

    Answer post(const std::string& path, const std::string& body, httplib::Headers headers = {}) {
        return postTo(server_.port(), path, body, std::move(headers));
    }
    Answer call(const std::string& method, const std::string& cookie = {}, const std::string& token = {}) {
        httplib::Headers headers;
        if (!cookie.empty()) headers.emplace("Cookie", cookie);
        return post("/ac/ps", seal(envelope(method, {{"clazz", "CommonIdObj"}, {"id", "1"}}, token), key()),
                    std::move(headers));
    }
    static std::string key() { return testKeys().bodyKey; }
    // "JSESSIONID=<id>" from a Set-Cookie value.
    static std::string cookieOf(const Answer& a) { return a.setCookie.substr(0, a.setCookie.find(';')); }

    OperatorServer server_{testKeys()};
};

TEST_F(OperatorServerTest, SealedRequestReachesItsHandlerAndTheReplyOpens) {
    EXPECT_EQ(server_.base(), "https://127.0.0.1:" + std::to_string(server_.port()) + "/");
    server_.on("card.bal.query", [](const Received& r) {
        const auto& p = r.envelope["parameters"][0];
        return Reply::ok({{"balance", p["cardNo"].get<std::string>() + ":" + p["quyType"].get<std::string>()}});
    });
    Json params{{"clazz", "BalQuyReq"}, {"cardNo", "3101"}, {"pwd", ""}, {"quyType", "1"}, {"userId", "7"}};
    Answer a = post("/ac/ps", seal(envelope("card.bal.query", params), key()));

    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.contentType, "text/plain; charset=utf-8");
    Json reply = openReply(a, key());
    ASSERT_TRUE(reply.is_object()) << a.body;
    EXPECT_EQ(reply["result"], "OK");
    EXPECT_EQ(reply["msg"]["balance"], "3101:1");

    auto got = server_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].path, "/ac/ps");
    EXPECT_TRUE(got[0].sealOk);
    EXPECT_EQ(got[0].serMethod, "card.bal.query");
    EXPECT_EQ(got[0].envelope["apiVer"], "8");
    EXPECT_EQ(got[0].headers.get("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(got[0].status, 200);
    server_.clearReceived();
    EXPECT_TRUE(server_.received().empty());
}

TEST_F(OperatorServerTest, LastReceivedIsTheLatestRequestOfItsMethod) {
    EXPECT_FALSE(server_.lastReceived("card.bal.query"));
    for (const char* card : {"3101", "3102"})
        post("/ac/ps", seal(envelope("card.bal.query", {{"clazz", "BalQuyReq"}, {"cardNo", card}}), key()));
    call("user.logout");

    auto last = server_.lastReceived("card.bal.query");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->envelope["parameters"][0]["cardNo"], "3102");
    ASSERT_TRUE(server_.lastReceived("user.logout"));
    EXPECT_FALSE(server_.lastReceived("card"));
    server_.clearReceived();
    EXPECT_FALSE(server_.lastReceived("card.bal.query"));
}

TEST_F(OperatorServerTest, UnknownMethodAnswersErrMethod) {
    Json reply = openReply(call("no.such.method"), key());
    EXPECT_EQ(reply["result"], "ERR_METHOD");
    EXPECT_TRUE(reply.contains("resultMsg"));
}

TEST_F(OperatorServerTest, BadSealOrBadJsonIsRefusedWith400) {
    const struct {
        const char* what;
        std::string body;
        bool sealOk;
    } cases[] = {
        {"empty body", "", false},
        {"not Base64", "this is not sealed", false},
        {"another key", seal(envelope("card.bal.query"), "another key"), false},
        {"digest does not match", encipher(md5Hex("{}") + "{\"serMethod\":\"x\"}", key()), false},
        {"not JSON", seal("serMethod=card.bal.query", key()), true},
        {"JSON but not an object", seal("[1,2]", key()), true},
    };
    for (const auto& c : cases) {
        server_.clearReceived();
        EXPECT_EQ(post("/ac/ps", c.body).status, 400) << c.what;
        auto got = server_.received();
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0].sealOk, c.sealOk) << c.what;
        EXPECT_EQ(got[0].status, 400) << c.what;
    }
}

TEST_F(OperatorServerTest, UploadHandsTheBinaryPartsToTheHandler) {
    std::vector<std::string> seen;
    std::mutex m;
    server_.on("diy.card.upload", [&](const Received& r) {
        std::lock_guard lock(m);
        seen = r.parts;
        return Reply::ok();
    });
    std::string image(300, '\xff');
    std::string body = part(seal(envelope("diy.card.upload"), key())) + part(image) + part("");
    EXPECT_EQ(std::string(body.data() + body.size() - 4 - 304, 4), std::string("\x00\x00\x01\x2c", 4));

    Answer a = post("/ac/pb", body);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(openReply(a, key())["result"], "OK");
    std::lock_guard lock(m);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], image);
    EXPECT_EQ(seen[1], "");
}

TEST_F(OperatorServerTest, MalformedUploadFramingIsRefusedWith400) {
    std::string good = part(seal(envelope("diy.card.upload"), key()));
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"no parts", ""},
        {"short length", std::string("\x00\x00", 2)},
        {"length beyond the body", std::string("\x00\x00\x00\x09", 4) + "abc"},
        {"bytes after the last part", good + "x"},
        {"envelope part not sealed", part("{}") + part("x")},
    };
    for (const auto& c : cases) EXPECT_EQ(post("/ac/pb", c.body).status, 400) << c.what;
}

TEST_F(OperatorServerTest, SessionCookieIsIssuedOnceAndItsTokensGoIntoMsg) {
    server_.on("user.info", [](const Received&) { return Reply::ok({{"userName", "x"}}); });
    server_.on("msg.count", [](const Received&) { return Reply::ok("3"); });

    Answer first = call("user.info");
    EXPECT_TRUE(first.setCookie.starts_with("JSESSIONID=")) << first.setCookie;
    EXPECT_TRUE(first.setCookie.ends_with("; Path=/; HttpOnly")) << first.setCookie;
    std::string cookie = cookieOf(first);
    EXPECT_GT(cookie.size(), std::string("JSESSIONID=").size() + 15);
    Json msg = openReply(first, key())["msg"];
    std::string token = msg["token"], uasToken = msg["uasToken"];
    EXPECT_FALSE(token.empty());
    EXPECT_FALSE(uasToken.empty());

    Answer second = call("user.info", "other=1; " + cookie, token);
    EXPECT_EQ(second.setCookie, "");
    EXPECT_EQ(openReply(second, key())["msg"]["token"], token);
    EXPECT_EQ(openReply(second, key())["msg"]["uasToken"], uasToken);

    Answer wrongToken = call("user.info", cookie, "stale");
    EXPECT_EQ(wrongToken.setCookie, "");
    Answer plainMsg = call("msg.count", cookie, token);
    EXPECT_EQ(openReply(plainMsg, key())["msg"], "3");  // a text "msg" is left alone

    Answer unknownSession = call("user.info", "JSESSIONID=0123", token);
    EXPECT_NE(unknownSession.setCookie, "");
    EXPECT_NE(cookieOf(unknownSession), cookie);
    EXPECT_NE(openReply(unknownSession, key())["msg"]["token"], token);

    auto got = server_.received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[0].newSession);
    EXPECT_FALSE(got[0].tokenMatched);
    EXPECT_FALSE(got[1].newSession);
    EXPECT_TRUE(got[1].tokenMatched);
    EXPECT_EQ(got[1].sessionId, got[0].sessionId);
    EXPECT_FALSE(got[2].tokenMatched);
    EXPECT_TRUE(got[3].tokenMatched);
    EXPECT_TRUE(got[4].newSession);
    EXPECT_FALSE(got[4].tokenMatched);
}

TEST_F(OperatorServerTest, SuccessfulLoginIssuesFreshTokens) {
    std::string loginResult = "EC2";
    std::mutex m;
    server_.on("user.login", [&](const Received&) {
        std::lock_guard lock(m);
        return Reply::ok({{"result", loginResult}});
    });
    server_.on("user.info", [](const Received&) { return Reply::ok(); });

    Answer first = call("user.info");
    std::string cookie = cookieOf(first);
    std::string token = openReply(first, key())["msg"]["token"];

    Json refused = openReply(call("user.login", cookie, token), key());
    EXPECT_EQ(refused["msg"]["token"], token);  // a refused sign-in keeps the session's tokens

    {
        std::lock_guard lock(m);
        loginResult = "ok";
    }
    Json login = openReply(call("user.login", cookie, token), key());
    std::string fresh = login["msg"]["token"];
    EXPECT_NE(fresh, token);
    EXPECT_NE(login["msg"]["uasToken"], openReply(first, key())["msg"]["uasToken"]);

    call("user.info", cookie, fresh);
    call("user.info", cookie, token);
    auto got = server_.received();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_TRUE(got[3].tokenMatched);
    EXPECT_FALSE(got[4].tokenMatched);
}

TEST_F(OperatorServerTest, TokensSetByTheHandlerAreKeptAndBecomeTheSessions) {
    server_.on("user.login", [](const Received&) { return Reply::ok({{"result", "OK"}, {"token", "T-1"}}); });
    server_.on("user.info", [](const Received&) { return Reply::ok(); });
    Answer login = call("user.login");
    Json msg = openReply(login, key())["msg"];
    EXPECT_EQ(msg["token"], "T-1");
    EXPECT_FALSE(msg["uasToken"].get<std::string>().empty());

    call("user.info", cookieOf(login), "T-1");
    EXPECT_TRUE(server_.received().back().tokenMatched);
}

// Handset tests use these to send replies that must not open.
TEST_F(OperatorServerTest, ReplyVariantsReachTheWireAsAsked) {
    const struct {
        const char* what;
        Reply reply;
        int status;
        std::function<void(const Answer&)> check;
    } cases[] = {
        {"unsealed JSON", [] { Reply r = Reply::ok(); r.sealed = false; return r; }(), 200,
         [](const Answer& a) { EXPECT_EQ(Json::parse(a.body)["result"], "OK"); }},
        {"empty body", [] { Reply r; r.text = ""; r.sealed = false; return r; }(), 200,
         [](const Answer& a) { EXPECT_EQ(a.body, ""); }},
        {"not Base64", [] { Reply r; r.text = "@@@"; r.sealed = false; return r; }(), 200,
         [](const Answer& a) { EXPECT_EQ(a.body, "@@@"); }},
        {"another key", [] { Reply r = Reply::ok(); r.key = "other"; return r; }(), 200,
         [](const Answer& a) {
             EXPECT_TRUE(openReply(a, key()).is_null());
             EXPECT_EQ(openReply(a, "other")["result"], "OK");
         }},
        {"sealed text that is not JSON", [] { Reply r; r.text = "not json"; return r; }(), 200,
         [](const Answer& a) { EXPECT_EQ(open(a.body, key()), "not json"); }},
        {"status 500", [] { Reply r = Reply::failure("ERR", "boom"); r.status = 500; return r; }(), 500,
         [](const Answer& a) { EXPECT_EQ(openReply(a, key())["resultMsg"], "boom"); }},
        {"extra header and type", [] { Reply r; r.headers = {{"X-Extra", "1"}}; r.contentType = "application/json";
                                        return r; }(), 200,
         [](const Answer& a) { EXPECT_EQ(a.contentType, "application/json"); }},
    };
    for (const auto& c : cases) {
        server_.on("probe", [reply = c.reply](const Received&) { return reply; });
        Answer a = call("probe");
        EXPECT_EQ(a.status, c.status) << c.what;
        SCOPED_TRACE(c.what);
        c.check(a);
    }
}

TEST_F(OperatorServerTest, FixturesAnswerTheirMethods) {
    auto loaded = server_.loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator");
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_GE(*loaded, 3);

    // Accounts, cards and balances are the account service's state (account_service_test.cpp), not fixtures.
    Json home = openReply(call("home.define.info"), key());
    EXPECT_EQ(home["result"], "OK");
    EXPECT_FALSE(home["msg"]["token"].get<std::string>().empty());
    EXPECT_EQ(openReply(call("base.cfg"), key())["result"], "OK");
    EXPECT_EQ(openReply(call("user.login"), key())["result"], "ERR_METHOD");
}

TEST(OperatorServerFixtures, AFolderThatCannotServeIsAnError) {
    OperatorServer server(testKeys());
    auto dir = std::filesystem::temp_directory_path() /
               ("sandbox-fixtures-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    EXPECT_FALSE(server.loadFixtures((dir / "absent").string()).ok());
    std::ofstream(dir / "user.login.json") << "{\"result\":";
    EXPECT_FALSE(server.loadFixtures(dir.string()).ok());
    std::filesystem::remove_all(dir);
}

TEST_F(OperatorServerTest, ConcurrentRequestsAreAllAnsweredAndRecorded) {
    server_.on("card.bal.query", [](const Received& r) { return Reply::ok({{"id", r.envelope["parameters"][0]["id"]}}); });
    constexpr int kThreads = 6, kEach = 5;
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string id = std::to_string(t * 100 + i);
                Answer a = postTo(server_.port(), "/ac/ps",
                                  seal(envelope("card.bal.query", {{"clazz", "CommonIdObj"}, {"id", id}}), key()));
                if (openReply(a, key())["msg"]["id"] == id) ++good;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good, kThreads * kEach);
    EXPECT_EQ(server_.received().size(), static_cast<std::size_t>(kThreads * kEach));
}

class PushServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.start().ok()); }
    Answer subscribe(httplib::Headers headers, const std::string& key) {
        return postTo(server_.port(), "/ac/ps", seal(envelope("push.subscribe"), key), std::move(headers));
    }
    PushServer server_{testKeys()};
};

TEST_F(PushServerTest, RefusesMissingOrWrongAppKey) {
    const auto keys = testKeys();
    EXPECT_EQ(subscribe({}, keys.pushBodyKey).status, 401);
    EXPECT_EQ(subscribe({{"APPKEY", "wrong"}}, keys.pushBodyKey).status, 401);
    EXPECT_EQ(subscribe({{"APPKEY", ""}}, keys.pushBodyKey).status, 401);
    EXPECT_EQ(subscribe({{"APPKEY", keys.pushAppKey}}, keys.bodyKey).status, 400);  // the operator's key
    auto got = server_.received();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].status, 401);
    EXPECT_EQ(postTo(server_.port(), "/ac/pb", "", {{"APPKEY", keys.pushAppKey}}).status, 404);
}

TEST_F(PushServerTest, SubscribeAnswersOkSealedWithThePushKey) {
    const auto keys = testKeys();
    Answer a = subscribe({{"appkey", keys.pushAppKey}}, keys.pushBodyKey);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(openReply(a, keys.pushBodyKey), Json({{"result", "OK"}}));
    EXPECT_EQ(a.setCookie, "");
    auto got = server_.received();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].serMethod, "push.subscribe");
    EXPECT_EQ(got[0].headers.get("APPKEY"), keys.pushAppKey);
}

}  // namespace
}  // namespace sandbox
