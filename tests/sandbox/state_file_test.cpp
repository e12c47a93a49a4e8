#include "sandbox/state_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "sandbox/account_service.h"
#include "sandbox/feedback_service.h"
#include "sandbox/operator_state.h"
#include "sandbox/order_service.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::Handset;
using testing::testKeys;

const std::string kJpeg("\xFF\xD8\xFF\xE0 a picture", 14);

// One run of the operator server on a state file, wired as the sandbox program wires it.
struct SandboxRun {
    explicit SandboxRun(const std::string& path) : file(path) {
        accounts.install(server);
        auto userOf = [this](const Received& r) { return accounts.sessionUser(r.sessionId); };
        orders.install(server, userOf);
        feedback.install(server, userOf);
        auto loaded = keepOperatorState(file, server, accounts, orders, feedback, &setAside);
        EXPECT_TRUE(loaded.ok()) << (loaded ? "" : loaded.error().message);
        if (loaded) found = *loaded;
        EXPECT_TRUE(server.start().ok());
    }
    Handset handset(std::string cookie = {}) { return Handset{server.port(), std::move(cookie)}; }

    StateFile file;
    AccountService accounts;
    OrderService orders{PaymentKeyPair{}};
    FeedbackService feedback;
    OperatorServer server{testKeys()};  // last: stops first
    StateFile::Found found = StateFile::Found::Nothing;
    std::string setAside;
};

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "sandbox-state-XXXXXX").string();
        ASSERT_TRUE(::mkdtemp(pattern.data()));
        folder_ = pattern;
        path_ = folder_ + "/sandbox-state.json";
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

    // Registers and signs in a user on `h`; returns the user id.
    static std::string registerAndSignIn(Handset& h, const std::string& phone) {
        EXPECT_EQ(h.call("user.register.security.code", {{"str", phone}})["result"], "OK");
        EXPECT_EQ(h.call("user.register", {{"phoneNo", phone}, {"password", "secret1"}, {"securityCode", "246810"}})
                      ["result"],
                  "OK");
        Json in = h.signIn(phone, "secret1");
        EXPECT_EQ(in["msg"]["result"], "OK");
        return in["msg"]["userObj"]["id"].get<std::string>();
    }

    // A sound state file written by a run in which one user (13800000001) registered and signed in: its text.
    std::string fileOfOneUser() {
        {
            SandboxRun run(path_);
            Handset h = run.handset();
            registerAndSignIn(h, "13800000001");
        }
        return readAll(path_);
    }

    std::string folder_, path_;
};

TEST_F(StateFileTest, ARestartRemembersUsersCardsOrdersFeedbackAndTheSignedInSession) {
    std::string cookie, userId;
    {
        SandboxRun first(path_);
        EXPECT_EQ(first.found, StateFile::Found::Nothing);
        Handset h = first.handset();
        userId = registerAndSignIn(h, "13800000001");
        ASSERT_EQ(h.call("user.add.card", {{"userId", userId}, {"cardNo", "3101000011112222"}, {"alias", "公交卡"},
                                           {"defaultFlag", "1"}})["result"],
                  "OK");
        ASSERT_EQ(h.upload("user.feedback", {{"content", "充值没到账"}, {"udid", "device-1"}, {"userId", userId}},
                           {kJpeg})["result"],
                  "OK");
        first.orders.addOrder({Order::Kind::TopUp, userId, "1", "TP1", "市民卡充值", "50.00"});
        first.orders.addOrder({Order::Kind::TopUp, userId, "2", "TP2", "市民卡充值", "20.00"});
        ASSERT_EQ(h.call("prepay.order.del", {{"id", "1"}})["result"], "OK");
        cookie = h.cookie;
    }
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the state file is its owner's only";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), {}), 1) << "no temporary file is left";

    // Mended fault: a mode loosened meanwhile stayed loose over later starts; the next start tightens it.
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    SandboxRun second(path_);
    EXPECT_EQ(second.found, StateFile::Found::Restored);
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "tightened at the start";
    Handset same = second.handset(cookie);  // the handset kept its session cookie
    Json cards = same.call("user.card.list", {{"id", userId}});
    ASSERT_EQ(cards["result"], "OK") << cards.dump();
    ASSERT_EQ(cards["msg"]["userCardLst"].size(), 1u);
    EXPECT_EQ(cards["msg"]["userCardLst"][0]["cardNo"], "3101000011112222");
    EXPECT_EQ(cards["msg"]["userCardLst"][0]["isDefault"], "1");
    Json orders = same.call("nfc.order.list", {{"pageNo", "0"}});
    ASSERT_EQ(orders["msg"]["nfcOrdLstDtlLst"].size(), 1u);
    EXPECT_EQ(orders["msg"]["nfcOrdLstDtlLst"][0]["orderNo"], "TP2");
    Json feedback = same.call("user.feedback.reply", {{"uuid", "device-1"}, {"userId", userId}});
    ASSERT_EQ(feedback["msg"]["feedbackDtlLst"].size(), 1u);
    const Json& question = feedback["msg"]["feedbackDtlLst"][0];
    EXPECT_EQ(question["content"], "充值没到账");
    auto picture = testing::getFrom(second.server.port(), "/" + question["imagePath"].get<std::string>());
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.body, kJpeg) << "the kept picture is served again";

    Handset other = second.handset();
    EXPECT_EQ(other.signIn("13800000001", "secret1")["msg"]["result"], "OK") << "the password is kept";
    EXPECT_NE(registerAndSignIn(other, "13800000002"), userId) << "new users get new ids";
}

