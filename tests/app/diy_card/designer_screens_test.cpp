#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "app/Classes/Common/Alerts.h"
#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Materials.h"
#include "app/diy_card/CardGeometry.h"
#include "app/diy_card/DraftDocument.h"
#include "app/diy_card/ImageFilters.h"
#include "app/diy_card/MaterialPacks.h"
#include "designer_fixture.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/owner_only.h"
#include "platform/services/camera_capture.h"
#include "platform/services/media_capture.h"
#include "platform/ui/driver.h"
#include "platform/ui/overlays.h"
#include "platform/ui/render.h"
#include "support/drawn_text.h"
#include "support/thread_time.h"

namespace Townpass::diy_card {
namespace {

namespace svc = pf::services;

class Designer : public DesignerFixture {
protected:
    DraftDocument workingDraft() {
        auto read = readDraft(fileBytes(documentPath(kDraftFile)));
        EXPECT_TRUE(read) << (read ? "" : read.error().message);
        return read ? *read : DraftDocument{};
    }
    void writeDraftFile(const DraftDocument& d) { ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftFile), writeDraft(d))); }
    void typeText(const std::string& text) {
        ASSERT_TRUE(tap("文字"));
        ASSERT_TRUE(type("要添加的文字", text));
        tapAlert("确定");
    }
    // The photo palette's "拍照": the live camera over the card, running once its start has come.
    void startCamera() {
        ASSERT_TRUE(tap("照片"));
        ASSERT_TRUE(tap("拍照"));
        loop_->advance(0.01);
        settle();
    }
    // The palette's shutter, and the still picture's time to come.
    void snap() {
        ASSERT_TRUE(tap("拍照"));
        loop_->advance(0.6);
        settle();
    }
    static std::shared_ptr<pf::ui::ProgressHUD> hud() { return pf::ui::ProgressHUD::shared(); }
    // The doodle pad's canvas where it shows, and its slider as a person sees it (its range).
    static pf::ui::Rect canvasFrame() {
        auto canvas = pf::ui::Driver().find("画板");
        return canvas ? canvas.value()->frameInWindow() : pf::ui::Rect{};
    }
    static pf::ui::Slider& slider(const std::string& name) {
        static pf::ui::Slider none({}, 0, 0);
        auto found = pf::ui::Driver().find(name);
        auto shown = found ? std::dynamic_pointer_cast<pf::ui::Slider>(found.value()) : nullptr;
        EXPECT_TRUE(shown) << name;
        return shown ? *shown : none;
    }
    static const pf::ui::Slider& padSlider() { return slider("滑块"); }
    // A finger on the slider's thumb, moved along its track to `value`.
    static void slide(const std::string& name, double value) {
        auto moved = pf::ui::Driver().slide(name, value);
        ASSERT_TRUE(moved) << name << ": " << moved.error().message;
    }
    static bool isRed(const pf::gfx::Pixel& p) { return p.r > 200 && p.g < 60 && p.b < 60; }
    static bool isBlue(const pf::gfx::Pixel& p) { return p.b > 200 && p.r < 60 && p.g < 60; }
    static pf::gfx::Pixel pixel(const pf::gfx::Image& image, int x, int y) { return image.bitmap().pixelAt(x, y).value_or(pf::gfx::Pixel{}); }
    // A camera picture of `width` x `height` pixels: the rows of the middle band of the card's shape red on the
    // left half and blue on the right, every row outside it green.
    static pf::gfx::Image bandPicture(int width, int height) {
        const double band = kCardHeight * width / kCardWidth;
        const double top = std::floor((height - band) / 2), bottom = std::ceil((height + band) / 2);
        auto canvas = pf::gfx::Canvas::create({static_cast<double>(width), static_cast<double>(height)}).value();
        canvas.fillRect({0, 0, static_cast<double>(width), static_cast<double>(height)}, {0, 1, 0, 1});
        canvas.fillRect({0, top, width / 2.0, bottom - top}, {1, 0, 0, 1});
        canvas.fillRect({width / 2.0, top, width / 2.0, bottom - top}, {0, 0, 1, 1});
        return canvas.makeImage();
    }
};

TEST_F(Designer, ATextStickerIsWrittenWhenTheDesignerLeavesAndReadBack) {
    auto designer = openDesigner();
    typeText("新年快乐");
    ASSERT_EQ(designer->stickers().size(), 1u);
    const auto sticker = designer->stickers()[0];
    EXPECT_EQ(designer->currentSticker(), sticker);
    slide("大小", 2);
    slide("旋转", 0.5);
    const pf::ui::Point centre = sticker->center();
    const double shownWidth = sticker->bounds().width() * sticker->transform().scaleX();
    leave();
    const DraftDocument saved = workingDraft();
    ASSERT_EQ(saved.stickers.size(), 1u);
    EXPECT_EQ(std::string(saved.stickers[0].content.begin(), saved.stickers[0].content.end()), "新年快乐");
    EXPECT_NEAR(saved.stickers[0].record.rotation, 0.5 * 180 / 3.14159265, 1e-3);
    EXPECT_TRUE(pf::fs::exists(documentPath(kDraftPicture)));
    EXPECT_TRUE(pf::fs::exists(pf::fs::join(draftFolder(), std::string(kAutoSaveName) + ".card")));

    auto again = openDesigner();
    ASSERT_EQ(again->stickers().size(), 1u);
    EXPECT_NEAR(again->stickers()[0]->center().x, centre.x, 1e-3);
    EXPECT_NEAR(again->stickers()[0]->bounds().width() * again->stickers()[0]->transform().scaleX(), shownWidth, 1e-3);
    EXPECT_NEAR(again->stickers()[0]->transform().rotation(), 0.5, 1e-5);
}

// Mended: the record is computed without changing the stickers, so two writes in a row write the same draft.
TEST_F(Designer, TwoWritesInARowWriteTheSameDraft) {
    writeDraftFile(textDraft("城市"));
    auto designer = openDesigner();
    designer->save();
    settle();  // written on the design files' queue
    const pf::Bytes first = fileBytes(documentPath(kDraftFile));
    designer->save();
    settle();
    EXPECT_EQ(fileBytes(documentPath(kDraftFile)), first);
}

// Mended faults: a working draft cut short said 草稿已损坏，无法读取 over an empty card and kept no copy of its bytes,
// and leaving the designer saved the empty card over the automatic copy, which held the whole design. A damaged draft
// costs only itself: set aside (its bytes kept) and the person told, its automatic copy, whole, takes its place;
// without one the card shows what the draft held in part, and with nothing readable the empty card of old.
TEST_F(Designer, ADamagedDraftIsSetAsideAndTheCardKeepsWhatIsLeftOfTheDesign) {
    DraftDocument design = textDraft("城市");
    design.stickers.push_back(textDraft("之光").stickers[0]);
    const pf::Bytes whole = writeDraft(design);
    const pf::Bytes cut(whole.begin(), whole.end() - 3);  // the second sticker's text cut short
    const std::string copy = pf::fs::join(draftFolder(), std::string(kAutoSaveName) + ".card");
    const std::string aside = documentPath(kDraftFile) + ".damaged";
    const struct {
        const char* what;
        pf::Bytes draft, copy;
        const char* told;
        std::size_t stickers;
    } cases[] = {
        {"its automatic copy whole", cut, whole, "草稿已损坏，已换成自动保存的卡面", 2},
        {"no automatic copy", cut, {}, "草稿已损坏，卡面上只有能读出的部分", 1},
        {"nothing readable", {0, 0, 0, 9, '{'}, {}, "草稿已损坏，无法读取", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kDraftFile), c.draft));
        if (c.copy.empty()) (void)pf::fs::removeItem(copy);
        else ASSERT_TRUE(pf::fs::writeFileAtomic(copy, c.copy));
        auto designer = openDesigner();
        EXPECT_EQ(alertText(), c.told);
        EXPECT_EQ(designer->stickers().size(), c.stickers);
        EXPECT_EQ(fileBytes(aside), c.draft);
        ASSERT_TRUE(pf::fs::removeItem(aside));
        dismissAlerts();
        leave();
        EXPECT_EQ(workingDraft().stickers.size(), c.stickers);
        EXPECT_EQ(readDraft(fileBytes(copy)).valueOr({}).stickers.size(), c.stickers);
    }
}

// What the designer makes stays within what a draft may hold, so every design it writes reads back: the
// stickers past the count and the texts past their length are refused with a message.
TEST_F(Designer, TheDesignerMakesNoDraftLargerThanADraftMayBe) {
    DraftDocument full;
    for (std::size_t i = 0; i < DraftLimits::kStickers; ++i)
        full.stickers.push_back({{StickerRecord::Kind::Text, 0.1f, 0.1f, 0.5f, 0.4f, 1, 0, ""}, {'a'}});
    writeDraftFile(full);
    auto designer = openDesigner();
    ASSERT_EQ(designer->stickers().size(), DraftLimits::kStickers);
    typeText("再");
    EXPECT_EQ(alertText(), "卡面上的贴纸已经够多了，请先删除一些");
    EXPECT_EQ(designer->stickers().size(), DraftLimits::kStickers);
    dismissAlerts();
    leave();

    writeDraftFile({});
    designer = openDesigner();
    typeText(std::string(DraftLimits::kTextBytes, 'x'));
    ASSERT_EQ(designer->stickers().size(), 1u);
    typeText("y");
    EXPECT_EQ(alertText(), "卡面上的文字太多了，请先删除一些");
    EXPECT_EQ(designer->stickers().size(), 1u);
    dismissAlerts();
    leave();
    EXPECT_TRUE(readDraft(fileBytes(documentPath(kDraftFile))));
}

// Mended: a refused pack list was passed over in silence; the server's words are shown now.
TEST_F(Designer, ARefusedPackListIsTold) {
    operatorServer().on("card.material", [](const sandbox::Received&) { return sandbox::Reply::failure("EC1", "素材维护中"); });
    openDesigner();
    EXPECT_EQ(alertText(), "素材维护中");
}

TEST_F(Designer, ACameraPhotoBecomesTheBackgroundAndTheFiltersApplyToIt) {
    auto designer = openDesigner();
    svc::CameraCapture::setScene(photo(400, 400, {0.8, 0.2, 0.1, 1}));
    startCamera();
    ASSERT_TRUE(designer->camera()->isRunning());
    EXPECT_TRUE(shows("拍摄"));  // the shutter in the place of the preview and new-card buttons
    EXPECT_FALSE(shows("预览"));
    snap();
    EXPECT_FALSE(designer->camera()->isRunning());
    EXPECT_EQ(designer->background().pixelWidth(), static_cast<int>(kCardWidth * 2));
    ASSERT_TRUE(tap("使用"));
    EXPECT_FALSE(shows("拍摄"));
    EXPECT_TRUE(shows("预览"));
    EXPECT_EQ(designer->background().pixelWidth(), kPhotoPixelWidth);
    const auto unfiltered = designer->background();
    ASSERT_TRUE(pf::ui::Driver().scrollTo("CIPhotoEffectMono"));  // the palette scrolled to the sixth filter
    ASSERT_TRUE(tap("CIPhotoEffectMono"));
    const pf::gfx::Pixel grey = *designer->background().bitmap().pixelAt(10, 10);
    EXPECT_EQ(grey.r, grey.g);
    EXPECT_EQ(grey.g, grey.b);
    ASSERT_TRUE(pf::ui::Driver().scrollTo("Original"));
    ASSERT_TRUE(tap("Original"));
    EXPECT_EQ(designer->background().bitmapPtr(), unfiltered.bitmapPtr());
    leave();
    EXPECT_FALSE(workingDraft().background.empty());
}

