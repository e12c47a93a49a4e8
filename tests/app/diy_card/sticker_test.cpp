/*
 * Checks how a sticker is sized, turned, saved and rebuilt. A sticker starts from a picture or a
 * text with a frame, and the two slider calls then change its transform only. Saving turns that
 * geometry into fractions of the card and degrees, leaving the sticker alone, and fromDraft()
 * builds an equal sticker from the result. Saving and rebuilding must be given the same card size,
 * or the fractions land elsewhere.
 */
#include "app/diy_card/Sticker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/diy_card/CardGeometry.h"
#include "platform/graphics/codec.h"
#include "designer_fixture.h"

namespace Townpass::diy_card {
namespace {

constexpr double W = kCardWidth, H = kCardHeight;

pf::gfx::Image square(int side) {
    auto canvas = pf::gfx::Canvas::create({static_cast<double>(side), static_cast<double>(side)}).value();
    canvas.fillRect({0, 0, static_cast<double>(side), static_cast<double>(side)}, {1, 0, 0, 1});
    return canvas.makeImage();
}

using StickerGeometry = DesignerFixture;

// Each step multiplies the scale by 1 + value - last value, so the scale is not the slider's
// value: 1.5 and then 1.2 give 1.5 × 0.7 = 1.05. A refused step must leave the last value alone
// too, or the next step would be measured from the wrong place.
TEST_F(StickerGeometry, TheSizeSliderScalesRelativeToTheLastValueAndRefusesToVanish) {
    auto s = StickerButton::picture(square(10), {10, 10, W / 4, W / 4});
    EXPECT_EQ(s->lastScale(), 1);
    EXPECT_EQ(s->angle(), 0);
    s->scaleWithValue(1.5);
    EXPECT_NEAR(s->transform().scaleX(), 1.5, 1e-9);
    s->scaleWithValue(1.2);  // scales by 1 + 1.2 - 1.5 = 0.7
    EXPECT_NEAR(s->transform().scaleX(), 1.05, 1e-9);
    EXPECT_EQ(s->lastScale(), 1.2);
    s->scaleWithValue(-0.5);  // 1.05 + (-0.5 - 1.2) <= 0: nothing changes
    EXPECT_NEAR(s->transform().scaleX(), 1.05, 1e-9);
    EXPECT_EQ(s->lastScale(), 1.2);
}

TEST_F(StickerGeometry, TheTurnIsAbsolute) {
    auto s = StickerButton::picture(square(10), {10, 10, W / 4, W / 4});
    s->rotateWithValue(0.5);
    // The same value again must not add up to 1.0.
    s->rotateWithValue(0.5);
    EXPECT_NEAR(s->transform().rotation(), 0.5, 1e-9);
    EXPECT_EQ(s->angle(), 0.5);
}

// The record is computed from the sticker's geometry; the sticker on screen stays as it is (a second write in a
// row records the same thing, not every sticker unturned a quarter of the card wide).
TEST_F(StickerGeometry, TheRecordIsNormalisedWithoutChangingTheSticker) {
    auto s = StickerButton::picture(square(10), {100, 60, W / 4, W / 4});
    s->scaleWithValue(2);
    s->rotateWithValue(std::numbers::pi / 6);
    const auto kept = s->transform();
    const StickerRecord r = s->record(W, H);
    EXPECT_EQ(s->transform(), kept);
    EXPECT_EQ(s->record(W, H), r);
    EXPECT_EQ(r.kind, StickerRecord::Kind::Image);
    EXPECT_NEAR(r.scale, 2, 1e-5);
    EXPECT_NEAR(r.rotation, 30, 1e-4);
    // Unturned and W/4 wide about the same centre.
    const double cx = 100 + W / 8, cy = 60 + W / 8;
    // The four numbers are distances from the card's edges, so left + 1/4 + right = 1. The
    // vertical ones are divided by the width as well, not by the height.
    EXPECT_NEAR(r.left, (cx - W / 8) / W, 1e-6);
    EXPECT_NEAR(r.top, (cy - W / 8) / W, 1e-6);
    EXPECT_NEAR(r.right, (W - (cx - W / 8) - W / 4) / W, 1e-6);
    EXPECT_NEAR(r.bottom, (H - (cy - W / 8) - W / 4) / W, 1e-6);
}

TEST_F(StickerGeometry, AStickerComesBackFromItsRecordAsItWas) {
    auto text = StickerButton::text("你好", "#FF0000", {40, 30, 120, 40});
    text->scaleWithValue(1.6);
    text->rotateWithValue(-2.5);  // about -143 degrees
    const DraftSticker saved = text->draftSticker(W, H);
    EXPECT_GE(saved.record.rotation, -180);
    EXPECT_LE(saved.record.rotation, 180);
    auto back = StickerButton::fromDraft(saved, W, H);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->isText());
    EXPECT_EQ(back->text(), "你好");
    EXPECT_EQ(back->colorHex(), "#FF0000");
    EXPECT_NEAR(back->center().x, text->center().x, 1e-3);
    EXPECT_NEAR(back->center().y, text->center().y, 1e-3);
    // Size and scale are compared as a product, 120 × 1.6 = 192 wide and 40 × 1.6 = 64 high, so
    // the test does not fix how a rebuilt text splits its size between bounds and transform.
    EXPECT_NEAR(back->bounds().width() * back->transform().scaleX(), 120 * 1.6, 1e-3);
    EXPECT_NEAR(back->bounds().height() * back->transform().scaleX(), 40 * 1.6, 1e-3);
    EXPECT_NEAR(back->transform().rotation(), -2.5, 1e-5);