// A top-up order whose MAC2 was issued for a card load is written into that load only, also after a restart: the
// restarted sandbox issues no second MAC2 for another load (the card's serial moved on: the first was credited).
TEST_F(StateFileTest, ARestartKeepsWhichCardLoadATopUpOrdersMac2WasIssuedFor) {
    const CardKeys keys{"0123456789abcdef0123456789abcdef", "907813"};
    const pf::Bytes random{0x11, 0x22, 0x33, 0x44};
    const auto topUp = [&](Handset& h, const std::string& userId, std::uint16_t serial) {
        const pf::Bytes mac1 = loadMac1(keys.loadKey, 10000, 5000, serial, random);
        char serialText[5], mac1Text[9];
        std::snprintf(serialText, sizeof serialText, "%04X", serial);
        std::snprintf(mac1Text, sizeof mac1Text, "%02X%02X%02X%02X", mac1[0], mac1[1], mac1[2], mac1[3]);
        return h.call("card.topup.online",
                      {{"userId", userId}, {"serialNo", "TP1"}, {"asn", "31010000000000000001"},
                       {"cardTradeNo", serialText}, {"rndnumber2", "11223344"}, {"mac1", mac1Text},
                       {"cardOldBal", "10000"}, {"tradeMoney", "5000"}, {"hostDate", "20261214"},
                       {"hostTime", "093000"}})["result"];
    };
    std::string cookie, userId;
    {
        SandboxRun first(path_);
        first.orders.setCardKeys(keys);
        Handset h = first.handset();
        userId = registerAndSignIn(h, "13800000001");
        Order paid{Order::Kind::TopUp, userId, "1", "TP1", "市民卡充值", "50.00"};
        paid.status = "2";
        first.orders.addOrder(paid);
        ASSERT_EQ(topUp(h, userId, 5), "OK");
        cookie = h.cookie;
    }
    SandboxRun second(path_);
    ASSERT_EQ(second.found, StateFile::Found::Restored);
    second.orders.setCardKeys(keys);
    Handset same = second.handset(cookie);
    EXPECT_EQ(topUp(same, userId, 6), "ERR_WRITTEN") << "no second MAC2 once the card has moved on";
    EXPECT_EQ(topUp(same, userId, 5), "OK") << "the same load, not yet credited, may ask again";

    // A file from before watch top-ups has no such record: its orders are restored with none.
    Json state = *parseState(readAll(path_));
    for (Json& order : state["orders"]["orders"]) {
        order.erase("loadAsn");
        order.erase("loadCardTradeNo");
    }
    { std::ofstream(path_, std::ios::binary | std::ios::trunc) << state.dump(); }
    SandboxRun older(path_);
    ASSERT_EQ(older.found, StateFile::Found::Restored);
    older.orders.setCardKeys(keys);
    Handset again = older.handset(cookie);
    EXPECT_EQ(topUp(again, userId, 6), "OK");
}