// Mended fault: 使用 filtered the whole photo with each of the twelve filters for their buttons, a quarter of a second
// of the main loop. The buttons show the filters on a copy at their size, and the whole photo is filtered when one
// is chosen: 使用 costs the main thread less than half the twelve whole filters (a quarter held under the
// sanitizers, not in an optimised build, where the filters are cheap beside 使用's own work), and the filter chosen
// gives the card what the filter makes of the whole photo.
TEST_F(Designer, UsingAPhotoFiltersOnlyCopiesAtTheButtonsSize) {
    auto designer = openDesigner();
    svc::CameraCapture::setScene(photo(1600, 1600, {0.8, 0.2, 0.1, 1}));
    startCamera();
    snap();
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(tap("使用"));
    const double using_ = testing_support::threadSeconds() - began;
    const pf::gfx::Image used = designer->background();
    began = testing_support::threadSeconds();
    for (auto name : kFilterNames) ASSERT_TRUE(applyFilter(name, used));
    const double twelve = testing_support::threadSeconds() - began;
    EXPECT_LT(using_, twelve / 2);
    ASSERT_TRUE(pf::ui::Driver().scrollTo("CIPhotoEffectFade"));
    ASSERT_TRUE(tap("CIPhotoEffectFade"));
    const auto expected = applyFilter("CIPhotoEffectFade", used).value();
    EXPECT_EQ(designer->background().bitmap().pixels, expected.bitmap().pixels);
}

// The band of the card's shape is cut from the middle of the picture, whatever its shape; the front camera's is
// mirrored left to right (as its live picture showed it), the back camera's is not.
TEST_F(Designer, ACameraPhotoIsTheMiddleBandMirroredForTheFrontCameraOnly) {
    struct Case {
        int width, height;
        bool front;
    };
    for (const Case c : {Case{40, 100, false}, Case{40, 100, true}, Case{60, 60, false}, Case{80, 60, true},
                         Case{80, 60, false}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + (c.front ? " front" : " back"));
        auto designer = openDesigner();
        svc::CameraCapture::setScene(bandPicture(c.width, c.height));
        startCamera();
        if (c.front) {
            ASSERT_TRUE(tap("切换"));
        }
        EXPECT_EQ(designer->camera()->position(),
                  c.front ? svc::CameraCapture::Position::Front : svc::CameraCapture::Position::Back);
        snap();
        const pf::gfx::Image band = designer->background();
        ASSERT_EQ(band.pixelWidth(), static_cast<int>(kCardWidth * 2));
        const int w = band.pixelWidth(), h = band.pixelHeight();
        for (const int y : {2, h / 2, h - 3}) {
            const pf::gfx::Pixel left = pixel(band, 3, y), right = pixel(band, w - 4, y);
            EXPECT_TRUE(c.front ? isBlue(left) : isRed(left)) << "row " << y;
            EXPECT_TRUE(c.front ? isRed(right) : isBlue(right)) << "row " << y;
        }
        ASSERT_TRUE(tap("放弃"));
        leave();
    }
}

TEST_F(Designer, DroppingACameraPhotoRestoresThePreviousBackgroundExactly) {
    auto designer = openDesigner();
    const pf::gfx::Image before = photo(30, 20, {0.1, 0.5, 0.9, 1});
    designer->setBackground(before);
    svc::CameraCapture::setScene(photo(64, 48, {0.9, 0.9, 0.1, 1}));
    startCamera();
    snap();
    ASSERT_NE(designer->background().bitmapPtr(), before.bitmapPtr());
    ASSERT_TRUE(tap("放弃"));
    EXPECT_EQ(designer->background().bitmapPtr(), before.bitmapPtr());
    EXPECT_FALSE(designer->camera()->isRunning());
    EXPECT_TRUE(shows("选择照片"));  // the photo palette again
    EXPECT_TRUE(shows("预览"));
    EXPECT_FALSE(shows("拍摄"));
}

// A camera slow to start keeps the "..." up, touches blocked, until it runs; a still slow to come is fetched again
// every half second.
TEST_F(Designer, TheCameraIsWaitedForAndItsStillFetchedAgain) {
    auto designer = openDesigner();
    svc::CameraCapture::setDelays(0.3, 0.2);
    ASSERT_TRUE(tap("照片"));
    ASSERT_TRUE(tap("拍照"));
    loop_->advance(0.1);
    EXPECT_FALSE(designer->camera()->isRunning());
    EXPECT_TRUE(hud()->isVisible());
    EXPECT_EQ(hud()->status(), "...");
    EXPECT_FALSE(hud()->allowsUserInteraction());
    loop_->advance(0.25);
    EXPECT_TRUE(designer->camera()->isRunning());
    EXPECT_FALSE(hud()->isVisible());

    ASSERT_TRUE(tap("拍照"));
    loop_->advance(0.3);  // the still has come, the next look is at half a second
    EXPECT_TRUE(designer->camera()->stillImage());
    EXPECT_FALSE(designer->background());
    loop_->advance(0.25);
    EXPECT_TRUE(designer->background());
    EXPECT_TRUE(shows("使用"));
}

// Any tab stops the camera and brings the card's background and its buttons back; a still still awaited is not
// taken later.
TEST_F(Designer, ATabChangeStopsTheCamera) {
    auto designer = openDesigner();
    svc::CameraCapture::setDelays(0, 0.2);
    startCamera();
    ASSERT_TRUE(tap("拍照"));
    ASSERT_TRUE(tap("素材"));
    EXPECT_FALSE(designer->camera()->isRunning());
    EXPECT_FALSE(shows("拍摄"));
    // Mended: the preview button came back with the new-card one, and the background shows again.
    EXPECT_TRUE(shows("预览"));
    EXPECT_TRUE(shows("新建"));
    loop_->advance(2);
    settle();
    EXPECT_FALSE(designer->background());
    EXPECT_FALSE(shows("使用"));
}

// Safe form: a camera that is refused or missing would never run and leave the "..." up over a screen that takes
// no touch; the user is told instead.
TEST_F(Designer, ARefusedOrMissingCameraIsToldAndNotWaitedFor) {
    for (const bool available : {true, false}) {
        SCOPED_TRACE(available ? "refused" : "missing");
        svc::Camera::configure(available, svc::AuthorizationStatus::Denied);
        auto designer = openDesigner();
        ASSERT_TRUE(tap("照片"));
        ASSERT_TRUE(tap("拍照"));
        loop_->advance(1);
        EXPECT_FALSE(hud()->isVisible());
        EXPECT_FALSE(designer->camera()->isRunning());
        EXPECT_NE(alertText().find(available ? "相机权限" : "没有可用的相机"), std::string::npos) << alertText();
        tapAlert(kAlertOKTitle);
        EXPECT_TRUE(shows("预览"));
        leave();
    }
}

// A picture another screen asked for is not the designer's.
TEST_F(Designer, APictureTheDesignerDidNotAskForIsIgnored) {
    auto designer = openDesigner();
    ImagePicker::postNotificationWithImage(stackRoot_, photo(10, 10, {1, 0, 0, 1}));
    loop_->advance(1);
    EXPECT_FALSE(designer->background());
}

TEST_F(Designer, AStickerPackDownloadsAndItsPicturesGoOnTheCard) {
    auto designer = openDesigner();
    ASSERT_TRUE(tap("素材"));
    settle();
    ASSERT_TRUE(tap(sandbox::DesignService::kMaterialPack));
    settleDownloads();
    ASSERT_TRUE(shows("红心")) << screenText();
    ASSERT_TRUE(tap("红心"));
    ASSERT_TRUE(tap("红心"));  // the palette keeps its item
    ASSERT_EQ(designer->stickers().size(), 2u);
    for (const auto& s : designer->stickers()) {
        EXPECT_EQ(s->frame(), (pf::ui::Rect{120, 50, kCardWidth / 4, kCardWidth / 4}));
        EXPECT_EQ(s->image().pixelWidth(), 120);
    }
    // The first tap selected it; the panel deletes it and the draft is written and read again.
    ASSERT_TRUE(tap("删除"));
    EXPECT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(workingDraft().stickers.size(), 1u);
}

// Mended: the template reference survives the colour picker (and the album): the read is skipped, so is the reset.
TEST_F(Designer, TheTemplateReferenceIsFoldedInAndSurvivesTheColourPicker) {
    writeDraftFile(textDraft("海风"));
    ASSERT_TRUE(pf::fs::writeFileAtomic(documentPath(kReferenceFile), std::string_view(referenceText("d2", "5.00"))));
    auto designer = openDesigner();
    loop_->advance(1.5);
    settle();
    EXPECT_FALSE(pf::fs::exists(documentPath(kReferenceFile)));
    ASSERT_TRUE(workingDraft().reference);
    EXPECT_EQ(pf::Value(*workingDraft().reference)["id"].stringOr(), "d2");

    ASSERT_TRUE(tap("背景"));
    ASSERT_TRUE(tap("颜色选择"));
    loop_->advance(1);
    ASSERT_TRUE(tap("红色"));
    loop_->advance(3);
    settle();
    const pf::gfx::Pixel red = *designer->background().bitmap().pixelAt(5, 5);
    EXPECT_GT(red.r, 200);
    EXPECT_LT(red.g, 50);
    leave();
    ASSERT_TRUE(workingDraft().reference);
    EXPECT_EQ(pf::Value(*workingDraft().reference)["productCost"].stringOr(), "5.00");
}

TEST_F(Designer, ATextStickerTakesTheChosenColour) {
    auto designer = openDesigner();
    typeText("红字");
    ASSERT_TRUE(tap("颜色选择"));
    loop_->advance(1);
    ASSERT_TRUE(tap("蓝色"));
    loop_->advance(3);
    ASSERT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(designer->stickers()[0]->colorHex(), "#2666E5");
    EXPECT_FALSE(designer->background());  // the background is left alone
}

// Two fingers zoom the previewed card, from its laid-out size up to four times it, and back.
TEST_F(Designer, APinchZoomsThePreviewsCard) {
    openDesigner();
    typeText("放大");
    ASSERT_TRUE(tap("预览"));
    loop_->advance(1.6);
    settle();
    auto card = pf::ui::Driver().find("卡面预览");
    ASSERT_TRUE(card);
    const pf::ui::Rect laidOut = card.value()->frame();
    ASSERT_TRUE(pf::ui::Driver().pinch(true));
    EXPECT_GT(card.value()->frame().width(), laidOut.width() * 1.4);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(pf::ui::Driver().pinch(true));
    EXPECT_DOUBLE_EQ(card.value()->frame().width(), laidOut.width() * 4);
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(pf::ui::Driver().pinch(false));
    EXPECT_EQ(card.value()->frame(), laidOut);
    EXPECT_TRUE(tap("保存")) << "the buttons stay over the zoomed card";
}