    auto picture = StickerButton::picture(square(8), {120, 50, W / 4, W / 4});
    picture->scaleWithValue(0.5);
    auto again = StickerButton::fromDraft(picture->draftSticker(W, H), W, H);
    ASSERT_TRUE(again);
    // A picture sticker is rebuilt a quarter of the card wide, then scaled by its record's "scale".
    EXPECT_NEAR(again->bounds().width(), W / 4, 1e-9);
    EXPECT_NEAR(again->transform().scaleX(), 0.5, 1e-6);
    EXPECT_EQ(again->image().pixelWidth(), 8);
}

TEST_F(StickerGeometry, ATextStickerMeasuresItsZeroFrameAndDefaultsToBlack) {
    // An empty frame asks for the text to be measured, and the sticker is then placed at 10, 10.
    auto s = StickerButton::text("新年快乐", "", {});
    EXPECT_EQ(s->tag(), StickerButton::kTextTag);
    EXPECT_EQ(s->frame().x(), 10);
    EXPECT_EQ(s->frame().y(), 10);
    EXPECT_GT(s->frame().width(), 17 * 3);
    EXPECT_EQ(s->colorHex(), "#000000");
    // The picture is the text drawn at 100 points.
    EXPECT_GT(s->image().pixelHeight(), 100);
    EXPECT_TRUE(s->image().bitmap().pixelAt(s->image().pixelWidth() / 8, s->image().pixelHeight() / 2));
}

TEST_F(StickerGeometry, RecordsWithUnusableGeometryOrPicturesMakeNoSticker) {
    DraftSticker broken{{StickerRecord::Kind::Text, 0.5f, 0.5f, 0.9f, 0.1f, 1, 0, ""}, {'x'}};  // negative width
    EXPECT_FALSE(StickerButton::fromDraft(broken, W, H));
    // Here the sides leave 1 - 0.1 - 0.6 = 0.3 of the card's width, so the width is usable and the
    // single byte, which is no picture, is what fails.
    DraftSticker notPicture{{StickerRecord::Kind::Image, 0.1f, 0.1f, 0.6f, 0.3f, 1, 0, ""}, {'x'}};
    EXPECT_FALSE(StickerButton::fromDraft(notPicture, W, H));
}

}  // namespace
}  // namespace Townpass::diy_card
