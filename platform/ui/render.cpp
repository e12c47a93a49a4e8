#include "platform/ui/render.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string_view>
#include <utility>

#include "platform/foundation/dates.h"
#include "platform/foundation/environment.h"
#include "platform/foundation/run_loop.h"
#include "platform/foundation/text.h"
#include "platform/ui/badge_view.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

namespace {

// What the platform draws where a view names no colour of its own.
const Color kSystemBlue = Color::rgb(0, 122 / 255.0, 1);
const Color kPlaceholderGray = Color::white(0.7);
const Color kBarLight = Color::white(0.97);
const Color kBarDark = Color::white(0.1);
const Color kHairline = Color::white(0.7);
const Color kSwitchGreen = Color::rgb(76 / 255.0, 217 / 255.0, 100 / 255.0);
const Color kBadgeRed = Color::rgb(1, 59 / 255.0, 48 / 255.0);
// How much of a disabled control shows at the least.
constexpr double kDisabledAlpha = 0.4;

gfx::Rgba rgba(const Color& c, double alpha = 1) { return {c.r, c.g, c.b, c.a * alpha}; }

// The texts of a screen being drawn (renderScreen with texts): each text as its own drawing told it (see
// sampled), with the pixels the whole picture is still to be read at.
struct TextRecorder {
    struct Drawn {
        ScreenText text;
        std::vector<gfx::PixelPos> ink;     // where its glyphs marked the picture
        std::vector<gfx::Rgba> inkAfter;    // what those pixels showed once it was drawn
        std::vector<gfx::PixelPos> plain;   // around the glyphs, where it changed nothing
        gfx::Rgba firstInkBefore;           // what its first inked pixel showed before it
    };
    std::vector<Drawn> texts;
    std::vector<const View*> drawing;  // the views being drawn, the innermost last
    std::optional<Rect> only;          // the part of the screen drawn (ScreenOptions::only)
    Point origin;                      // where on the screen the canvas begins
};
thread_local TextRecorder* recorder = nullptr;
// Which recorder takes the texts drawn meanwhile (none: a picture of its own, not the screen's).
struct Recording {
    TextRecorder* was;
    explicit Recording(TextRecorder* now) : was(std::exchange(recorder, now)) {}
    ~Recording() { recorder = was; }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
};

// Where `r` (in the canvas's current space) lies on the screen, grown by `margin` points on every side; and while
// only a part of the screen is drawn, whether that lies wholly outside it.
Rect onScreen(const gfx::Canvas& canvas, const Rect& r, double margin = 0) {
    const Point origin = recorder ? recorder->origin : Point{};
    const Rect at = gfx::applyToRect(canvas.transform(), r);
    return Rect{at.x() + origin.x, at.y() + origin.y, at.width(), at.height()}.inset(-margin, -margin);
}
bool outsideDrawnPart(const gfx::Canvas& canvas, const Rect& r, double margin = 0) {
    return recorder && recorder->only && !onScreen(canvas, r, margin).intersects(*recorder->only);
}

// A colour over white, as the screen shows what is not wholly opaque.
gfx::Rgba overWhite(const gfx::Rgba& c) {
    const double a = std::clamp(c.a, 0.0, 1.0);
    return {c.r * a + 1 - a, c.g * a + 1 - a, c.b * a + 1 - a, 1};
}

double luminance(const gfx::Rgba& c) {
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    const gfx::Rgba w = overWhite(c);
    return 0.2126 * linear(w.r) + 0.7152 * linear(w.g) + 0.0722 * linear(w.b);
}

double ratio(double l1, double l2) { return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05); }

double change(const gfx::Rgba& a, const gfx::Rgba& b) {
    const gfx::Rgba x = overWhite(a), y = overWhite(b);
    return std::max({std::fabs(x.r - y.r), std::fabs(x.g - y.g), std::fabs(x.b - y.b)});
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// What a text's drawing tells of it, from the pixels of its box before and after it was drawn: which of them are
// its glyphs (where it changed the picture most) and which lie around them (where it changed nothing), whether it
// marked anything, and its contrast with what lies behind its glyphs (behind all of it where it left no mark).
// Only what the whole picture must still be read at is kept: a screen's texts are many, their samples large.
void sampled(TextRecorder::Drawn& d, const std::vector<gfx::PixelPos>& pixels, const std::vector<gfx::Rgba>& before,
             const std::vector<gfx::Rgba>& after) {
    ScreenText& t = d.text;
    double most = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) most = std::max(most, change(before[i], after[i]));
    std::vector<std::size_t> ink, plain;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        const double c = change(before[i], after[i]);
        if (most > 0.02 && c >= most / 2) ink.push_back(i);
        else if (c < 0.02) plain.push_back(i);
    }
    t.inked = !ink.empty();
    std::vector<double> ratios;
    const gfx::Rgba textColor{t.color.r, t.color.g, t.color.b, t.color.a};
    for (std::size_t i : ink.empty() ? plain : ink) {
        const gfx::Rgba behind = overWhite(before[i]);
        const double a = std::clamp(textColor.a, 0.0, 1.0);
        const gfx::Rgba shown{textColor.r * a + behind.r * (1 - a), textColor.g * a + behind.g * (1 - a),
                              textColor.b * a + behind.b * (1 - a), 1};
        ratios.push_back(ratio(luminance(shown), luminance(behind)));
    }
    if (!ratios.empty()) t.contrast = median(ratios);
    if (ink.empty()) return;  // nothing of it shows: the whole picture cannot hide it
    d.firstInkBefore = before[ink.front()];
    d.ink.reserve(ink.size());
    d.inkAfter.reserve(ink.size());
    for (std::size_t i : ink) {
        d.ink.push_back(pixels[i]);
        d.inkAfter.push_back(after[i]);
    }
    d.plain.reserve(plain.size());
    for (std::size_t i : plain) d.plain.push_back(pixels[i]);
}

// The colours of the whole picture at the pixels, as its bitmap gives them: each read back to the byte the surface
// holds, made straight (not premultiplied) to the byte, then taken over its alpha.
std::vector<gfx::Rgba> finalColors(const gfx::Canvas& canvas, const std::vector<gfx::PixelPos>& pixels) {
    std::vector<gfx::Rgba> colors = canvas.colorsAt(pixels);
    for (gfx::Rgba& c : colors) {
        const long alpha = std::lround(c.a * 255);
        if (alpha <= 0) {
            c = {0, 0, 0, 0};
            continue;
        }
        const auto a = static_cast<unsigned>(alpha);
        const auto straight = [a, &c](double v) {
            const auto premultiplied = static_cast<unsigned>(std::lround(v * c.a * 255));
            return std::min(255u, (premultiplied * 255 + a / 2) / a);
        };
        const double shownAlpha = a / 255.0;
        c = {straight(c.r) / 255.0 / shownAlpha, straight(c.g) / 255.0 / shownAlpha, straight(c.b) / 255.0 / shownAlpha,
             shownAlpha};
    }
    return colors;
}

