// The sandbox program's operator fixtures: the pictures they name, and the update offer of the server
// configuration.
#include <filesystem>

#include <gtest/gtest.h>

#include "sandbox/host/http_host.h"
#include "sandbox/update_offer.h"
#include "tests/sandbox/client.h"

namespace sandbox {
namespace {

using testing::testKeys;

const std::string kFixtures = std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator";

// Every picture address in a reply: the texts of the picture members, at any depth.
void pictures(const Json& value, std::vector<std::string>& out) {
    if (value.is_array()) {
        for (const auto& item : value) pictures(item, out);
    } else if (value.is_object()) {
        for (const auto& [name, member] : value.items()) {
            const bool picture = name == "icon" || name == "iconSec" || name == "iconThi" || name == "picUrl" ||
                                 name == "imagePath" || name == "avatarPic";
            if (picture && member.is_string() && !member.get<std::string>().empty())
                out.push_back(member.get<std::string>());
            else
                pictures(member, out);
        }
    }
}

TEST(OperatorFixtures, EveryPictureTheRepliesNameIsServedAsAPng) {
    OperatorServer server(testKeys());
    auto served = server.serveFolder(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator-files");
    ASSERT_TRUE(served.ok());
    ASSERT_TRUE(server.start().ok());
    auto fixtures = detail::readJsonFolder(kFixtures);
    ASSERT_TRUE(fixtures.ok());
    std::vector<std::string> named;
    for (const auto& [method, reply] : *fixtures) pictures(reply, named);
    ASSERT_GE(named.size(), 3u * 14) << "the home definition's grid, tab bar and banners";
    for (const auto& path : named) {
        auto answer = testing::getFrom(server.port(), "/" + path);
        EXPECT_EQ(answer.status, 200) << path;
        EXPECT_EQ(answer.contentType, "image/png") << path;
        EXPECT_EQ(answer.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
    }
    EXPECT_EQ(testing::getFrom(server.port(), "/img/home/none.png").status, 404);
}

TEST(OperatorFixtures, TheServerConfigurationOffersAnUpdateOnlyWhenAsked) {
    OperatorServer server(testKeys());
    ASSERT_TRUE(server.loadFixtures(kFixtures).ok());
    ASSERT_TRUE(server.start().ok());
    testing::Handset h{server.port(), {}};
    EXPECT_EQ(h.call("base.cfg", {{"clazz", "CommonObj"}})["msg"]["versCode"], "0") << "no update by default";

    ASSERT_TRUE(offerUpdate(server, kFixtures).ok());
    Json offered = h.call("base.cfg", {{"clazz", "CommonObj"}})["msg"];
    EXPECT_EQ(offered["versCode"], kOfferedBuild);
    EXPECT_NE(offered["appChangeLog"], "");
    EXPECT_EQ(offered["appUrl"], "https://example.com/townpass/download") << "the rest as the fixture has it";

    EXPECT_FALSE(offerUpdate(server, kFixtures + "/missing").ok());
}

}  // namespace
}  // namespace sandbox
