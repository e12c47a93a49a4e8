// The simulator installs the application's bundle from the package's deployment file before the application
// starts, as a handset's system does: the requests then carry the package's build number, where they once carried
// "" (an empty build counted as 0 against the server's newest build, and the about page showed no version). It
// provides the package's own pictures too, so that the screens draw them where they once drew nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/AppDelegate.h"
#include "app/shell/HomePage.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/paths.h"
#include "platform/graphics/codec.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"
#include "sim/bundle.h"
#include "support/app_fixture.h"
#include "support/test_environment.h"

namespace {

class PackageBundle : public testing_support::AppFixture {};

TEST_F(PackageBundle, TheDeploymentFilesBuildNumberReachesTheServerConfigurationRequest) {
    ASSERT_TRUE(operatorServer().loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
    pf::Bundle::install(pf::Bundle{});
    sim::installPackageBundle();
    const pf::Bundle bundle = pf::Bundle::main();
    EXPECT_FALSE(bundle.displayName.empty());
    EXPECT_FALSE(bundle.name.empty());
    EXPECT_FALSE(bundle.shortVersion.empty());
    EXPECT_FALSE(bundle.identifier.empty());
    ASSERT_FALSE(bundle.version.empty());

    ASSERT_TRUE(Townpass::shell::AppDelegate::sharedAppdelegate().application(pf::ui::Application::shared(), pf::Dict{}));
    for (int second = 0; second < 5 && lastSent("base.cfg").is_null(); ++second) {
        settle();
        loop_->advance(1);
    }
    settle();
    ASSERT_FALSE(lastSent("base.cfg").is_null()) << "the application asked for its server configuration";
    EXPECT_EQ(lastSent("base.cfg")["appVersion"], bundle.version);
}

// The home bar's buttons draw the package's pictures at start: white on the theme-coloured bar, where they once
// drew nothing (the package's pictures were never provided, and an image of a name only drew no pixels).
TEST_F(PackageBundle, TheHomeBarsButtonsDrawThePackagesPicturesAtStart) {
    ASSERT_TRUE(operatorServer().loadFixtures(std::string(TOWNPASS_SANDBOX_FIXTURES) + "/operator").ok());
    auto provided = sim::installPackagePictures();
    ASSERT_TRUE(provided) << provided.error().message;
    EXPECT_GE(*provided, 20U) << "the icons and the eight card faces";
    ASSERT_TRUE(Townpass::shell::AppDelegate::sharedAppdelegate().application(pf::ui::Application::shared(), pf::Dict{}));
    pf::ui::Driver driver;
    for (int second = 0; second < 5 && !driver.find(Townpass::shell::kMessageButtonName); ++second) {
        settle();
        loop_->advance(1);
    }
    settle();
    auto window = pf::ui::Application::shared().keyWindow();
    ASSERT_TRUE(window);
    window->layoutIfNeeded();
    auto picture = pf::ui::renderView(*window, 2);
    ASSERT_TRUE(picture) << picture.error().message;
    for (const char* button : {Townpass::shell::kMessageButtonName, Townpass::shell::kPersonalCentreButtonName}) {
        SCOPED_TRACE(button);
        auto found = driver.find(button);
        ASSERT_TRUE(found) << driver.describe();
        const pf::ui::Rect r = (*found)->frameInWindow();
        int white = 0;
        for (int y = static_cast<int>(r.y() * 2); y < static_cast<int>(r.maxY() * 2); ++y)
            for (int x = static_cast<int>(r.x() * 2); x < static_cast<int>(r.maxX() * 2); ++x)
                if (auto p = picture->bitmap().pixelAt(x, y); p && p->a == 255 && p->r > 240 && p->g > 240 && p->b > 240)
                    ++white;
        EXPECT_GT(white, 60) << "the picture's white strokes on the bar";
    }
}

// The package's folder of pictures as the simulator reads it: each name at its highest scale, other files left
// alone; a folder over the bounds or with a damaged picture provides nothing and says which file (outside the
// simulator's control once a package is edited by hand, so bounded and checked as any outside input).
TEST(PackagePictures, AreProvidedByNameAtTheirScaleWithinBoundsOrNotAtAll) {
    const auto pngOf = [](int w, int h) {
        auto image = pf::gfx::solidImage({double(w), double(h)}, {1, 0, 0, 1});
        return pf::gfx::encodePng(image.value()).value();
    };
    struct File {
        std::string name;
        pf::Bytes bytes;
    };
    struct Case {
        const char* what;
        std::vector<File> files;
        long provided;  // -1: an error naming `named`
        const char* named;
    };
    const pf::Bytes big(sim::kMaxPackagePictureBytes + 1, 'x');
    const std::vector<Case> cases{
        {"no folder", {}, 0, ""},
        {"names and scales", {{"mail.png", pngOf(4, 2)}, {"mail@2x.png", pngOf(8, 4)}, {"user@2x.png", pngOf(6, 6)},
                              {"notes.txt", {'x'}}, {"@2x.png", pngOf(2, 2)}},
         2, ""},
        {"a damaged picture", {{"mail@2x.png", pngOf(8, 4)}, {"user@2x.png", {'n', 'o'}}}, -1, "user@2x.png"},
        {"a picture over the size bound", {{"mail@2x.png", big}}, -1, "mail@2x.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::TestEnvironment environment(testing_support::Bundle::Own);
        const std::string folder = pf::env().paths().inBundle("images");
        for (const File& file : c.files) ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(folder, file.name), file.bytes));
        auto provided = sim::installPackagePictures();
        if (c.provided < 0) {
            ASSERT_FALSE(provided);
            EXPECT_NE(provided.error().message.find(c.named), std::string::npos) << provided.error().message;
            EXPECT_EQ(pf::ui::imagePixels(pf::ui::imageNamed("mail")), nullptr) << "nothing provided";
            continue;
        }
        ASSERT_TRUE(provided) << provided.error().message;
        EXPECT_EQ(static_cast<long>(*provided), c.provided);
        if (c.provided == 0) continue;
        const pf::ui::Image mail = pf::ui::imageNamed("mail");
        ASSERT_NE(pf::ui::imagePixels(mail), nullptr);
        EXPECT_EQ(mail->size, (pf::ui::Size{4, 2})) << "the @2x picture, at scale 2";
        EXPECT_EQ(pf::ui::imagePixels(mail)->pixelWidth(), 8);
        const pf::ui::Image user = pf::ui::imageNamed("user.png");
        ASSERT_NE(pf::ui::imagePixels(user), nullptr);
        EXPECT_EQ(user->size, (pf::ui::Size{3, 3}));
    }
    // Each picture is decoded when first asked for, not at start: a PNG damaged past its signature is provided and
    // shows nothing, and the others show.
    testing_support::TestEnvironment environment(testing_support::Bundle::Own);
    const std::string folder = pf::env().paths().inBundle("images");
    pf::Bytes cut = pngOf(8, 4);
    cut.resize(cut.size() - 20);  // its last chunks cut off
    ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(folder, "mail@2x.png"), pngOf(8, 4)));
    ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(folder, "user@2x.png"), cut));
    auto provided = sim::installPackagePictures();
    ASSERT_TRUE(provided) << provided.error().message;
    EXPECT_EQ(*provided, 2u);
    EXPECT_NE(pf::ui::imagePixels(pf::ui::imageNamed("mail")), nullptr);
    EXPECT_EQ(pf::ui::imagePixels(pf::ui::imageNamed("user")), nullptr);
}

}  // namespace
