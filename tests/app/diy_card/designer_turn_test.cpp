// The card a person designs is the card they order, whichever way the handset is held meanwhile: the card the screen
// shows and the picture an order sends stay the same, pixel for pixel, through a turn to landscape and back, and
// through a turn while a sticker is being edited and while a photo is in the crop editor.
#include <gtest/gtest.h>

#include <cmath>

#include "app/diy_card/CardGeometry.h"
#include "designer_fixture.h"
#include "platform/graphics/image.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"

namespace Townpass::diy_card {
namespace {

namespace svc = pf::services;
using pf::ui::DeviceOrientation;
using pf::ui::Rect;

class DesignerTurned : public DesignerFixture {
protected:
    static constexpr double kScale = 2;  // the device's, as a shot draws the screen

    // The card as the screen shows it (drawn as a shot draws the screen), inside its grey border and away from its
    // rounded corners: the rows between the corners' arcs and the columns between them.
    pf::gfx::Image screenCard() {
        window_->layoutIfNeeded();
        auto screen = pf::ui::renderScreen({.scale = kScale, .statusBar = false});
        EXPECT_TRUE(screen);
        const Rect card = shown("卡面")->frameInWindow();
        return inner(screen ? screen->picture : pf::gfx::Image(), card.x() * kScale, card.y() * kScale);
    }
    // The card composed from its views at the screen's scale, the same inner part.
    pf::gfx::Image composedCard(CustomCardViewController& designer) {
        auto composed = designer.composeCard(kScale);
        EXPECT_TRUE(composed);
        return inner(composed ? *composed : pf::gfx::Image(), 0, 0);
    }
    static pf::gfx::Image inner(const pf::gfx::Image& picture, double x, double y) {
        constexpr double kInset = 8 * kScale;  // past the border and the corners' radius of 7 points
        auto cut = pf::gfx::crop(picture, {x + kInset, y + kInset, kCardWidth * kScale - 2 * kInset,
                                           std::floor(kCardHeight * kScale) - 2 * kInset});
        return cut ? *cut : pf::gfx::Image();
    }
    // The picture an order of the design sends: the preview's upload picture, written as the preview opens; the
    // preview left again. It is the card as composed from the screen's views the moment 预览 is tapped, at the
    // order's size, pixel for pixel.
    pf::Bytes orderedPicture(CustomCardViewController& designer) {
        auto composed = designer.composeCard(kRenderScale);
        EXPECT_TRUE(composed);
        auto expected = composed ? pf::gfx::resize(*composed, kPreviewPixelWidth, kPreviewPixelHeight)
                                 : pf::Result<pf::gfx::Image>(pf::makeError("none"));
        EXPECT_TRUE(tap("预览"));
        loop_->advance(1.6);
        settle();
        awaitDesignFiles();
        settle();
        EXPECT_TRUE(std::dynamic_pointer_cast<CardPreviewViewController>(nav_->topViewController()));
        const pf::Bytes png = fileBytes(documentPath(kPreviewPicture));
        auto sent = pf::gfx::decodePng(png);
        EXPECT_TRUE(sent && expected && samePixels(*sent, *expected)) << "the order sends another card than composed";
        EXPECT_TRUE(tap("取消"));
        loop_->advance(1);
        settle();
        return png;
    }
    void turnAndBack() {
        turn(DeviceOrientation::LandscapeLeft);
        turn(DeviceOrientation::Portrait);
    }
    static bool samePixels(const pf::gfx::Image& a, const pf::gfx::Image& b) {
        return a && b && a.pixelWidth() == b.pixelWidth() && a.pixelHeight() == b.pixelHeight() &&
               a.bitmap().pixels == b.bitmap().pixels;
    }
    // The album's photo chosen for the card, shown in the crop editor in the card's place.
    void pickPhoto(CustomCardViewController& designer, const pf::gfx::Image& picture) {
        svc::PhotoLibrary::addPhoto({"assets-library://photo.png", picture});
        ASSERT_TRUE(tap("照片"));
        ASSERT_TRUE(tap("选择照片"));
        loop_->advance(0.5);
        auto album = std::dynamic_pointer_cast<svc::AlbumPickerController>(designer.presentedViewController());
        ASSERT_TRUE(album);
        album->userSend({"assets-library://photo.png"});
        loop_->advance(1);
        settle();
    }
    // A photo of four colours, one a quarter, so that a move or a stretch of it shows.
    static pf::gfx::Image quarters() {
        auto canvas = pf::gfx::Canvas::create({400, 254}).value();
        canvas.fillRect({0, 0, 200, 127}, {1, 0, 0, 1});
        canvas.fillRect({200, 0, 200, 127}, {0, 0.6, 0, 1});
        canvas.fillRect({0, 127, 200, 127}, {0, 0, 1, 1});
        canvas.fillRect({200, 127, 200, 127}, {1, 0.8, 0, 1});
        return canvas.makeImage();
    }
};

// Mended fault: a turn carried the card's own parts along with the screen (the card widened with it), and the
// designer's layout put the card back but not its picture and stickers: turned and upright again, the photo was
// stretched and moved, the stickers moved, and the order sent that changed card.
TEST_F(DesignerTurned, TheCardShownAndTheCardOrderedStayTheSameThroughTurns) {
    auto designer = openDesigner();
    pickPhoto(*designer, quarters());
    ASSERT_TRUE(tap("使用"));
    ASSERT_TRUE(tap("文字"));
    ASSERT_TRUE(type("要添加的文字", "城市之光"));
    tapAlert("确定");
    // The text moved to the card's right half, where a widened card would carry it further.
    const auto text = designer->currentSticker();
    ASSERT_TRUE(text);
    const pf::ui::Point finger = text->frameInWindow().center();
    ASSERT_TRUE(pf::ui::Driver().drag(finger, {finger.x + 150, finger.y + 80}));
    ASSERT_TRUE(pf::ui::Driver().tapAt("卡面", {10, kCardHeight - 10}));  // put down

    // The design as its file holds it: written as the preview opens, read back as the designer shows again (a
    // sticker's place is kept in the file's single precision).
    orderedPicture(*designer);

    const pf::gfx::Image shown = screenCard();
    ASSERT_TRUE(shown);
    EXPECT_TRUE(samePixels(shown, composedCard(*designer))) << "the screen shows the card as it is composed";
    const pf::Bytes ordered = orderedPicture(*designer);
    ASSERT_FALSE(ordered.empty());
    EXPECT_TRUE(samePixels(screenCard(), shown));

    // Turned to landscape and upright again: the same card on the screen, and the same picture ordered.
    turnAndBack();
    EXPECT_TRUE(samePixels(screenCard(), shown)) << "the card on the screen changed with the turn";
    EXPECT_EQ(orderedPicture(*designer), ordered) << "the order sends another card after the turn";

    // A second turn while a sticker is being edited: chosen, its panel open, turned, a finger moves it there by 20
    // points, upright again: the card shows the move, and the order sends what the screen shows.
    ASSERT_TRUE(pf::ui::Driver().tapView(designer->stickers().back()));
    ASSERT_TRUE(shows("删除"));
    turn(DeviceOrientation::LandscapeLeft);
    const pf::ui::Point there = designer->stickers().back()->frameInWindow().center();
    ASSERT_TRUE(pf::ui::Driver().drag(there, {there.x - 20, there.y}));
    turn(DeviceOrientation::Portrait);
    ASSERT_TRUE(pf::ui::Driver().tapAt("卡面", {10, kCardHeight - 10}));  // put down: its frame goes
    const pf::gfx::Image edited = screenCard();
    EXPECT_FALSE(samePixels(edited, shown)) << "the move shows";
    EXPECT_TRUE(samePixels(edited, composedCard(*designer)));
    orderedPicture(*designer);

    // A turn while the album's photo is in the crop editor (enlarged by two fingers): the photo keeps its place and
    // size under the frame, which is the card's.
    pickPhoto(*designer, quarters());
    ASSERT_TRUE(pf::ui::Driver().pinch(true));
    const pf::gfx::Image inEditor = screenCard();
    turnAndBack();
    EXPECT_TRUE(samePixels(screenCard(), inEditor)) << "the crop editor's photo moved with the turn";
}

}  // namespace
}  // namespace Townpass::diy_card
