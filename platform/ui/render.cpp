#include "platform/ui/render.h"

#include <algorithm>
#include <map>

#include "platform/foundation/environment.h"
#include "platform/foundation/text.h"
#include "platform/ui/controls.h"

namespace pf::ui {

namespace {

gfx::Rgba rgba(const Color& c) { return {c.r, c.g, c.b, c.a}; }
gfx::Rect grect(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
gfx::AffineTransform gtransform(const Transform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }

gfx::TextAlign align(TextAlignment a) {
    switch (a) {
        case TextAlignment::Center: return gfx::TextAlign::Center;
        case TextAlignment::Right: return gfx::TextAlign::Right;
        default: return gfx::TextAlign::Left;
    }
}

// The view's outline in its own coordinates: the bounds, rounded by the layer's corner radius.
gfx::Path outline(const View& view) {
    const Rect b = view.bounds();
    return gfx::Path::roundedRect({b.x(), b.y(), b.width(), b.height()}, view.layer().cornerRadius);
}

bool clips(const View& view) { return view.clipsToBounds() || view.layer().masksToBounds; }

// Text laid out in `box`, centred vertically as a label shows it.
void drawCentredText(gfx::Canvas& canvas, const std::string& text, const Rect& box, const Font& font,
                     const Color& color, TextAlignment alignment, int maxLines) {
    if (text.empty() || box.isEmpty()) return;
    const gfx::Size used = gfx::measureText(text, font.size, font.bold, box.width(), maxLines);
    const double y = box.y() + std::max(0.0, (box.height() - used.height) / 2);
    canvas.drawText(text, {box.x(), y, box.width(), box.height()}, font.size, font.bold, rgba(color), align(alignment),
                    maxLines);
}

// The image's pixels placed in `box` by the content mode: 0 stretched, 1 fitted, 2 filled
// (cut by the box), anything else at its own size in the middle.
void drawImageIn(gfx::Canvas& canvas, const Image& image, const Rect& box, int contentMode) {
    const gfx::Image* pixels = imagePixels(image);
    if (!pixels || box.isEmpty()) return;
    const gfx::Size size = pixels->size();
    if (!(size.width > 0) || !(size.height > 0)) return;
    gfx::Rect target = grect(box);
    if (contentMode == 1 || contentMode == 2) {
        const double sx = box.width() / size.width, sy = box.height() / size.height;
        const double s = contentMode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        target = {box.midX() - size.width * s / 2, box.midY() - size.height * s / 2, size.width * s, size.height * s};
    } else if (contentMode != 0) {
        target = {box.midX() - size.width / 2, box.midY() - size.height / 2, size.width, size.height};
    }
    canvas.save();
    canvas.clipRect(grect(box));
    canvas.drawImage(*pixels, target);
    canvas.restore();
}

void drawButton(gfx::Canvas& canvas, Button& button) {
    const Rect b = button.bounds();
    const ControlState state = button.state();
    Image background = button.backgroundImageForState(state);
    if (!background) background = button.backgroundImageForState(ControlState::Normal);
    if (background) drawImageIn(canvas, background, b, 0);

    const Rect content = b.inset(button.contentEdgeInsets());
    const Image image = button.currentImage();
    const std::string title = button.currentTitle();
    const gfx::Image* pixels = imagePixels(image);
    const Size imageSize = pixels ? Size{pixels->size().width, pixels->size().height} : Size{};
    const gfx::Size titleSize =
        title.empty() ? gfx::Size{} : gfx::measureText(title, button.font().size, button.font().bold, content.width(), 1);
    // Image and title side by side, the pair centred in the content.
    double x = content.midX() - (imageSize.width + titleSize.width) / 2;
    if (pixels) {
        const Rect box = Rect{x, content.midY() - imageSize.height / 2, imageSize.width, imageSize.height}.inset(
            button.imageEdgeInsets());
        drawImageIn(canvas, image, box, 0);
        x += imageSize.width;
    }
    if (!title.empty()) {
        const Color fallback = button.buttonType() == Button::Type::System
                                   ? button.tintColor().value_or(Color::rgb(0, 122.0 / 255, 1))
                                   : Color::white();
        const Color color = button.currentTitleColor().value_or(fallback);
        const Rect box = Rect{x, content.y(), titleSize.width + 1, content.height()}.inset(button.titleEdgeInsets());
        drawCentredText(canvas, title, box, button.font(), color, TextAlignment::Left, 1);
    }
}

void drawTextField(gfx::Canvas& canvas, TextField& field) {
    const Rect b = field.bounds();
    if (field.borderStyle() == BorderStyle::RoundedRect) {
        const gfx::Rect r = grect(b.inset(0.5, 0.5));
        if (!field.backgroundColor()) canvas.fillRoundedRect(r, 5, {1, 1, 1, 1});
        canvas.strokeRoundedRect(r, 5, {0.8, 0.8, 0.8, 1});
    } else if (field.borderStyle() != BorderStyle::None) {
        canvas.strokeRect(grect(b.inset(0.5, 0.5)), {0, 0, 0, 1});
    }
    const Rect box = field.textRectForBounds(b);
    // An input method's composition shows after the text.
    std::string shown = field.text() + field.markedText();
    if (shown.empty()) {
        drawCentredText(canvas, field.placeholder(), box, field.font(), Color::white(0.7), field.textAlignment(), 1);
        return;
    }
    if (field.isSecureTextEntry()) {
        const std::size_t n = pf::text::utf16Length(shown);
        shown.clear();
        for (std::size_t i = 0; i < n; ++i) shown += "\u2022";
    }
    drawCentredText(canvas, shown, box, field.font(), field.textColor(), field.textAlignment(), 1);
}

void drawTextView(gfx::Canvas& canvas, TextView& view) {
    const Rect box = Rect{{0, 0}, view.bounds().size}.inset(view.textContainerInset());
    const std::string shown = view.text() + view.markedText();
    if (shown.empty() || box.isEmpty()) return;
    canvas.drawText(shown, grect(box), view.font().size, view.font().bold, rgba(view.textColor()),
                    align(view.textAlignment()));
}

// What the view draws of its own, in its own coordinates, above its background.
void drawContent(gfx::Canvas& canvas, View& view) {
    if (auto* label = dynamic_cast<Label*>(&view)) {
        drawCentredText(canvas, label->text(), label->bounds(), label->font(), label->textColor(),
                        label->textAlignment(), std::max(label->numberOfLines(), 0));
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        drawButton(canvas, *button);
    } else if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
        drawImageIn(canvas, imageView->image(), imageView->bounds(), imageView->contentMode());
    } else if (auto* field = dynamic_cast<TextField*>(&view)) {
        drawTextField(canvas, *field);
    } else if (auto* textView = dynamic_cast<TextView*>(&view)) {
        drawTextView(canvas, *textView);
    }
}

void drawShadow(gfx::Canvas& canvas, const View& view) {
    const Layer& layer = view.layer();
    const Shadow& shadow = layer.shadow;
    if (clips(view) || !(shadow.opacity > 0) || !(shadow.color.a > 0)) return;
    // Without a shadow path the shadow follows the view's filled outline.
    if (!layer.shadowPath && !view.backgroundColor() && !view.backgroundPatternImage()) return;
    const gfx::Path shape = layer.shadowPath ? *layer.shadowPath : outline(view);
    canvas.save();
    canvas.translate(shadow.offset.width, shadow.offset.height);
    Color c = shadow.color;
    c.a *= std::clamp(shadow.opacity, 0.0, 1.0);
    canvas.fill(shape, rgba(c));
    canvas.restore();
}

void drawBackground(gfx::Canvas& canvas, const View& view) {
    if (auto pattern = view.backgroundPatternImage()) {
        if (const gfx::Image* pixels = imagePixels(pattern)) canvas.fillPattern(outline(view), *pixels);
    } else if (auto color = view.backgroundColor(); color && color->a > 0) {
        canvas.fill(outline(view), rgba(*color));
    }
}

// The view in its own coordinates: shadow, background, content, subviews, border.
void drawBody(gfx::Canvas& canvas, View& view) {
    drawShadow(canvas, view);
    canvas.save();
    if (clips(view)) canvas.clip(outline(view));
    drawBackground(canvas, view);
    drawContent(canvas, view);
    // A snapshot: drawing does not change the tree, but the list must not move under us.
    const std::vector<ViewPtr> subviews = view.subviews();
    for (const ViewPtr& sub : subviews) drawView(canvas, *sub);
    canvas.restore();
    const Layer& layer = view.layer();
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        const Rect b = view.bounds();
        const double w = layer.borderWidth;
        // The border lies inside the outline.
        canvas.stroke(gfx::Path::roundedRect(grect(b.inset(w / 2, w / 2)), std::max(0.0, layer.cornerRadius - w / 2)),
                      rgba(layer.borderColor), {w});
    }
}

struct NamedImages {
    std::map<std::string, gfx::Image> images;
};

}  // namespace

