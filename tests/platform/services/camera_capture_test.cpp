// The live camera stand-in: when it runs, what its stills are, and what its preview shows.
#include "platform/services/camera_capture.h"

#include <gtest/gtest.h>

#include "platform/graphics/canvas.h"
#include "platform/services/media_capture.h"
#include "platform/ui/render.h"
#include "support/test_environment.h"

namespace {

using pf::services::CameraCapture;

// Red on the left half, blue on the right.
pf::gfx::Image halves(double width, double height) {
    auto canvas = pf::gfx::Canvas::create({width, height}).value();
    canvas.fillRect({0, 0, width / 2, height}, {1, 0, 0, 1});
    canvas.fillRect({width / 2, 0, width / 2, height}, {0, 0, 1, 1});
    return canvas.makeImage();
}

void advance(double seconds) { pf::RunLoop::main().advance(seconds); }

TEST(CameraCapture, RunsOnceStartedAndDropsItsPictureWhenStopped) {
    testing_support::TestEnvironment env;
    CameraCapture::setScene(halves(8, 4));
    CameraCapture::setDelays(0.2, 0.3);
    CameraCapture camera;
    camera.start();
    EXPECT_FALSE(camera.isRunning());
    camera.captureStill();  // not running yet: nothing to take
    advance(0.2);
    EXPECT_TRUE(camera.isRunning());
    EXPECT_TRUE(CameraCapture::anyRunning());
    EXPECT_FALSE(camera.stillImage());
    camera.captureStill();
    advance(0.1);
    EXPECT_FALSE(camera.stillImage());  // later than asked
    advance(0.2);
    ASSERT_TRUE(camera.stillImage());
    EXPECT_EQ(camera.stillImage().pixelWidth(), 8);
    // A still still to come when the camera stops never arrives.
    camera.captureStill();
    camera.stop();
    EXPECT_FALSE(camera.stillImage());
    advance(1);
    EXPECT_FALSE(camera.stillImage());
    EXPECT_FALSE(camera.isRunning());
    EXPECT_FALSE(CameraCapture::anyRunning());
}

TEST(CameraCapture, AMissingOrRefusedCameraNeverRuns) {
    testing_support::TestEnvironment env;
    for (const auto& [available, status] :
         {std::pair{false, pf::services::AuthorizationStatus::Authorized},
          std::pair{true, pf::services::AuthorizationStatus::Denied},
          std::pair{true, pf::services::AuthorizationStatus::Restricted}}) {
        pf::services::Camera::configure(available, status);
        CameraCapture camera;
        camera.start();
        advance(1);
        EXPECT_FALSE(camera.isRunning()) << available << " " << static_cast<int>(status);
    }
}

// The front camera's live picture is mirrored, its stills are not; a stopped camera shows black.
TEST(CameraCapture, ThePreviewShowsTheCurrentCameraTheFrontOneMirrored) {
    testing_support::TestEnvironment env;
    CameraCapture::setScene(halves(40, 20));
    CameraCapture camera;
    auto container = std::make_shared<pf::ui::View>(pf::ui::Rect{0, 0, 40, 20});
    camera.embedPreview(*container);
    const auto leftPixel = [&] { return pf::ui::renderView(*container).value().bitmap().pixelAt(2, 10).value(); };
    EXPECT_EQ(leftPixel(), (pf::gfx::Pixel{0, 0, 0, 255}));
    camera.start();
    advance(0);
    EXPECT_EQ(leftPixel(), (pf::gfx::Pixel{255, 0, 0, 255}));
    camera.switchCamera();
    EXPECT_EQ(camera.position(), CameraCapture::Position::Front);
    EXPECT_EQ(leftPixel(), (pf::gfx::Pixel{0, 0, 255, 255}));
    camera.captureStill();
    advance(0);
    EXPECT_EQ(camera.stillImage().bitmap().pixelAt(2, 10).value(), (pf::gfx::Pixel{255, 0, 0, 255}));
    camera.stop();
    EXPECT_EQ(leftPixel(), (pf::gfx::Pixel{0, 0, 0, 255}));
}

}  // namespace