// The state file keeps passwords as salted hashes and sessions by the digests of their ids and tokens: a restart
// still signs the user in with the same password, keeps the session and its token, and refuses a wrong password.
TEST_F(StateFileTest, TheFileKeepsNoPasswordOrSessionTokenInTheClear) {
    std::string cookie, token, uasToken, userId;
    {
        SandboxRun first(path_);
        Handset h = first.handset();
        userId = registerAndSignIn(h, "13800000001");
        ASSERT_EQ(h.call("user.add.card", {{"userId", userId}, {"cardNo", "3101000011112222"}, {"alias", "公交卡"},
                                           {"defaultFlag", "1"}})["result"],
                  "OK");
        ASSERT_EQ(h.call("user.change.acc.pwd", {{"userId", userId}, {"cardNo", "3101000011112222"},
                                                 {"oldPwd", "123456"}, {"newPwd", "card-pw9"},
                                                 {"reNewPwd", "card-pw9"}})["result"],
                  "OK");
        Json signedIn = h.signIn("13800000001", "secret1");
        token = signedIn["msg"]["token"].get<std::string>();
        uasToken = signedIn["msg"]["uasToken"].get<std::string>();
        cookie = h.cookie;
    }
    const std::string text = readAll(path_);
    const std::string sessionId = cookie.substr(cookie.find('=') + 1);
    for (const std::string& secret : {std::string("secret1"), std::string("card-pw9"), sessionId, token, uasToken}) {
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the file";
    }
    EXPECT_EQ(text.find("\"123456\""), std::string::npos) << "nor the first card account password";

    SandboxRun second(path_);
    ASSERT_EQ(second.found, StateFile::Found::Restored);
    Handset same = second.handset(cookie);
    second.server.clearReceived();
    Json info = testing::openReply(
        testing::postTo(second.server.port(), "/ac/ps",
                        seal(testing::envelope("user.info", {{"id", userId}}, token), testing::testKeys().bodyKey),
                        {{"Cookie", cookie}}),
        testing::testKeys().bodyKey);
    EXPECT_EQ(info["result"], "OK") << "the session is kept";
    ASSERT_EQ(second.server.received().size(), 1u);
    EXPECT_TRUE(second.server.received()[0].tokenMatched) << "the kept token still matches";
    EXPECT_FALSE(info["msg"].contains("token")) << "a restored session puts no token into replies";
    const Json balance{{"userId", userId}, {"cardNo", "3101000011112222"}, {"quyType", "2"}};
    Json right = balance, wrong = balance;
    right["pwd"] = "card-pw9";
    wrong["pwd"] = "123456";
    EXPECT_EQ(same.call("card.bal.query", right)["msg"]["quyResult"]["result"], "1000");
    EXPECT_EQ(same.call("card.bal.query", wrong)["msg"]["quyResult"]["result"], "3001");

    Handset other = second.handset();
    EXPECT_EQ(other.signIn("13800000001", "secret2")["msg"]["result"], "EC2") << "a wrong password is refused";
    EXPECT_EQ(other.signIn("13800000001", "secret1")["msg"]["result"], "OK");
    EXPECT_TRUE(second.accounts.passwordMatches("13800000001", "secret1"));
}

TEST_F(StateFileTest, AFreshFileStartsCleanAndIsWrittenAtTheFirstChange) {
    SandboxRun run(path_);
    EXPECT_EQ(run.found, StateFile::Found::Nothing);
    EXPECT_FALSE(std::filesystem::exists(path_));
    Handset h = run.handset();
    EXPECT_EQ(h.signIn("13800000000", "123456")["msg"]["result"], "EC5") << "nobody is registered";
    registerAndSignIn(h, "13800000001");
    auto kept = parseState(readAll(path_));
    ASSERT_TRUE(kept);
    EXPECT_EQ((*kept)["version"], kStateVersion);
    EXPECT_EQ((*kept)["accounts"]["users"].size(), 1u);
}

