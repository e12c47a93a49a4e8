#include <gtest/gtest.h>

#include <string>

#include "app/shell/ServerConfig.h"
#include "app/shell/ShellKeys.h"
#include "platform/foundation/dates.h"
#include "shell_fixture.h"
#include "support/log_capture.h"

using namespace Townpass;
using namespace Townpass::shell;

namespace {

using testing_support::ShellFixture;

template <class T>
pf::Value stored(const SettingKey<T>& key) {
    return pf::Value(TownpassPlartform::setting(key));
}

class ServerConfig : public ShellFixture {
protected:
    // Serves "base.cfg" with this "msg" and sends the request.
    void configure(JSON msg, std::string result = "OK") {
        auto& server = operatorServer();
        server.clearReceived();
        server.on("base.cfg", [msg, result](const sandbox::Received&) {
            if (result != "OK") return sandbox::Reply::failure(result, "配置暂不可用");
            return sandbox::Reply::ok(msg);
        });
        delegate().talkToServer();
        waitFor([&] { return !server.received().empty() && Network::tokenDict().empty(); });
        loop_->runUntilIdle();
    }
};

TEST_F(ServerConfig, RequestDescribesTheDevice) {
    signIn("1001");
    TownpassPlartform::saveSetting(kMacAddressKey, "00:11:22:33:44:55");
    configure(JSON::object());
    // The patch check goes out beside the configuration request; either may reach the server first.
    JSON envelope;
    for (const auto& r : operatorServer().received())
        if (r.envelope.value("serMethod", "") == "base.cfg") envelope = r.envelope;
    ASSERT_EQ(envelope.value("serMethod", ""), "base.cfg");
    EXPECT_EQ(envelope["userid"], "1001");
    EXPECT_EQ(envelope["uuid"], "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const auto& device = envelope["parameters"][0];
    const JSON expected = {{"clazz", "UDevInfo"},         {"userid", "1001"},    {"mac", "00:11:22:33:44:55"},
                           {"uuid", envelope["uuid"]},    {"brand", "Apple"},    {"devModel", "iPhone"},
                           {"osName", "iOS"},             {"osPf", "iOS"},       {"osVer", "16.0"},
                           {"appVersion", "120"},         {"reqTime", "1700000000000"}};
    EXPECT_EQ(device, expected);
}

TEST_F(ServerConfig, StorageRulesPerMember) {
    // What an earlier configuration (or the launch defaults) left.
    TownpassPlartform::saveSetting(kSmartBandServerKey, "https://127.0.0.1:9/base");
    TownpassPlartform::saveSetting(kWatchItemIDKey, "keep-watch");
    TownpassPlartform::saveSetting(kMacAddressKey, "00:11");
    TownpassPlartform::saveSetting(kExpressKey, "keep-express");
    TownpassPlartform::saveSetting(kSupportEmailKey, "old@example.com");
    TownpassPlartform::saveSetting(kAppUpdateURLKey, "https://old.example/app");
    TownpassPlartform::saveSetting(kMerchantRegionListKey, "keep-region");

    configure(JSON{{"watchServer", ""},
                   {"watchId", ""},
                   {"braceletId", "B7"},
                   {"prepayEnable", "1"},
                   {"serviceDetailLst", JSON::array({{{"str", "充值"}}, {{"str", "售卡"}}})},
                   {"mac", nullptr},
                   {"express", ""},
                   {"payModeLst", JSON::array({{{"code", "1"}}})},
                   {"serOfficeTypeLst", {{"serOfficeTypeLst", JSON::array({{{"code", 1}, {"name", "自有"}}})}}},
                   {"versCode", "1"}});

    // Band and top-up values: only non-empty texts replace what was stored.
    EXPECT_EQ(stored(kSmartBandServerKey), pf::Value("https://127.0.0.1:9/base"));
    EXPECT_EQ(stored(kWatchItemIDKey), pf::Value("keep-watch"));
    EXPECT_EQ(stored(kBandItemIDKey), pf::Value("B7"));
    EXPECT_EQ(stored(kPreChargeEnableKey), pf::Value("1"));
    // Null or empty values keep what was stored; a missing member stores the empty text.
    EXPECT_EQ(stored(kMacAddressKey), pf::Value("00:11"));
    EXPECT_EQ(stored(kExpressKey), pf::Value("keep-express"));
    EXPECT_EQ(stored(kMerchantRegionListKey), pf::Value(""));
    EXPECT_TRUE(stored(kPayModeLstKey).isArray());
    // Always stored, missing or not.
    EXPECT_EQ(stored(kSupportEmailKey), pf::Value(""));
    EXPECT_EQ(stored(kAppUpdateURLKey), pf::Value(""));
    // Derived lists.
    EXPECT_EQ(stored(kServiceTypeKey), pf::Value(pf::Array{"全部", "充值", "售卡"}));
    const pf::Value branchTypes(pf::Array{pf::Dict{{"", "全部"}}, pf::Dict{{"1", "自有"}}});
    EXPECT_EQ(stored(kBranchTypeArrayKey), branchTypes);
    EXPECT_EQ(pf::Value(delegate().serviceList), branchTypes);
    // Build 120 against version 1: no prompt.
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_FALSE(TownpassPlartform::isUserDefaultHasValueForKey(kCheckUpdateKey));
}

// Safe form: the band cloud's requests carry the application's key and secret and the user's id hash, and the
// firmware is written into the band, so a configuration reply naming any other address than an https one for either
// is refused with a log line, and the stored address kept.
TEST_F(ServerConfig, BandCloudAndFirmwareAddressesAreStoredOnlyWhenHttps) {
    const std::string band = "https://127.0.0.1:9/base", firmware = "https://127.0.0.1:9/fw";
    testing_support::LogCapture log;  // lines come from the network thread too
    for (const char* address : {"http://127.0.0.1:10/base", "HTTP://127.0.0.1:10/base", "ftp://127.0.0.1:10/base",
                                "127.0.0.1:10/base", "https://"}) {
        TownpassPlartform::saveSetting(kSmartBandServerKey, band);
        TownpassPlartform::saveSetting(kSmartBandFirmwareURLKey, firmware);
        log.clear();
        configure(JSON{{"watchServer", address}, {"watchFirmwareAddr", address}});
        EXPECT_EQ(stored(kSmartBandServerKey), pf::Value(band)) << address;
        EXPECT_EQ(stored(kSmartBandFirmwareURLKey), pf::Value(firmware)) << address;
        for (const char* member : {"\"watchServer\" refused", "\"watchFirmwareAddr\" refused"})
            EXPECT_EQ(log.count(member), 1u) << address << " " << member;
    }
    configure(JSON{{"watchServer", "https://127.0.0.1:11/base"}, {"watchFirmwareAddr", "https://127.0.0.1:11/fw"}});
    EXPECT_EQ(stored(kSmartBandServerKey), pf::Value("https://127.0.0.1:11/base"));
    EXPECT_EQ(stored(kSmartBandFirmwareURLKey), pf::Value("https://127.0.0.1:11/fw"));
}

TEST_F(ServerConfig, RefusedReplyShowsTheMessageAndStoresNothing) {
    const pf::Value branchTypes(pf::Array{pf::Dict{{"", "全部"}}, pf::Dict{{"3", "合作"}}});
    TownpassPlartform::saveSetting(kBranchTypeArrayKey, branchTypes.asArray());
    TownpassPlartform::saveSetting(kSupportEmailKey, "old@example.com");
    configure(JSON::object(), "ERR_CFG");
    loop_->advance(1.0);
    ASSERT_TRUE(lastAlert());
    EXPECT_EQ(lastAlert()->message(), "配置暂不可用");
    EXPECT_EQ(stored(kSupportEmailKey), pf::Value("old@example.com"));
    EXPECT_EQ(pf::Value(delegate().serviceList), branchTypes);
}

TEST_F(ServerConfig, NewerVersionIsOfferedAndTheOfferTimeKept) {
    pf::ui::Application::shared().setOpenableSchemes({"https"});
    for (const char* versCode : {"120", "12x", "abc"}) {
        configure(JSON{{"versCode", versCode}, {"appUrl", "https://example.com/new"}});
        EXPECT_EQ(alertCount(), 0u) << versCode;
    }
    configure(JSON{{"versCode", "121"}, {"appChangeLog", "修复若干问题"}, {"appUrl", "https://example.com/new"}});
    auto prompt = lastAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), "有新版本啦，快去更新吧");
    EXPECT_EQ(prompt->message(), "修复若干问题");
    EXPECT_EQ(stored(kCheckUpdateKey), pf::Value(pf::formatDate(1700000000.0, "yyyy-MM-dd HH:mm:ss")));
    ASSERT_TRUE(tap(prompt, "更新"));
    EXPECT_EQ(pf::ui::Application::shared().openedURLs(), std::vector<std::string>{"https://example.com/new"});
}

