/*
 * Builds stickers as buttons whose background picture is what is seen, and converts them to and
 * from draft records. Text is first drawn into an image, so both kinds then move, turn and scale
 * alike. Live changes go into the button's transform and centre, while angle_ and lastScale_
 * remember the last values asked for, so each call applies only the difference. Saving reads the
 * geometry back into fractions of the card's width, and loading rebuilds the frame from them
 * before it applies scale and rotation.
 */
#include "app/diy_card/Sticker.h"

#include <cmath>
#include <numbers>

#include "app/Classes/Common/ImageHelpers.h"
#include "app/Classes/Common/Validation.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/codec.h"

namespace Townpass::diy_card {
namespace {

pf::gfx::Rgba rgba(const pf::ui::Color& c) { return {c.r, c.g, c.b, c.a}; }

// Rejects NaN and infinity as well as empty or huge frames, since the numbers come from a stored
// draft.
bool usable(const pf::ui::Rect& r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height()) &&
           r.width() > 0 && r.height() > 0 && r.width() < 1e6 && r.height() < 1e6;
}

}  // namespace

pf::gfx::Image imageWithText(const std::string& text, const pf::ui::Color& color) {
    const std::string shown = text.empty() ? " " : text;
    const pf::gfx::Size size = pf::gfx::measureText(shown, 100, false);
    // At least one pixel each way, so text that measures to nothing still gets a canvas; rounding
    // up keeps the last partial pixel.
    auto canvas = pf::gfx::Canvas::create({std::max(1.0, std::ceil(size.width)), std::max(1.0, std::ceil(size.height))});
    if (!canvas) return {};
    canvas->drawText(shown, {0, 0, std::ceil(size.width), std::ceil(size.height)}, 100, false, rgba(color));
    return canvas->makeImage();
}

StickerButton::StickerButton() {
    setClipsToBounds(false);
    // The recognisers are the sticker's own, so they may hold it by `this`.
    auto front = std::make_shared<pf::ui::TapGestureRecognizer>([this](pf::ui::GestureRecognizer&) {
        // shared_from_this needs the sticker to be owned by a shared_ptr, as the factories below
        // make it.
        if (auto parent = superview()) parent->bringSubviewToFront(shared_from_this());
    });
    front->numberOfTapsRequired = 2;
    addGestureRecognizer(front);
    drag_ = std::make_shared<pf::ui::PanGestureRecognizer>([this](pf::ui::GestureRecognizer& g) { dragged(g); });
    drag_->setEnabled(false);
    addGestureRecognizer(drag_);
}

bool StickerButton::isDraggable() const { return drag_->isEnabled(); }

void StickerButton::setDraggable(bool draggable) { drag_->setEnabled(draggable); }

void StickerButton::dragged(pf::ui::GestureRecognizer& gesture) {
    // The translation counts from the start of the drag, so it is added to the centre kept here:
    // from (100, 50), a translation of (10, -5) gives (110, 45). Adding it to the current centre
    // would count earlier movement again.
    if (gesture.state() == pf::ui::GestureState::Began) dragStart_ = center();
    if (gesture.state() != pf::ui::GestureState::Changed && gesture.state() != pf::ui::GestureState::Ended) return;
    const pf::ui::Point moved = drag_->translation();
    setCenter({dragStart_.x + moved.x, dragStart_.y + moved.y});
}

std::shared_ptr<StickerButton> StickerButton::picture(const pf::gfx::Image& image, pf::ui::Rect frame) {
    auto s = std::make_shared<StickerButton>();
    s->image_ = image;
    s->setFrame(frame);
    s->setBackgroundImage(RetinaImage::uiImage(image));
    return s;
}

std::shared_ptr<StickerButton> StickerButton::text(const std::string& text, const std::string& colorHex, pf::ui::Rect frame) {
    auto s = std::make_shared<StickerButton>();
    // The tag is what isText() tests, so it decides how the sticker is recoloured and saved.
    s->setTag(kTextTag);
    s->text_ = text;
    s->colorHex_ = colorHex.empty() ? kDefaultTextColor : colorHex;
    if (frame == pf::ui::Rect{}) {
        const pf::ui::Size measured = pf::ui::Label::textMeasurer()(text, pf::ui::Font::system(17), 0, 1);
        frame = {10, 10, measured.width, measured.height};
    }
    s->setFrame(frame);
    s->setTitle(text, pf::ui::ControlState::Disabled);
    s->setAccessibilityLabel(text);
    s->drawText();
    return s;
}

