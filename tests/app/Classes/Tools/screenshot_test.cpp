// The picture of the whole screen: every window at its place, the status bar strip kept or cleared.
#include <gtest/gtest.h>

#include "app/Classes/Tools/Screenshot.h"
#include "platform/foundation/bundle.h"
#include "platform/ui/controls.h"
#include "support/feature_fixture.h"

namespace {

using pf::gfx::Pixel;
using testing_support::FeatureScreenFixture;

constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kGreen{0, 255, 0, 255};
constexpr Pixel kClear{0, 0, 0, 0};

class Screenshot : public FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        auto device = pf::Device::info();
        device.scale = 2;
        pf::Device::setInfo(device);
        pf::ui::Application::shared().setScreenSize({320, 568});
        window_->setFrame({0, 0, 320, 568});
        // The screen: white, a red strip across its top 40 points and a title in black.
        auto screen = std::make_shared<pf::ui::ViewController>();
        screen->view()->setBackgroundColor(pf::ui::Color::white());
        auto strip = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 320, 40});
        strip->setBackgroundColor(pf::ui::Color::rgb(1, 0, 0));
        screen->view()->addSubview(strip);
        auto title = std::make_shared<pf::ui::Label>(pf::ui::Rect{0, 100, 320, 40});
        title->setText("乐途通");
        title->setTextAlignment(pf::ui::TextAlignment::Center);
        title->setFont(pf::ui::Font::boldSystem(24));
        screen->view()->addSubview(title);
        show(screen);
        // A second window above it, half size about its centre (200, 310): it shows in (160, 300)-(240, 320).
        prompt_ = std::make_shared<pf::ui::Window>(pf::ui::Rect{120, 290, 160, 40});
        prompt_->setBackgroundColor(pf::ui::Color::rgb(0, 1, 0));
        prompt_->setTransform(pf::ui::Transform::scale(0.5, 0.5));
        prompt_->setWindowLevel(1001);
        pf::ui::Application::shared().addWindow(prompt_);
    }

    static Pixel at(const pf::gfx::Image& image, double x, double y) {
        return image.bitmap().pixelAt(static_cast<int>(x * 2), static_cast<int>(y * 2)).value_or(Pixel{1, 2, 3, 4});
    }

    std::shared_ptr<pf::ui::Window> prompt_;
};

TEST_F(Screenshot, DrawsEveryWindowAtItsPlaceOnAPictureOfTheScreen) {
    auto picture = Townpass::Screenshot::screenshot(true);
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    EXPECT_EQ(picture->pixelWidth(), 640);
    EXPECT_EQ(picture->pixelHeight(), 1136);
    EXPECT_EQ(picture->scale(), 2);
    EXPECT_EQ(at(*picture, 5, 5), kRed);      // the status bar strip is kept
    EXPECT_EQ(at(*picture, 5, 30), kRed);
    EXPECT_EQ(at(*picture, 5, 60), kWhite);
    EXPECT_EQ(at(*picture, 200, 310), kGreen);  // the window above, turned to half its size
    EXPECT_EQ(at(*picture, 130, 310), kWhite);
    EXPECT_EQ(at(*picture, 200, 295), kWhite);
    // The title's dark pixels are in its row, around the middle.
    int dark = 0;
    for (double y = 100; y < 140; y += 0.5)
        for (double x = 100; x < 220; x += 0.5) dark += at(*picture, x, y).r < 80;
    EXPECT_GT(dark, 200);
}

TEST_F(Screenshot, WithoutTheStatusBarTheTopOfEveryWindowIsClearedAfterItIsDrawn) {
    auto picture = Townpass::Screenshot::screenshot(false);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(at(*picture, 5, 5), kClear);
    EXPECT_EQ(at(*picture, 5, 19.5), kClear);
    EXPECT_EQ(at(*picture, 5, 20), kRed);
    // The upper window's own top 20 points, 10 once turned to half size, go with what lay under them.
    EXPECT_EQ(at(*picture, 200, 302), kClear);
    EXPECT_EQ(at(*picture, 200, 312), kGreen);

    // Windows are drawn by level: the upper window first, then the screen, hides the upper one.
    prompt_->setWindowLevel(-1);
    auto reordered = Townpass::Screenshot::screenshot(true);
    ASSERT_TRUE(reordered.ok());
    EXPECT_EQ(at(*reordered, 200, 310), kWhite);
}

}  // namespace
