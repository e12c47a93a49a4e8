#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Classes/Common/ImageHelpers.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/notification_center.h"
#include "platform/graphics/codec.h"
#include "platform/net/image_loader.h"
#include "platform/services/media_capture.h"
#include "platform/ui/driver.h"
#include "support/feature_fixture.h"

using namespace Townpass;

namespace {

using testing_support::FeatureScreenFixture;
namespace svc = pf::services;

// A w x h image whose left half is `left` and right half `right` (straight colours).
pf::gfx::Image twoTone(int w, int h, pf::gfx::Pixel left, pf::gfx::Pixel right) {
    auto b = pf::gfx::Bitmap::make(w, h).value();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const pf::gfx::Pixel p = x < w / 2 ? left : right;
            std::uint8_t* q = b.row(y) + 4 * x;
            q[0] = p.r * p.a / 255;
            q[1] = p.g * p.a / 255;
            q[2] = p.b * p.a / 255;
            q[3] = p.a;
        }
    return pf::gfx::Image(std::move(b));
}

const pf::gfx::Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255};

class ImagePicking : public FeatureScreenFixture {
protected:
    void SetUp() override {
        FeatureScreenFixture::SetUp();
        pf::Bundle::install(pf::Bundle{.displayName = "城市通"});
        screen_ = std::make_shared<pf::ui::ViewController>();
        window_->setRootViewController(screen_);
        loop_->runUntilIdle();
        pf::NotificationCenter::defaultCenter().addObserver(this, kImagePickedNotification, [this](const pf::Notification& n) {
            picked_.push_back(ImagePicker::imageFromNotification(n.userInfo));
        });
    }
    void TearDown() override {
        pf::NotificationCenter::defaultCenter().removeObserver(this);
        FeatureScreenFixture::TearDown();
    }

    template <class T>
    std::shared_ptr<T> presented() {
        return std::dynamic_pointer_cast<T>(screen_->presentedViewController());
    }

    std::shared_ptr<pf::ui::ActionSheet> visibleSheet() {
        for (const auto& v : window_->subviews())
            if (auto s = std::dynamic_pointer_cast<pf::ui::ActionSheet>(v); s && s->isVisible()) return s;
        return nullptr;
    }

    std::shared_ptr<pf::ui::ViewController> screen_;
    std::vector<pf::gfx::Image> picked_;
};

TEST_F(ImagePicking, CameraPictureIsDeliveredAfterThePickerHasGone) {
    ImagePicker::showImagePicker(screen_, false);
    auto sheet = visibleSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "拍摄");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "从相册选择");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "取消");
    sheet->userTapButton(0);
    EXPECT_FALSE(presented<svc::ImagePickerController>());
    loop_->advance(0.1);
    auto camera = presented<svc::ImagePickerController>();
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->sourceType, svc::ImagePickerController::SourceType::Camera);
    EXPECT_FALSE(camera->allowsEditing);
    loop_->advance(1);

    const auto photo = twoTone(40, 20, kRed, kBlue);
    ASSERT_TRUE(camera->userPick(photo, pf::gfx::Rect{0, 0, 10, 10}).ok());
    loop_->runUntilIdle();
    EXPECT_FALSE(screen_->presentedViewController());
    loop_->advance(0.54);
    EXPECT_TRUE(picked_.empty());
    loop_->advance(0.01);
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0].bitmapPtr(), photo.bitmapPtr());  // the unedited picture

    // Cancel on the sheet opens nothing; cancel in the camera posts nothing.
    ImagePicker::showImagePicker(screen_, false);
    visibleSheet()->userTapButton(2);
    loop_->advance(1);
    EXPECT_FALSE(screen_->presentedViewController());
    ImagePicker::displayImagePickerWithSourceType(screen_, 1);
    loop_->advance(0.1);
    ASSERT_TRUE(presented<svc::ImagePickerController>());
    presented<svc::ImagePickerController>()->userCancel();
    loop_->advance(2);
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_EQ(picked_.size(), 1u);
}