std::shared_ptr<StickerButton> StickerButton::fromDraft(const DraftSticker& sticker, double W, double H) {
    const StickerRecord& r = sticker.record;
    std::shared_ptr<StickerButton> s;
    if (r.kind == StickerRecord::Kind::Image) {
        auto image = pf::gfx::decodeImage(sticker.content);
        const pf::ui::Rect frame{W * r.left, W * r.top, W / 4, W / 4};
        if (!image || !usable(frame)) return nullptr;
        s = picture(*image, frame);
    } else {
        // All four margins are fractions of W, the vertical ones too, matching record().
        const pf::ui::Rect frame{W * r.left, W * r.top, W - W * r.left - W * r.right, H - W * r.top - W * r.bottom};
        if (!usable(frame)) return nullptr;
        s = text(std::string(sticker.content.begin(), sticker.content.end()), r.textColor, frame);
    }
    // A new sticker has lastScale_ 1, so the factor is exactly the stored scale; a stored scale of
    // zero or less is ignored and leaves it at 1.
    s->scaleWithValue(r.scale);
    s->rotateWithValue(r.rotation * std::numbers::pi / 180);
    return s;
}

void StickerButton::drawText() {
    const pf::ui::Color color = colorWithHexString(colorHex_);
    // record() reads the colour back from this title colour, so it must change together with the
    // picture.
    setTitleColor(color);
    image_ = imageWithText(text_, color);
    setBackgroundImage(RetinaImage::uiImage(image_));
}

void StickerButton::setTextColorHex(const std::string& colorHex) {
    if (!isText()) return;
    colorHex_ = colorHex.empty() ? kDefaultTextColor : colorHex;
    drawText();
}

void StickerButton::rotateWithValue(double v) {
    // A NaN let through would stay in angle_ and spoil every later difference.
    if (!std::isfinite(v)) return;
    setTransform(pf::ui::Transform::rotate(v - angle_).concat(transform()));
    angle_ = v;
}

void StickerButton::scaleWithValue(double v) {
    if (!std::isfinite(v)) return;
    const double a = transform().scaleX();
    if (a + (v - lastScale_) <= 0) return;
    // The factor multiplies the present scale: from 1, the values 2 and then 2.5 give factors 2
    // and 1.5, so the transform ends at 3 while lastScale_ is 2.5.
    const double f = 1 + v - lastScale_;
    setTransform(pf::ui::Transform::scale(f, f).concat(transform()));
    lastScale_ = v;
}

StickerRecord StickerButton::record(double W, double H) const {
    const pf::ui::Transform t = transform();
    const double theta = t.rotation();
    const double s = t.scaleX();
    const double unturnedWidth = bounds().width() * s, unturnedHeight = bounds().height() * s;
    // Normalises the width to a quarter of the card and keeps the rest as scale. With W 300, a
    // sticker shown 150 x 100 gives r = 0.5, a 75 x 50 frame about the same centre and a stored
    // scale of 2. Zero width takes r = 1 to avoid dividing by zero.
    const double r = unturnedWidth > 0 ? (W / 4) / unturnedWidth : 1;
    const double w = W / 4, h = unturnedHeight * r;
    const pf::ui::Point c = center();
    const double x = c.x - w / 2, y = c.y - h / 2;
    StickerRecord rec;
    rec.kind = isText() ? StickerRecord::Kind::Text : StickerRecord::Kind::Image;
    rec.left = static_cast<float>(x / W);
    rec.top = static_cast<float>(y / W);
    rec.right = static_cast<float>((W - x - w) / W);
    rec.bottom = static_cast<float>((H - y - h) / W);
    rec.scale = static_cast<float>(1 / r);
    rec.rotation = static_cast<float>(theta * 180 / std::numbers::pi);
    rec.textColor = colorToHex(titleColorForState(pf::ui::ControlState::Normal).value_or(pf::ui::Color::white()));
    return rec;
}

DraftSticker StickerButton::draftSticker(double W, double H) const {
    DraftSticker d{record(W, H), {}};
    if (isText()) d.content.assign(text_.begin(), text_.end());
    else if (auto png = pf::gfx::encodePng(image_)) d.content = std::move(*png);
    return d;
}

}  // namespace Townpass::diy_card