// An opaque picture of noise, which compresses as badly as a picture can: the dearest to encode and decode.
pf::gfx::Image noise(int width, int height) {
    auto bitmap = pf::gfx::Bitmap::make(width, height).value();
    std::uint32_t x = 12345;
    for (auto& byte : bitmap.pixels) byte = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    for (std::size_t i = 3; i < bitmap.pixels.size(); i += 4) bitmap.pixels[i] = 255;
    return pf::gfx::Image(std::move(bitmap));
}

// Mended fault: 预览 composed the card three times, encoded and wrote the draft with its background twice (the second
// time as the designer left for the preview) and the upload files (the card at the preview's size and its small
// picture) once, and turned the card for a screen on its side, all in the main loop: seconds with a photo for a
// background; saving the preview under a name encoded the card once more. The main thread composes the card once;
// the files are encoded and written and the card turned on a queue of their own, the preview opens once they are
// there and saves the PNG the upload files hold. Measured in the main thread's processor time, against what encoding
// the background alone costs it.
TEST_F(Designer, ThePreviewEncodesAndWritesItsFilesAwayFromTheMainThread) {
    auto designer = openDesigner();
    const pf::gfx::Image photo = noise(DraftLimits::kPictureSide, 650);  // the largest a draft keeps
    designer->setBackground(photo);
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(pf::gfx::encodePng(photo).ok());
    const double encoding = testing_support::threadSeconds() - began;

    ASSERT_TRUE(tap("预览"));
    began = testing_support::threadSeconds();
    loop_->advance(1.6);
    settle();
    const double mainThread = testing_support::threadSeconds() - began;
    ASSERT_TRUE(std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController()));
    EXPECT_FALSE(workingDraft().background.empty());
    EXPECT_TRUE(pf::fs::exists(documentPath(kPreviewPicture)));
    EXPECT_LT(mainThread, encoding);

    // Saved under a name, the card's picture is the one the upload files hold, not encoded again.
    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", "噪点"));
    began = testing_support::threadSeconds();
    tapAlert("确定");
    const double saving = testing_support::threadSeconds() - began;
    EXPECT_EQ(fileBytes(pf::fs::join(draftFolder(), "噪点.png")), fileBytes(documentPath(kPreviewPicture)));
    // Encoding the card again cost about five times the background's encoding; reusing it costs less than one, with
    // room for a loaded machine.
    EXPECT_LT(saving, 2 * encoding);
}

// Leaving the designer (here for the doodle pad) composes the card on the main thread, but the draft is encoded and
// written on the design files' queue: encoding it on the main thread held the loop for tens of milliseconds at each
// leaving.
TEST_F(Designer, LeavingTheDesignerWritesTheDraftAwayFromTheMainThread) {
    auto designer = openDesigner();
    const pf::gfx::Image photo = noise(DraftLimits::kPictureSide, 650);
    designer->setBackground(photo);
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(pf::gfx::encodePng(photo).ok());
    const double encoding = testing_support::threadSeconds() - began;

    began = testing_support::threadSeconds();
    ASSERT_TRUE(tap("涂鸦"));
    const double leaving = testing_support::threadSeconds() - began;
    ASSERT_TRUE(std::dynamic_pointer_cast<DrawViewController>(nav_->topViewController()));
    EXPECT_LT(leaving, encoding);
    settle();
    EXPECT_FALSE(workingDraft().background.empty()) << "written all the same";
}

// 保存到草稿并新建 composes the card on the main thread; the draft is encoded and written, kept among the named drafts
// and removed on the design files' queue, in that order: the main loop waited for the encoding, then read and copied
// the draft's files itself. Measured in what the main thread writes (its processor time for the copy is a few
// milliseconds, too close to what composing the card costs to tell one from the other), against the kept files.
TEST_F(Designer, SavingToDraftsAndStartingANewCardKeepsTheDraftAwayFromTheMainThread) {
    auto designer = openDesigner();
    designer->setBackground(noise(DraftLimits::kPictureSide, 650));
    ASSERT_TRUE(tap("新建"));
    const long long began = testing_support::threadBytesWritten();
    ASSERT_GE(began, 0) << "the kernel counts no thread's writing here";
    tapAlert("保存到草稿并新建");
    const long long written = testing_support::threadBytesWritten() - began;
    loop_->advance(0.2);
    settle();
    EXPECT_FALSE(pf::fs::exists(documentPath(kDraftFile)));
    const auto entries = draftEntries();
    ASSERT_EQ(entries.size(), 3u);  // the kept design, the automatic copy, the new-card marker
    ASSERT_NE(entries[0], std::string(kAutoSaveName) + ".png");
    const std::string kept = pf::fs::join(draftFolder(), entries[0].substr(0, entries[0].size() - 4));
    EXPECT_EQ(fileBytes(kept + ".png"), fileBytes(documentPath(kDraftPicture)));
    const pf::Bytes design = fileBytes(kept + ".card");
    EXPECT_FALSE(readDraft(design)->background.empty());
    EXPECT_EQ(namedIn(designer->view(), "cardCustomView")->backgroundColor(), pf::ui::Color::black());
    EXPECT_LT(written, static_cast<long long>(design.size()) / 10);
}

TEST_F(Designer, ThePreviewWritesTheUploadFilesAndSavesANamedDraftEqualToTheComposedCard) {
    auto designer = openDesigner();
    typeText("我的卡片");
    const auto composed = designer->composeCard(kRenderScale).value();
    ASSERT_TRUE(tap("预览"));
    loop_->advance(1.6);
    settle();
    auto preview = std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController());
    ASSERT_TRUE(preview);
    const auto shown = pf::gfx::decodePng(fileBytes(documentPath(kPreviewPicture))).value();  // what is uploaded
    EXPECT_EQ(shown.pixelWidth(), kPreviewPixelWidth);
    EXPECT_EQ(pf::gfx::resize(composed, kPreviewPixelWidth, kPreviewPixelHeight)->bitmap().pixels,
              shown.bitmap().pixels);
    EXPECT_EQ(fileBytes(documentPath(kPreviewDraft)), fileBytes(documentPath(kDraftFile)));
    EXPECT_EQ(pf::gfx::decodePng(fileBytes(documentPath(kPreviewSmallPicture)))->pixelWidth(), kPhotoPixelWidth);

    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", "我的卡"));
    tapAlert("确定");
    EXPECT_EQ(toastTexts().back(), "保存成功");
    const auto saved = pf::gfx::decodePng(fileBytes(pf::fs::join(draftFolder(), "我的卡.png"))).value();
    EXPECT_EQ(saved.bitmap().pixels, shown.bitmap().pixels);

    // The same name again: asked first, then replaced.
    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", "我的卡"));
    tapAlert("确定");
    loop_->advance(0.6);
    EXPECT_TRUE(shows("文件名已存在，请选择操作"));
    tapAlert("覆盖");
    EXPECT_TRUE(pf::fs::exists(pf::fs::join(draftFolder(), "我的卡.card")));
    // And "重命名": asked for a name again, the other name saved beside the first.
    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", "我的卡"));
    tapAlert("确定");
    loop_->advance(0.6);
    tapAlert("重命名");
    loop_->advance(0.6);
    settle();
    ASSERT_TRUE(type("作品名称", "我的卡二"));
    tapAlert("确定");
    EXPECT_EQ(toastTexts().back(), "保存成功");
    EXPECT_TRUE(pf::fs::exists(pf::fs::join(draftFolder(), "我的卡.card")));
    EXPECT_TRUE(pf::fs::exists(pf::fs::join(draftFolder(), "我的卡二.card")));

    // Safe form: a name that is not one file name is refused with a message. Mended fault: so is a name of spaces
    // only (it was saved, and listed in the works with no title).
    for (const std::string refused : {"../我的卡", "   ", "\u3000 "}) {
        ASSERT_TRUE(tap("保存"));
        ASSERT_TRUE(type("作品名称", refused));
        tapAlert("确定");
        loop_->advance(0.1);
        EXPECT_EQ(alertText(), kNameRefusedText) << refused;
        dismissAlerts();
        EXPECT_FALSE(pf::fs::exists(pf::fs::join(draftFolder(), refused + ".png"))) << refused;
    }

    // Mended: the automatic copy's name is refused, not taken and then replaced by the next automatic copy.
    const pf::Bytes automatic = fileBytes(pf::fs::join(draftFolder(), std::string(kAutoSaveName) + ".png"));
    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", kAutoSaveName));
    tapAlert("确定");
    loop_->advance(0.1);
    EXPECT_EQ(alertText(), kReservedNameText);
    EXPECT_EQ(fileBytes(pf::fs::join(draftFolder(), std::string(kAutoSaveName) + ".png")), automatic);
}

// Mended fault: a draft saved now was dated in the works by the machine's day, while every other screen dates by the
// handset's clock. Its files are dated by the handset's clock.
TEST_F(Designer, ADraftSavedFromThePreviewIsDatedInTheWorksByTheHandsetsClock) {
    openDesigner();
    typeText("今天");
    ASSERT_TRUE(tap("预览"));
    loop_->advance(1.6);
    settle();
    ASSERT_TRUE(tap("保存"));
    ASSERT_TRUE(type("作品名称", "今天的卡"));
    tapAlert("确定");
    ASSERT_EQ(toastTexts().back(), "保存成功");
    awaitDesignFiles();
    open<ProductionViewController>({.isDraft = true});
    ASSERT_TRUE(shown<pf::ui::Label>("今天的卡")) << screenText();
    ASSERT_TRUE(shown<pf::ui::Label>("自动保存")) << screenText();
    // Every draft listed, the automatic copy too, bears the handset's day.
    const std::string text = screenText();
    const std::regex day(R"(\d{4}\.\d{2}\.\d{2})");
    std::size_t dated = 0;
    for (auto at = std::sregex_iterator(text.begin(), text.end(), day); at != std::sregex_iterator(); ++at, ++dated)
        EXPECT_EQ(at->str(), pf::formatDate(loop_->now(), "yyyy.MM.dd")) << text;
    EXPECT_EQ(dated, 2u) << text;
}

// Mended: two "保存到草稿并新建" in the same second kept one draft, the second written over the first.
TEST_F(Designer, SavingToDraftsTwiceInOneSecondKeepsBothDesigns) {
    auto designer = openDesigner();
    auto stage = namedIn(designer->view(), "cardCustomView");
    ASSERT_TRUE(stage);
    ASSERT_TRUE(tap("新建"));
    tapAlert("删除并新建");
    EXPECT_EQ(stage->backgroundColor(), pf::ui::Color::clear()) << "deleting keeps the stage as it was";
    for (const char* text : {"第一张", "第二张"}) {
        typeText(text);
        ASSERT_TRUE(tap("新建"));
        tapAlert("保存到草稿并新建");
        loop_->advance(0.2);
        settle();
        ASSERT_TRUE(designer->stickers().empty());
        EXPECT_EQ(stage->backgroundColor(), pf::ui::Color::black()) << "the stage behind the card turns black";
    }
    const auto entries = draftEntries();
    ASSERT_EQ(entries.size(), 4u);  // the two designs, the automatic copy, the new-card marker
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(reopenNamedDraft(entries[i]));
        const DraftDocument kept = workingDraft();
        ASSERT_EQ(kept.stickers.size(), 1u);
        texts.emplace_back(kept.stickers[0].content.begin(), kept.stickers[0].content.end());
    }
    // By name: the second (the time's name with " 2") before the first.
    EXPECT_EQ(texts, (std::vector<std::string>{"第二张", "第一张"}));
    EXPECT_EQ(entries[0], entries[1].substr(0, entries[1].size() - 4) + " 2.png");
}