TEST_F(ImagePicking, WithEditingTheCroppedPictureComesOnlyAfterDone) {
    ImagePicker::showImagePicker(screen_, true);
    visibleSheet()->userTapButton(0);
    loop_->advance(1);
    auto camera = presented<svc::ImagePickerController>();
    ASSERT_TRUE(camera);
    EXPECT_TRUE(camera->allowsEditing);
    ASSERT_TRUE(camera->userPick(twoTone(400, 300, kRed, kBlue), pf::gfx::Rect{0, 0, 200, 200}).ok());
    loop_->advance(1);
    auto editor = presented<svc::CropEditorController>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->sourceImage.pixelWidth(), 200);  // the camera's edited picture
    EXPECT_EQ(editor->cropSize, (pf::gfx::Size{300, 300}));  // min(320 - 20, 568 - 194)
    EXPECT_EQ(editor->minimumScale, 0.2);
    EXPECT_EQ(editor->maximumScale, 10);
    EXPECT_TRUE(editor->checkBounds && editor->rotationEnabled && editor->isReset());
    EXPECT_TRUE(picked_.empty());

    ASSERT_TRUE(editor->userCrop({150, 150, 100, 100}).ok());  // kept inside the image: 100..200
    loop_->advance(0.55);
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0].pixelWidth(), 100);
    EXPECT_FALSE(screen_->presentedViewController());

    ImagePicker::cropImage(screen_, twoTone(10, 10, kRed, kBlue));
    loop_->advance(1);
    presented<svc::CropEditorController>()->userCancel();
    loop_->advance(2);
    EXPECT_EQ(picked_.size(), 1u);
    EXPECT_FALSE(screen_->presentedViewController());
}