// What a recorded text came to once the picture is whole (its canvas at `scale` pixels a point): whether a later
// drawing hides it, and where its glyphs still show.
ScreenText told(TextRecorder::Drawn& d, const gfx::Canvas& canvas, double scale, Point origin) {
    ScreenText t = std::move(d.text);
    if (d.ink.empty()) return t;
    // Covered: most of its glyphs were drawn over, and what shows there now no longer stands out from what shows
    // around them (a dimming veil leaves it readable).
    const std::vector<gfx::Rgba> inkNowColors = finalColors(canvas, d.ink), plainNowColors = finalColors(canvas, d.plain);
    std::size_t changed = 0;
    std::vector<double> inkNow, plainNow;
    for (std::size_t i = 0; i < d.ink.size(); ++i) {
        const gfx::Rgba& now = inkNowColors[i];
        if (change(now, d.inkAfter[i]) > 0.1) ++changed;
        else t.showing.push_back({origin.x + (d.ink[i].x + 0.5) / scale, origin.y + (d.ink[i].y + 0.5) / scale});
        inkNow.push_back(luminance(now));
    }
    for (const gfx::Rgba& now : plainNowColors) plainNow.push_back(luminance(now));
    if (changed * 2 < d.ink.size()) return t;
    const double before = d.plain.empty() ? luminance(d.firstInkBefore) : median(plainNow);
    t.covered = plainNow.empty() ? true : ratio(median(inkNow), before) < 1.25;
    return t;
}
// The box whose pixels tell a text drawn in `rect`: the rectangle may be shorter than its line, which stands out of
// it evenly (a line is under 1.5 times the font's size high).
Rect lineBox(const Rect& rect, double fontSize) {
    const double line = fontSize * 1.5;
    return rect.height() < line ? Rect{rect.x(), rect.midY() - line / 2, rect.width(), line} : rect;
}

// Draws a text, and while a screen's texts are recorded, records it: what it showed, where, in what colour over
// what.
gfx::DrawnText drawRecordedText(gfx::Canvas& canvas, const std::string& text, const Rect& rect, double fontSize,
                                bool bold, const gfx::Rgba& color, gfx::TextAlign alignment, int maxLines,
                                gfx::LineBreak mode, const std::vector<gfx::TextColorRun>& runs = {}) {
    if (!recorder) return canvas.drawText(text, rect, fontSize, bold, color, alignment, maxLines, mode, runs);
    constexpr int kSamples = 1500;
    TextRecorder::Drawn drawn;
    const Rect box = lineBox(rect, fontSize);
    // A text's glyphs keep within its box, give or take an overhang under its size.
    if (outsideDrawnPart(canvas, box, fontSize)) return {};
    const std::vector<gfx::PixelPos> pixels = canvas.pixelsIn(box, kSamples);
    const std::vector<gfx::Rgba> before = canvas.colorsAt(pixels);
    drawn.text.drawn = canvas.drawText(text, rect, fontSize, bold, color, alignment, maxLines, mode, runs);
    drawn.text.view = recorder->drawing.empty() ? nullptr : recorder->drawing.back();
    drawn.text.text = text;
    const double alpha = color.a * canvas.layerAlpha();
    drawn.text.color = Color::rgb(color.r, color.g, color.b, alpha);
    sampled(drawn, pixels, before, canvas.colorsAt(pixels));
    // In screen points.
    const Rect r = drawn.text.drawn.rect;
    drawn.text.drawn.rect = r.isEmpty() ? Rect{} : onScreen(canvas, r);
    if (recorder->only) {
        // What it tells is read off the pixels of its box.
        const Rect reach = onScreen(canvas, box), only = *recorder->only;
        drawn.text.partial = reach.x() < only.x() || reach.y() < only.y() || reach.maxX() > only.maxX() ||
                             reach.maxY() > only.maxY();
    }
    recorder->texts.push_back(std::move(drawn));
    return recorder->texts.back().text.drawn;
}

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
    return gfx::Path::roundedRect(b, view.layer().cornerRadius);
}

bool clips(const View& view) { return view.clipsToBounds() || view.layer().masksToBounds; }

// The tint a view inherits: its own or the nearest ancestor's.
std::optional<Color> inheritedTint(const View& view) {
    if (view.tintColor()) return view.tintColor();
    for (auto p = view.superview(); p; p = p->superview())
        if (p->tintColor()) return p->tintColor();
    return std::nullopt;
}

template <class T>
const T* nearest(const View& view) {
    for (auto p = view.superview(); p; p = p->superview())
        if (const auto* t = dynamic_cast<const T*>(p.get())) return t;
    return nullptr;
}

gfx::LineBreak lineBreak(LineBreakMode mode) {
    switch (mode) {
        case LineBreakMode::WordWrapping: return gfx::LineBreak::WordWrap;
        case LineBreakMode::CharWrapping: return gfx::LineBreak::CharWrap;
        case LineBreakMode::Clipping: return gfx::LineBreak::Clip;
        case LineBreakMode::TruncatingHead: return gfx::LineBreak::TruncateHead;
        case LineBreakMode::TruncatingMiddle: return gfx::LineBreak::TruncateMiddle;
        case LineBreakMode::TruncatingTail: break;
    }
    return gfx::LineBreak::TruncateTail;
}

// Where a text goes in `box` as a label shows it: wrapped at the box's width into at most `maxLines` lines (0: any
// number) and no more lines than the box has room for (always one), centred vertically (a line taller than the box
// stands out of it evenly), as wide as the box.
struct TextPlacement {
    Rect rect;
    int lines = 1;
    double width = 0;  // of its widest line
};
TextPlacement placeText(const std::string& text, const Rect& box, const Font& font, int maxLines, LineBreakMode mode) {
    const double lineHeight = gfx::measureText(text, font.size, font.bold, 0, 1).height;
    int lines = lineHeight > 0 ? std::max(1, static_cast<int>(std::floor((box.height() + 0.5) / lineHeight))) : 1;
    if (maxLines > 0) lines = std::min(lines, maxLines);
    const bool oneClippedLine = mode == LineBreakMode::Clipping && lines == 1;
    const gfx::Size used = gfx::measureText(text, font.size, font.bold, oneClippedLine ? 0 : box.width(), lines);
    return {{box.x(), box.y() + (box.height() - used.height) / 2, box.width(), used.height}, lines, used.width};
}