// A damaged file: set aside as it was (renamed with ".damaged"), and every part starts clean, including the parts the
// file held intact.
TEST_F(StateFileTest, ADamagedFileIsSetAsideAndTheSandboxStartsClean) {
    const std::string good = fileOfOneUser();
    auto edited = [&](auto change) {
        Json state = *parseState(good);
        change(state);
        return state.dump();
    };
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "garbage"},
        {"cut short", good.substr(0, good.size() / 2)},
        {"not an object", "[1, 2]"},
        {"nested too deep", "{\"accounts\":" + std::string(100, '[') + std::string(100, ']') + "}"},
        {"another version", edited([](Json& s) { s["version"] = kStateVersion + 1; })},
        {"a version older than it reads", edited([](Json& s) { s["version"] = kOldestStateVersion - 1; })},
        {"users not a list", edited([](Json& s) { s["accounts"]["users"] = "x"; })},
        {"a user without a password", edited([](Json& s) { s["accounts"]["users"][0].erase("passwordHash"); })},
        {"a user with a clear password", edited([](Json& s) { s["accounts"]["users"][0]["password"] = "secret1"; })},
        {"sessions by their clear ids", edited([](Json& s) {
             s["accounts"]["sessions"] = s["accounts"]["sessionDigests"];
             s["accounts"].erase("sessionDigests");
         })},
        {"a session with a clear token", edited([](Json& s) {
             Json& session = s["sessions"][0];
             session["token"] = "0123456789abcdef0123456789abcdef";
             session.erase("tokenDigest");
         })},
        {"two users with one phone",
         edited([](Json& s) {
             Json twin = s["accounts"]["users"][0];
             twin["id"] = "20000";
             s["accounts"]["users"].push_back(twin);
         })},
        {"a session of nobody", edited([](Json& s) { s["accounts"]["sessionDigests"]["abc"] = "99999"; })},
        {"an order's load record not a text",
         edited([](Json& s) {
             s["orders"]["orders"] = Json::array({Json{{"kind", 0}, {"userId", "1"}, {"orderId", "1"},
                                                       {"orderNo", "1"}, {"name", ""}, {"amount", "1"},
                                                       {"status", "2"}, {"cardType", ""}, {"payModel", "2"},
                                                       {"createdTime", ""}, {"loadAsn", 7}, {"loadCardTradeNo", ""}}});
         })},
        {"an order of no kind", edited([](Json& s) {
             s["orders"]["orders"] = Json::array({Json{{"kind", 7}, {"userId", "1"}, {"orderId", "1"},
                                                       {"orderNo", "1"}, {"name", ""}, {"amount", "1"},
                                                       {"status", "1"}, {"cardType", ""}, {"payModel", "2"},
                                                       {"createdTime", ""}}});
         })},
        {"a picture that is not Base64", edited([](Json& s) {
             s["feedback"]["questions"] = Json::array({Json{{"id", "1"}, {"owner", "device:d"}, {"content", "c"},
                                                          {"phone", ""}, {"questionTime", "0"}, {"picture", "%%"}}});
         })},
        {"sessions not a list", edited([](Json& s) { s["sessions"] = Json::object(); })},
    };
    for (const auto& [what, text] : cases) {
        SCOPED_TRACE(what);
        std::filesystem::remove(path_ + ".damaged");
        {
            std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        }
        SandboxRun run(path_);
        EXPECT_EQ(run.found, StateFile::Found::Damaged);
        EXPECT_EQ(run.setAside, path_ + ".damaged");
        EXPECT_EQ(readAll(path_ + ".damaged"), text) << "kept as it was";
        EXPECT_FALSE(std::filesystem::exists(path_));
        EXPECT_FALSE(run.accounts.hasPhone("13800000001")) << "nothing of the damaged file is used";
        Handset h = run.handset();
        registerAndSignIn(h, "13800000003");
        auto fresh = parseState(readAll(path_));
        ASSERT_TRUE(fresh) << "a sound file is written at the next change";
        EXPECT_EQ((*fresh)["accounts"]["users"].size(), 1u);
    }
}