// The guide's "看看别人的作品" shows the shared designs alone above the root of the selected tab, from the home grid
// and from the mall's "我要定制" alike (it left the user in the designer: the guide looked for a navigation stack on
// the screen that presented it, which has none).
TEST_F(Designer, TheGuideLeadsToTheSharedDesignsOnTheSelectedTabFromEitherEntrance) {
    const SettingKey<std::string> guideKey{pf::Bundle::main().version + kDIYGuideCheckKey};
    for (const bool fromMall : {false, true}) {
        SCOPED_TRACE(fromMall ? "the mall's 我要定制" : "the home grid");
        TownpassPlartform::removeUserDefaultKey(guideKey);
        auto tabs = std::make_shared<pf::ui::TabBarController>();
        std::vector<pf::ui::ViewControllerPtr> stacks;
        for (int i = 0; i < 2; ++i)
            stacks.push_back(pf::ui::NavigationController::withRoot(std::make_shared<pf::ui::ViewController>()));
        tabs->setViewControllers(stacks);
        tabs->setSelectedIndex(1);
        show(tabs);
        auto stack = std::static_pointer_cast<pf::ui::NavigationController>(stacks[1]);
        if (fromMall) {
            stack->pushViewController(routes().make<ShopViewController>(), false);
            settle();
            dismissAlerts();  // the mall's own content is not served here
            ASSERT_TRUE(tap("我要定制"));
        } else {
            stack->pushViewController(routes().make<CustomCardViewController>(), false);
        }
        loop_->advance(1.0);
        settle();
        ASSERT_TRUE(shows("看看别人的作品"));
        ASSERT_TRUE(tap("看看别人的作品"));
        loop_->advance(1.0);
        settle();
        ASSERT_EQ(stack->viewControllers().size(), 2u) << "the tab's root and the works";
        auto works = std::dynamic_pointer_cast<ProductionViewController>(stack->topViewController());
        ASSERT_TRUE(works);
        EXPECT_TRUE(works->input().isFromHome);
        EXPECT_TRUE(shows("城市之光")) << "the shared designs";
        EXPECT_EQ(TownpassPlartform::setting(guideKey), "1");
    }
}

// The drafts by name, each reopened in the one designer the works keep (a new designer was pushed each time); the
// names whole, so that two drafts of one minute tell apart (they were cut after the minute); the personal centre's
// picture says whether the user is signed in (it was the text 个人中心).
TEST_F(Designer, TheWorksListDraftsSortedAndReopenOne) {
    const std::string first = dateName(1772704563), second = dateName(1772704569);  // six seconds apart
    writeDraftFile(textDraft("乙"));
    ASSERT_TRUE(saveNamedDraft(first, {'p'}));
    writeDraftFile(textDraft("甲"));
    ASSERT_TRUE(saveNamedDraft(second, {'p'}));
    // Mended fault: files set aside in the drafts' folder (a damaged picture, a link moved away) showed as blank
    // designs whose 编辑 did nothing. What is set aside is never content.
    for (const std::string& aside : {first + ".png.damaged", second + ".png.damaged-2", std::string("旧.png.damaged")})
        ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(draftFolder(), aside), pf::Bytes{'p'}).ok());
    auto works = open<ProductionViewController>({.isDraft = true});
    EXPECT_EQ(works->drafts(), (std::vector<std::string>{first + ".png", second + ".png", kNewCardMarker}));
    EXPECT_FALSE(shown<pf::ui::Label>("旧.png")) << "a set-aside file shown as a design";
    for (const auto& name : {first, second}) {
        auto title = shown<pf::ui::Label>(name);
        ASSERT_TRUE(title) << name;
        EXPECT_LE(title->sizeThatFits({0, 0}).width, title->bounds().width()) << name << ": shown whole";
    }
    auto centre = shown<pf::ui::Button>("个人中心");
    ASSERT_TRUE(centre);
    ASSERT_TRUE(centre->currentImage());
    EXPECT_EQ(centre->currentImage()->name, "main_userCenter_unlogin");

    std::shared_ptr<CustomCardViewController> opened;
    for (const auto& [name, text] : {std::pair{first, "乙"}, std::pair{second, "甲"}}) {
        ASSERT_TRUE(tap("编辑 " + name));
        settle();
        loop_->advance(1);
        settle();
        auto designer = std::dynamic_pointer_cast<CustomCardViewController>(nav_->topViewController());
        ASSERT_TRUE(designer);
        if (opened) {
            EXPECT_EQ(designer, opened) << "the same designer again";
        }
        opened = designer;
        ASSERT_EQ(designer->stickers().size(), 1u);
        EXPECT_EQ(designer->stickers()[0]->text(), text);
        TownpassPlartform::saveSetting(kUserIDKey, std::string("u1"));
        TownpassPlartform::saveSetting(perUserKey(kISUserBound), true);
        nav_->popViewController(false);
        settle();
    }
    centre = shown<pf::ui::Button>("个人中心");
    ASSERT_TRUE(centre && centre->currentImage());
    EXPECT_EQ(centre->currentImage()->name, "main_userCenter") << "signed in";
}

// Mended faults: a picture whose design file was set aside (or is gone) showed in the works as a design, and 编辑 on
// a design file that cannot be read (a second name made outside) showed the system's English error with the data
// folder's path. The first is left out; the second is told in Chinese and the designer stays as it was.
// Mended fault: a named draft found damaged on 编辑 (no file of the application's, or no draft) stayed in the works,
// failing every time. It is set aside, as every damaged stored file is, and leaves the list.
TEST_F(Designer, TheWorksLeaveOutPicturesWithoutTheirDesignAndTellAnUnreadableOneInChinese) {
    writeDraftFile(textDraft("留"));
    for (const char* name : {"留", "链", "坏"}) ASSERT_TRUE(saveNamedDraft(name, {'p'}));
    ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(draftFolder(), "坏.card"), std::string_view("noise")).ok());
    const std::string linked = pf::fs::join(draftFolder(), "链.card");
    ASSERT_EQ(::link(linked.c_str(), documentPath("链的第二个名字").c_str()), 0);
    for (const char* planted : {"搁.png", "搁.card.damaged", "孤.png"})
        ASSERT_TRUE(pf::fs::writeFileAtomic(pf::fs::join(draftFolder(), planted), pf::Bytes{'p'}).ok());
    auto designer = openDesigner();
    ASSERT_TRUE(tap("我的作品"));
    settle();
    loop_->advance(1);
    settle();
    auto works = std::dynamic_pointer_cast<ProductionViewController>(nav_->topViewController());
    ASSERT_TRUE(works);
    // The designer left for the works keeps its automatic copy too.
    EXPECT_EQ(works->drafts(), (std::vector<std::string>{"坏.png", "留.png", std::string(kAutoSaveName) + ".png",
                                                         "链.png", kNewCardMarker}));
    for (const char* gone : {"搁", "孤"}) EXPECT_FALSE(shown<pf::ui::Label>(gone)) << gone;

    for (const char* damaged : {"链", "坏"}) {
        ASSERT_TRUE(tap(std::string("编辑 ") + damaged));
        settle();
        EXPECT_EQ(alertText(), kFileMissingText);
        tapAlert(kAlertOKTitle);
        settle();
        EXPECT_EQ(nav_->topViewController(), works) << "nothing opened";
        EXPECT_TRUE(pf::fs::exists(pf::fs::join(draftFolder(), std::string(damaged) + ".card.damaged"))) << damaged;
        EXPECT_FALSE(shown<pf::ui::Label>(damaged)) << damaged << " still listed";
    }
    EXPECT_EQ(works->drafts(), (std::vector<std::string>{"留.png", std::string(kAutoSaveName) + ".png", kNewCardMarker}));
    ASSERT_TRUE(tap("编辑 留"));
    settle();
    loop_->advance(1);
    settle();
    EXPECT_EQ(nav_->topViewController(), designer);
    ASSERT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(designer->stickers()[0]->text(), "留");
}

TEST_F(Designer, ThePublicDesignsOfferUseOrBuyByPrice) {
    open<ProductionViewController>({.isFromSlider = true});
    settle();
    EXPECT_TRUE(shows("城市之光"));
    EXPECT_TRUE(shows("我要使用"));
    EXPECT_TRUE(shows("我要购买"));
    EXPECT_EQ(lastSent("card.diy.open")["pageIndex"], "0");
    // A design's picture opens it as its button does.
    ASSERT_TRUE(tap("图片 海风"));
    settle();
    auto detail = std::dynamic_pointer_cast<DIYCardDetailViewController>(nav_->topViewController());
    ASSERT_TRUE(detail);
    EXPECT_TRUE(shows("阿青"));  // the author of 海风
    nav_->popViewController(false);
    settle();
    // The personal centre (its feature's screen stood in for).
    struct UserCentre : pf::ui::ViewController {};
    routes().screen<UserCentre>({"HomePage", "UserInfoViewController"});
    ASSERT_TRUE(tap("个人中心"));
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<UserCentre>(nav_->topViewController()));
}

// Mended: a failed download of a shared design never destroys the working draft and writes no reference.
TEST_F(Designer, UsingASharedDesignReplacesTheWorkingDraftOnlyWhenItArrives) {
    writeDraftFile(textDraft("我的"));
    const pf::Bytes mine = fileBytes(documentPath(kDraftFile));
    DesignRecord broken{"x", "坏", "某", "0", "0", "design/d1.png", "design/missing.card"};
    open<DIYCardDetailViewController>({broken});
    ASSERT_TRUE(tap("我要使用"));
    tapAlert("确定");
    settleDownloads();
    EXPECT_EQ(fileBytes(documentPath(kDraftFile)), mine);
    EXPECT_FALSE(pf::fs::exists(documentPath(kReferenceFile)));

    // A file that is no draft is refused too.
    operatorServer().serveFile("/design/noise.card", "noise");
    DesignRecord noise{"y", "噪", "某", "0", "0", "design/d1.png", "design/noise.card"};
    nav_->popToRootViewController(false);
    open<DIYCardDetailViewController>({noise});
    ASSERT_TRUE(tap("我要使用"));
    tapAlert("确定");
    settleDownloads();
    EXPECT_EQ(fileBytes(documentPath(kDraftFile)), mine);
    EXPECT_EQ(alertText(), "作品文件已损坏，无法使用");
    dismissAlerts();

    nav_->popToRootViewController(false);
    DesignRecord good{"d2", "海风", "阿青", "5.00", "0", "design/d2.png", "design/d2.card"};
    open<DIYCardDetailViewController>({good});
    ASSERT_TRUE(tap("我要购买"));
    auto designer = confirmAndOpenDesigner();
    ASSERT_TRUE(designer);
    ASSERT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(designer->stickers()[0]->text(), "海风");
    ASSERT_TRUE(designer->reference());
    EXPECT_EQ(pf::Value(*designer->reference())["id"].stringOr(), "d2");
    // The working draft had no picture yet ("temp2.png"): nothing was copied into the works, only the designer's
    // automatic copy is there.
    EXPECT_EQ(draftEntries(), (std::vector<std::string>{std::string(kAutoSaveName) + ".png", kNewCardMarker}));
}