// Text laid out in `box` as a label shows it (see placeText), cut where it does not fit as the line break mode
// says.
void drawCentredText(gfx::Canvas& canvas, const std::string& text, const Rect& box, const Font& font,
                     const Color& color, TextAlignment alignment, int maxLines,
                     LineBreakMode mode = LineBreakMode::TruncatingTail, double alpha = 1,
                     const std::vector<TextColorRange>& ranges = {}) {
    if (text.empty() || !(box.width() > 0) || !(font.size > 0) || !(color.a > 0)) return;
    // Its lines stand out of a box lower than they are evenly, by less than a line.
    if (outsideDrawnPart(canvas, box, font.size * 1.5)) return;
    const TextPlacement at = placeText(text, box, font, maxLines, mode);
    if (recorder && recorder->only) {
        // Where its lines lie across the box, by their alignment (a line wider than the box is cut at its sides).
        const double width = std::min(at.width, at.rect.width());
        double x = at.rect.x();
        if (alignment == TextAlignment::Center) x += (at.rect.width() - width) / 2;
        else if (alignment == TextAlignment::Right) x += at.rect.width() - width;
        const bool placed = alignment == TextAlignment::Center || alignment == TextAlignment::Right ||
                            alignment == TextAlignment::Left || alignment == TextAlignment::Natural;
        const Rect lines = placed ? Rect{x, at.rect.y(), width, at.rect.height()} : at.rect;
        if (outsideDrawnPart(canvas, lines, font.size / 2)) return;  // glyphs overhang their lines by less
    }
    // The ranges count UTF-16 units; the drawing takes bytes.
    std::vector<gfx::TextColorRun> runs;
    for (const TextColorRange& r : ranges) {
        const std::size_t begin = pf::text::utf16Prefix(text, r.location).size();
        const std::size_t end = pf::text::utf16Prefix(text, r.location + std::min(r.length, text.size())).size();
        if (begin < end) runs.push_back({begin, end, rgba(r.color, alpha)});
    }
    drawRecordedText(canvas, text, at.rect, font.size, font.bold, rgba(color, alpha), align(alignment), at.lines,
                     lineBreak(mode), runs);
}

// A template's pixels as they show under `tint`: the tint's colour, at the picture's alpha times the tint's.
gfx::Image tinted(const gfx::Image& pixels, const Color& tint) {
    gfx::Bitmap out = pixels.bitmap();
    const auto channel = [](double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4) {
        const double a = out.pixels[i + 3] / 255.0 * std::clamp(tint.a, 0.0, 1.0);  // colour premultiplied by alpha
        out.pixels[i] = channel(tint.r * a);
        out.pixels[i + 1] = channel(tint.g * a);
        out.pixels[i + 2] = channel(tint.b * a);
        out.pixels[i + 3] = channel(a);
    }
    return gfx::Image(std::move(out));
}

// The image's pixels placed in `box` by the content mode: 1 fitted inside, 2 filling the box (cut by it), 4 and
// above at the image's own size in the middle, anything else (0 and 3) stretched. A template image with a tint
// draws the tint over its alpha.
void drawImageIn(gfx::Canvas& canvas, const Image& image, const Rect& box, int contentMode, double alpha = 1,
                 std::optional<Color> tint = std::nullopt) {
    if (outsideDrawnPart(canvas, box)) return;  // the picture is drawn within the box, however it is placed
    const gfx::Image* pixels = imagePixels(image);
    if (!pixels || box.isEmpty()) return;
    gfx::Image tintedPixels;
    if (image->isTemplate && tint && pixels->isValid()) pixels = &(tintedPixels = tinted(*pixels, *tint));
    const gfx::Size size = pixels->size();
    if (!(size.width > 0) || !(size.height > 0)) return;
    gfx::Rect target = box;
    if (contentMode == 1 || contentMode == 2) {
        const double sx = box.width() / size.width, sy = box.height() / size.height;
        const double s = contentMode == 1 ? std::min(sx, sy) : std::max(sx, sy);
        target = {box.midX() - size.width * s / 2, box.midY() - size.height * s / 2, size.width * s, size.height * s};
    } else if (contentMode >= 4) {
        target = {box.midX() - size.width / 2, box.midY() - size.height / 2, size.width, size.height};
    }
    // The box cuts only a picture that reaches past it; one inside it is cut to its own rectangle by the drawing.
    if (target.x() >= box.x() && target.y() >= box.y() && target.maxX() <= box.maxX() && target.maxY() <= box.maxY())
        return canvas.drawImage(*pixels, target, alpha);
    canvas.save();
    canvas.clipRect(box);
    canvas.drawImage(*pixels, target, alpha);
    canvas.restore();
}

// Whether the button draws a plate of its own under its title: a background colour or picture.
bool hasPlate(const Button& button) {
    const ControlState state = button.state();
    if (auto c = button.backgroundColor(); c && c->a > 0) return true;
    if (auto c = button.backgroundColorForState(state); c && c->a > 0) return true;
    if (button.backgroundPatternImage()) return true;
    return imagePixels(button.backgroundImageForState(state)) ||
           imagePixels(button.backgroundImageForState(ControlState::Normal));
}

// A title with no colour of its own: on a navigation bar the button's own tint, else the bar's, else the
// inherited one; on a system button, and on any button without a plate of its own (it stands on whatever is
// behind it, as the plain buttons of screens, alerts, sheets and toolbars do), the tint (its own or inherited, or
// the system's blue); on a custom button's plate white.
Color titleColor(const Button& button) {
    if (auto c = button.currentTitleColor()) return *c;
    if (const auto* bar = nearest<NavigationBar>(button)) {
        if (button.tintColor()) return *button.tintColor();
        if (bar->style().tintColor) return *bar->style().tintColor;
        return inheritedTint(button).value_or(kSystemBlue);
    }
    if (button.buttonType() == Button::Type::System || !hasPlate(button))
        return inheritedTint(button).value_or(kSystemBlue);
    return Color::white();
}

// A tab item: its image above its title, in the selected tint when selected; the badge at the image's corner.
void drawTabItem(gfx::Canvas& canvas, const TabBar& bar, const Button& button) {
    const Rect b = button.bounds();
    const Color tint = button.isSelected() ? bar.selectedTintColor.value_or(inheritedTint(bar).value_or(kSystemBlue))
                                           : Color::white(0.57);
    const double imageSide = 25;
    const Rect imageRect{b.midX() - imageSide / 2, b.y() + 5, imageSide, imageSide};
    drawImageIn(canvas, button.currentImage(), imageRect, 1);
    // The title's line sits clear of the bar's bottom edge.
    drawCentredText(canvas, button.currentTitle(), {b.x() + 2, b.maxY() - 18, b.width() - 4, 14}, Font::system(10),
                    tint, TextAlignment::Center, 1);
    if (auto badge = bar.badgeFor(button); badge && !badge->empty()) {
        const Font badgeFont = Font::system(12);
        const gfx::Size size = gfx::measureText(*badge, badgeFont.size, false, 0, 1);
        const double height = 18, width = std::max(height, size.width + 10);
        const Rect at{imageRect.maxX() - 6, b.y() + 1, width, height};
        canvas.fillRoundedRect(at, height / 2, rgba(kBadgeRed));
        drawCentredText(canvas, *badge, at, badgeFont, Color::white(), TextAlignment::Center, 1);
    }
}

// The back indicator: a chevron pointing left, in the middle of `box`.
void drawBackIndicator(gfx::Canvas& canvas, const Rect& box, const Color& color, double alpha) {
    const double height = 20, width = 11;
    const double x = box.x() + (box.width() - width) / 2, mid = box.midY();
    gfx::Path chevron;
    chevron.moveTo({x + width, mid - height / 2}).lineTo({x, mid}).lineTo({x + width, mid + height / 2});
    canvas.stroke(chevron, rgba(color, alpha), {.width = 3, .cap = gfx::LineCap::Round, .join = gfx::LineJoin::Round});
}