// Mended fault: a dangling link in the state file's place stopped the sandbox from starting (the link was moved
// aside while the file was checked, then moving the file aside failed), and so ended the simulator's first start.
// Whatever stands there that is no file of its own (a link, dangling or to a sound file outside, a folder, a sound
// file with a second name) is set aside, the sandbox starts clean, and nothing outside is read or changed.
TEST_F(StateFileTest, WhatStandsInTheFilesPlaceThatIsNoFileOfItsOwnIsSetAside) {
    const std::string good = fileOfOneUser();
    const std::string outside = folder_ + "/outside.json";
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a dangling link", [&] { ASSERT_EQ(::symlink((folder_ + "/gone").c_str(), path_.c_str()), 0); }},
        {"a link to a sound file", [&] { ASSERT_EQ(::symlink(outside.c_str(), path_.c_str()), 0); }},
        {"a folder", [&] { ASSERT_TRUE(std::filesystem::create_directory(path_)); }},
        {"a second name of a sound file", [&] { ASSERT_EQ(::link(outside.c_str(), path_.c_str()), 0); }},
        // Mended fault: another user's file was set aside while it was checked (as the application's start set it
        // aside in the data folder too), then setting it aside failed and the simulator's start ended.
        {"a sound file of another user",
         [&] {
             { std::ofstream(path_, std::ios::binary | std::ios::trunc) << good; }
             ASSERT_EQ(::chown(path_.c_str(), 4242, 4242), 0);  // root gives it away
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(path_);
        std::filesystem::remove_all(path_ + ".damaged");
        { std::ofstream(outside, std::ios::binary | std::ios::trunc) << good; }
        ASSERT_EQ(::chmod(outside.c_str(), 0644), 0);
        c.plant();
        SandboxRun run(path_);
        EXPECT_EQ(run.found, StateFile::Found::Damaged);
        EXPECT_EQ(run.setAside, path_ + ".damaged");
        EXPECT_FALSE(run.accounts.hasPhone("13800000001")) << "read where it led";
        Handset h = run.handset();
        registerAndSignIn(h, "13800000003");
        EXPECT_EQ(readAll(outside), good) << "changed outside";
        struct stat st {};
        ASSERT_EQ(::stat(outside.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << "its mode changed";
        EXPECT_FALSE(std::filesystem::exists(folder_ + "/gone"));
        ASSERT_TRUE(parseState(readAll(path_))) << "its own file is written at the next change";
    }
}

// Mended fault: the simulator's start keeps the data folder the state file is in under the same rules, and set a file
// of another user aside while the sandbox was starting on it: setting it aside again failed and the sandbox did not
// start. Set aside once, by whichever comes first, the sandbox starts clean.
TEST_F(StateFileTest, AFileSetAsideMeanwhileByAnotherProcessStartsTheSandboxClean) {
    { std::ofstream(path_, std::ios::binary | std::ios::trunc) << "{\"version\": 3, \"part\": 1}"; }
    ASSERT_EQ(::chown(path_.c_str(), 4242, 4242), 0);
    StateFile file(path_);
    int cleaned = 0;
    // Between the look at the file and setting it aside: the other process sets it aside first.
    file.add({"part", [] { return Json(); }, [&](const Json& value) {
                  if (value.is_null() && ++cleaned == 1) {
                      EXPECT_TRUE(pf::fs::setAside(path_).ok());
                  }
                  return true;
              }});
    std::string aside;
    auto found = file.load(&aside);
    ASSERT_TRUE(found.ok()) << found.error().message;
    EXPECT_EQ(*found, StateFile::Found::Damaged);
    EXPECT_EQ(cleaned, 1) << "started clean";
    EXPECT_TRUE(std::filesystem::exists(path_ + ".damaged"));
    EXPECT_FALSE(std::filesystem::exists(path_ + ".damaged-2")) << "set aside twice";
    EXPECT_TRUE(file.save().ok());
    EXPECT_TRUE(parseState(readAll(path_))) << "its own file is written at the next change";
}

// A file of the version before (without the parts and members added since) is read: what it holds is kept, what it
// lacks starts clean.
TEST_F(StateFileTest, AFileOfTheVersionBeforeIsRead) {
    Json state = *parseState(fileOfOneUser());
    state["version"] = 2;
    state["accounts"].erase("tourismSets");
    state["accounts"].erase("nextIssued");
    state["orders"].erase("topUpsMade");
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << state.dump();
    }
    SandboxRun run(path_);
    EXPECT_EQ(run.found, StateFile::Found::Restored);
    EXPECT_TRUE(run.accounts.hasPhone("13800000001"));
}

TEST(ParseState, TakesOnlyAnObjectWithinItsBounds) {
    EXPECT_TRUE(parseState("{\"a\":[[1]]}"));
    EXPECT_FALSE(parseState(""));
    EXPECT_FALSE(parseState("\"text\""));
    std::string deep = "{\"a\":" + std::string(kMaxStateDepth, '[') + std::string(kMaxStateDepth, ']') + "}";
    EXPECT_FALSE(parseState(deep));
    std::string large = "{\"a\":\"" + std::string(kMaxStateBytes, 'x') + "\"}";
    EXPECT_FALSE(parseState(large));
}

}  // namespace
}  // namespace sandbox