TEST_F(Designer, TheDoodlePadSavesItsPictureAmongTheMaterials) {
    auto pad = open<DrawViewController>();
    EXPECT_TRUE(shows("撤销 (disabled)"));
    const pf::ui::Rect area = canvasFrame();
    ASSERT_TRUE(pf::ui::Driver().drag({area.x() + 10, area.y() + 10}, {area.x() + 100, area.y() + 80}));
    EXPECT_FALSE(shows("撤销 (disabled)"));
    EXPECT_TRUE(shows("重做 (disabled)"));
    ASSERT_TRUE(tap("撤销"));
    EXPECT_FALSE(shows("重做 (disabled)"));
    ASSERT_TRUE(tap("重做"));
    ASSERT_TRUE(tap("透明度"));
    EXPECT_EQ(padSlider().maximum(), 1);
    ASSERT_TRUE(tap("粗细"));
    EXPECT_EQ(padSlider().maximum(), 20);
    ASSERT_TRUE(tap("完成"));
    const auto entries = packEntries(userMaterialFolder());
    ASSERT_EQ(entries.size(), 1u);
    const auto picture = pf::gfx::decodePng(fileBytes(pf::fs::join(userMaterialFolder(), entries[0]))).value();
    EXPECT_EQ(picture.bitmap().pixelAt(1, 1)->a, 0);      // clear ground
    EXPECT_GT(picture.bitmap().pixelAt(55, 45)->a, 200);  // on the stroke

    auto designer = openDesigner();
    ASSERT_TRUE(tap("素材"));
    EXPECT_TRUE(shows(kUserGroupTitle));
}

// A doodle's name, the date and time it was saved, shows whole under its picture in the palette, upright and turned:
// it takes the room between the items and a second line (it showed "2023年1…" in one line of the picture's width).
TEST_F(Designer, ADoodlesNameShowsWholeUnderItsPictureInThePalette) {
    auto pad = open<DrawViewController>();
    const pf::ui::Rect area = canvasFrame();
    ASSERT_TRUE(pf::ui::Driver().drag({area.x() + 10, area.y() + 10}, {area.x() + 100, area.y() + 80}));
    ASSERT_TRUE(tap("完成"));
    const auto entries = packEntries(userMaterialFolder());
    ASSERT_EQ(entries.size(), 1u);
    auto designer = openDesigner();
    ASSERT_TRUE(tap("素材"));
    auto opened = tap(std::string(kUserGroupTitle) + " #1");
    ASSERT_TRUE(opened) << opened.error().message;
    settle();
    loop_->advance(1);
    for (const auto turn : {pf::ui::DeviceOrientation::Portrait, pf::ui::DeviceOrientation::LandscapeLeft,
                            pf::ui::DeviceOrientation::Portrait}) {
        pf::ui::Application::shared().setDeviceOrientation(turn);
        settle();
        SCOPED_TRACE(pf::ui::Application::shared().screenSize().width);
        EXPECT_TRUE(testing_support::shownWhole(entries[0])) << screenText();
    }
}

// Mended faults: the pad's slider took no drag of its thumb; and the status bar stayed dark on the stack's colour
// over the pad's black bar. A finger moves the width and the opacity the pen draws with; the pad's black reaches up
// under the status bar, whose text is light over it (dark over the white pad the backdrop's switch gives) and dark
// again once the pad has gone.
TEST_F(Designer, AFingerMovesThePadsWidthAndOpacityAndTheStatusBarIsLightOverItsBlack) {
    auto& application = pf::ui::Application::shared();
    auto pad = open<DrawViewController>();
    auto canvas = shown<DoodleCanvas>("画板");
    ASSERT_TRUE(canvas);
    ASSERT_TRUE(tap("粗细"));
    slide("滑块", 12);
    EXPECT_NEAR(canvas->lineWidth, 12, 1e-9);
    ASSERT_TRUE(tap("透明度"));
    slide("滑块", 0.25);
    EXPECT_NEAR(canvas->lineAlpha, 0.25, 1e-9);
    EXPECT_NEAR(canvas->lineWidth, 12, 1e-9);
    ASSERT_TRUE(tap("粗细"));
    EXPECT_NEAR(padSlider().value(), 12, 1e-9);

    EXPECT_EQ(application.statusBarStyle(), pf::ui::StatusBarStyle::LightContent);
    EXPECT_EQ(pad->view()->frameInWindow().y(), 0) << "the black under the status bar";
    ASSERT_TRUE(tap("背景"));
    EXPECT_EQ(application.statusBarStyle(), pf::ui::StatusBarStyle::Default);
    ASSERT_TRUE(tap("背景"));
    EXPECT_EQ(application.statusBarStyle(), pf::ui::StatusBarStyle::LightContent);
    ASSERT_TRUE(tap("取消"));
    settle();
    EXPECT_EQ(application.statusBarStyle(), pf::ui::StatusBarStyle::Default);
}

// The pad's titles read over either backdrop: drawn, each shows ink that stands out from the pad behind it, white
// over the black pad and dark over the white one the backdrop's switch gives (they stayed white on white there).
TEST_F(Designer, ThePadsTitlesShowOverEitherBackdrop) {
    auto pad = open<DrawViewController>();
    auto lightness = [](const pf::gfx::Pixel& p) { return (0.299 * p.r + 0.587 * p.g + 0.114 * p.b) / 255; };
    for (const bool white : {false, true, false}) {
        SCOPED_TRACE(white ? "the white pad" : "the black pad");
        auto drawn = pf::ui::renderView(*pad->view());
        ASSERT_TRUE(drawn.ok());
        const auto& bitmap = drawn->bitmap();
        const double ground = white ? 1 : 0;
        for (const char* title : {"取消", "撤销", "重做", "清除", "完成", "画笔", "橡皮", "工具", "颜色", "透明度", "粗细"}) {
            auto button = shown<pf::ui::Button>(title);
            ASSERT_TRUE(button) << title;
            const pf::ui::Rect at = button->frame();  // the pad's own buttons, in its coordinates
            // A disabled title (撤销, 重做 with nothing to undo) is drawn fainter, still apart from the pad.
            const double apart = button->isEnabled() ? 0.3 : 0.1;
            int ink = 0;
            for (int y = static_cast<int>(at.y()); y < static_cast<int>(at.maxY()); ++y)
                for (int x = static_cast<int>(at.x()); x < static_cast<int>(at.maxX()); ++x)
                    if (auto p = bitmap.pixelAt(x, y); p && std::abs(lightness(*p) - ground) > apart) ++ink;
            EXPECT_GT(ink, 20) << title << " drawn in the pad's own colour";
        }
        ASSERT_TRUE(tap("背景"));
    }
}

// The eraser, tools, colour, opacity and width buttons show the one chosen last; the pen leaves them as they are.
// The canvas is 232 points wide, centred, on a screen of 640 x 960 pixels or a tablet, else the screen's width.
TEST_F(Designer, TheDoodlePadShowsTheChosenToolAndNarrowsItsCanvasOnSmallScreens) {
    auto pad = open<DrawViewController>();
    ASSERT_TRUE(tap("透明度"));
    EXPECT_TRUE(shows("透明度 (selected)"));
    ASSERT_TRUE(tap("粗细"));
    EXPECT_TRUE(shows("粗细 (selected)"));
    EXPECT_FALSE(shows("透明度 (selected)"));
    ASSERT_TRUE(tap("画笔"));
    EXPECT_TRUE(shows("粗细 (selected)")) << "the pen changes no button";
    leave();

    const struct {
        const char* model;
        double width, height, scale, canvas;
    } devices[] = {{"iPhone", 320, 480, 2, 232}, {"iPad", 768, 1024, 2, 232}, {"iPhone", 320, 568, 2, 320},
                   {"iPhone", 320, 480, 1, 320}};
    for (const auto& d : devices) {
        SCOPED_TRACE(std::string(d.model) + " " + std::to_string(d.height));
        pf::Device::setInfo({.model = d.model, .screenWidth = d.width, .screenHeight = d.height, .scale = d.scale});
        pad = open<DrawViewController>();
        const double whole = pad->view()->bounds().width();
        const double expected = d.canvas == 232 ? 232 : whole;
        EXPECT_EQ(canvasFrame().width(), expected);
        EXPECT_EQ(canvasFrame().x(), (whole - expected) / 2);
        leave();
    }
}

// Mended faults: a preview asked for before the doodle pad opened (the draft's read ended the waiting early) was
// pushed over the pad 1.5 s later; and the pad and the preview showed the bar again through their navigation
// controller, which a popped screen has left already, so back on the designer the bar stayed hidden (no way back).
TEST_F(Designer, APreviewAskedForBeforeTheDoodlePadOpensIsDroppedAndTheBarComesBackWithTheDesigner) {
    auto designer = open<CustomCardViewController>();
    ASSERT_TRUE(tap("预览"));
    loop_->advance(0.7);  // the working draft's read ends the waiting
    settle();
    ASSERT_TRUE(tap("涂鸦"));
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<DrawViewController>(nav_->topViewController()));
    loop_->advance(2.0);
    settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<DrawViewController>(nav_->topViewController()));
    ASSERT_TRUE(tap("完成"));
    EXPECT_EQ(nav_->topViewController(), designer);
    EXPECT_FALSE(nav_->isNavigationBarHidden());  // before the designer's appearance ends
    ASSERT_TRUE(tap("预览"));
    loop_->advance(1.6);
    settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController()));
    EXPECT_TRUE(nav_->isNavigationBarHidden());
    ASSERT_TRUE(tap("取消"));
    EXPECT_FALSE(nav_->isNavigationBarHidden());
}

// Mended fault: the preview was laid out for an upright 320 x 568 screen; turned on its side its 取消 and 保存 fell
// off the screen and the preview could not be left. It is laid out from its bounds in both orientations.
TEST_F(Designer, ThePreviewCanBeLeftAndSavedHeldEitherWay) {
    openDesigner();
    ASSERT_TRUE(tap("预览"));
    loop_->advance(1.6);
    settle();
    auto preview = std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController());
    ASSERT_TRUE(preview);
    auto& application = pf::ui::Application::shared();
    EXPECT_TRUE(application.isStatusBarHidden()) << "the card full screen, the status bar hidden";
    for (auto orientation : {pf::ui::DeviceOrientation::LandscapeLeft, pf::ui::DeviceOrientation::Portrait}) {
        application.setDeviceOrientation(orientation);
        settle();
        const pf::ui::Rect screen = preview->view()->bounds();
        EXPECT_EQ(screen.size, application.screenSize());
        auto card = pf::ui::Driver().find("卡面预览");
        ASSERT_TRUE(card);
        const pf::ui::Rect shown = (*card)->frame();
        EXPECT_TRUE(shown.x() >= 0 && shown.y() >= 0 && shown.maxX() <= screen.width() && shown.maxY() <= screen.height());
        // The card keeps its shape: lengthwise on an upright screen, as it is on a screen held on its side.
        const double ratio = shown.width() > shown.height() ? shown.width() / shown.height() : shown.height() / shown.width();
        EXPECT_NEAR(ratio, 1024.0 / 650, 0.01);
        EXPECT_EQ(shown.width() > shown.height(), screen.width() > screen.height());
        for (const char* control : {"取消", "保存"}) {
            auto found = pf::ui::Driver().find(control);
            ASSERT_TRUE(found) << control;
            EXPECT_TRUE(pf::ui::Driver().checkReachable(*found)) << control;
        }
        ASSERT_TRUE(tap("保存"));
        tapAlert("取消");
    }
    application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    ASSERT_TRUE(tap("取消"));
    settle();
    application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
    EXPECT_FALSE(std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController()));
    EXPECT_FALSE(application.isStatusBarHidden()) << "the status bar back with the designer";
}