// The box of a check box in `box`: an outline, filled in the colour with a white tick while it is checked.
void drawCheckBox(gfx::Canvas& canvas, const Rect& box, bool checked, const Color& color, double alpha) {
    const gfx::Rect r = box.inset(1, 1);
    if (checked) {
        canvas.fillRoundedRect(r, 3, rgba(color, alpha));
        gfx::Path tick;
        tick.moveTo({box.x() + box.width() * 0.25, box.midY()})
            .lineTo({box.x() + box.width() * 0.43, box.y() + box.height() * 0.7})
            .lineTo({box.x() + box.width() * 0.77, box.y() + box.height() * 0.3});
        canvas.stroke(tick, rgba(Color::white(), alpha), {.width = 2, .cap = gfx::LineCap::Round, .join = gfx::LineJoin::Round});
    } else {
        canvas.strokeRoundedRect(r, 3, rgba(color, alpha), 1.5);
    }
}

// How much of a disabled control's `color` shows over `behind`: kDisabledAlpha, or more where that would leave it
// too faint to read (a light title on a pale plate), so that it still stands out at a ratio a little over
// ScreenText::kLeastContrast (its glyphs' edges blend with what is behind them), however dimmed.
double disabledAlpha(const Color& color, const Color& behind) {
    constexpr double kWanted = ScreenText::kLeastContrast + 0.2;
    const Color base = Color::rgb(behind.r, behind.g, behind.b);
    double alpha = kDisabledAlpha;
    for (; alpha < 1; alpha += 0.05) {
        const double a = alpha * color.a;
        const Color shown = Color::rgb(color.r * a + base.r * (1 - a), color.g * a + base.g * (1 - a),
                                       color.b * a + base.b * (1 - a));
        if (contrastRatio(shown, base) >= kWanted) return alpha;
    }
    return 1;
}

// The colour behind a view: its own background or its nearest ancestor's, when one is not see-through.
std::optional<Color> backdropOf(const View& view) {
    if (auto own = view.backgroundColor(); own && own->a > 0.5) return own;
    for (auto p = view.superview(); p; p = p->superview())
        if (auto c = p->backgroundColor(); c && c->a > 0.5) return c;
    return std::nullopt;
}

// A button: its background colour and picture for the state (the normal one where the state has none), then its
// image (or a check box's box) and title where the button lays them out (its image and title rects in its content
// rect), the title drawn as its title label says (lines, line breaks, alignment); a navigation bar's back button
// shows the back indicator in its left inset. A disabled button dims its title and image unless it has its own for
// the disabled state: a title colour or an image set for that state shows as it is.
void drawButton(gfx::Canvas& canvas, const Button& button) {
    if (const auto* bar = dynamic_cast<const TabBar*>(button.superview().get()))
        return drawTabItem(canvas, *bar, button);
    const Rect b = button.bounds();
    const ControlState state = button.state();
    if (state != ControlState::Normal)
        if (auto color = button.backgroundColorForState(state)) canvas.fillRect(b, rgba(*color));
    Image background = button.backgroundImageForState(state);
    if (!imagePixels(background)) background = button.backgroundImageForState(ControlState::Normal);
    drawImageIn(canvas, background, b, 0, 1, inheritedTint(button));

    const bool disabled = !button.isEnabled();
    const Color color = titleColor(button);
    const Color plate = button.backgroundColorForState(state).value_or(backdropOf(button).value_or(Color::white()));
    const double titleShown =
        disabled && !button.titleColorForState(ControlState::Disabled) ? disabledAlpha(color, plate) : 1;
    const double imageShown = disabled && !button.imageForState(ControlState::Disabled) ? kDisabledAlpha : 1;
    const Rect content = button.contentRectForBounds(b);
    if (const auto* bar = nearest<NavigationBar>(button); bar && bar->backButton().get() == &button)
        drawBackIndicator(canvas, {b.x(), b.y(), button.contentEdgeInsets().left, b.height()}, color, titleShown);
    if (dynamic_cast<const CheckBox*>(&button))
        drawCheckBox(canvas, button.imageRectForContentRect(content), button.isSelected(), color, imageShown);
    else if (const Image image = button.currentImage(); imagePixels(image))
        drawImageIn(canvas, image, button.imageRectForContentRect(content), 0, imageShown, inheritedTint(button));
    const std::string title = button.currentTitle();
    if (!title.empty()) {
        const auto label = button.titleLabel();
        drawCentredText(canvas, title, button.titleRectForContentRect(content), button.font(), color,
                        label->textAlignment(), std::max(label->numberOfLines(), 0), label->lineBreakMode(),
                        titleShown);
    }
}

