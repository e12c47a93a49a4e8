#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "app/Classes/Common/ServerRoad.h"
#include "app/Classes/Common/Cipher.h"
#include "app/Classes/Common/Network.h"
#include "app/Classes/Common/Settings.h"
#include "app/Classes/Common/SmartBandNetwork.h"
#include "platform/crypto/crypto.h"
#include "sandbox/host/http_host.h"
#include "support/app_fixture.h"

using namespace Townpass;

namespace {

using testing_support::AppFixture;

JSON envelope(const std::string& method, JSON parameter) { return Network::requestEnvelope(method, std::move(parameter)); }

JSON balanceRequest() {
    return envelope("card.bal.query",
                    JSON{{"clazz", "BalQuyReq"}, {"cardNo", "3104000012345678"}, {"pwd", "123456"},
                         {"quyType", "1"}, {"userId", "1001"}});
}

struct Outcome {
    bool done = false;
    bool failed = false;
    bool onMainThread = false;
    Townpass::Reply reply;
    std::optional<pf::net::NetError> error;

    Network::Success success() {
        return [this](const Townpass::Reply& r) {
            done = true;
            reply = r;
            onMainThread = pf::isMainThread();
        };
    }
    Network::Failure failure() {
        return [this](const pf::net::NetError& e) {
            done = failed = true;
            error = e;
            onMainThread = pf::isMainThread();
        };
    }
};

class Transport : public AppFixture {
protected:
    std::string endpoint() { return operatorServer().base() + "ac/ps"; }
};

TEST_F(Transport, BalanceInquiryRoundTrip) {
    auto& server = operatorServer();
    server.on("card.bal.query", [](const sandbox::Received&) {
        return sandbox::Reply::ok(JSON{{"clazz", "BalQuyRes"}, {"balance", 12.34}, {"count", 3}, {"memo", nullptr},
                                       {"ok", true}, {"list", JSON::array({1, nullptr})}});
    });

    // First contact: the server opens a session and the filter stores cookie and tokens.
    Outcome first;
    ASSERT_TRUE(Network::POST(endpoint(), balanceRequest(), first.success(), first.failure()));
    waitFor([&] { return first.done; });
    ASSERT_FALSE(first.failed);
    EXPECT_TRUE(first.onMainThread);
    const JSON& msg = (*first.reply.value())["msg"];
    EXPECT_EQ(msg["balance"], "12.34");
    EXPECT_EQ(msg["count"], "3");
    EXPECT_EQ(msg["memo"], "");
    EXPECT_EQ(msg["ok"], "1");
    EXPECT_EQ(msg["list"], JSON::array({"1", ""}));
    auto cookie = Townpass::sessionSecret(kUserSessionID);
    ASSERT_TRUE(cookie);
    EXPECT_EQ(cookie->rfind("JSESSIONID=", 0), 0u);
    EXPECT_EQ(cookie->find(';'), std::string::npos);
    ASSERT_TRUE(Townpass::sessionSecret(kTokenKey));
    EXPECT_FALSE(Townpass::sessionSecret(kTokenKey)->empty());
    EXPECT_TRUE(Townpass::sessionSecret(kUASTokenKey));

    // Second request carries what the first reply left.
    Outcome second;
    Network::POST(endpoint(), balanceRequest(), second.success(), second.failure());
    waitFor([&] { return second.done; });
    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    const auto& r = received[1];
    EXPECT_TRUE(r.sealOk);
    EXPECT_EQ(r.headers.get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.cookie, *cookie);
    EXPECT_FALSE(r.newSession);
    EXPECT_TRUE(r.tokenMatched);
    EXPECT_EQ(r.envelope["apiVer"], "8");
    EXPECT_EQ(r.envelope["serMethod"], "card.bal.query");
    EXPECT_EQ(r.envelope["parameters"][0]["clazz"], "BalQuyReq");
    EXPECT_EQ(r.envelope["uuid"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_FALSE(received[0].envelope.contains("token"));  // nothing stored before the first reply
    EXPECT_FALSE(r.headers.has("APPKEY"));
}

TEST_F(Transport, InFlightGuard) {
    auto& server = operatorServer();
    server.on("user.login", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
    server.on("card.bal.query", [](const sandbox::Received&) { return sandbox::Reply::ok(); });

    Outcome a, refused, b1, b2;
    ASSERT_TRUE(Network::POST(endpoint(), envelope("user.login", JSON::object()), a.success(), a.failure()));
    EXPECT_FALSE(Network::POST(endpoint(), envelope("user.login", JSON::object()), refused.success(), refused.failure()));
    // An exempt method goes out twice at once; an envelope without a method is never refused.
    EXPECT_TRUE(Network::POST(endpoint(), balanceRequest(), b1.success(), b1.failure()));
    EXPECT_TRUE(Network::POST(endpoint(), balanceRequest(), b2.success(), b2.failure()));
    EXPECT_TRUE(Network::canRequestForMethod(std::nullopt));
    EXPECT_EQ(Network::tokenDict().count("card.bal.query"), 0u);
    waitFor([&] { return a.done && b1.done && b2.done; });
    EXPECT_FALSE(refused.done);
    EXPECT_TRUE(Network::tokenDict().empty());

    // Released before the callback runs: a callback may send the same method again.
    Outcome again, chained;
    Network::POST(endpoint(), envelope("user.login", JSON::object()),
                  [&](const Townpass::Reply& r) {
                      again.done = true;
                      chained.done = Network::POST(endpoint(), envelope("user.login", JSON::object()), nullptr,
                                                   nullptr) != nullptr;
                  },
                  again.failure());
    waitFor([&] { return again.done; });
    EXPECT_TRUE(chained.done);
    waitFor([&] { return Network::tokenDict().empty(); });
    EXPECT_EQ(server.received().size(), 5u);
}

TEST_F(Transport, UnsealedCompletionReleasesEveryMark) {
    auto& server = operatorServer();
    std::promise<void> releaseLogin;
    std::shared_future<void> released = releaseLogin.get_future().share();
    server.on("user.login", [released](const sandbox::Received&) {
        released.wait();
        return sandbox::Reply::ok();
    });
    server.on("user.feedback", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
    Outcome login, upload;
    Network::POST(endpoint(), envelope("user.login", JSON::object()), login.success(), login.failure());
    ASSERT_EQ(Network::tokenDict().count("user.login"), 1u);
    // An upload's body does not open as one sealed text, so its completion releases all marks.
    Network::POST(operatorServer().base() + "ac/pb", envelope("user.feedback", JSON::object()), pf::Bytes{1, 2, 3},
                  upload.success(), upload.failure());
    waitFor([&] { return upload.done; });
    for (auto& [k, v] : Network::tokenDict()) ADD_FAILURE() << "still marked: " << k;
    releaseLogin.set_value();
    waitFor([&] { return login.done; });
}

TEST_F(Transport, UploadFraming) {
    EXPECT_EQ(Network::bindDataLengthWithSelf(std::optional<pf::Bytes>(pf::Bytes(300, 7))).size(), 304u);
    auto framed = Network::bindDataLengthWithSelf(std::optional<pf::Bytes>(pf::Bytes(300, 7)));
    EXPECT_EQ(pf::Bytes(framed.begin(), framed.begin() + 4), (pf::Bytes{0x00, 0x00, 0x01, 0x2C}));
    auto text = Network::bindDataLengthWithSelf(std::string_view("卡片"));
    EXPECT_EQ(pf::Bytes(text.begin(), text.begin() + 4), (pf::Bytes{0, 0, 0, 6}));
    EXPECT_EQ(Network::bindDataLengthWithSelf(std::optional<pf::Bytes>()), (pf::Bytes{0, 0, 0, 0}));

    auto& server = operatorServer();
    server.on("user.update.avatar2", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
    const std::string url = server.base() + "ac/pb";
    Outcome one, none, two;
    Network::POST(url, envelope("user.update.avatar2", JSON::object()), pf::Bytes(300, 7), one.success(), one.failure());
    waitFor([&] { return one.done; });
    Network::POST(url, envelope("user.update.avatar2", JSON::object()), std::nullopt, none.success(), none.failure());
    waitFor([&] { return none.done; });
    Network::POST(url, envelope("user.update.avatar2", JSON::object()), std::nullopt, std::nullopt, two.success(),
                  two.failure());
    waitFor([&] { return two.done; });
    auto received = server.received();
    ASSERT_EQ(received.size(), 3u);
    for (const auto& r : received) EXPECT_TRUE(r.sealOk);
    ASSERT_EQ(received[0].parts.size(), 1u);
    EXPECT_EQ(received[0].parts[0], std::string(300, '\7'));
    EXPECT_TRUE(received[1].parts.empty());
    ASSERT_EQ(received[2].parts.size(), 2u);
    EXPECT_TRUE(received[2].parts[0].empty() && received[2].parts[1].empty());
}

TEST_F(Transport, PushRegistrationUsesItsOwnKeyAndHeader) {
    auto& push = pushServer();
    Outcome outcome;
    JSON request{{"clazz", "RqstMsg"}, {"pf", "IPHONE"}, {"serMethod", "push.subscribe"}, {"userid", "1001"},
                 {"parameters", JSON::array({JSON{{"clazz", "PushSubscribe"}, {"deviceToken", "ab"}}})}};
    Network::POST(settings_.pushEndpoint(), request, outcome.success(), outcome.failure());
    waitFor([&] { return outcome.done; });
    auto received = push.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].sealOk);
    EXPECT_EQ(received[0].headers.get("APPKEY"), keys_.pushAppKey);
    EXPECT_EQ(received[0].serMethod, "push.subscribe");
}

TEST_F(Transport, BadRepliesNeverCrash) {
    auto& server = operatorServer();
    struct Case {
        const char* name;
        sandbox::Reply reply;
        bool expectFailure;
    };
    auto raw = [](std::string text) {
        sandbox::Reply r;
        r.sealed = false;
        r.text = std::move(text);
        return r;
    };
    auto withKey = [] {
        auto r = sandbox::Reply::ok();
        r.key = "another key";
        return r;
    };
    auto status500 = [] {
        auto r = sandbox::Reply::failure("ERR", "boom");
        r.status = 500;
        return r;
    };
    Cipher cipher(keys_.bodyKey);
    const std::string shortText = "{\"result\":\"OK\"}";
    const std::string shortSealed =
        pf::crypto::base64Encode(*cipher.encrypt(pf::Bytes(shortText.begin(), shortText.end())));
    std::vector<Case> cases = {
        {"empty", raw(""), false},
        {"not base64", raw("%%%% !!!!"), false},
        {"other key", withKey(), false},
        {"too short", raw(shortSealed), false},
        {"not JSON", raw(*Townpass::encryptForString("not json at all")), false},
        {"quoted and CRLF", raw("\"" + *Townpass::encryptForString(R"({"result":"OK"})") + "\"\r\n"), false},
        {"status 500", status500(), true},
    };
    for (auto& c : cases) {
        server.on("x.method", [reply = c.reply](const sandbox::Received&) { return reply; });
        Outcome o;
        Network::POST(endpoint(), envelope("x.method", JSON::object()), o.success(), o.failure());
        waitFor([&] { return o.done; });
        EXPECT_EQ(o.failed, c.expectFailure) << c.name;
        if (std::string(c.name) == "quoted and CRLF") {
            ASSERT_TRUE(o.reply.exists()) << c.name;
            EXPECT_EQ((*o.reply.value())["result"], "OK");
        } else if (!c.expectFailure) {
            EXPECT_FALSE(o.reply.exists()) << c.name;
        } else {
            EXPECT_EQ(o.error->kind, pf::net::NetError::Kind::BadStatus);
        }
    }
}

TEST_F(Transport, AuthorisationFailurePromptsOnTheMainQueue) {
    auto& server = operatorServer();
    server.on("user.info", [](const sandbox::Received&) { return sandbox::Reply::failure("err_auth", "请重新登录"); });
    int prompts = 0;
    bool promptOnMain = false;
    Townpass::setAuthorisationPrompt([&] {
        ++prompts;
        promptOnMain = pf::isMainThread();
    });
    Outcome o;
    Network::POST(endpoint(), envelope("user.info", JSON::object()), o.success(), o.failure());
    waitFor([&] { return o.done && prompts == 1; });
    EXPECT_TRUE(promptOnMain);
    EXPECT_EQ((*o.reply.value())["result"], "err_auth");  // the reply itself is unchanged
}

TEST_F(Transport, DownloadKeepsTheEarlierFileWhenItFails) {
    auto& server = operatorServer();
    const std::string dest = root_ + "/material.zip";
    ASSERT_TRUE(pf::fs::writeFileAtomic(dest, std::string_view("old")).ok());
    std::vector<std::string> toasts;
    Townpass::installLoadingPresenter({.toast = [&](Townpass::Receiver, const std::string& t) { toasts.push_back(t); }});

    bool called = false;
    int failures = 0;
    Network::downloadWithURLString(
        server.base() + "no/such/file.zip", dest, [&](const pf::net::DownloadReply&) { called = true; }, {}, nullptr,
        [&](const pf::net::NetError&) { ++failures; });
    waitFor([&] { return !toasts.empty(); });
    EXPECT_FALSE(called);
    // Mended fault: the caller hears of the failure (the firmware update ends instead of waiting for ever).
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(toasts.front(), Townpass::kNetworkToastText);
    EXPECT_EQ(pf::fs::readText(dest).valueOr(""), "old");
    loop_->advance(1.0);  // the network toast goes away

    Network::downloadWithURLString("", dest, [&](const pf::net::DownloadReply&) { called = true; });
    EXPECT_TRUE(loop_->pending().empty());
    Townpass::installLoadingPresenter({});
}

// Mended fault: a download was first renamed into Documents under the server's suggested name, then moved to its
// destination. When the two names met, the fresh file was deleted and success still reported; a suggested name
// could replace another stored file. The file now arrives in a folder of its own, and a move that fails is a
// failure.
TEST_F(Transport, DownloadArrivesPrivatelyAndOnlyAWholeMoveIsSuccess) {
    sandbox::HttpHost files;
    ASSERT_TRUE(files
                    .start(0, nullptr,
                           [](httplib::Server& server) {
                               server.Get(R"(/files/(.*))", [](const httplib::Request& req, httplib::Response& res) {
                                   if (req.has_param("name"))
                                       res.set_header("Content-Disposition",
                                                      "attachment; filename=\"" + req.get_param_value("name") + "\"");
                                   res.set_content("fresh", "application/octet-stream");
                               });
                           })
                    .ok());
    std::vector<std::string> toasts;
    Townpass::installLoadingPresenter({.toast = [&](Townpass::Receiver, const std::string& t) { toasts.push_back(t); }});
    const std::string documents = pf::AppPaths::current().documents();
    ASSERT_TRUE(pf::fs::writeFileAtomic(documents + "/Townpass.db", std::string_view("stored")).ok());

    struct Case {
        const char* name;
        std::string url;
        std::string destination;
        bool succeeds;
    };
    const Case cases[] = {
        {"suggested name is the destination's", files.origin() + "/files/pack.zip", documents + "/pack.zip", true},
        {"suggested name is another stored file", files.origin() + "/files/x?name=Townpass.db",
         documents + "/pack.zip", true},
        {"destination folder missing", files.origin() + "/files/pack.zip", root_ + "/no/such/folder/pack.zip",
         false},
    };
    for (const auto& c : cases) {
        (void)pf::fs::removeItem(documents + "/pack.zip");
        toasts.clear();
        bool called = false;
        Network::downloadWithURLString(c.url, c.destination, [&](const pf::net::DownloadReply&) { called = true; });
        waitFor([&] { return called || !toasts.empty(); });
        EXPECT_EQ(called, c.succeeds) << c.name;
        EXPECT_EQ(toasts.empty(), c.succeeds) << c.name;
        if (c.succeeds) {
            EXPECT_EQ(pf::fs::readText(c.destination).valueOr(""), "fresh") << c.name;
        }
        EXPECT_EQ(pf::fs::readText(documents + "/Townpass.db").valueOr(""), "stored") << c.name;
        // Nothing is left behind: neither in Documents nor in the temporary folder.
        EXPECT_EQ(pf::fs::listDirectory(pf::AppPaths::current().tmp()).valueOr({}), std::vector<std::string>{})
            << c.name;
        loop_->advance(1.0);  // the network toast goes away
    }
    EXPECT_EQ(pf::fs::listDirectory(documents).valueOr({}), std::vector<std::string>{"Townpass.db"});
    Townpass::installLoadingPresenter({});
}

// Mended fault: band-server replies were recognised by a text prefix of the address, so a stored band base that
// is a prefix of the operator's address ("http://127.0.0.1:4" of "http://127.0.0.1:41234/") made sealed operator
// replies be read as plain JSON, and they never opened. The addresses are now compared as URLs (same origin,
// path under the base).
TEST_F(Transport, BandBaseThatIsOnlyATextPrefixDoesNotCaptureOperatorReplies) {
    const std::string base = operatorServer().base();  // "http://127.0.0.1:PORT/"
    const std::string prefix = base.substr(0, base.find(':', 5) + 2);
    ASSERT_NE(prefix, base.substr(0, base.size() - 1));
    TownpassPlartform::saveSetting(kSmartBandServerKey, prefix);
    operatorServer().on("card.bal.query", [](const sandbox::Received&) { return sandbox::Reply::ok(JSON{{"balance", "1"}}); });
    Outcome o;
    ASSERT_TRUE(Network::POST(endpoint(), balanceRequest(), o.success(), o.failure()));
    waitFor([&] { return o.done; });
    ASSERT_FALSE(o.failed);
    ASSERT_TRUE(o.reply.isObject());
    EXPECT_EQ(o.reply.result(), "OK");
}

// Holds a server's answers until released (at the latest when it goes): a server that never answers.
class Hold {
public:
    Hold() : held_(release_.get_future().share()) {}
    ~Hold() { release(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    void wait() const { held_.wait(); }
    void release() {
        if (!released_.exchange(true)) release_.set_value();
    }

private:
    std::promise<void> release_;
    std::shared_future<void> held_;
    std::atomic<bool> released_{false};
};

// Mended fault (CI, once in 257 starts): a reply to a request sent before a sign-in, computed by the server before
// the sign-in gave the session new tokens, arrived after the sign-in's reply and stored the old token (or, sent under
// no session after the keychain was lost, the cookie of another session the server opened for it): the application
// then held a token its session had no longer, and the next start's first reply brought another in place of the one
// signed in with. A reply takes what it carries of a session only when its request went under the session held at
// its arrival; a sign-in's reply is always taken, in whichever order the two replies arrive.
TEST_F(Transport, AReplyToARequestSentBeforeASignInLeavesTheSignedInSession) {
    auto& server = operatorServer();
    const struct {
        const char* what;
        const char* held;  // the method whose reply comes last, sent first
    } cases[] = {
        {"the other request's reply comes after the sign-in's", "x.other"},
        {"the sign-in's reply comes after the other's, which set a session", "user.login"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Townpass::removeSessionSecret(kUserSessionID);
        Townpass::removeSessionSecret(kTokenKey);
        auto hold = std::make_shared<Hold>();
        for (const std::string method : {"x.other", "user.login"}) {
            server.on(method, [hold, method, held = std::string(c.held)](const sandbox::Received&) {
                if (method == held) hold->wait();
                return method == "user.login" ? sandbox::Reply::ok(JSON{{"result", "OK"}, {"userObj", {{"id", "7"}}}})
                                              : sandbox::Reply::ok(JSON::object());
            });
        }
        const std::string first = c.held, second = first == "user.login" ? "x.other" : "user.login";
        Outcome held, quick;
        ASSERT_TRUE(Network::POST(endpoint(), envelope(first, JSON::object()), held.success(), held.failure()));
        ASSERT_TRUE(Network::POST(endpoint(), envelope(second, JSON::object()), quick.success(), quick.failure()));
        waitFor([&] { return quick.done; });
        hold->release();
        waitFor([&] { return held.done; });
        ASSERT_FALSE(held.failed || quick.failed);

        Outcome next;
        ASSERT_TRUE(Network::POST(endpoint(), balanceRequest(), next.success(), next.failure()));
        waitFor([&] { return next.done; });
        const auto received = server.received();
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(received.back().sessionUser, "7") << "the next request goes under another session than the signed-in";
        EXPECT_TRUE(received.back().tokenMatched) << "the token held is not the signed-in session's";
    }
}

// The same rule on each part of a session: a reply takes the cookie and tokens it carries, and its ERR_AUTH asks for
// a sign-in, only when its request went under the session held now. A reply computed before a sign-in gave the
// session its new token (sent with the old one) leaves the new one; a request without an envelope (a download) is
// judged by its cookie alone; a sign-in's reply is taken under any session.
TEST_F(Transport, ASessionIsTakenOnlyFromAReplyToARequestSentUnderIt) {
    const JSON refused{{"result", "ERR_AUTH"}, {"msg", {{"token", "T-late"}, {"uasToken", "U-late"}}}};
    const JSON signedIn{{"result", "OK"}, {"msg", {{"result", "OK"}, {"token", "T-late"}, {"uasToken", "U-late"}}}};
    const struct {
        const char* what;
        Network::SentSession sent;
        const JSON& reply;
        bool taken;
    } cases[] = {
        {"sent under the session held", {"JSESSIONID=held", "T-held", "x.any"}, refused, true},
        {"sent before a sign-in renewed the token", {"JSESSIONID=held", "T-before", "x.any"}, refused, false},
        {"sent under another session", {"JSESSIONID=other", "T-held", "x.any"}, refused, false},
        {"sent before any session was held", {"", "", "x.any"}, refused, false},
        {"no envelope, under the session held", {"JSESSIONID=held", std::nullopt, ""}, refused, true},
        {"no envelope, under another session", {"", std::nullopt, ""}, refused, false},
        {"a sign-in sent before another reply set the session", {"", "", "user.login"}, signedIn, true},
        {"a refused sign-in sent under another session", {"", "", "user.login"}, refused, false},
    };
    int prompts = 0;
    Townpass::setAuthorisationPrompt([&] { ++prompts; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        saveSessionSecret(kUserSessionID, "JSESSIONID=held");
        saveSessionSecret(kTokenKey, "T-held");
        pf::net::Response response;
        response.headers.push_back({"Set-Cookie", "JSESSIONID=late; Path=/"});
        prompts = 0;
        filteResponseObject(Townpass::Reply(c.reply), response, c.sent);
        loop_->runUntilIdle();
        EXPECT_EQ(Townpass::sessionSecret(kUserSessionID), c.taken ? "JSESSIONID=late" : "JSESSIONID=held");
        EXPECT_EQ(Townpass::sessionSecret(kTokenKey), c.taken ? "T-late" : "T-held");
        EXPECT_EQ(prompts, c.taken && &c.reply == &refused ? 1 : 0);
    }
}

// A request ends at the deadline of the settings (30 s unless a positive number is set), counted on the
// application's clock while the server stays silent, and reaches the failure callback as a timed-out transport
// failure, as a failed connection does; its mark in flight goes with it.
TEST_F(Transport, RequestEndsAtTheDeadlineOfTheSettingsOnVirtualTime) {
    const SettingKey<std::string> asText{Network::kRequestDeadlineKey.name};
    const struct {
        const char* setting;  // stored as a text; null: nothing stored
        int endsAfter;
    } cases[] = {{nullptr, 30}, {"5", 5}, {"12.5", 13}, {"0", 30}, {"soon", 30}};
    for (const auto& c : cases) {
        if (c.setting)
            TownpassPlartform::saveSetting(asText, c.setting);
        else
            TownpassPlartform::removeUserDefaultKey(Network::kRequestDeadlineKey);
        auto hold = std::make_shared<Hold>();
        operatorServer().on("x.silent", [hold](const sandbox::Received&) {
            hold->wait();
            return sandbox::Reply::ok();
        });
        Outcome o;
        ASSERT_TRUE(Network::POST(endpoint(), envelope("x.silent", JSON::object()), o.success(), o.failure()));
        loop_->advance(c.endsAfter - 1);
        loop_->runUntilIdle();
        EXPECT_FALSE(o.done) << (c.setting ? c.setting : "unset");
        EXPECT_EQ(Network::tokenDict().count("x.silent"), 1u);
        loop_->advance(1);
        waitFor([&] { return o.done; });
        ASSERT_TRUE(o.failed) << (c.setting ? c.setting : "unset");
        EXPECT_TRUE(o.error->isTimedOut()) << o.error->description();
        EXPECT_EQ(o.error->kind, pf::net::NetError::Kind::Transport);
        EXPECT_TRUE(o.onMainThread);
        EXPECT_TRUE(Network::tokenDict().empty());
        hold->release();
    }
}

// A reply larger than the size limit of the settings (8 MiB unless set) is stopped while it arrives and fails as
// a transport failure of its own; one of exactly the limit arrives whole (here a text that does not open, so the
// success callback has no reply).
TEST_F(Transport, ReplyOverTheSizeLimitOfTheSettingsIsAFailureNotACutReply) {
    const struct {
        std::optional<double> limit;  // nothing stored when none
        std::size_t bytes;
        bool fails;
    } cases[] = {{std::nullopt, kMaxReplyBytes + 1, true},
                 {std::nullopt, 4096, false},
                 {1000, 1001, true},
                 {1000, 1000, false}};
    for (const auto& c : cases) {
        if (c.limit)
            TownpassPlartform::saveSetting(Network::kMaxReplyBytesKey, *c.limit);
        else
            TownpassPlartform::removeUserDefaultKey(Network::kMaxReplyBytesKey);
        operatorServer().on("x.big", [bytes = c.bytes](const sandbox::Received&) {
            sandbox::Reply reply;
            reply.sealed = false;
            reply.text = std::string(bytes, 'A');
            return reply;
        });
        Outcome o;
        ASSERT_TRUE(Network::POST(endpoint(), envelope("x.big", JSON::object()), o.success(), o.failure()));
        waitFor([&] { return o.done; });
        EXPECT_EQ(o.failed, c.fails) << c.bytes;
        if (c.fails) {
            EXPECT_TRUE(o.error->isTooLarge()) << o.error->description();
        } else {
            EXPECT_FALSE(o.reply.exists());
        }
    }
}

// The band-server requests keep to the same two limits.
TEST_F(Transport, BandServerRequestsKeepToTheSameLimits) {
    auto hold = std::make_shared<Hold>();
    sandbox::HttpHost band;
    ASSERT_TRUE(band.start(0, nullptr,
                           [hold](httplib::Server& server) {
                               server.Post("/silent", [hold](const httplib::Request&, httplib::Response& res) {
                                   hold->wait();
                                   res.set_content("{}", "application/json");
                               });
                               server.Post("/big", [](const httplib::Request&, httplib::Response& res) {
                                   res.set_content("{\"success\":\"" + std::string(2000, '1') + "\"}",
                                                   "application/json");
                               });
                           })
                    .ok());
    TownpassPlartform::saveSetting(Network::kRequestDeadlineKey, 5);
    TownpassPlartform::saveSetting(Network::kMaxReplyBytesKey, 1000);

    Outcome big;
    SmartBandPOST(band.origin() + "/big", pf::Dict{}, big.success(), big.failure());
    waitFor([&] { return big.done; });
    ASSERT_TRUE(big.failed);
    EXPECT_TRUE(big.error->isTooLarge()) << big.error->description();

    Outcome silent;
    SmartBandPOST(band.origin() + "/silent", pf::Dict{}, silent.success(), silent.failure());
    loop_->advance(4);
    loop_->runUntilIdle();
    EXPECT_FALSE(silent.done);
    loop_->advance(1);
    waitFor([&] { return silent.done; });
    ASSERT_TRUE(silent.failed);
    EXPECT_TRUE(silent.error->isTimedOut()) << silent.error->description();
    hold->release();
    band.stop();
}

}  // namespace