TEST_F(ServerConfig, UpdateOpensOnlyAnAddress) {
    pf::ui::Application::shared().setOpenableSchemes({"https", "itms-apps"});
    for (const char* text : {"", "not a url", "://x", "https://example.com/a b"}) {
        TownpassPlartform::saveSetting(kAppUpdateURLKey, text);
        shell::updateApp();
    }
    EXPECT_TRUE(pf::ui::Application::shared().openedURLs().empty());
    TownpassPlartform::saveSetting(kAppUpdateURLKey, "itms-apps://example.com/id1");
    shell::updateApp();
    EXPECT_EQ(pf::ui::Application::shared().openedURLs().size(), 1u);
}

// The configuration is asked again on return to the foreground only after an update was offered more than a
// day earlier.
TEST_F(ServerConfig, ForegroundRepeatsTheRequestAfterADay) {
    auto& server = operatorServer();
    server.on("base.cfg", [](const sandbox::Received&) { return sandbox::Reply::ok(); });
    delegate().applicationWillEnterForeground();
    loop_->runUntilIdle();
    EXPECT_TRUE(Network::tokenDict().empty());

    TownpassPlartform::saveSetting(kCheckUpdateKey, pf::formatDate(clock_->now() - 86400, "yyyy-MM-dd HH:mm:ss"));
    delegate().applicationWillEnterForeground();
    EXPECT_TRUE(Network::tokenDict().empty());

    TownpassPlartform::saveSetting(kCheckUpdateKey, pf::formatDate(clock_->now() - 86401, "yyyy-MM-dd HH:mm:ss"));
    delegate().applicationWillEnterForeground();
    EXPECT_EQ(Network::tokenDict().count("base.cfg"), 1u);
    waitFor([&] { return configRequests(server) == 1 && Network::tokenDict().empty(); });
}

