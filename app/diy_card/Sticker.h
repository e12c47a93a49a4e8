// A sticker on the card face: a picture from a material pack or a doodle, or a line of text drawn as a picture.
// It turns to an absolute angle (`rotateWithValue`) and sizes relative to its last size value (`scaleWithValue`),
// both about its centre; its record in a draft is computed from its geometry, the sticker itself unchanged.
#pragma once

#include <memory>
#include <string>

#include "app/diy_card/DraftDocument.h"
#include "platform/graphics/image.h"
#include "platform/ui/controls.h"
#include "platform/ui/gestures.h"

namespace Townpass::diy_card {

// The text drawn at 100 points in the colour, as a picture of scale 1 sized to the text (" " for empty text).
pf::gfx::Image imageWithText(const std::string& text, const pf::ui::Color& color);

class StickerButton : public pf::ui::Button {
public:
    static constexpr long kTextTag = 198800;
    static constexpr const char* kDefaultTextColor = "#000000";

    // A picture sticker with the frame.
    static std::shared_ptr<StickerButton> picture(const pf::gfx::Image& image, pf::ui::Rect frame);
    // A text sticker in the colour ("#RRGGBB"; "" for black); a zero frame becomes (10, 10) and the text's size at
    // 17 points.
    static std::shared_ptr<StickerButton> text(const std::string& text, const std::string& colorHex, pf::ui::Rect frame);
    // The sticker a draft record describes on a card of W x H points, sized and turned as it was; null for a record
    // whose picture does not decode or whose frame is empty or not finite.
    static std::shared_ptr<StickerButton> fromDraft(const DraftSticker& sticker, double W, double H);

    // Every sticker comes to the front of its superview when double-tapped.
    StickerButton();
    // A draggable sticker follows the finger (its centre moves with the drag); a new one is not draggable.
    bool isDraggable() const;
    void setDraggable(bool draggable);
    bool isText() const { return tag() == kTextTag; }
    const std::string& text() const { return text_; }
    const std::string& colorHex() const { return colorHex_; }
    const pf::gfx::Image& image() const { return image_; }
    // A text sticker's new colour; its picture is drawn again.
    void setTextColorHex(const std::string& colorHex);

    double angle() const { return angle_; }
    double lastScale() const { return lastScale_; }
    // Turns the sticker by v − angle (radians), then angle = v.
    void rotateWithValue(double v);
    // With a = the transform's current scale: when a + (v − lastScale) > 0, scales by 1 + v − lastScale and sets
    // lastScale = v; otherwise nothing changes.
    void scaleWithValue(double v);

    // The normalised record on a card of W x H points, and the sticker's content for the draft.
    StickerRecord record(double W, double H) const;
    DraftSticker draftSticker(double W, double H) const;

private:
    void drawText();
    void dragged(pf::ui::GestureRecognizer& gesture);
    std::shared_ptr<pf::ui::PanGestureRecognizer> drag_;
    pf::ui::Point dragStart_;
    std::string text_;
    std::string colorHex_;
    pf::gfx::Image image_;
    double angle_ = 0;
    double lastScale_ = 1;
};

}  // namespace Townpass::diy_card
