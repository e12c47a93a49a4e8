/*
 * Sends requests through SmartBandPOST to the fixture's band server and checks both ends: what
 * arrived there, and what the callback was given. A case first registers a reply under three
 * numbers, the request's processorId, jobDispatchId and actionId, then posts and runs the loop
 * with waitFor() until a callback sets its flag; only then are received() and the reply read.
 * Tokens, settings and the loading presenter live outside the call, so they must be in place
 * before the post.
 */
#include <gtest/gtest.h>

#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/user_defaults.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

using testing_support::AppFixture;

class BandTransport : public AppFixture {};

TEST_F(BandTransport, PlainJSONWithApplicationHeadersAndParsedReplies) {
    auto& band = bandServer();
    TownpassPlartform::saveSetting(kSmartBandServerKey, band.base());
    // Stored so that the missing Cookie header below means something: there is a session to leak,
    // and the band request must not carry it.
    Townpass::saveSessionSecret(kUserSessionID, "JSESSIONID=abc");
    band.on({9001, 1, 1}, [](const sandbox::BandReceived&) {
        sandbox::BandReply r;
        // The reply mixes three kinds of value: a number, JSON written inside a string, and a
        // string that is not JSON.
        r.body = JSON{{"success", 1}, {"returnValue", R"({"userId":42,"name":"x"})"}, {"note", "plain text"}};
        return r;
    });

    pf::Dict request{{"processorId", 9001}, {"jobDispatchId", 1}, {"actionId", 1},
                     {"newData", pf::Dict{{"user_id", "abc"}, {"channel", "quarn"}}},
                     {"time", pf::Date{1700000000.5}}};
    Townpass::Reply reply;
    bool done = false;
    Townpass::SmartBandPOST(band.base() + "/thirdpartjson", request,
                            [&](const Townpass::Reply& r) { reply = r, done = true; }, nullptr);
    // The post returns before the reply is there, so the loop is run until the callback has set
    // done.
    waitFor([&] { return done; });

    auto received = band.received();
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_TRUE(r.keysOk);
    EXPECT_EQ(r.headers.get("Accept"), "text/plain");
    EXPECT_EQ(r.headers.get("wr_channel"), "quarn");
    EXPECT_FALSE(r.headers.has("Cookie"));
    EXPECT_FALSE(r.headers.has("APPKEY"));
    // newData travels as a string holding JSON, not as a nested object; r.newData is that string
    // parsed.
    EXPECT_TRUE(r.json["newData"].is_string());
    EXPECT_EQ(r.newData, JSON::parse(R"({"user_id":"abc","channel":"quarn"})"));
    // Dates go out in milliseconds: 1700000000.5 s times 1000 is 1700000000500, the half second
    // kept.
    EXPECT_DOUBLE_EQ(r.json["time"].get<double>(), 1700000000500.0);
    EXPECT_NE(r.body.find('\n'), std::string::npos);  // pretty-printed

    ASSERT_TRUE(reply.exists());
    EXPECT_TRUE(Townpass::isSmartBandResponseOK(reply));
    // Numbers reach the caller as strings, so 1 becomes "1". The text in returnValue is parsed and
    // treated alike, 42 becoming "42", while a note that does not parse stays as it was.
    EXPECT_EQ((*reply.value())["success"], "1");
    EXPECT_EQ((*reply.value())["returnValue"], JSON::parse(R"({"userId":"42","name":"x"})"));
    EXPECT_EQ((*reply.value())["note"], "plain text");
}