TEST_F(ServerConfig, PackagedFixtureIsAcceptedAsItStands) {
    auto& server = operatorServer();
    auto loaded = server.loadFixtures(testing_support::sourcePath("sandbox/fixtures/operator"));
    ASSERT_TRUE(loaded.ok());
    delegate().talkToServer();
    waitFor([&] { return !server.received().empty() && Network::tokenDict().empty(); });
    loop_->runUntilIdle();
    EXPECT_EQ(stored(kServiceTypeKey), pf::Value(pf::Array{"全部", "充值", "售卡"}));
    EXPECT_EQ(stored(kAppUpdateURLKey), pf::Value("https://example.com/townpass/download"));
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace

namespace {

// The "base.cfg" parser: a reply without a "msg" object, or whose "msg" holds no member of a configuration (an
// empty one, or only the session's tokens), is refused whole (mended fault: it wiped the stored configuration
// with blanks); members of the wrong kind read as not given, by each member's storage rule.
TEST(ServerConfigReply, ParsesEachMemberByItsRuleAndRefusesAReplyWithoutMsg) {
    for (const char* text : {R"({"result":"OK"})", R"({"result":"OK","msg":"x"})", R"({"result":"OK","msg":["1"]})",
                             R"({"result":"OK","msg":""})", R"(["msg"])", R"({"result":"OK","msg":{}})",
                             R"({"result":"OK","msg":{"token":"t1","uasToken":"u1"}})"}) {
        auto parsed = shell::ServerConfigQuery::parse(Townpass::Reply(JSON::parse(text)));
        ASSERT_FALSE(parsed.ok()) << text;
        EXPECT_EQ(parsed.error().domain, pf::ErrorDomain::Reply) << text;
    }
    EXPECT_FALSE(shell::ServerConfigQuery::parse(Townpass::Reply()).ok());

    auto parsed = shell::ServerConfigQuery::parse(Townpass::Reply(JSON::parse(R"({"result":"OK","msg":{
        "supportEmail":"help@example.com", "watchServer":["not text"], "watchId":"W1",
        "serviceDetailLst":[{"str":"充值"},"loose",{"other":"x"}], "mac":"", "payModeLst":[{"code":"1"}],
        "mchRegionLst":{"a":"1"}, "serOfficeTypeLst":{"serOfficeTypeLst":[{"code":"1","name":"自有"},{}]},
        "versCode":"121", "appChangeLog":"修复"}})")));
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    const auto& c = *parsed;
    EXPECT_EQ(c.supportEmail, pf::Value("help@example.com"));
    EXPECT_EQ(c.appUrl, pf::Value(""));  // missing: stores ""
    EXPECT_EQ(c.watchServer, "");        // not text: not stored
    EXPECT_EQ(c.watchId, "W1");
    EXPECT_EQ(c.serviceTypes, (std::vector<std::string>{"充值", "", ""}));
    EXPECT_FALSE(c.mac);                           // "": the stored value stays
    EXPECT_EQ(c.express, pf::Value(""));           // missing: stores ""
    ASSERT_TRUE(c.payModeLst && c.payModeLst->isArray());
    ASSERT_TRUE(c.mchRegionLst && c.mchRegionLst->isDict());
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(c.branchTypes, (Pairs{{"1", "自有"}, {"", ""}}));
    EXPECT_EQ(c.versCode, "121");
    EXPECT_EQ(c.appChangeLog, "修复");
}

// Through the server road: a reply whose "msg" is not an object keeps every stored value.
TEST_F(ServerConfig, ReplyWithoutMsgObjectKeepsTheStoredConfiguration) {
    TownpassPlartform::saveSetting(kSupportEmailKey, "old@example.com");
    TownpassPlartform::saveSetting(kMerchantRegionListKey, "keep-region");
    auto& server = operatorServer();
    server.on("base.cfg", [](const sandbox::Received&) {
        sandbox::Reply reply;
        reply.body = sandbox::Json{{"result", "OK"}, {"msg", "no configuration"}};
        return reply;
    });
    delegate().talkToServer();
    waitFor([&] { return !server.received().empty() && Network::tokenDict().empty(); });
    loop_->advance(1.0);
    EXPECT_EQ(stored(kSupportEmailKey), pf::Value("old@example.com"));
    EXPECT_EQ(stored(kMerchantRegionListKey), pf::Value("keep-region"));
    EXPECT_EQ(alertCount(), 0u);
}

}  // namespace