void drawTextField(gfx::Canvas& canvas, TextField& field) {
    const Rect b = field.bounds();
    if (field.borderStyle() == BorderStyle::RoundedRect) {
        const gfx::Rect r = b.inset(0.5, 0.5);
        if (!field.backgroundColor()) canvas.fillRoundedRect(r, 5, {1, 1, 1, 1});
        canvas.strokeRoundedRect(r, 5, {0.8, 0.8, 0.8, 1});
    } else if (field.borderStyle() != BorderStyle::None) {
        canvas.strokeRect(b.inset(0.5, 0.5), {0, 0, 0, 1});
    }
    const Rect box = field.textRectForBounds(b);
    // An input method's composition shows after the text.
    std::string shown = field.text() + field.markedText();
    if (shown.empty()) {
        drawCentredText(canvas, field.placeholder(), box, field.font(), kPlaceholderGray, field.textAlignment(), 1);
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
    drawRecordedText(canvas, shown, box, view.font().size, view.font().bold, rgba(view.textColor()),
                     align(view.textAlignment()), 0, gfx::LineBreak::TruncateTail);
}

// The navigation bar: its background picture, or its colour where the view has no background of its own; an
// empty picture on a translucent bar leaves the bar see-through.
void drawNavigationBar(gfx::Canvas& canvas, const NavigationBar& bar) {
    const BarAppearance& style = bar.style();
    const Rect b = bar.bounds();
    auto image = style.backgroundImages.find(0);
    if (image != style.backgroundImages.end() && imagePixels(image->second))
        drawImageIn(canvas, image->second, b, 0);
    else if (image != style.backgroundImages.end() && image->second && style.translucent)
        return;
    else if (!bar.backgroundColor() && !bar.backgroundPatternImage())
        canvas.fillRect(b, rgba(style.barTintColor.value_or(style.barStyle == 1 ? kBarDark : kBarLight)));
}

// The tab bar: its background picture or colour, and the hairline along its top.
void drawTabBar(gfx::Canvas& canvas, const TabBar& bar) {
    const Rect b = bar.bounds();
    if (imagePixels(bar.backgroundImage))
        drawImageIn(canvas, bar.backgroundImage, b, 0);
    else if (!bar.backgroundColor() && !bar.backgroundPatternImage())
        canvas.fillRect(b, rgba(bar.barTintColor.value_or(kBarLight)));
    canvas.fillRect({b.x(), b.y(), b.width(), 0.5}, rgba(kHairline));
}

// A toast: a dark rounded plate around its text (the first subview), which draws itself above it.
void drawToast(gfx::Canvas& canvas, const View& view) {
    if (view.subviews().empty()) return;
    const Rect text = view.subviews().front()->frame();
    if (text.isEmpty()) return;
    canvas.fillRoundedRect(text.inset(-12, -8), 6, rgba(Color::white(0, 0.75)));
}

// The loading indicator: a light plate in the middle, wide and tall enough for the status text (the first
// subview, which draws itself on it), with a spinner above the text.
void drawProgressHud(gfx::Canvas& canvas, const View& view) {
    const Rect b = view.bounds();
    Rect plate{b.midX() - 50, b.midY() - 50, 100, 100};
    if (!view.subviews().empty()) {
        const Rect text = view.subviews().front()->frame();
        if (!text.isEmpty() && text.width() + 24 > plate.width())
            plate = {b.midX() - text.width() / 2 - 12, plate.y(), text.width() + 24, plate.height()};
        if (!text.isEmpty() && text.maxY() + 12 > plate.maxY())
            plate = {plate.x(), plate.y(), plate.width(), text.maxY() + 12 - plate.y()};
    }
    const auto* hud = dynamic_cast<const ProgressHUD*>(&view);
    // Full screen: a light veil over the whole window takes the plate's place.
    if (hud && hud->isFullScreen())
        canvas.fillRect(b, rgba(Color::white(0.95, 0.92)));
    else
        canvas.fillRoundedRect(plate, 10, rgba(Color::white(0.95)));
    if (hud && hud->progress()) {
        // A determinate progress: the track, and the part done from the top, clockwise.
        constexpr double kTop = -std::numbers::pi / 2;
        canvas.strokeArc({plate.midX(), plate.y() + 30}, 14, 0, 2 * std::numbers::pi, true, rgba(Color::white(0.85)), {.width = 3});
        if (*hud->progress() > 0)
            canvas.strokeArc({plate.midX(), plate.y() + 30}, 14, kTop, kTop + 2 * std::numbers::pi * *hud->progress(), true,
                             rgba(hud->strokeColor.value_or(Color::gray())), {.width = 3});
        return;
    }
    canvas.strokeArc({plate.midX(), plate.y() + 30}, 14, 0, 4.7, true, rgba(Color::gray()),
                     {.width = 3, .cap = gfx::LineCap::Round});
}

// A toolbar: its colour (the bar tint, else light or dark by its style) and the hairline along its top; its
// buttons draw themselves.
void drawToolbar(gfx::Canvas& canvas, const Toolbar& bar) {
    const Rect b = bar.bounds();
    if (!bar.backgroundColor() && !bar.backgroundPatternImage())
        canvas.fillRect(b, rgba(bar.barTintColor.value_or(bar.barStyle == 1 ? kBarDark : kBarLight)));
    canvas.fillRect({b.x(), b.y(), b.width(), 0.5}, rgba(kHairline));
}

// A wheel picker: its components side by side, each showing its selected row in the middle between two hairlines
// and the rows before and after it above and below on the wheel's drum: nearer its edges the farther they are,
// smaller and fainter, and none past them (a flat list ran its rows on off the wheel's foot).
void drawPicker(gfx::Canvas& canvas, const PickerView& picker) {
    const Rect b = picker.bounds();
    const long components = picker.numberOfComponents();
    if (components <= 0 || b.isEmpty()) return;
    auto delegate = picker.delegate();
    const double width = b.width() / static_cast<double>(components);
    const double fontSize = components > 2 ? 18 : 21;
    const Color text = Color::black();
    // The drum's radius: half the wheel's height, each row taking its height along the drum's surface.
    const double radius = b.height() / 2;
    constexpr double kQuarterTurn = 1.5707963267948966;
    double bandHeight = 0;
    for (long c = 0; c < components; ++c) {
        const double rowHeight = std::max(
            1.0, (delegate ? delegate->rowHeight(const_cast<PickerView&>(picker), c) : std::nullopt).value_or(32));
        bandHeight = std::max(bandHeight, rowHeight);
        const long selected = picker.selectedRow(c);
        if (selected < 0) continue;
        const long rows = picker.numberOfRows(c);
        const double step = rowHeight / std::max(1.0, radius);
        const long reach = static_cast<long>(std::ceil(kQuarterTurn / step));
        for (long r = std::max(0L, selected - reach); r < rows && r <= selected + reach; ++r) {
            const long distance = std::labs(r - selected);
            const double angle = step * static_cast<double>(r - selected);
            const double facing = std::cos(angle);
            if (std::fabs(angle) >= kQuarterTurn || facing < 0.3) continue;
            const double height = rowHeight * facing;
            const Rect row{b.x() + width * static_cast<double>(c) + 4, b.midY() + radius * std::sin(angle) - height / 2,
                           width - 8, height};
            const double alpha = distance == 0 ? 1 : std::max(0.15, 0.55 - 0.15 * static_cast<double>(distance - 1));
            drawCentredText(canvas, picker.titleForRow(r, c), row, Font::system(fontSize * facing), text,
                            TextAlignment::Center, 1, LineBreakMode::TruncatingTail, alpha);
        }
    }
    if (picker.showsSelectionIndicator) {
        canvas.fillRect({b.x(), b.midY() - bandHeight / 2, b.width(), 0.5}, rgba(kHairline));
        canvas.fillRect({b.x(), b.midY() + bandHeight / 2, b.width(), 0.5}, rgba(kHairline));
    }
}

void drawSwitch(gfx::Canvas& canvas, const Switch& s) {
    const Rect b = s.bounds();
    const double radius = b.height() / 2;
    if (s.isOn()) {
        canvas.fillRoundedRect(b, radius, rgba(s.onTintColor().value_or(kSwitchGreen)));
    } else {
        canvas.strokeRoundedRect(b.inset(0.5, 0.5), radius - 0.5, rgba(Color::white(0.85)));
    }
    const double knob = b.height() - 4;
    const gfx::Point centre{s.isOn() ? b.maxX() - 2 - knob / 2 : b.x() + 2 + knob / 2, b.midY()};
    canvas.fillCircle(centre, knob / 2, rgba(Color::white()));
    canvas.strokeCircle(centre, knob / 2, rgba(Color::white(0.8)), 0.5);
}

void drawSegments(gfx::Canvas& canvas, const SegmentedControl& s) {
    const Rect b = s.bounds();
    const std::size_t count = s.numberOfSegments();
    if (count == 0 || b.isEmpty()) return;
    const Color tint = inheritedTint(s).value_or(kSystemBlue);
    // The chosen segment's title is white on the tint; on a white tint (a control on a coloured bar, tinted like
    // the bar's items) it takes the colour behind the control, as if cut out of the fill.
    const bool whiteTint = tint.r > 0.9 && tint.g > 0.9 && tint.b > 0.9;
    const Color chosenTitle = s.titleColor(ControlState::Selected)
                                  .value_or(whiteTint ? backdropOf(s).value_or(Color::black()) : Color::white());
    const Color title = s.titleColor(ControlState::Normal).value_or(tint);
    // Disabled, the tint's lines and fill fade as far as they still stand out from what is behind the control, and
    // each title as far as it still stands out from its segment.
    const Color behind = backdropOf(s).value_or(Color::white());
    const double shown = s.isEnabled() ? 1 : disabledAlpha(tint, behind);
    const auto fill = [&](double a) {
        return Color::rgb(tint.r * a + behind.r * (1 - a), tint.g * a + behind.g * (1 - a), tint.b * a + behind.b * (1 - a));
    };
    const double width = b.width() / static_cast<double>(count);
    // The control is a rounded bar (its background follows the layer's corners): a selected end segment's fill
    // keeps inside the rounded outline, under the border.
    const double radius = s.layer().cornerRadius;
    for (std::size_t i = 0; i < count; ++i) {
        const Rect segment{b.x() + width * static_cast<double>(i), b.y(), width, b.height()};
        const bool selected = static_cast<long>(i) == s.selectedSegmentIndex();
        if (selected) {
            canvas.save();
            canvas.clip(outline(s));
            canvas.fillRect(segment, rgba(tint, shown));
            canvas.restore();
        }
        if (i > 0) canvas.fillRect({segment.x(), segment.y(), 1, segment.height()}, rgba(tint, shown));
        const Color& color = selected ? chosenTitle : title;
        const double titleShown = s.isEnabled() ? 1 : disabledAlpha(color, selected ? fill(shown * tint.a) : behind);
        drawCentredText(canvas, s.titleForSegment(i), segment, Font::system(13), color, TextAlignment::Center, 1,
                        LineBreakMode::TruncatingTail, titleShown);
    }
    canvas.strokeRoundedRect(b.inset(0.5, 0.5), std::max(0.0, radius - 0.5), rgba(tint, shown));
}

void drawPageDots(gfx::Canvas& canvas, const PageControl& p) {
    const Rect b = p.bounds();
    const long pages = p.numberOfPages();
    if (pages <= 0 || (pages == 1 && p.hidesForSinglePage())) return;
    const double spacing = 16, side = 7;
    const double start = b.midX() - spacing * static_cast<double>(pages - 1) / 2;
    for (long i = 0; i < pages; ++i) {
        const Color color = i == p.currentPage() ? p.currentPageIndicatorTintColor().value_or(Color::white())
                                                 : p.pageIndicatorTintColor().value_or(Color::white(1, 0.4));
        canvas.fillCircle({start + spacing * static_cast<double>(i), b.midY()}, side / 2, rgba(color));
    }
}

void drawSpinner(gfx::Canvas& canvas, const ActivityIndicatorView& a) {
    if (!a.isAnimating()) return;
    const Rect b = a.bounds();
    const Color color =
        a.color().value_or(a.style() == ActivityIndicatorView::Style::Gray ? Color::gray() : Color::white());
    const double radius = std::max(2.0, std::min(b.width(), b.height()) / 2 - 2);
    canvas.strokeArc({b.midX(), b.midY()}, radius, 0, 4.7, true, rgba(color), {.width = 2.5, .cap = gfx::LineCap::Round});
}

// A pull-to-refresh header: its title in the middle, a turning spinner before it while it refreshes.
void drawRefreshHeader(gfx::Canvas& canvas, const RefreshHeader& header) {
    const Rect b = header.bounds();
    const std::string title = header.currentTitle();
    const Font font = Font::system(13);
    drawCentredText(canvas, title, b, font, Color::darkGray(), TextAlignment::Center, 1);
    if (!header.isRefreshing()) return;
    const double half = Label::fontMeasure(title, font, b.width(), 1).width / 2;
    canvas.strokeArc({b.midX() - half - 16, b.midY()}, 7, 0, 4.7, true, rgba(Color::gray()),
                     {.width = 2, .cap = gfx::LineCap::Round});
}

// A badge: its plate, the stroke around it, and its value on it.
void drawBadge(gfx::Canvas& canvas, const BadgeView& badge) {
    if (!badge.showsPlate()) return;
    const Rect plate = badge.plateRect();
    const double radius = plate.height() / 2;
    if (badge.strokeWidth > 0) {
        const double w = badge.strokeWidth;
        canvas.fillRoundedRect(plate.inset(-w, -w), radius + w, rgba(Color::white()));
    }
    canvas.fillRoundedRect(plate, radius, rgba(kBadgeRed));
    drawCentredText(canvas, badge.value(), plate, badge.font, Color::white(), TextAlignment::Center, 1);
}

// What the view draws of its own, in its own coordinates, above its background.
void drawContent(gfx::Canvas& canvas, View& view) {
    if (auto* badge = dynamic_cast<BadgeView*>(&view)) {
        drawBadge(canvas, *badge);
    } else if (auto* bar = dynamic_cast<NavigationBar*>(&view)) {
        drawNavigationBar(canvas, *bar);
    } else if (auto* bar = dynamic_cast<TabBar*>(&view)) {
        drawTabBar(canvas, *bar);
    } else if (dynamic_cast<Toast*>(&view)) {
        drawToast(canvas, view);
    } else if (dynamic_cast<ProgressHUD*>(&view)) {
        drawProgressHud(canvas, view);
    } else if (auto* toolbar = dynamic_cast<Toolbar*>(&view)) {
        drawToolbar(canvas, *toolbar);
    } else if (auto* picker = dynamic_cast<PickerView*>(&view)) {
        drawPicker(canvas, *picker);
    } else if (auto* label = dynamic_cast<Label*>(&view)) {
        drawCentredText(canvas, label->text(), label->bounds(), label->font(), label->textColor(),
                        label->textAlignment(), std::max(label->numberOfLines(), 0), label->lineBreakMode(), 1,
                        label->colorRanges());
    } else if (auto* button = dynamic_cast<Button*>(&view)) {
        drawButton(canvas, *button);
    } else if (auto* imageView = dynamic_cast<ImageView*>(&view)) {
        drawImageIn(canvas, imageView->image(), imageView->bounds(), imageView->contentMode(), 1,
                    inheritedTint(*imageView));
    } else if (auto* field = dynamic_cast<TextField*>(&view)) {
        drawTextField(canvas, *field);
    } else if (auto* textView = dynamic_cast<TextView*>(&view)) {
        drawTextView(canvas, *textView);
    } else if (auto* s = dynamic_cast<Switch*>(&view)) {
        drawSwitch(canvas, *s);
    } else if (auto* s = dynamic_cast<SegmentedControl*>(&view)) {
        drawSegments(canvas, *s);
    } else if (auto* p = dynamic_cast<PageControl*>(&view)) {
        drawPageDots(canvas, *p);
    } else if (auto* a = dynamic_cast<ActivityIndicatorView*>(&view)) {
        drawSpinner(canvas, *a);
    } else if (auto* header = dynamic_cast<RefreshHeader*>(&view)) {
        drawRefreshHeader(canvas, *header);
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

// What a table cell shows over its content: the disclosure chevron of its accessory type (an accessory view draws
// itself) and, in a table that separates its rows, the hairline under it from the left margin to the right edge.
void drawCellMarks(gfx::Canvas& canvas, const TableViewCell& cell) {
    const Rect b = cell.bounds();
    if (!cell.accessoryView() && cell.accessoryType() == CellAccessory::DisclosureIndicator) {
        const double height = 13, width = 7.5;
        const double x = b.width() - 15 - width, mid = b.midY();
        gfx::Path chevron;
        chevron.moveTo({x, mid - height / 2}).lineTo({x + width, mid}).lineTo({x, mid + height / 2});
        canvas.stroke(chevron, rgba(Color::rgb(0.78, 0.78, 0.8)),
                      {.width = 2, .cap = gfx::LineCap::Round, .join = gfx::LineJoin::Round});
    }
    const auto* table = nearest<TableView>(cell);
    if (table && table->separatorStyle() == SeparatorStyle::SingleLine && b.width() > 15) {
        const Color color = table->separatorColor.value_or(Color::rgb(0.78, 0.78, 0.8));
        canvas.fillRect({15, b.height() - 0.5, b.width() - 15, 0.5}, rgba(color));
    }
}

// A shape layer over the view: its fill, then its stroke inside its outline.
void drawShape(gfx::Canvas& canvas, const ShapeLayer& shape, const Rect& bounds) {
    const Rect frame = shape.fitsBounds ? bounds : shape.frame;
    if (frame.isEmpty()) return;
    if (shape.fillColor.a > 0) canvas.fill(shape.path(bounds), rgba(shape.fillColor));
    if (!shape.strokeColor || !(shape.strokeColor->a > 0) || !(shape.lineWidth > 0)) return;
    const double w = shape.lineWidth;
    ShapeLayer inner = shape;
    inner.fitsBounds = false;
    inner.frame = frame.inset(w / 2, w / 2);
    inner.radius = std::max(0.0, shape.radius - w / 2);
    canvas.stroke(inner.path(bounds), rgba(*shape.strokeColor), {w});
}

// The view in its own coordinates: shadow, background, content, subviews, shape layers, border; all of it cut by
// the layer's mask.
// How far what a view shows of its own may stand out of its bounds: a line of its text taller than the view.
double overhang(const View& view) {
    double size = 0;
    if (const auto* label = dynamic_cast<const Label*>(&view)) size = label->font().size;
    else if (const auto* button = dynamic_cast<const Button*>(&view)) size = button->font().size;
    else if (const auto* field = dynamic_cast<const TextField*>(&view)) size = field->font().size;
    else if (const auto* text = dynamic_cast<const TextView*>(&view)) size = text->font().size;
    return std::max(16.0, size * 1.5);
}

void drawBody(gfx::Canvas& canvas, View& view) {
    drawShadow(canvas, view);
    const Layer& layer = std::as_const(view).layer();
    canvas.save();
    if (layer.mask) canvas.clip(layer.mask->path(view.bounds()));
    canvas.save();
    if (clips(view)) canvas.clip(outline(view));
    drawBackground(canvas, view);
    // While only a part of the screen is drawn, a view wholly outside it shows nothing of its own there (nor is its
    // text laid out or its picture decoded).
    if (!outsideDrawnPart(canvas, view.bounds(), overhang(view))) drawContent(canvas, view);
    canvas.save();
    view.draw(canvas);
    canvas.restore();
    // A snapshot: drawing does not change the tree, but the list must not move under us.
    const std::vector<ViewPtr> subviews = view.subviews();
    for (const ViewPtr& sub : subviews) drawView(canvas, *sub);
    if (const auto* cell = dynamic_cast<const TableViewCell*>(&view)) drawCellMarks(canvas, *cell);
    // A snapshot, as the subviews are.
    const std::vector<std::shared_ptr<ShapeLayer>> shapes = layer.sublayers;
    for (const auto& shape : shapes)
        if (shape) drawShape(canvas, *shape, view.bounds());
    canvas.restore();
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        const Rect b = view.bounds();
        const double w = layer.borderWidth;
        // The border lies inside the outline.
        canvas.stroke(gfx::Path::roundedRect(b.inset(w / 2, w / 2), std::max(0.0, layer.cornerRadius - w / 2)),
                      rgba(layer.borderColor), {w});
    }
    canvas.restore();
}

struct NamedImages {
    std::map<std::string, gfx::Image> images;
    std::map<std::string, std::function<gfx::Image()>> loaders;  // made on the first ask, then kept in `images`
    std::map<std::string, std::pair<Size, double>> sizes;         // of loaders whose size is known: size, scale

    // The name `name` is provided under: itself, or itself less a ".png" extension; "" when neither is.
    std::string providedName(const std::string& name) const {
        const auto provided = [this](const std::string& n) { return images.count(n) || loaders.count(n); };
        if (provided(name)) return name;
        constexpr std::string_view kPng = ".png";
        if (name.size() > kPng.size() && name.ends_with(kPng)) {
            std::string bare = name.substr(0, name.size() - kPng.size());
            if (provided(bare)) return bare;
        }
        return {};
    }

    const gfx::Image* find(const std::string& name) {
        if (auto it = images.find(name); it != images.end()) return &it->second;
        auto loader = loaders.find(name);
        if (loader == loaders.end()) return nullptr;
        const auto load = std::move(loader->second);
        loaders.erase(loader);
        sizes.erase(name);
        return &(images[name] = load());
    }
};

// The package's picture provided under `name`, or under `name` less a ".png" extension (a name may carry the
// file's extension, as "card1.png"); null when nobody provided it.
const gfx::Image* providedPicture(const std::string& name) {
    auto& named = pf::env().get<NamedImages>();
    const std::string provided = named.providedName(name);
    if (provided.empty()) return nullptr;
    const gfx::Image* found = named.find(provided);
    return found && !found->isNull() ? found : nullptr;
}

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
    if (translucent) canvas.beginLayer(view.alpha());
    if (recorder) recorder->drawing.push_back(&view);
    drawBody(canvas, view);
    if (recorder) recorder->drawing.pop_back();
    if (translucent) canvas.endLayer();
    canvas.restore();
}

Result<gfx::Image> renderView(View& view, double scale) {
    const Rect bounds = view.bounds();
    if (bounds.isEmpty()) return makeError("a view of no size cannot be drawn");
    auto canvas = gfx::Canvas::create({bounds.width(), bounds.height()}, scale);
    if (!canvas) return canvas.error();
    canvas->translate(-bounds.x(), -bounds.y());
    Recording none(nullptr);
    drawBody(*canvas, view);
    return std::move(*canvas).takeImage();
}

namespace {
struct ScreenDrawings {
    std::uint64_t count = 0;
};
}  // namespace

std::uint64_t screenDrawings() { return pf::env().get<ScreenDrawings>().count; }

std::string statusBarTime() { return pf::formatDate(pf::RunLoop::main().now(), "HH:mm"); }

Result<ScreenPicture> renderScreen(const ScreenOptions& options) {
    ++pf::env().get<ScreenDrawings>().count;
    auto& application = Application::shared();
    const Size screen = application.screenSize();
    // Drawing a part, the canvas holds only that, from a whole point (where a pixel of the whole screen's begins).
    Point origin;
    Size size = screen;
    if (options.texts && options.only) {
        const Rect& only = *options.only;
        origin = {std::floor(std::clamp(only.x(), 0.0, screen.width)), std::floor(std::clamp(only.y(), 0.0, screen.height))};
        size = {std::max(1.0, std::ceil(std::min(only.maxX(), screen.width)) - origin.x),
                std::max(1.0, std::ceil(std::min(only.maxY(), screen.height)) - origin.y)};
    }
    auto canvas = gfx::Canvas::create({size.width, size.height}, options.scale);
    if (!canvas) return canvas.error();
    canvas->translate(-origin.x, -origin.y);
    TextRecorder texts;
    texts.origin = origin;
    Recording recording(options.texts ? &texts : recorder);
    if (options.texts && options.only) {
        texts.only = options.only;
        canvas->clipRect(*options.only);
    }
    std::vector<std::shared_ptr<Window>> windows = application.windows();
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    constexpr double kStatusBarHeight = 20;
    for (const auto& window : windows) {
        drawView(*canvas, *window);
        if (options.statusBar) continue;
        canvas->save();
        canvas->concat(placementTransform(*window));
        const Rect b = window->bounds();
        canvas->clearRect({b.x(), b.y(), b.width(), kStatusBarHeight});
        canvas->restore();
    }
    if (options.statusBar) drawStatusBar(*canvas, screen.width);
    ScreenPicture out;
    // The texts read off the finished canvas where they were drawn (no bitmap of the whole picture is made for it).
    for (auto& drawn : texts.texts) out.texts.push_back(told(drawn, *canvas, canvas->scale(), origin));
    out.picture = std::move(*canvas).takeImage();  // the canvas ends here: its pixels are not copied
    return out;
}

double contrastRatio(const Color& a, const Color& b) {
    return ratio(luminance({a.r, a.g, a.b, a.a}), luminance({b.r, b.g, b.b, b.a}));
}

Rect textRegion(const View& view) {
    Rect box = view.bounds();
    if (const auto* label = dynamic_cast<const Label*>(&view); label && !label->text().empty()) {
        const Font& font = label->font();
        box = placeText(label->text(), box, font, std::max(label->numberOfLines(), 0), label->lineBreakMode()).rect;
        box = lineBox(box, font.size);
    } else if (const auto* button = dynamic_cast<const Button*>(&view); button && !button->currentTitle().empty() &&
                                                                       !dynamic_cast<const TabBar*>(button->superview().get())) {
        const auto label = button->titleLabel();
        const Rect title = button->titleRectForContentRect(button->contentRectForBounds(box));
        box = placeText(button->currentTitle(), title, button->font(), std::max(label->numberOfLines(), 0),
                        label->lineBreakMode()).rect;
        box = lineBox(box, button->font().size);
    }
    Rect onScreen = view.convertToWindow(box);
    if (auto window = view.window()) onScreen = gfx::applyToRect(placementTransform(*window), onScreen);
    return onScreen;
}

Rect drawnTextRect(const Label& label) {
    const Rect box = label.bounds();
    if (label.text().empty() || !(box.width() > 0) || !(label.font().size > 0)) return {};
    const TextPlacement at = placeText(label.text(), box, label.font(), std::max(label.numberOfLines(), 0),
                                       label.lineBreakMode());
    const Font& font = label.font();
    const bool oneClippedLine = label.lineBreakMode() == LineBreakMode::Clipping && at.lines == 1;
    const double width = std::min(
        box.width(), gfx::measureText(label.text(), font.size, font.bold, oneClippedLine ? 0 : box.width(), at.lines).width);
    double x = box.x();
    if (label.textAlignment() == TextAlignment::Center) x = box.midX() - width / 2;
    if (label.textAlignment() == TextAlignment::Right) x = box.maxX() - width;
    return {x, at.rect.y(), width, at.rect.height()};
}

void drawStatusBar(gfx::Canvas& canvas, double width) {
    const Application& application = Application::shared();
    if (application.isStatusBarHidden() || !(width > 0)) return;
    const Color color = application.statusBarStyle() == StatusBarStyle::LightContent ? Color::white() : Color::black();
    const double height = 20, mid = height / 2;
    // The signal: five dots.
    for (int i = 0; i < 5; ++i) canvas.fillCircle({7.0 + 6.5 * i, mid}, 2.5, rgba(color));
    if (application.isNetworkActivityIndicatorVisible())
        canvas.strokeArc({48, mid}, 5, 0, 4.7, true, rgba(color), {.width = 1.5, .cap = gfx::LineCap::Round});
    const std::string time = statusBarTime();
    drawCentredText(canvas, time, {0, 0, width, height}, Font::boldSystem(12), color, TextAlignment::Center, 1);
    // The battery, full: its outline, its charge and its tip.
    const Rect battery{width - 31, mid - 5, 24, 10};
    canvas.strokeRoundedRect(battery.inset(0.5, 0.5), 2, rgba(color), 1);
    canvas.fillRect(battery.inset(2, 2), rgba(color));
    canvas.fillRect({battery.maxX(), mid - 2, 1.5, 4}, rgba(color));
    drawCentredText(canvas, "100%", {battery.x() - 40, 0, 36, height}, Font::system(12), color, TextAlignment::Right, 1);
}

const gfx::Image* imagePixels(const Image& image) {
    if (!image) return nullptr;
    const auto* pixels = std::any_cast<gfx::Image>(&image->pixels);
    if (pixels && !pixels->isNull()) return pixels;
    return providedPicture(image->name);
}

Size shownImageSize(const Image& image) {
    const gfx::Image* pixels = imagePixels(image);
    return pixels ? Size{pixels->size().width, pixels->size().height} : Size{};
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

Image templateImage(const Image& image) {
    if (!image) return nullptr;
    auto data = std::make_shared<ImageData>(*image);
    data->isTemplate = true;
    return data;
}

Image imageNamed(const std::string& name) {
    auto& named = pf::env().get<NamedImages>();
    // A picture not decoded yet whose size is known: an image of its name, decoded when first drawn.
    if (const std::string provided = named.providedName(name); !provided.empty() && !named.images.count(provided)) {
        if (auto known = named.sizes.find(provided); known != named.sizes.end()) {
            auto data = std::make_shared<ImageData>();
            data->name = name;
            data->size = known->second.first;
            data->scale = known->second.second;
            return data;
        }
    }
    if (const gfx::Image* provided = providedPicture(name)) return imageWithPixels(*provided, name);
    return makeImage(name);
}

void provideNamedImage(const std::string& name, const gfx::Image& pixels) {
    screenChanged();
    auto& named = pf::env().get<NamedImages>();
    named.loaders.erase(name);
    named.sizes.erase(name);
    named.images[name] = pixels;
}

void provideNamedImage(const std::string& name, std::function<gfx::Image()> load) {
    screenChanged();
    auto& named = pf::env().get<NamedImages>();
    named.images.erase(name);
    named.sizes.erase(name);
    named.loaders[name] = std::move(load);
}

void provideNamedImage(const std::string& name, Size size, double scale, std::function<gfx::Image()> load) {
    provideNamedImage(name, std::move(load));
    if (size.width > 0 && size.height > 0 && scale > 0) pf::env().get<NamedImages>().sizes[name] = {size, scale};
}

}  // namespace pf::ui