// Mended fault: the crop editor was a black page with only 取消, so a picture that had to be cropped never came.
// It shows the picture under its frame; a finger moves it, two fingers scale it, and 确定 crops what the frame
// covers; the frame never leaves the picture.
TEST_F(ImagePicking, TheCropEditorIsWorkedByTouchAndCropsWhatItsFrameCovers) {
    pf::ui::Driver driver(window_);
    // 800 x 400 pixels, red on the left, blue on the right: it just covers the 300-point frame at 600 x 300 points.
    const auto open = [&] {
        ImagePicker::cropImage(screen_, twoTone(800, 400, kRed, kBlue));
        loop_->advance(1);
        return presented<svc::CropEditorController>();
    };
    auto editor = open();
    ASSERT_TRUE(editor);
    // The page above the bar, the frame in its middle, the picture under it, 取消 and 确定 on the bar.
    const pf::ui::Rect frame{10, (568 - 44 - 300) / 2.0, 300, 300};
    ASSERT_TRUE(driver.find("cropFrame"));
    EXPECT_EQ(driver.find("cropFrame").value()->frameInWindow(), frame);
    EXPECT_EQ(driver.find("cropPicture").value()->frameInWindow(), (pf::ui::Rect{-140, frame.y(), 600, 300}));
    EXPECT_TRUE(driver.checkReachable(driver.find("确定").value()));
    EXPECT_LE(driver.find("确定").value()->frameInWindow().maxX(), 320);

    struct Case {
        const char* name;
        std::function<void()> touch;
        int side;  // of the crop, in pixels
        pf::gfx::Pixel left, right;
    };
    const std::vector<Case> cases = {
        {"untouched: the middle", [] {}, 400, kRed, kBlue},
        // The finger carries the picture right as far as the frame's left edge allows: its left end.
        {"dragged right", [&] { ASSERT_TRUE(driver.drag({20, 300}, {310, 300})); }, 400, kRed, kRed},
        {"dragged left", [&] { ASSERT_TRUE(driver.drag({310, 300}, {20, 300})); }, 400, kBlue, kBlue},
        // Apart: 1.5 times larger about the middle, so the frame holds 2/3 of the height.
        {"pinched apart", [&] { ASSERT_TRUE(driver.pinch(true)); }, 267, kRed, kBlue},
        {"pinched apart, then dragged right", [&] {
             ASSERT_TRUE(driver.pinch(true));
             ASSERT_TRUE(driver.drag({20, 300}, {310, 300}));
         }, 267, kRed, kRed},
        // Together: no smaller than covering the frame.
        {"pinched together", [&] { ASSERT_TRUE(driver.pinch(false)); }, 400, kRed, kBlue},
        // Turned a quarter clockwise the red half is on top; anticlockwise, the blue half; a small turn is none.
        {"turned a quarter clockwise", [&] { ASSERT_TRUE(driver.rotate(80)); }, 400, kRed, kRed},
        {"turned a quarter anticlockwise", [&] { ASSERT_TRUE(driver.rotate(-100)); }, 400, kBlue, kBlue},
        {"turned a little", [&] { ASSERT_TRUE(driver.rotate(30)); }, 400, kRed, kBlue},
        // The device turned: the frame fits the low page, and holds what it held.
        {"device turned", [&] {
             pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
             loop_->advance(1);
             const pf::ui::Rect page = driver.find("cropPage").value()->frameInWindow();
             const pf::ui::Rect turned = driver.find("cropFrame").value()->frameInWindow();
             EXPECT_LT(turned.height(), 300);
             EXPECT_EQ(page.inset(9, 9).intersection(turned), turned) << "the frame within the page";
             EXPECT_TRUE(driver.checkReachable(driver.find("确定").value()));
         }, 400, kRed, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        picked_.clear();
        if (!editor) editor = open();
        ASSERT_TRUE(editor);
        c.touch();
        ASSERT_TRUE(driver.tap("确定"));
        loop_->advance(1);
        EXPECT_FALSE(screen_->presentedViewController());
        ASSERT_EQ(picked_.size(), 1u);
        EXPECT_NEAR(picked_[0].pixelWidth(), c.side, 1);
        EXPECT_NEAR(picked_[0].pixelHeight(), c.side, 1);
        EXPECT_EQ(picked_[0].bitmap().pixelAt(0, 0), c.left);
        EXPECT_EQ(picked_[0].bitmap().pixelAt(picked_[0].pixelWidth() - 1, 0), c.right);
        editor = nullptr;
    }
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
}

// Mended fault: the album picker drew nothing, and a person who opened it with no photo to send could not leave
// it. The camera, the album and the crop editor each draw 取消, which leaves them and posts no picture.
TEST_F(ImagePicking, EachPickerDrawsACancelThatLeavesIt) {
    const std::vector<std::pair<const char*, std::function<void()>>> opens = {
        {"camera", [&] { ImagePicker::displayImagePickerWithSourceType(screen_, 1); }},
        {"album", [&] { ImagePicker::displayImagePickerWithSourceType(screen_, 0); }},
        {"crop editor", [&] { ImagePicker::cropImage(screen_, twoTone(10, 10, kRed, kBlue)); }},
    };
    pf::ui::Driver driver(window_);
    for (const auto& [name, open] : opens) {
        SCOPED_TRACE(name);
        open();
        loop_->advance(1);
        ASSERT_TRUE(screen_->presentedViewController());
        ASSERT_TRUE(driver.tap("取消").ok());
        loop_->advance(2);
        EXPECT_FALSE(screen_->presentedViewController());
    }
    EXPECT_TRUE(picked_.empty());
}

TEST_F(ImagePicking, AlbumFindsLibraryAndPhotoStreamPictures) {
    svc::Camera::configure(false, svc::AuthorizationStatus::NotDetermined);
    const auto library = twoTone(4, 4, kRed, kRed), stream = twoTone(6, 6, kBlue, kBlue);
    svc::PhotoLibrary::addPhoto({"assets-library://a", library});
    svc::PhotoLibrary::addStreamPhoto("共享", {"assets-library://s", stream});
    svc::PhotoLibrary::addStreamPhoto("共享", {"assets-library://t", twoTone(2, 2, kRed, kBlue)});

    // No camera: straight to the album, without the sheet.
    ImagePicker::showImagePicker(screen_, false);
    EXPECT_FALSE(visibleSheet());
    auto album = presented<svc::AlbumPickerController>();
    ASSERT_TRUE(album);
    EXPECT_EQ(album->maximumNumberOfSelection, 1);

    album->userSend({"assets-library://missing"});
    loop_->advance(2);
    EXPECT_EQ(presented<svc::AlbumPickerController>(), album);  // found nowhere: stays open
    EXPECT_TRUE(picked_.empty());

    album->userSend({"assets-library://s", "assets-library://a"});
    loop_->advance(2);
    ASSERT_EQ(picked_.size(), 1u);
    EXPECT_EQ(picked_[0].bitmapPtr(), stream.bitmapPtr());
    EXPECT_FALSE(screen_->presentedViewController());

    ImagePicker::displayImagePickerWithSourceType(screen_, 0);
    presented<svc::AlbumPickerController>()->userSend({"assets-library://a"});
    loop_->advance(2);
    ASSERT_EQ(picked_.size(), 2u);
    EXPECT_EQ(picked_[1].bitmapPtr(), library.bitmapPtr());

    // Neither source: nothing happens.
    svc::PhotoLibrary::configure(false, svc::AuthorizationStatus::Authorized);
    ImagePicker::showImagePicker(screen_, false);
    loop_->advance(1);
    EXPECT_FALSE(screen_->presentedViewController());
    EXPECT_FALSE(visibleSheet());
}

TEST_F(ImagePicking, DeniedSourcesExplainThemselves) {
    for (auto status : {svc::AuthorizationStatus::Denied, svc::AuthorizationStatus::Restricted}) {
        svc::Camera::configure(true, status);
        svc::PhotoLibrary::configure(true, status);
        ImagePicker::displayImagePickerWithSourceType(screen_, 1);
        loop_->advance(1);
        EXPECT_EQ(alertText(), "哎呀，您没有打开相机权限，我就没法给您拍照啦。请到 设置-隐私-相机 并允许 城市通 使用相机");
        dismissAlerts();  // the application shows one alert at a time
        ImagePicker::displayImagePickerWithSourceType(screen_, 0);
        loop_->runUntilIdle();
        EXPECT_EQ(alertText(), "哎呀，您没有打开照片权限，我就没法给您选择照片啦。请到 设置-隐私-照片 并允许 城市通 使用照片");
        EXPECT_FALSE(screen_->presentedViewController());
        dismissAlerts();
    }
}

TEST(ImageComputations, CardImageRotations) {
    const auto image = twoTone(1000, 600, kRed, kBlue);
    for (long code = 1; code <= 7; ++code) {
        auto rotated = Townpass::cardImageWithImage(image.withScale(2), code);
        ASSERT_TRUE(rotated.ok()) << code;
        const bool quarter = code == 2 || code == 3 || code == 6 || code == 7;
        EXPECT_EQ(rotated->pixelWidth(), quarter ? 600 : 1000) << code;
        EXPECT_EQ(rotated->pixelHeight(), quarter ? 1000 : 600) << code;
        EXPECT_EQ(rotated->scale(), 1) << code;
        EXPECT_EQ(rotated->orientation(), pf::gfx::Orientation::Up) << code;
    }
    // Right: the left (red) half ends on top; mirrored: the halves swap sides.
    auto right = Townpass::cardImageWithImage(image, 3).value();
    EXPECT_EQ(right.bitmap().pixelAt(300, 100), kRed);
    EXPECT_EQ(right.bitmap().pixelAt(300, 900), kBlue);
    auto mirrored = Townpass::cardImageWithImage(image, 4).value();
    EXPECT_EQ(mirrored.bitmap().pixelAt(100, 300), kBlue);
    EXPECT_EQ(mirrored.bitmap().pixelAt(900, 300), kRed);
    for (long code : {0L, 8L, -1L}) EXPECT_FALSE(Townpass::cardImageWithImage(image, code).ok()) << code;
    EXPECT_FALSE(Townpass::cardImageWithImage(pf::gfx::Image(), 3).ok());
}

// The route's direction arrows are turned pictures (they were turned views, whose corners stood out of their
// place): turned clockwise on the screen in a picture of the same size, the corners that leave it cut.
TEST(ImageComputations, ImageRotatedByDegrees) {
    const auto image = twoTone(100, 60, kRed, kBlue).withScale(2);
    const auto quarter = Townpass::imageRotatedByDegrees(image, 90).value();
    EXPECT_EQ(quarter.pixelWidth(), 100);
    EXPECT_EQ(quarter.pixelHeight(), 60);
    EXPECT_EQ(quarter.scale(), 2);
    // A quarter turn clockwise: the left (red) half goes up, the right (blue) half down; the sides are empty.
    EXPECT_EQ(quarter.bitmap().pixelAt(50, 5), kRed);
    EXPECT_EQ(quarter.bitmap().pixelAt(50, 55), kBlue);
    EXPECT_EQ(quarter.bitmap().pixelAt(5, 30)->a, 0);
    const auto half = Townpass::imageRotatedByDegrees(image, 180).value();
    EXPECT_EQ(half.bitmap().pixelAt(10, 30), kBlue);
    EXPECT_EQ(half.bitmap().pixelAt(90, 30), kRed);
    const auto none = Townpass::imageRotatedByDegrees(image, 0).value();
    EXPECT_EQ(none.bitmap().pixelAt(10, 30), kRed);
    EXPECT_FALSE(Townpass::imageRotatedByDegrees(pf::gfx::Image(), 90).ok());
}

TEST(ImageComputations, PixelsDarknessAndAverage) {
    const auto image = twoTone(4, 2, pf::gfx::Pixel{255, 0, 0, 128}, kBlue);
    const auto translucent = Townpass::getPixelColorAtLocation({0.4, 0.6}, image);  // rounds to (0, 1)
    ASSERT_TRUE(translucent);
    EXPECT_NEAR(translucent->r, 128 / 255.0, 1e-9);  // premultiplied, as stored
    EXPECT_NEAR(translucent->a, 128 / 255.0, 1e-9);
    EXPECT_EQ(Townpass::getPixelColorAtLocation({3, 1}, image), pf::ui::Color::rgb(0, 0, 1, 1));
    for (pf::ui::Point outside : {pf::ui::Point{4, 0}, pf::ui::Point{0, -1}, pf::ui::Point{-0.6, 0}})
        EXPECT_FALSE(Townpass::getPixelColorAtLocation(outside, image));
    EXPECT_FALSE(Townpass::getPixelColorAtLocation({0, 0}, pf::gfx::Image()));
    auto argb = Townpass::createARGBBitmapContextFromImage(image);
    ASSERT_TRUE(argb);
    EXPECT_EQ((std::vector<std::uint8_t>(argb->data.begin(), argb->data.begin() + 4)),
              (std::vector<std::uint8_t>{128, 128, 0, 0}));

    struct Dark {
        pf::ui::Color color;
        bool dark;
    } dark[] = {{pf::ui::Color::clear(), true},          {pf::ui::Color::rgb(1, 1, 1, 0.00005), true},
                {pf::ui::Color::black(), true},          {pf::ui::Color::white(1, 1), false},
                {pf::ui::Color::rgb(0xFE / 255.0, 0x87 / 255.0, 0x03 / 255.0), false},
                {pf::ui::Color::rgb(0, 0, 1), true},     {pf::ui::Color::rgb(0, 1, 0), false}};
    for (const auto& d : dark) EXPECT_EQ(Townpass::isDarkColor(d.color), d.dark) << d.color.r << d.color.g << d.color.b;

    const auto theme = pf::ui::Color::rgb(0xFE / 255.0, 0x87 / 255.0, 0x03 / 255.0, 1);
    const auto solid = Townpass::imageWithColor(theme, {3, 5});
    ASSERT_TRUE(solid.ok());
    EXPECT_EQ(solid->pixelWidth(), 3);
    EXPECT_EQ(Townpass::averageColorForImage(solid.value()), theme);
    const auto halves = Townpass::averageColorForImage(twoTone(2, 2, kRed, kBlue));
    EXPECT_NEAR(halves.r, 128 / 255.0, 1e-9);
    EXPECT_NEAR(halves.b, 128 / 255.0, 1e-9);
    EXPECT_EQ(halves.a, 1);
    EXPECT_EQ(Townpass::averageColorForImage(twoTone(2, 2, {0, 0, 0, 0}, {0, 0, 0, 0})).a, 0);
}

// The blur is three box blurs along the rows, then the columns, each byte the rounded mean of its channel over the
// 2r + 1 bytes around it, edges repeated (r = the radius in pixels); a clear tint changes nothing. It is worked out
// here the plain way, byte by byte, on pictures of odd sides, one narrower than the box, one of a single colour, at
// both scales.
TEST(ImageComputations, BlurIsThreeBoxBlursOfTheRowsAndColumns) {
    const auto expected = [](pf::gfx::Bitmap b, int r) {
        const int window = 2 * r + 1;
        for (int pass = 0; pass < 6; ++pass) {
            const bool rows = pass % 2 == 0;
            const pf::gfx::Bitmap in = b;
            for (int y = 0; y < b.height; ++y)
                for (int x = 0; x < b.width; ++x)
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0;
                        for (int k = -r; k <= r; ++k) {
                            const int sx = rows ? std::clamp(x + k, 0, b.width - 1) : x;
                            const int sy = rows ? y : std::clamp(y + k, 0, b.height - 1);
                            sum += in.row(sy)[sx * 4 + c];
                        }
                        b.row(y)[x * 4 + c] = static_cast<std::uint8_t>((sum + r) / window);
                    }
        }
        return b.pixels;
    };
    struct Case {
        int width, height;
        double scale, radius;
        bool oneColour = false;
    } cases[] = {{37, 23, 1, 3}, {9, 41, 2, 3}, {5, 4, 1, 6}, {64, 2, 2, 1.5}, {40, 30, 2, 6, true}};
    for (const auto& c : cases) {
        auto bitmap = pf::gfx::Bitmap::make(c.width, c.height, c.scale).value();
        std::uint32_t seed = 7;
        for (std::size_t i = 0; i < bitmap.pixels.size(); ++i) {
            seed = seed * 1664525 + 1013904223;
            bitmap.pixels[i] = c.oneColour ? static_cast<std::uint8_t>(200 + i % 4) : static_cast<std::uint8_t>(seed >> 24);
        }
        const int r = static_cast<int>(std::lround(c.radius * c.scale));
        auto blurred = Townpass::blurredImage(pf::gfx::Image(bitmap), c.radius, pf::ui::Color::rgb(0, 0, 0, 0));
        ASSERT_TRUE(blurred.ok());
        EXPECT_EQ(blurred->bitmap().pixels, expected(bitmap, r)) << c.width << "x" << c.height << " r " << r;
    }
    EXPECT_FALSE(Townpass::blurredImage(pf::gfx::Image(), 2, pf::ui::Color::clear()).ok());
}