// Safe form: the band bodies took their "token" from a plain setting. They now carry the band cloud's own token
// from the keychain (one left in the plain settings by an earlier version is moved there, so the wire stays as it
// was), and never the operator's session token.
TEST_F(BandTransport, TheBodysTokenIsTheBandCloudsOwnKeptInTheKeychain) {
    auto& band = bandServer();
    band.on({9001, 1, 1}, [](const sandbox::BandReceived&) {
        sandbox::BandReply r;
        r.body = JSON{{"success", 1}};
        return r;
    });
    // Posts once and gives the token of the latest body, as received() also keeps the earlier
    // ones. nullopt means the key was absent, which differs from an empty token.
    auto sentToken = [&]() -> std::optional<std::string> {
        bool done = false;
        Townpass::SmartBandPOST(band.base() + "/thirdpartjson",
                                pf::Dict{{"processorId", 9001}, {"jobDispatchId", 1}, {"actionId", 1}},
                                [&](const Townpass::Reply&) { done = true; }, nullptr);
        waitFor([&] { return done; });
        const JSON body = band.received().back().json;
        return body.contains("token") ? std::optional<std::string>(body["token"].get<std::string>()) : std::nullopt;
    };
    Townpass::saveSessionSecret(kTokenKey, "OperatorSession1");
    EXPECT_EQ(sentToken(), std::nullopt) << "the operator's session token went to the band cloud";

    pf::UserDefaults::standard().set("token", "BandCloud1");  // as an earlier version kept it
    // The send itself moves the token: the plain setting is gone afterwards, so the last send
    // below can only have it from the session secrets.
    EXPECT_EQ(sentToken(), "BandCloud1");
    EXPECT_FALSE(pf::UserDefaults::standard().has("token"));
    EXPECT_EQ(Townpass::sessionSecret(kBandCloudTokenKey), "BandCloud1");
    EXPECT_EQ(sentToken(), "BandCloud1");
}

TEST_F(BandTransport, ReplyTestAndServerDates) {
    auto ok = [](const char* text) { return Townpass::isSmartBandResponseOK(JSON::parse(text)); };
    EXPECT_TRUE(ok(R"({"success":"1"})"));
    EXPECT_FALSE(ok(R"({"success":"0"})"));
    EXPECT_FALSE(ok(R"({"returnValue":"1"})"));
    // A reply that is a bare string and not an object counts as a failure instead of throwing.
    EXPECT_FALSE(Townpass::isSmartBandResponseOK(JSON("not json")));
    EXPECT_EQ(Network::jsonObjectFromData("oops"), JSON("oops"));
    // Strings inside an array are parsed too: "[1]" becomes an array whose 1 turns into "1", while
    // "7" stays a string.
    EXPECT_EQ(Network::jsonObjectFromData("[\"[1]\",\"7\"]"), JSON::parse(R"([["1"],"7"])"));

    auto date = Townpass::getDateTimeFromStringForServer("2024-01-01 08:00:00");
    ASSERT_TRUE(date);
    // The server's text is taken as UTC, so 08:00 shown eight hours ahead reads 16:00.
    pf::env().setTimeZone(pf::TimeZone::fromOffset(8 * 3600));
    EXPECT_EQ(Townpass::getDateTimeString(*date), "2024-01-01 16:00:00");
}

// The transport hands a failure to its callback alone; the server road, which sends the band cloud's methods,
// shows it (the network toast before the call's handler: server_call_test.cpp).
TEST_F(BandTransport, FailureReachesTheCallbackAlone) {
    std::vector<std::string> events;
    Townpass::installLoadingPresenter(
        {.toast = [&](Townpass::Receiver, const std::string& t) { events.push_back("toast:" + t); }});
    bool done = false;
    // Nothing listens on this port: a transport failure.
    Townpass::SmartBandPOST("http://127.0.0.1:9/MyControllerJSON", pf::Dict{}, nullptr,
                            [&](const pf::net::NetError& e) {
                                events.push_back("failure");
                                done = true;
                            });
    waitFor([&] { return done; });
    // Run once more after the failure, so that a toast still queued would be recorded and break
    // the comparison.
    loop_->runUntilIdle();
    EXPECT_EQ(events, std::vector<std::string>{"failure"});
    // The installed presenter refers to the local events, so it must be replaced before this case
    // returns.
    Townpass::installLoadingPresenter({});
}

}  // namespace
