// The sandbox program's operator fixtures: the pictures they name, and the update offer of the server
// configuration.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "sandbox/host/http_host.h"
#include "sandbox/pictures.h"
#include "sandbox/city.h"
#include "sandbox/server_configuration.h"
#include "support/test_environment.h"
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

// As the sandbox program serves them: the icons from their folder, every other picture made with its caption.
TEST(OperatorFixtures, EveryPictureTheRepliesNameIsServedAsAPng) {
    OperatorServer server(testKeys());
    server.servePicturesOfReplies(captionedPicture);
    ASSERT_TRUE(server.loadFixtures(kFixtures).ok());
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

// Kept from one run to the next: the second maker (a later run) reads the picture the first one made, and a kept
// file that is not a picture is made again.
TEST(OperatorFixtures, AKeptPictureIsReadBackAndADamagedOneMadeAgain) {
    std::string pattern = (std::filesystem::temp_directory_path() / "sandbox-pictures-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::string folder = pattern + "/kept";
    const std::string made = keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡");
    EXPECT_EQ(made, captionedPicture("/img/banner/y@2x.png", "年卡"));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);

    // Another picture in its place shows that the next run reads the file rather than drawing.
    const std::string other = captionedPicture("/img/banner/other@2x.png", "活动");
    ASSERT_TRUE(pf::fs::writeFileAtomic(files[0].string(), std::string_view(other)).ok());
    EXPECT_EQ(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡"), other);
    EXPECT_NE(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "活动"), other) << "another caption, another file";

    ASSERT_TRUE(pf::fs::writeFileAtomic(files[0].string(), std::string_view("not a picture")).ok());
    EXPECT_EQ(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡"), made);
    EXPECT_EQ(pf::fs::readText(files[0].string()).valueOr(""), made) << "kept again";
    std::filesystem::remove_all(pattern);
}

// Mended fault: the kept pictures (a folder outside the data folder) were read through a link, so a picture of
// anyone's choosing outside showed as the home banner. The folder is kept as the application's files are: a link or
// a file of another user in a picture's place is never read, but set aside and the picture made again; what it led to
// stays as it was.
TEST(OperatorFixtures, AKeptPictureIsNeverReadThroughALinkOrFromAnotherUsersFile) {
    testing_support::TestEnvironment env;
    const std::string folder = env.root() + "/kept";
    const std::string made = captionedPicture("/img/banner/y@2x.png", "年卡");
    ASSERT_EQ(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡"), made);
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string kept = files[0].string();
    const std::string outside = env.root() + "/outside.png";
    const std::string other = captionedPicture("/img/banner/other@2x.png", "别人的图");
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a picture outside", [&] { ASSERT_EQ(::symlink(outside.c_str(), kept.c_str()), 0); }},
        {"a second name of a picture outside", [&] { ASSERT_EQ(::link(outside.c_str(), kept.c_str()), 0); }},
        {"a picture of another user",
         [&] {
             ASSERT_TRUE(pf::fs::writeFileAtomic(kept, std::string_view(other)).ok());
             ASSERT_EQ(::chown(kept.c_str(), 4242, 4242), 0);  // root gives it away
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(pf::fs::writeFileAtomic(outside, std::string_view(other)).ok());
        c.plant();
        EXPECT_TRUE(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡") == made) << "read where it led";
        EXPECT_EQ(pf::fs::readText(outside).valueOr(""), other) << "changed outside";
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(kept + ".damaged"))) << "not set aside";
        struct stat st {};
        ASSERT_EQ(::lstat(kept.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid()) << "made again, its own";
    }
}

// Mended fault: the kept pictures' folder itself was named through a link, so pictures were written into whatever
// folder it led to. The folder is kept as the application's folders are: a link or another user's folder in its place
// is set aside and the folder made anew, its own; what the link led to is left as it was.
TEST(OperatorFixtures, TheKeptPicturesFolderIsNeverALinkNorAnotherUsersFolder) {
    namespace stdfs = std::filesystem;
    testing_support::TestEnvironment env;
    const std::string folder = env.root() + "/kept";
    const std::string outside = env.root() + "/outside";
    const std::string made = captionedPicture("/img/banner/y@2x.png", "年卡");
    const struct {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a folder outside", [&] { ASSERT_EQ(::symlink(outside.c_str(), folder.c_str()), 0); }},
        {"a folder of another user",
         [&] {
             stdfs::create_directories(folder);
             ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);  // root gives it away
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& gone : {folder, folder + ".damaged", outside}) stdfs::remove_all(gone);
        stdfs::create_directories(outside);
        c.plant();
        EXPECT_TRUE(keptCaptionedPictures(folder)("/img/banner/y@2x.png", "年卡") == made);
        EXPECT_TRUE(stdfs::is_empty(outside)) << "written where the link led";
        EXPECT_TRUE(stdfs::exists(stdfs::symlink_status(folder + ".damaged"))) << "not set aside";
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) << "made again, its own";
        EXPECT_EQ(std::distance(stdfs::directory_iterator(folder), stdfs::directory_iterator{}), 1) << "kept there";
    }
}

// The pictures a reply names, with what it calls them: its own addresses and plain paths, not another host's.
TEST(OperatorFixtures, APictureAReplyNamesIsMadeWithItsCaptionAtItsFirstRequest) {
    const Json reply = {{"result", "OK"},
                        {"msg",
                         {{"bannerLst", Json::array({{{"title", "年卡"}, {"icon", "img/banner/y.png"}},
                                                     {{"title", "活动"}, {"icon", "/img/banner/a@2x.png?v=2"}}})},
                          {"card", {{"name", "乐途通智能手表"}, {"defaultPic", "https://127.0.0.1:9/mall/1001.png"}}},
                          {"elsewhere", "https://example.com/x.png"},
                          {"photo", "upload/p1.JPG"},
                          {"text", "not a picture.pngx"}}}};
    EXPECT_EQ(replyPictures(reply, "https://127.0.0.1:9"),
              (std::vector<std::pair<std::string, std::string>>{{"/img/banner/y.png", "年卡"},
                                                                {"/img/banner/a@2x.png", "活动"},
                                                                {"/mall/1001.png", "乐途通智能手表"},
                                                                {"/upload/p1.JPG", "p1"}}));
    Json deep = Json::object();
    Json* at = &deep;
    for (int i = 0; i < 100; ++i) at = &((*at)["in"] = Json{{"picUrl", "d" + std::to_string(i) + ".png"}});
    EXPECT_LE(replyPictures(deep, {}).size(), 33u) << "at most 32 levels deep";

    OperatorServer server(testKeys());
    std::vector<std::string> made;
    server.servePicturesOfReplies([&made](const std::string& path, const std::string& caption) {
        made.push_back(path + " " + caption);
        return captionedPicture(path, caption);
    });
    server.on("home", [](const Received&) { return Reply::ok({{"bannerLst", Json::array({{{"title", "年卡"}, {"icon", "img/banner/y@2x.png"}}})}, {"photo", "p/1.jpg"}}); });
    server.serveFile("/p/1.jpg", "kept");
    ASSERT_TRUE(server.start().ok());
    EXPECT_EQ(testing::getFrom(server.port(), "/img/banner/y@2x.png").status, 404) << "not named yet";
    testing::Handset h{server.port(), {}};
    (void)h.call("home", Json::object());
    EXPECT_TRUE(made.empty()) << "made when first asked for, not before";
    for (int i = 0; i < 2; ++i) {
        auto answer = testing::getFrom(server.port(), "/img/banner/y@2x.png");
        ASSERT_EQ(answer.status, 200);
        auto image = pf::gfx::decodePng(pf::Bytes(answer.body.begin(), answer.body.end()), 2);
        ASSERT_TRUE(image.ok());
        EXPECT_EQ(image->size().width, 375);
        EXPECT_EQ(image->size().height, 110);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"/img/banner/y@2x.png 年卡"})) << "made once";
    EXPECT_EQ(testing::getFrom(server.port(), "/p/1.jpg").body, "kept") << "a served file stays as it is";
}

// A file made at its first request is made without the server's lock: while it is made, other requests are answered
// (they once all waited for it), and a second request for it waits for the one making rather than making it again.
TEST(OperatorFixtures, AFileBeingMadeHoldsUpNoOtherRequestAndIsMadeOnce) {
    OperatorServer server(testKeys());
    std::promise<void> otherAnswered, makingStarted;
    auto answered = otherAnswered.get_future().share();
    std::atomic<int> makes{0};
    std::atomic<bool> otherAnsweredMeanwhile{false};
    server.serveMade("/slow.png", [&] {
        if (makes++ == 0) makingStarted.set_value();
        otherAnsweredMeanwhile = answered.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        return std::string("made");
    });
    server.serveFile("/fast.txt", "fast");
    ASSERT_TRUE(server.start().ok());
    std::vector<std::thread> slow;
    std::vector<std::string> bodies(2);
    slow.emplace_back([&] { bodies[0] = testing::getFrom(server.port(), "/slow.png").body; });
    ASSERT_EQ(makingStarted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    slow.emplace_back([&] { bodies[1] = testing::getFrom(server.port(), "/slow.png").body; });
    const auto fast = testing::getFrom(server.port(), "/fast.txt");
    otherAnswered.set_value();
    for (auto& t : slow) t.join();
    EXPECT_TRUE(otherAnsweredMeanwhile) << "the other request waited for the picture";
    EXPECT_EQ(fast.status, 200);
    EXPECT_EQ(fast.body, "fast");
    EXPECT_EQ(bodies, (std::vector<std::string>{"made", "made"}));
    EXPECT_EQ(makes, 1);
}

// The merchants' areas were empty (the area box showed only 全部商圈): the configuration names the city's.
TEST(OperatorFixtures, TheServerConfigurationNamesTheCitysMerchantAreasAndOffersAnUpdateOnlyWhenAsked) {
    OperatorServer server(testKeys());
    ASSERT_TRUE(server.loadFixtures(kFixtures).ok());
    ASSERT_TRUE(serveConfiguration(server, kFixtures, false).ok());
    ASSERT_TRUE(server.start().ok());
    testing::Handset h{server.port(), {}};
    Json plain = h.call("base.cfg", {{"clazz", "CommonObj"}})["msg"];
    EXPECT_EQ(plain["versCode"], "0") << "no update by default";
    ASSERT_EQ(plain["mchRegionLst"].size(), city::merchantAreas().size());
    EXPECT_EQ(plain["mchRegionLst"][0]["area"], (Json{{"str", "老城商圈"}, {"id", "A1"}}));
    EXPECT_EQ(plain["mchRegionLst"][0]["regions"][0], (Json{{"str", "白湾大道"}, {"id", "A1-1"}}));
    // Every merchant lies in one of the areas.
    for (const auto& merchant : city::merchants()) {
        bool named = false;
        for (const auto& area : plain["mchRegionLst"]) named = named || area["area"]["id"] == merchant.area;
        EXPECT_TRUE(named) << merchant.name;
    }

    ASSERT_TRUE(serveConfiguration(server, kFixtures, true).ok());
    Json offered = h.call("base.cfg", {{"clazz", "CommonObj"}})["msg"];
    EXPECT_EQ(offered["versCode"], kOfferedBuild);
    EXPECT_NE(offered["appChangeLog"], "");
    EXPECT_EQ(offered["appUrl"], "https://example.com/townpass/download") << "the rest as the fixture has it";
    EXPECT_EQ(offered["mchRegionLst"], plain["mchRegionLst"]);

    EXPECT_FALSE(serveConfiguration(server, kFixtures + "/missing", true).ok());
}

}  // namespace
}  // namespace sandbox