TEST_F(ImagePicking, PicturesFromAnAddressShowAtScreenScale) {
    auto loader = std::make_shared<pf::net::ImageLoader>("");
    std::vector<std::function<void(pf::Result<pf::Bytes>)>> pending;
    loader->setFetcher([&](const std::string&, std::function<void(pf::Result<pf::Bytes>)> done) {
        pending.push_back(std::move(done));
    });
    pf::env().set(loader);
    pf::Device::setInfo(pf::DeviceInfo{.scale = 2});
    const auto png = pf::gfx::encodePng(twoTone(8, 4, kRed, kBlue)).value();

    auto button = std::make_shared<pf::ui::Button>();
    auto view = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, 100, 60});
    auto gone = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, 10, 10});
    RetinaImage::setRetinaImageWithUrlString(button, "https://img/a.png", pf::ui::ControlState::Selected);
    RetinaImage::setRetinaImageWithUrlString(view, "https://img/b.png");
    RetinaImage::setRetinaImageWithUrlString(gone, "https://img/c.png");
    ASSERT_EQ(pending.size(), 3u);
    auto spinner = std::dynamic_pointer_cast<pf::ui::ActivityIndicatorView>(view->subviews().at(0));
    ASSERT_TRUE(spinner);
    EXPECT_TRUE(spinner->isAnimating());
    EXPECT_EQ(spinner->style(), pf::ui::ActivityIndicatorView::Style::Gray);
    gone.reset();  // held weakly while loading

    for (auto& done : pending) done(png);
    waitFor([&] { return view->image() != nullptr; });
    loop_->runUntilIdle();
    ASSERT_TRUE(button->imageForState(pf::ui::ControlState::Selected));
    EXPECT_EQ(button->imageForState(pf::ui::ControlState::Selected)->size, (pf::ui::Size{4, 2}));
    EXPECT_FALSE(button->imageForState(pf::ui::ControlState::Normal));
    EXPECT_EQ(view->image()->size, (pf::ui::Size{4, 2}));
    EXPECT_EQ(view->image()->scale, 2);
    EXPECT_TRUE(view->subviews().empty());  // the indicator has gone

    // A failed load leaves the view as it was.
    auto failed = std::make_shared<pf::ui::ImageView>(pf::ui::Rect{0, 0, 10, 10});
    RetinaImage::setRetinaImageWithUrlString(failed, "https://img/d.png");
    pending.back()(pf::makeError("404"));
    waitFor([&] { return failed->subviews().empty(); });
    EXPECT_FALSE(failed->image());
    pf::Device::setInfo(pf::DeviceInfo{});
}

}  // namespace