TEST_F(Designer, AStickerOnTheCardFollowsADragAndADoubleTapBringsOneUnderAnotherToTheFront) {
    auto designer = openDesigner();
    typeText("甲");
    typeText("乙");
    ASSERT_EQ(designer->stickers().size(), 2u);
    const auto under = designer->stickers()[0], over = designer->stickers()[1];
    EXPECT_TRUE(under->isDraggable());
    EXPECT_FALSE(StickerButton::picture(photo(4, 4, {1, 0, 0, 1}), {0, 0, 40, 40})->isDraggable());
    // Both were made at the same place: the finger on them takes the one in front and moves it 12 points right.
    const pf::ui::Point overCentre = over->center(), underCentre = under->center();
    const pf::ui::Point finger = over->frameInWindow().center();
    ASSERT_TRUE(pf::ui::Driver().drag(finger, {finger.x + 12, finger.y}));
    EXPECT_NEAR(over->center().x, overCentre.x + 12, 1e-9);
    EXPECT_NEAR(over->center().y, overCentre.y, 1e-9);
    EXPECT_EQ(under->center(), underCentre);
    EXPECT_EQ(designer->stickers().back(), over);  // in front

    // The one underneath, still overlapped, comes on top with a double tap, and is selected.
    ASSERT_TRUE(pf::ui::Driver().doubleTapView(under));
    EXPECT_EQ(designer->stickers().back(), under);
    EXPECT_EQ(designer->currentSticker(), under);

    // The draft keeps the moved sticker where it was dragged.
    leave();
    auto again = openDesigner();
    ASSERT_EQ(again->stickers().size(), 2u);
    bool moved = false;
    for (const auto& s : again->stickers()) moved = moved || std::abs(s->center().x - (overCentre.x + 12)) < 1e-3;
    EXPECT_TRUE(moved);
}

// Mended fault: the sliders of 大小 and 旋转 took no finger (nothing answered a drag on their thumbs; only code set their
// values). A finger on a thumb moves it along its track and the selected sticker follows: the size by the last value
// given, once for each move of the finger, the turn to the value; a finger put down off the thumb moves nothing. A tap
// on the card's background puts them away (nothing did).
TEST_F(Designer, AFingerOnTheSlidersThumbsSizesAndTurnsTheSelectedSticker) {
    auto designer = openDesigner();
    typeText("城");
    const auto sticker = designer->currentSticker();
    ASSERT_TRUE(sticker);
    EXPECT_TRUE(shows("slider 大小: 1\n"));
    EXPECT_TRUE(shows("slider 旋转: 0\n"));
    slide("大小", 1.5);
    EXPECT_NEAR(sticker->transform().scaleX(), 1.5, 1e-9);
    slide("大小", 1.2);  // 1.5 x (1 + 1.2 - 1.5)
    EXPECT_NEAR(sticker->transform().scaleX(), 1.05, 1e-9);
    EXPECT_NEAR(sticker->lastScale(), 1.2, 1e-9);
    slide("旋转", 0.5);
    EXPECT_NEAR(sticker->transform().rotation(), 0.5, 1e-9);
    EXPECT_NEAR(sticker->transform().scaleX(), 1.05, 1e-9);
    // From the track's far end, away from the thumb: refused, nothing moves.
    const pf::ui::Rect track = slider("大小").frameInWindow();
    EXPECT_FALSE(pf::ui::Driver().drag({track.maxX() - 3, track.midY()}, {track.x() + 3, track.midY()}));
    EXPECT_NEAR(sticker->lastScale(), 1.2, 1e-9);
    EXPECT_NEAR(slider("大小").value(), 1.2, 1e-9);
    // Selected again, the sliders show where the sticker stands.
    typeText("市");
    EXPECT_NEAR(slider("大小").value(), 1, 1e-9);
    const pf::ui::Point second = designer->currentSticker()->frameInWindow().center();
    ASSERT_TRUE(pf::ui::Driver().drag(second, {second.x + 150, second.y + 60}));
    ASSERT_TRUE(pf::ui::Driver().tapView(sticker));
    EXPECT_NEAR(slider("大小").value(), 1.2, 1e-9);
    EXPECT_NEAR(slider("旋转").value(), 0.5, 1e-9);
    // A tap on the card where no sticker lies puts the sliders away; the sticker stays current.
    ASSERT_TRUE(pf::ui::Driver().tapAt("卡面", {kCardWidth - 20, kCardHeight - 20}));
    EXPECT_FALSE(shows("slider 大小"));
    EXPECT_EQ(designer->currentSticker(), sticker);
}

TEST_F(Designer, AnAlbumPhotoIsCutInTheCropEditorBeforeItBecomesTheBackground) {
    auto designer = openDesigner();
    // A tall photo: red above, green across the middle, blue below; the card's shape cut from its middle is green.
    auto canvas = pf::gfx::Canvas::create({300, 600}).value();
    canvas.fillRect({0, 0, 300, 200}, {1, 0, 0, 1});
    canvas.fillRect({0, 200, 300, 200}, {0, 1, 0, 1});
    canvas.fillRect({0, 400, 300, 200}, {0, 0, 1, 1});
    const pf::gfx::Image tall = canvas.makeImage();
    auto pick = [&] {
        ASSERT_TRUE(tap("照片"));
        ASSERT_TRUE(tap("选择照片"));
        loop_->advance(0.5);
        auto album = std::dynamic_pointer_cast<svc::AlbumPickerController>(designer->presentedViewController());
        ASSERT_TRUE(album);
        album->userSend({"assets-library://tall.png"});
        loop_->advance(1);
        settle();
    };
    svc::PhotoLibrary::addPhoto({"assets-library://tall.png", tall});
    auto editorShown = [] { return pf::ui::Driver().find("照片裁剪").ok(); };
    pick();
    // The editor shows over the card; the card itself is not changed yet.
    EXPECT_FALSE(designer->background());
    EXPECT_TRUE(editorShown());
    ASSERT_TRUE(tap("使用"));
    EXPECT_FALSE(editorShown());
    const pf::gfx::Image cut = designer->background();
    ASSERT_EQ(cut.pixelWidth(), kPhotoPixelWidth);
    ASSERT_EQ(cut.pixelHeight(), kPhotoPixelHeight);
    for (const auto& [x, y] : {std::pair{2, 2}, std::pair{512, 325}, std::pair{1021, 647}})
        EXPECT_EQ(*cut.bitmap().pixelAt(x, y), (pf::gfx::Pixel{0, 255, 0, 255})) << x << "," << y;
    EXPECT_TRUE(shows("CIPhotoEffectChrome"));  // the filters follow

    // "放弃" leaves the card as it was and closes the editor.
    pick();
    ASSERT_TRUE(tap("放弃"));
    EXPECT_EQ(designer->background().bitmapPtr(), cut.bitmapPtr());
    EXPECT_FALSE(editorShown());
    EXPECT_TRUE(shows("选择照片"));
}

// Mended fault: the album photo's crop editor showed the photo and took no finger (no drag, no pinch, no turn):
// "使用" always took the middle of the photo. The photo moves, scales and turns under the fingers, and the card takes
// what the editor's frame (the card's place) shows.
TEST_F(Designer, TheFingersChooseThePartOfAnAlbumPhotoThatTheCardTakes) {
    auto designer = openDesigner();
    int photos = 0;
    const auto pickAndCrop = [&](const pf::gfx::Image& picture, const std::function<void(pf::ui::Rect card)>& fingers) {
        const std::string url = "assets-library://" + std::to_string(++photos) + ".png";
        svc::PhotoLibrary::addPhoto({url, picture});
        EXPECT_TRUE(tap("照片"));
        EXPECT_TRUE(tap("选择照片"));
        loop_->advance(0.5);
        auto album = std::dynamic_pointer_cast<svc::AlbumPickerController>(designer->presentedViewController());
        EXPECT_TRUE(album);
        if (!album) return pf::gfx::Image();
        album->userSend({url});
        loop_->advance(1);
        settle();
        auto editor = pf::ui::Driver().find("照片裁剪");
        EXPECT_TRUE(editor);
        if (!editor) return pf::gfx::Image();
        fingers((*editor)->frameInWindow());
        EXPECT_TRUE(tap("使用"));
        return designer->background();
    };
    const auto paint = [](double w, double h, const std::vector<std::pair<pf::gfx::Rect, pf::gfx::Rgba>>& areas) {
        auto canvas = pf::gfx::Canvas::create({w, h}).value();
        for (const auto& [r, colour] : areas) canvas.fillRect(r, colour);
        return canvas.makeImage();
    };
    const pf::gfx::Rgba red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1};
    const auto at = [](const pf::gfx::Image& card, double fx, double fy) {
        return pixel(card, static_cast<int>(fx * (card.pixelWidth() - 1)), static_cast<int>(fy * (card.pixelHeight() - 1)));
    };

    // A wide photo, red on its left half and blue on its right: the frame shows its middle, half of each, until a
    // finger moves the photo right to its left edge.
    const pf::gfx::Image wide = paint(800, 254, {{{0, 0, 400, 254}, red}, {{400, 0, 400, 254}, blue}});
    pf::gfx::Image card = pickAndCrop(wide, [](pf::ui::Rect) {});
    EXPECT_TRUE(isRed(at(card, 0.05, 0.5)) && isBlue(at(card, 0.95, 0.5)));
    card = pickAndCrop(wide, [](pf::ui::Rect frame) {
        ASSERT_TRUE(pf::ui::Driver().drag(frame.center(), {frame.center().x + 200, frame.center().y}));
    });
    ASSERT_EQ(card.pixelWidth(), kPhotoPixelWidth);
    ASSERT_EQ(card.pixelHeight(), kPhotoPixelHeight);
    for (const double fx : {0.02, 0.5, 0.98}) EXPECT_TRUE(isRed(at(card, fx, 0.5))) << fx;

    // A photo of the card's shape, green with a red rim a sixth of it wide: two fingers apart enlarge it by half
    // about the middle, and the card shows the green only.
    const double w = 1024, h = 650;
    const pf::gfx::Image rimmed = paint(w, h, {{{0, 0, w, h}, red}, {{w / 6, h / 6, w * 2 / 3, h * 2 / 3}, green}});
    card = pickAndCrop(rimmed, [](pf::ui::Rect) { ASSERT_TRUE(pf::ui::Driver().pinch(true)); });
    for (const auto& [fx, fy] : {std::pair{0.02, 0.02}, std::pair{0.98, 0.98}, std::pair{0.5, 0.5}})
        EXPECT_EQ(at(card, fx, fy).g, 255) << fx << "," << fy;

    // A tall photo, red above and blue below, turned a quarter clockwise: its top is at the right.
    const pf::gfx::Image tall = paint(300, 600, {{{0, 0, 300, 300}, red}, {{0, 300, 300, 300}, blue}});
    card = pickAndCrop(tall, [](pf::ui::Rect) { ASSERT_TRUE(pf::ui::Driver().rotate(90)); });
    EXPECT_TRUE(isBlue(at(card, 0.05, 0.5)));
    EXPECT_TRUE(isRed(at(card, 0.95, 0.5)));
}