gfx::AffineTransform placementTransform(const View& view) {
    const Rect frame = view.frame();
    const Rect bounds = view.bounds();
    return gfx::AffineTransform::translation(frame.midX(), frame.midY())
        .after(gtransform(view.transform()))
        .after(gfx::AffineTransform::translation(-bounds.width() / 2 - bounds.x(), -bounds.height() / 2 - bounds.y()));
}

void drawView(gfx::Canvas& canvas, View& view) {
    if (view.isHidden() || !(view.alpha() > 0)) return;
    const bool translucent = view.alpha() < 1;
    canvas.save();
    canvas.concat(placementTransform(view));
    if (translucent) canvas.beginLayer();
    drawBody(canvas, view);
    if (translucent) canvas.endLayer(view.alpha());
    canvas.restore();
}

Result<gfx::Image> renderView(View& view, double scale) {
    const Rect bounds = view.bounds();
    if (bounds.isEmpty()) return makeError("a view of no size cannot be drawn");
    auto canvas = gfx::Canvas::create({bounds.width(), bounds.height()}, scale);
    if (!canvas) return canvas.error();
    canvas->translate(-bounds.x(), -bounds.y());
    drawBody(*canvas, view);
    return canvas->makeImage();
}

const gfx::Image* imagePixels(const Image& image) {
    if (!image) return nullptr;
    const auto* pixels = std::any_cast<gfx::Image>(&image->pixels);
    return pixels && !pixels->isNull() ? pixels : nullptr;
}

Image imageWithPixels(const gfx::Image& pixels, std::string name) {
    if (pixels.isNull()) return nullptr;
    auto data = std::make_shared<ImageData>();
    data->name = std::move(name);
    data->scale = pixels.scale() > 0 ? pixels.scale() : 1;
    data->size = {pixels.size().width, pixels.size().height};
    data->pixels = pixels;
    return data;
}

Image imageNamed(const std::string& name) {
    auto& named = pf::env().get<NamedImages>().images;
    if (auto it = named.find(name); it != named.end()) return imageWithPixels(it->second, name);
    return makeImage(name);
}

void provideNamedImage(const std::string& name, const gfx::Image& pixels) {
    pf::env().get<NamedImages>().images[name] = pixels;
}

}  // namespace pf::ui