TEST_F(Designer, AFingerDrawsOnTheDoodlePad) {
    auto pad = open<DrawViewController>();
    settle();
    EXPECT_TRUE(shows("撤销 (disabled)"));
    const pf::ui::Rect area = canvasFrame();
    ASSERT_TRUE(pf::ui::Driver().drag({area.x() + 20, area.y() + 20}, {area.x() + 120, area.y() + 80}));
    EXPECT_FALSE(shows("撤销 (disabled)"));
    ASSERT_TRUE(tap("完成"));
    const auto entries = packEntries(userMaterialFolder());
    ASSERT_EQ(entries.size(), 1u);
    const auto drawn = pf::gfx::decodePng(fileBytes(pf::fs::join(userMaterialFolder(), entries[0]))).value();
    EXPECT_GT(drawn.bitmap().pixelAt(70, 50)->a, 0);  // the middle of the stroke
    EXPECT_EQ(drawn.bitmap().pixelAt(250, 300)->a, 0);
}

// Mended faults: turned, the canvas is lower than upright, and what had been drawn below its new foot lay over the
// slider and the row of tools; saved turned, the picture was cut at that foot. The drawing shows within the canvas,
// and the saved picture is the whole canvas.
TEST_F(Designer, TurnedThePadsDrawingStaysInItsAreaAndIsSavedWhole) {
    auto pad = open<DrawViewController>();
    settle();
    ASSERT_TRUE(tap("背景"));  // a white pad around a black canvas: the black stroke shows wherever it lies
    // Upright, a stroke across the canvas at 290 points down: turned, that is the row of tools.
    ASSERT_TRUE(pf::ui::Driver().drag({20, 290}, {300, 290}));
    ASSERT_EQ(turn(pf::ui::DeviceOrientation::LandscapeLeft).height, 320);
    const pf::ui::Rect tools = shown("画笔")->frameInWindow();
    ASSERT_GT(tools.y(), canvasFrame().maxY());
    ASSERT_TRUE(tools.y() < 290 && tools.maxY() > 290);
    auto screen = pf::ui::renderScreen({.scale = 1, .statusBar = false});
    ASSERT_TRUE(screen);
    // Between the tools' titles, at their buttons' meeting edge: the pad's white only.
    const int x = static_cast<int>(tools.maxX());
    for (int y = static_cast<int>(tools.y()); y < static_cast<int>(tools.maxY()); ++y)
        EXPECT_GT(pixel(screen->picture, x, y).r, 200) << "the drawing over the tools at " << x << "," << y;
    ASSERT_TRUE(tap("完成"));
    const auto entries = packEntries(userMaterialFolder());
    ASSERT_EQ(entries.size(), 1u);
    const auto drawn = pf::gfx::decodePng(fileBytes(pf::fs::join(userMaterialFolder(), entries[0]))).value();
    EXPECT_GT(drawn.bitmap().pixelAt(160, 290 - 64).value_or(pf::gfx::Pixel{}).a, 0)
        << "the stroke below the turned canvas's foot is saved";
    turn(pf::ui::DeviceOrientation::Portrait);
}

// Mended fault: the drawing was kept in the points of the window it was drawn in: an X drawn upright, a stroke drawn
// turned and the pad upright again showed the X at about half its size, and 完成 saved a picture of 661 x 750 points
// with its strokes at three scales. The strokes live in the canvas's own points (its room upright), the canvas is
// drawn at whatever size the window gives it, and the picture saved is the canvas at its own size: the same strokes
// drawn with and without turns between them save the same picture.
TEST_F(Designer, TheSameStrokesDrawnWithOrWithoutTurnsSaveTheSamePicture) {
    using pf::ui::DeviceOrientation;
    const struct {
        pf::ui::Point from, to;  // in the canvas's own points
        DeviceOrientation held;
    } strokes[] = {{{40, 60}, {280, 340}, DeviceOrientation::Portrait},
                   {{280, 60}, {40, 340}, DeviceOrientation::Portrait},
                   {{20, 380}, {300, 380}, DeviceOrientation::LandscapeLeft},
                   {{160, 20}, {160, 200}, DeviceOrientation::Portrait}};
    const auto drawn = [&](bool turning) {
        open<DrawViewController>();
        settle();
        const pf::ui::Size own = canvasFrame().size;  // upright: the canvas at its own size
        for (const auto& s : strokes) {
            turn(turning ? s.held : DeviceOrientation::Portrait);
            // The canvas shows whole, at its own proportions, whichever way the handset is held.
            const pf::ui::Rect area = canvasFrame();
            const double k = area.width() / own.width;
            EXPECT_NEAR(area.height(), own.height * k, 1e-6);
            EXPECT_TRUE(pf::ui::Driver().drag({area.x() + s.from.x * k, area.y() + s.from.y * k},
                                              {area.x() + s.to.x * k, area.y() + s.to.y * k}));
        }
        turn(DeviceOrientation::Portrait);
        EXPECT_TRUE(tap("完成"));
        const auto entries = packEntries(userMaterialFolder());
        EXPECT_EQ(entries.size(), 1u);
        if (entries.size() != 1) return pf::gfx::Image();
        const std::string file = pf::fs::join(userMaterialFolder(), entries[0]);
        auto picture = pf::gfx::decodePng(fileBytes(file));
        EXPECT_TRUE(pf::fs::removeItem(file));
        return picture ? *picture : pf::gfx::Image();
    };
    const pf::gfx::Image upright = drawn(false), turned = drawn(true);
    ASSERT_EQ(upright.size().width, 320);
    ASSERT_EQ(upright.size().height, 410);
    ASSERT_EQ(turned.size().width, upright.size().width);
    ASSERT_EQ(turned.size().height, upright.size().height);
    int inked = 0, apart = 0;
    for (int y = 0; y < 410; ++y)
        for (int x = 0; x < 320; ++x) {
            const int a = upright.bitmap().pixelAt(x, y)->a, b = turned.bitmap().pixelAt(x, y)->a;
            inked += a > 128;
            apart += std::abs(a - b) > 16;
        }
    EXPECT_GT(inked, 2000);
    EXPECT_EQ(apart, 0) << "pixels of the two pictures that differ";
}

// Mended: a page of the shared designs that failed stays the next page to load; the pull-up asks for it again.
TEST_F(Designer, TheSharedDesignsComePageByPageAndAFailedPageIsAskedForAgain) {
    sandbox::DesignService paged({.designPages = 3});
    paged.install(operatorServer());
    auto works = open<ProductionViewController>({.isFromSlider = true});
    settle();
    ASSERT_EQ(works->rows().size(), 1u);  // the first page's two designs side by side
    EXPECT_TRUE(shows("海风"));
    auto pullUp = [&] {
        ASSERT_TRUE(pf::ui::Driver().swipeView(works->tableView(), pf::ui::SwipeUp));
        settle();
    };
    operatorServer().failNext(1);
    pullUp();
    EXPECT_EQ(sentCount("card.diy.open"), 1u);  // the failed request never arrived
    EXPECT_EQ(works->rows().size(), 1u);
    pullUp();
    EXPECT_EQ(lastSent("card.diy.open")["pageIndex"], "1");
    ASSERT_EQ(works->rows().size(), 2u);
    EXPECT_TRUE(shows("城市之光 2"));
    pullUp();
    EXPECT_EQ(lastSent("card.diy.open")["pageIndex"], "2");
    EXPECT_EQ(works->rows().size(), 3u);
    // The pull-down starts again from the first page.
    ASSERT_TRUE(pf::ui::Driver().swipeView(works->tableView(), pf::ui::SwipeDown));
    settle();
    EXPECT_EQ(lastSent("card.diy.open")["pageIndex"], "0");
    EXPECT_EQ(works->rows().size(), 1u);
    // The drafts are the other segment's one page: the new-card tile alone.
    ASSERT_TRUE(tap("我的草稿"));
    settle();
    ASSERT_EQ(works->rows().size(), 1u);
    EXPECT_TRUE(shows("制作我的卡"));
    EXPECT_FALSE(shows("海风"));
}

// Mended: a page of an odd number of shared designs left a gap at the end of its row, and the next page began a
// row of its own; the grid pairs the designs of the whole list, a gap only at its very end.
TEST_F(Designer, PagesOfAnOddNumberOfSharedDesignsLeaveNoGapBetweenThem) {
    operatorServer().on("card.diy.open", [](const sandbox::Received& r) {
        const std::string page = sandbox::parameter(r, "pageIndex");
        sandbox::Json designs = sandbox::Json::array();
        for (int i = 1; i <= 3 && (page == "0" || page == "1"); ++i)
            designs.push_back({{"id", page + "-" + std::to_string(i)}, {"title", "作品" + page + "-" + std::to_string(i)},
                               {"userName", "小林"}, {"productCost", "0"}, {"createdDate", "1765699200000"},
                               {"picUrl", "design/d1.png"}, {"vectorUrl", "design/d1.card"}});
        return sandbox::Reply::ok(sandbox::Json{{"cardProdDtlLst", designs}});
    });
    auto works = open<ProductionViewController>({.isFromSlider = true});
    settle();
    auto titles = [&] {
        std::vector<std::vector<std::string>> out;
        for (const WorkRow& row : works->rows()) {
            out.emplace_back();
            for (const Work& w : row.works) out.back().push_back(std::get<DesignRecord>(w).title);
        }
        return out;
    };
    using Grid = std::vector<std::vector<std::string>>;
    EXPECT_EQ(titles(), (Grid{{"作品0-1", "作品0-2"}, {"作品0-3"}}));
    ASSERT_TRUE(pf::ui::Driver().swipeView(works->tableView(), pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(titles(), (Grid{{"作品0-1", "作品0-2"}, {"作品0-3", "作品1-1"}, {"作品1-2", "作品1-3"}}));
    // An empty page changes nothing; the pull-down starts again from the first page's own rows.
    ASSERT_TRUE(pf::ui::Driver().swipeView(works->tableView(), pf::ui::SwipeUp));
    settle();
    EXPECT_EQ(works->rows().size(), 3u);
    ASSERT_TRUE(pf::ui::Driver().swipeView(works->tableView(), pf::ui::SwipeDown));
    settle();
    EXPECT_EQ(titles(), (Grid{{"作品0-1", "作品0-2"}, {"作品0-3"}}));
}

// The designer lays its parts out for the room it gets: on the 320x568 screen as designed; turned, and on a 414-point
// screen upright or turned, every part on the screen, between the navigation bar and the designer's tabs, none over
// another. Turned, the palette lay below the screen's bottom and the buttons and sticker panel under the tabs.
TEST_F(Designer, EveryPartShowsApartAboveTheTabsUprightAndTurned) {
    using pf::ui::Rect;
    auto designer = openDesigner();
    auto& application = pf::ui::Application::shared();
    const auto showAs = [&](pf::ui::Size upright, bool turned) {
        application.setDeviceOrientation(pf::ui::DeviceOrientation::Portrait);
        application.setScreenSize(upright);
        window_->setFrame({{0, 0}, upright});
        if (turned) application.setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
        settle();
        window_->layoutIfNeeded();  // as the next frame drawn would
    };
    const auto frameOf = [](const std::string& name) {
        auto view = shown(name);
        EXPECT_TRUE(view) << name;
        return view ? view->frameInWindow() : Rect{};
    };
    // What of a palette's title or back button shows: its upper half, above the palette.
    const auto tabOf = [&](const std::string& name) {
        const Rect r = frameOf(name);
        return Rect{r.x(), r.y(), r.width(), 15};
    };
    using Parts = std::vector<std::pair<std::string, Rect>>;
    const auto expectApart = [&](Parts parts) {
        const Rect room = designer->view()->frameInWindow(), tabs = frameOf("tabBar");
        EXPECT_EQ(tabs, (Rect{room.x(), room.maxY() - 49, room.width(), 49}));
        EXPECT_EQ(room.maxY(), application.screenSize().height);
        for (const auto* name : {"卡面", "新建", "预览", "palette"}) parts.emplace_back(name, frameOf(name));
        for (const auto& [name, r] : parts) {
            EXPECT_GE(r.x(), room.x()) << name;
            EXPECT_LE(r.maxX(), room.maxX()) << name;
            EXPECT_GE(r.y(), room.y()) << name;
            EXPECT_LE(r.maxY(), tabs.y()) << name;
        }
        for (std::size_t i = 0; i < parts.size(); ++i)
            for (std::size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_FALSE(parts[i].second.intersects(parts[j].second)) << parts[i].first << " and " << parts[j].first;
    };
    // Each shape in turn: 320x568 upright and turned, 414x736 upright and turned; then back to the first.
    const auto everyShape = [&](const std::function<void(bool design)>& check) {
        for (const pf::ui::Size upright : {pf::ui::Size{320, 568}, pf::ui::Size{414, 736}})
            for (const bool turned : {false, true}) {
                showAs(upright, turned);
                SCOPED_TRACE(std::to_string(application.screenSize().width) + " wide");
                check(upright.width == 320 && !turned);
            }
        showAs({320, 568}, false);
    };

    // The photo palette: its two buttons within it, apart.
    ASSERT_TRUE(tap("照片"));
    everyShape([&](bool design) {
        expectApart({});
        const Rect palette = frameOf("palette"), camera = frameOf("拍照"), album = frameOf("选择照片");
        EXPECT_EQ(camera.intersection(palette), camera);
        EXPECT_EQ(album.intersection(palette), album);
        EXPECT_FALSE(camera.intersects(album));
        if (design) {
            EXPECT_EQ(album, (Rect{180, 64 + 342 + 20, 125, 30}));
        }
    });
    // The material groups, their palette titled.
    ASSERT_TRUE(tap("素材"));
    settle();
    everyShape([&](bool) { expectApart({{"素材分类", tabOf("素材分类")}}); });
    // A pack's palette with its way back, and a sticker chosen: its panel shows.
    ASSERT_TRUE(tap(sandbox::DesignService::kMaterialPack));
    settleDownloads();
    ASSERT_TRUE(tap("红心"));
    ASSERT_TRUE(shows("删除"));
    everyShape([&](bool design) {
        expectApart({{"返回分类", tabOf("返回分类")},
                     {"大小", slider("大小").frameInWindow()},
                     {"旋转", slider("旋转").frameInWindow()},
                     {"删除", frameOf("删除")}});
        if (!design) return;
        // The design, as it was before the designer followed its room.
        const double top = 64, buttons = top + 10 + kCardHeight + 10;
        EXPECT_EQ(frameOf("卡面"), (Rect{10, top + 10, kCardWidth, kCardHeight}));
        EXPECT_EQ(frameOf("新建"), (Rect{20, buttons, 130, 30}));
        EXPECT_EQ(frameOf("预览"), (Rect{170, buttons, 130, 30}));
        EXPECT_EQ(slider("旋转").frameInWindow(), (Rect{50, buttons + 38 + 42, 190, 30}));
        EXPECT_EQ(frameOf("删除"), (Rect{250, buttons + 38 + 22, 60, 30}));
        EXPECT_EQ(frameOf("palette"), (Rect{0, top + 342, 320, 90}));
        EXPECT_EQ(frameOf("返回分类"), (Rect{290, top + 327, 30, 30}));
    });
}

// Mended fault: the palette's title, centred in the half of its tab above the palette, had its letters' feet on the
// palette's edge ("背景分类" cut). Drawn, its letters stand clear of both edges of that half, a point and a half of
// orange above and under them.
TEST_F(Designer, ThePalettesTitleShowsWholeAboveThePalette) {
    auto designer = openDesigner();
    ASSERT_TRUE(tap("背景"));
    settle();
    auto title = shown("背景分类");
    ASSERT_TRUE(title);
    auto picture = pf::ui::renderView(*designer->view(), 2);
    ASSERT_TRUE(picture);
    const pf::ui::Rect tab = title->superview()->frame(), palette = shown("palette")->frame();
    ASSERT_EQ(tab.y(), palette.y() - 15);
    // White letters on the orange tab, between its rounded corners.
    const auto whiteIn = [&](double top, double bottom) {
        int white = 0;
        for (int y = static_cast<int>(top * 2); y < static_cast<int>(bottom * 2); ++y)
            for (int x = static_cast<int>(tab.x() * 2) + 12; x < static_cast<int>(tab.maxX() * 2) - 12; ++x)
                if (const auto p = pixel(*picture, x, y); p.r > 230 && p.g > 230 && p.b > 230) ++white;
        return white;
    };
    EXPECT_GT(whiteIn(tab.y(), palette.y()), 100);
    EXPECT_EQ(whiteIn(tab.y(), tab.y() + 1.5), 0) << "letters at the tab's top edge";
    EXPECT_EQ(whiteIn(palette.y() - 1.5, palette.y()), 0) << "letters on the palette's edge";
}

// The pair of tiles of a row keeps its 320-point design centred on a wider screen, and again when the handset turns
// (it kept to the left 320 points).
// Mended fault: the works decoded every draft's picture (a preview's is 2048 x 1300) on the main loop as they
// appeared. They are read and decoded on the design files' queue, and each tile shows its picture once there: the
// works open at less of the main thread than decoding one such picture costs.
// Mended fault: a design whose picture the start set aside (a link to a picture outside, as a file of another user
// is) left the works though its design file was whole: the person could no longer reach the design and was not told.
// It stays listed, its picture blank and never the outside one, dated by its design file, and 编辑 opens it.
TEST_F(Designer, ADesignWhosePictureWasSetAsideStaysInTheWorksWithABlankPicture) {
    writeDraftFile(textDraft("链"));
    const pf::Bytes png = pf::gfx::encodePng(photo(8, 5, {1, 0, 0, 1})).value();
    ASSERT_TRUE(saveNamedDraft("链", png));
    const std::string picture = pf::fs::join(draftFolder(), "链.png");
    const std::string outside = testing::TempDir() + "outside-picture.png";
    ASSERT_TRUE(pf::fs::writeFileAtomic(outside, png));
    ASSERT_TRUE(pf::fs::removeItem(picture));
    ASSERT_EQ(::symlink(outside.c_str(), picture.c_str()), 0);
    constexpr double kWritten = 1772704563;
    std::filesystem::last_write_time(pf::fs::join(draftFolder(), "链.card"),
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::system_clock::time_point(std::chrono::seconds(static_cast<long>(kWritten)))));
    pf::fs::keepOwnerOnly(draftFolder());  // as the start keeps the data folder
    ASSERT_FALSE(pf::fs::exists(picture)) << "the link was not set aside";

    auto works = open<ProductionViewController>({.isDraft = true});
    EXPECT_EQ(works->drafts(), (std::vector<std::string>{"链.png", kNewCardMarker}));
    ASSERT_TRUE(shown<pf::ui::Label>("链"));
    EXPECT_TRUE(shown<pf::ui::Label>(pf::formatDate(kWritten, "yyyy.MM.dd"))) << "dated by its design file";
    std::function<void(const pf::ui::View&)> noPicture = [&](const pf::ui::View& view) {
        if (auto* shownPicture = dynamic_cast<const pf::ui::ImageView*>(&view)) {
            EXPECT_FALSE(shownPicture->image()) << "a picture shown where the design's is set aside";
        }
        for (const auto& sub : view.subviews()) noPicture(*sub);
    };
    noPicture(*window_);
    ASSERT_TRUE(tap("编辑 链"));
    settle();
    loop_->advance(1);
    settle();
    auto designer = std::dynamic_pointer_cast<CustomCardViewController>(nav_->topViewController());
    ASSERT_TRUE(designer);
    ASSERT_EQ(designer->stickers().size(), 1u);
    EXPECT_EQ(designer->stickers()[0]->text(), "链");
    std::remove(outside.c_str());
}

TEST_F(Designer, TheWorksDecodeTheirPicturesAwayFromTheMainThread) {
    writeDraftFile(textDraft("甲"));
    const pf::Bytes png = pf::gfx::encodePng(noise(kPreviewPixelWidth, kPreviewPixelHeight)).value();
    ASSERT_TRUE(saveNamedDraft("草稿", png));
    double began = testing_support::threadSeconds();
    ASSERT_TRUE(pf::gfx::decodeImage(png));
    const double decoding = testing_support::threadSeconds() - began;
    began = testing_support::threadSeconds();
    open<ProductionViewController>({.isDraft = true});
    const double opening = testing_support::threadSeconds() - began;
    EXPECT_LT(opening, decoding);
    bool shown = false;
    std::function<void(const pf::ui::View&)> look = [&](const pf::ui::View& view) {
        if (auto* picture = dynamic_cast<const pf::ui::ImageView*>(&view); picture && picture->image())
            shown = shown || std::lround(picture->image()->size.width * picture->image()->scale) == kPreviewPixelWidth;
        for (const auto& sub : view.subviews()) look(*sub);
    };
    look(*window_);
    EXPECT_TRUE(shown) << "the draft's tile shows its picture";
}

TEST_F(Designer, TheWorksKeepTheirPairOfTilesCentred) {
    pf::ui::Application::shared().setScreenSize({414, 736});
    window_->setFrame({0, 0, 414, 736});
    settle();
    open<ProductionViewController>({.isDraft = true});
    const auto tileX = [] {
        auto tile = shown("制作我的卡");
        return tile ? tile->frameInWindow().x() : -1.0;
    };
    EXPECT_DOUBLE_EQ(tileX(), (414 - 320) / 2.0 + 10);
    pf::ui::Application::shared().setDeviceOrientation(pf::ui::DeviceOrientation::LandscapeLeft);
    settle();
    EXPECT_DOUBLE_EQ(tileX(), (736 - 320) / 2.0 + 10);
}

}  // namespace
}  // namespace Townpass::diy_card
