/*
 * Paints a tree of views into a picture, without a window or screen. renderView makes a white
 * canvas and hands it to a Renderer, whose draw walks the tree depth first: background, the view's
 * own content, its subviews in order, then the border over them. The content method picks the
 * painter by the view's dynamic type, and most painters end in the shared text and picture
 * helpers. Position and clipping live in the canvas state, so saves and restores must balance.
 * Opacity travels as an argument, already multiplied down from the ancestors.
 */
#include "platform/ui/view_renderer.h"

#include <algorithm>
#include <any>
#include <cmath>
#include <string>

#include "platform/foundation/text.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/overlays.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

namespace {

// What the platform draws where a view names no colour of its own.
const Color kSystemBlue = Color::rgb(0, 122 / 255.0, 1);
// Color::white takes a grey level, 0 for black and 1 for white, then an optional opacity; 0.7 is a
// light grey.
const Color kPlaceholderGray = Color::white(0.7);
const Color kBarLight = Color::white(0.97);
// Used for a navigation bar whose barStyle is 1 and which names no barTintColor; other bars
// without a colour get kBarLight.
const Color kBarDark = Color::white(0.1);
const Color kHairline = Color::white(0.7);
const Color kSwitchGreen = Color::rgb(76 / 255.0, 217 / 255.0, 100 / 255.0);
const Color kBadgeRed = Color::rgb(1, 59 / 255.0, 48 / 255.0);

gfx::Rect toGfx(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

gfx::Rgba toGfx(const Color& c, double alpha) { return {c.r, c.g, c.b, c.a * alpha}; }

// The pixels the graphics layer attached to an image, or none.
const gfx::Image* pixelsOf(const Image& image) {
    if (!image) return nullptr;
    // The pointer form of any_cast gives null when something other than a gfx::Image is stored,
    // where the reference form would throw. The result points into the image's own storage, so
    // callers must keep the Image alive while they use it.
    const auto* pixels = std::any_cast<gfx::Image>(&image->pixels);
    return pixels && !pixels->isNull() ? pixels : nullptr;
}

// The tint a view inherits: its own or the nearest ancestor's.
std::optional<Color> inheritedTint(const View& view) {
    if (view.tintColor()) return view.tintColor();
    for (auto p = view.superview(); p; p = p->superview())
        if (p->tintColor()) return p->tintColor();
    // No tint anywhere up the tree is reported as nothing, which leaves the fallback colour to the
    // caller.
    return std::nullopt;
}

// Finds the closest ancestor of type T, or null. The search starts at the superview, so the view
// itself does not count even when it is a T. The raw pointer does not keep the ancestor alive.
template <class T>
const T* nearest(const View& view) {
    for (auto p = view.superview(); p; p = p->superview())
        if (const auto* t = dynamic_cast<const T*>(p.get())) return t;
    return nullptr;
}

// Holds no state of its own except the canvas reference. Methods paint in the coordinates of the
// view at hand, with its top left corner at the origin, which draw has set up before calling them.
class Renderer {
public:
    explicit Renderer(gfx::Canvas& canvas) : c_(canvas) {}

    // Paints one view and everything below it. The hidden and opacity tests come before the first
    // save, so an early return leaves the canvas state balanced, and they drop the whole subtree
    // with the view. Opacity multiplies on the way down: 0.5 inside 0.5 paints at 0.25.
    void draw(const View& view, double alpha) {
        if (view.isHidden()) return;
        alpha *= std::clamp(view.alpha(), 0.0, 1.0);
        if (alpha <= 0.01) return;
        // The origin is forced to zero because placeChild takes the bounds origin into account for
        // the subviews; the view's background and content stay put when that origin moves.
        const Rect bounds{{0, 0}, view.bounds().size};
        const double radius = std::max(0.0, view.layer().cornerRadius);
        const gfx::Path shape = gfx::Path::roundedRect(toGfx(bounds), radius);

        c_.save();
        // The clip comes before the background and the subviews so that it cuts both to the
        // rounded shape. The restore after the loop lifts it again.
        if (view.clipsToBounds() || view.layer().masksToBounds) c_.clip(shape);
        if (auto bg = view.backgroundColor(); bg && bg->a > 0) c_.fill(shape, toGfx(*bg, alpha));
        content(view, bounds, alpha);
        for (const auto& sub : view.subviews()) {
            // Each child gets its own save, because placeChild changes the origin and would
            // otherwise shift the siblings that follow.
            c_.save();
            placeChild(view, *sub);
            draw(*sub, alpha);
            c_.restore();
        }
        c_.restore();

        // The border is stroked after the restore, so it lies over the subviews and outside this
        // view's own clip. A stroke is centred on its path, so the path moves in by half the
        // width: a width of 4 with radius 10 runs 2 inside the bounds with radius 8, and its outer
        // edge meets the bounds.
        const Layer& layer = view.layer();
        if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
            const double inset = layer.borderWidth / 2;
            c_.stroke(gfx::Path::roundedRect(toGfx(bounds.inset(inset, inset)), std::max(0.0, radius - inset)),
                      toGfx(layer.borderColor, alpha), {.width = layer.borderWidth});
        }
    }

private:
    // Moves the origin from `parent`'s top left corner to `child`'s, through the child's transform about its centre.
    void placeChild(const View& parent, const View& child) {
        const Rect f = child.frame();
        // Subtracting the parent's bounds origin gives scrolling: a child at y 300 in a parent
        // whose bounds start at y 100 is painted at y 200.
        c_.translate(f.x() - parent.bounds().x(), f.y() - parent.bounds().y());
        const Transform t = child.transform();
        if (!t.isIdentity()) {
            const double cx = f.width() / 2, cy = f.height() / 2;
            // The centre becomes the origin for the transform and is then moved back, so a
            // rotation or scale leaves the middle of the child where it was. Without the two moves
            // it would turn about the top left corner.
            c_.translate(cx, cy);
            c_.concat({t.a, t.b, t.c, t.d, t.tx, t.ty});
            c_.translate(-cx, -cy);
        }
    }

    // The first matching type wins and ends the search, so a class derived from another one listed
    // here must be tested before its base. A view that matches none adds nothing here and shows
    // just its background, subviews and border.
    void content(const View& view, const Rect& bounds, double alpha) {
        if (const auto* bar = dynamic_cast<const NavigationBar*>(&view)) return navigationBar(*bar, bounds, alpha);
        if (const auto* bar = dynamic_cast<const TabBar*>(&view)) return tabBar(*bar, bounds, alpha);
        if (dynamic_cast<const Toast*>(&view)) return toast(view, alpha);
        if (dynamic_cast<const ProgressHUD*>(&view)) return hud(view, alpha);
        if (const auto* label = dynamic_cast<const Label*>(&view)) return labelText(*label, bounds, alpha);
        // The local variable named button hides the method of that name, hence the explicit this.
        if (const auto* button = dynamic_cast<const Button*>(&view)) return this->button(*button, bounds, alpha);
        if (const auto* image = dynamic_cast<const ImageView*>(&view)) {
            const Image shown = image->image();
            return picture(shown, bounds, image->contentMode(), alpha);
        }
        if (const auto* field = dynamic_cast<const TextField*>(&view)) return textField(*field, bounds, alpha);
        if (const auto* tv = dynamic_cast<const TextView*>(&view)) return textView(*tv, bounds, alpha);
        if (const auto* s = dynamic_cast<const Switch*>(&view)) return switchControl(*s, bounds, alpha);
        if (const auto* s = dynamic_cast<const SegmentedControl*>(&view)) return segments(*s, bounds, alpha);
        if (const auto* p = dynamic_cast<const PageControl*>(&view)) return pageDots(*p, bounds, alpha);
        if (const auto* a = dynamic_cast<const ActivityIndicatorView*>(&view)) return spinner(*a, bounds, alpha);
    }

    // One line of text (not wrapped, running past the rectangle rather than cut) placed in `rect` by the
    // alignment and centred vertically; or, with `lines` other than 1, text wrapped at the rectangle's width.
    void text(const std::string& s, const Rect& rect, const Font& font, const Color& color, TextAlignment align,
              int lines, double alpha) {
        // Written as a negated comparison so that a size that is not a number is turned away along
        // with zero and negative ones.
        if (s.empty() || !(font.size > 0) || color.a <= 0) return;
        const auto gfxAlign = align == TextAlignment::Center ? gfx::TextAlign::Center
                              : align == TextAlignment::Right ? gfx::TextAlign::Right
                                                              : gfx::TextAlign::Left;
        if (lines == 1) {
            // The rectangle is placed by the measured width, so the canvas is told to align left.
            // In a rectangle from 0 to 100, a text 40 wide starts at 30 when centred and at 60
            // when right aligned. The extra point of width leaves room for rounding. Text wider
            // than the rectangle runs past it.
            const gfx::Size size = gfx::measureText(s, font.size, font.bold, 0, 1);
            double x = rect.x();
            if (align == TextAlignment::Center) x = rect.midX() - size.width / 2;
            else if (align == TextAlignment::Right) x = rect.maxX() - size.width;
            const gfx::Rect at{x, rect.midY() - size.height / 2, size.width + 1, size.height};
            c_.drawText(s, at, font.size, font.bold, toGfx(color, alpha), gfx::TextAlign::Left, 1);
            return;
        }
        const gfx::Size size = gfx::measureText(s, font.size, font.bold, rect.width(), std::max(lines, 0));
        // Capping the height keeps tall text from starting above the rectangle: 60 points of text
        // in a 40 point rectangle starts at its top, while 20 points would start 10 below it.
        const double height = std::min(size.height, rect.height());
        const gfx::Rect at{rect.x(), rect.midY() - height / 2, rect.width(), height};
        c_.drawText(s, at, font.size, font.bold, toGfx(color, alpha), gfxAlign, std::max(lines, 0));
    }

    void labelText(const Label& label, const Rect& bounds, double alpha) {
        text(label.text(), bounds, label.font(), label.textColor(), label.textAlignment(), label.numberOfLines(),
             alpha);
    }

    // The image's pixels in `rect` by the content mode: 1 fits inside, 2 fills (cut to the view), 4 and above
    // keep the image's own size at the centre, anything else stretches.
    void picture(const Image& image, const Rect& rect, int mode, double alpha) {
        // An image without pixels, an empty rectangle or a zero-sized picture draws nothing, which
        // also keeps the divisions below from dividing by zero.
        const gfx::Image* pixels = pixelsOf(image);
        if (!pixels || rect.isEmpty()) return;
        const gfx::Size own = pixels->size();
        if (!(own.width > 0) || !(own.height > 0)) return;
        gfx::Rect at = toGfx(rect);
        if (mode == 1 || mode == 2) {
            const double sx = rect.width() / own.width, sy = rect.height() / own.height;
            // The smaller scale fits, the larger one fills. A 100 by 50 image in a 200 by 200
            // rectangle has scales 2 and 4: mode 1 gives 200 by 100 starting 50 down, mode 2 gives
            // 400 by 200 starting 100 to the left.
            const double s = mode == 1 ? std::min(sx, sy) : std::max(sx, sy);
            at = {rect.midX() - own.width * s / 2, rect.midY() - own.height * s / 2, own.width * s, own.height * s};
        } else if (mode >= 4) {
            at = {rect.midX() - own.width / 2, rect.midY() - own.height / 2, own.width, own.height};
        }
        c_.save();
        // Modes 2 and 4 and above can reach beyond the rectangle; the clip cuts them even when the
        // view itself does not clip. The surrounding save and restore keep it from affecting later
        // drawing.
        c_.clipRect(toGfx(rect));
        c_.drawImage(*pixels, at, alpha);
        c_.restore();
    }

    // The first colour found wins: the button's title colour, the style tint of an enclosing
    // navigation bar, the tint of the button or an ancestor, then system blue. The bar's style
    // tint thus comes before a tintColor set on the button itself.
    Color titleColor(const Button& button) const {
        if (auto c = button.currentTitleColor()) return *c;
        if (const auto* bar = nearest<NavigationBar>(button); bar && bar->style().tintColor)
            return *bar->style().tintColor;
        return inheritedTint(button).value_or(kSystemBlue);
    }

    // A button directly inside a tab bar is laid out by tabItem instead. Others get the state's
    // background, then image and title side by side, centred as one group.
    void button(const Button& b, const Rect& bounds, double alpha) {
        if (const auto* bar = b.superview() ? dynamic_cast<const TabBar*>(b.superview().get()) : nullptr)
            return tabItem(*bar, b, bounds, alpha);
        const ControlState state = b.state();
        // The colour for a state goes over the view's background, which draw has already filled;
        // the normal state relies on that background alone.
        if (state != ControlState::Normal)
            if (auto bg = b.backgroundColorForState(state)) c_.fillRect(toGfx(bounds), toGfx(*bg, alpha));
        Image background = b.backgroundImageForState(state);
        // A state with no picture of its own falls back to the normal one.
        if (!pixelsOf(background)) background = b.backgroundImageForState(ControlState::Normal);
        picture(background, bounds, 0, alpha);

        // Disabling dims the image and the title to 40 percent; the backgrounds keep full
        // strength.
        const double shown = b.isEnabled() ? alpha : alpha * 0.4;
        const Rect inner = bounds.inset(b.contentEdgeInsets());
        // Kept in a local because pixels points into it. Pixels being present also means the image
        // is not null, so its size can be read below.
        const Image image = b.currentImage();
        const gfx::Image* pixels = pixelsOf(image);
        const std::string title = b.currentTitle();
        const Font font = b.font();
        const gfx::Size titleSize = title.empty() ? gfx::Size{} : gfx::measureText(title, font.size, font.bold, 0, 1);
        const Size imageSize = pixels ? image->size : Size{};
        const double gap = pixels && !title.empty() ? 2 : 0;
        // Image, gap and title are measured together. With an image 20 wide, a title 58 wide and
        // the middle at 100, the group is 80 wide: the image starts at 60 and the title at 82. The
        // gap is 2 only when both parts are there.
        const double width = imageSize.width + gap + titleSize.width;
        double x = inner.midX() - width / 2;
        // An edge inset moves its part by half the difference of its opposite sides.
        auto shift = [](const EdgeInsets& e) { return Point{(e.left - e.right) / 2, (e.top - e.bottom) / 2}; };
        if (pixels) {
            // A left inset of 10 with a right inset of 0 moves the image 5 to the right. The shift
            // does not touch x, so the title stays where it was.
            const Point d = shift(b.imageEdgeInsets());
            const Rect at{x + d.x, inner.midY() - imageSize.height / 2 + d.y, imageSize.width, imageSize.height};
            picture(image, at, 0, shown);
            x += imageSize.width + gap;
        }
        if (!title.empty()) {
            const Point d = shift(b.titleEdgeInsets());
            const Rect at{x + d.x, inner.y() + d.y, titleSize.width, inner.height()};
            text(title, at, font, titleColor(b), TextAlignment::Left, 1, shown);
        }
    }

    // Paints just the bar's backdrop; its title and buttons are subviews that draw paints
    // afterwards. A picture with pixels comes first, then the see-through case. Otherwise the bar
    // is filled, unless it has a background colour, which draw has already painted.
    void navigationBar(const NavigationBar& bar, const Rect& bounds, double alpha) {
        const BarAppearance& style = bar.style();
        auto image = style.backgroundImages.find(0);
        if (image != style.backgroundImages.end() && pixelsOf(image->second))
            picture(image->second, bounds, 0, alpha);
        else if (image != style.backgroundImages.end() && image->second && style.translucent)
            return;  // an empty background picture on a translucent bar: the bar is see-through
        else if (!bar.backgroundColor())
            c_.fillRect(toGfx(bounds),
                        toGfx(style.barTintColor.value_or(style.barStyle == 1 ? kBarDark : kBarLight), alpha));
    }

    void tabBar(const TabBar& bar, const Rect& bounds, double alpha) {
        if (const auto* pixels = pixelsOf(bar.backgroundImage); pixels)
            picture(bar.backgroundImage, bounds, 0, alpha);
        else if (!bar.backgroundColor())
            c_.fillRect(toGfx(bounds), toGfx(bar.barTintColor.value_or(kBarLight), alpha));
        // The hairline along the top edge is drawn over whichever backdrop was chosen, a picture
        // included.
        c_.fillRect({0, 0, bounds.width(), 0.5}, toGfx(kHairline, alpha));
    }

    // A tab item: its image above its title, in the selected tint when selected; the badge at the image's corner.
    void tabItem(const TabBar& bar, const Button& b, const Rect& bounds, double alpha) {
        // The tint colours the title only; the image is drawn with its own pixels. The bar's
        // selectedTintColor comes before a tint the bar inherits.
        const Color tint = b.isSelected() ? bar.selectedTintColor.value_or(inheritedTint(bar).value_or(kSystemBlue))
                                          : Color::white(0.57);
        const Image image = b.currentImage();
        const double imageSide = 25;
        const Rect imageRect{bounds.midX() - imageSide / 2, 4, imageSide, imageSide};
        picture(image, imageRect, 1, alpha);
        const Font font = Font::system(10);
        // The title strip is measured from the bottom edge: in an item 49 high it runs from 33 to
        // 47, below the image, which ends at 29.
        text(b.currentTitle(), {0, bounds.height() - 16, bounds.width(), 14}, font, tint, TextAlignment::Center, 1,
             alpha);
        if (auto badge = bar.badgeFor(b); badge && !badge->empty()) {
            const Font badgeFont = Font::system(12);
            const gfx::Size size = gfx::measureText(*badge, badgeFont.size, false, 0, 1);
            // The width never falls below the height, so a short badge is a circle: text 7 wide
            // gives 18, text 20 wide gives a pill of 30. The badge starts 6 points inside the
            // image's right edge.
            const double height = 18, width = std::max(height, size.width + 10);
            const Rect at{imageRect.maxX() - 6, 1, width, height};
            c_.fillRoundedRect(toGfx(at), height / 2, toGfx(kBadgeRed, alpha));
            text(*badge, at, badgeFont, Color::white(), TextAlignment::Center, 1, alpha);
        }
    }

    // A toast's white text on a dark rounded plate around it.
    void toast(const View& view, double alpha) {
        if (view.subviews().empty()) return;
        // The first subview is taken to be the toast's text. Its frame sizes the plate, and draw
        // paints the text over it afterwards. The negative insets enlarge the rectangle: 100 by 20
        // becomes 124 by 36.
        const Rect text = view.subviews().front()->frame();
        if (text.isEmpty()) return;
        c_.fillRoundedRect(toGfx(text.inset(-12, -8)), 6, toGfx(Color::white(0, 0.75), alpha));
    }

    // The loading indicator: a light plate in the middle with a spinner above the status text.
    void hud(const View& view, double alpha) {
        const Rect b = view.bounds();
        Rect plate{b.midX() - 50, b.midY() - 50, 100, 100};
        if (!view.subviews().empty()) {
            const Rect text = view.subviews().front()->frame();
            // The plate widens only for text over 76 points wide, to keep 12 points on either
            // side: a text of 90 gives 114. The height stays at 100.
            if (!text.isEmpty() && text.width() + 24 > plate.width())
                plate = {b.midX() - text.width() / 2 - 12, plate.y(), text.width() + 24, plate.height()};
        }
        c_.fillRoundedRect(toGfx(plate), 10, toGfx(Color::white(0.95), alpha));
        c_.strokeArc({plate.midX(), plate.y() + 30}, 14, 0, 4.7, true, toGfx(Color::gray(), alpha),
                     {.width = 3, .cap = gfx::LineCap::Round});
    }

    void textField(const TextField& field, const Rect& bounds, double alpha) {
        const BorderStyle border = field.borderStyle();
        if (border == BorderStyle::RoundedRect) {
            // The white fill is for a field without a background colour; otherwise it would cover
            // the one draw has painted.
            if (!field.backgroundColor()) c_.fillRoundedRect(toGfx(bounds), 5, toGfx(Color::white(), alpha));
            c_.strokeRoundedRect(toGfx(bounds.inset(0.5, 0.5)), 5, toGfx(Color::white(0.8), alpha));
        } else if (border == BorderStyle::Line || border == BorderStyle::Bezel) {
            c_.strokeRect(toGfx(bounds.inset(0.5, 0.5)), toGfx(Color::white(0.3), alpha));
        }
        const Rect inner = bounds.inset(border == BorderStyle::None ? 0 : 7, 0);
        // Text still being composed by the input method is shown after the committed text, and
        // counts as content, so the placeholder gives way to it.
        std::string shown = field.text() + field.markedText();
        Color color = field.textColor();
        if (shown.empty()) {
            shown = field.placeholder();
            color = kPlaceholderGray;
        } else if (field.isSecureTextEntry()) {
            std::string dots;
            // One dot per UTF-16 unit, not per visible character, so an emoji outside the basic
            // plane shows two. The placeholder branch comes first, so a placeholder is not masked.
            for (std::size_t i = 0, n = pf::text::utf16Length(shown); i < n; ++i) dots += "\u2022";
            shown = dots;
        }
        text(shown, inner, field.font(), color, field.textAlignment(), 1, alpha);
    }

    // Unlike the text helper, this starts at the top of the inner rectangle rather than centring
    // vertically. The 5 points at the sides come on top of the container inset.
    void textView(const TextView& view, const Rect& bounds, double alpha) {
        const Rect inner = bounds.inset(view.textContainerInset()).inset(5, 0);
        if (inner.isEmpty() || view.text().empty()) return;
        const Font font = view.font();
        const auto align = view.textAlignment() == TextAlignment::Center ? gfx::TextAlign::Center
                           : view.textAlignment() == TextAlignment::Right ? gfx::TextAlign::Right
                                                                          : gfx::TextAlign::Left;
        c_.drawText(view.text(), toGfx(inner), font.size, font.bold, toGfx(view.textColor(), alpha), align);
    }

    void switchControl(const Switch& s, const Rect& bounds, double alpha) {
        const double radius = bounds.height() / 2;
        if (s.isOn()) {
            c_.fillRoundedRect(toGfx(bounds), radius, toGfx(s.onTintColor().value_or(kSwitchGreen), alpha));
        } else {
            c_.strokeRoundedRect(toGfx(bounds.inset(0.5, 0.5)), radius - 0.5, toGfx(Color::white(0.85), alpha));
        }
        const double knob = bounds.height() - 4;
        // The knob keeps 2 points from the edge. In a switch 51 by 31 it is 27 across, with its
        // centre at 15.5 when off and 35.5 when on.
        const gfx::Point centre{s.isOn() ? bounds.maxX() - 2 - knob / 2 : 2 + knob / 2, bounds.midY()};
        c_.fillCircle(centre, knob / 2, toGfx(Color::white(), alpha));
        c_.strokeCircle(centre, knob / 2, toGfx(Color::white(0.8), alpha), 0.5);
    }

    void segments(const SegmentedControl& s, const Rect& bounds, double alpha) {
        const std::size_t count = s.numberOfSegments();
        if (count == 0 || bounds.isEmpty()) return;
        const Color tint = inheritedTint(s).value_or(kSystemBlue);
        const double shown = s.isEnabled() ? alpha : alpha * 0.4;
        const double width = bounds.width() / static_cast<double>(count);
        for (std::size_t i = 0; i < count; ++i) {
            const Rect segment{width * static_cast<double>(i), 0, width, bounds.height()};
            // A negative selected index equals no segment, so nothing is highlighted.
            const bool selected = static_cast<long>(i) == s.selectedSegmentIndex();
            if (selected) c_.fillRect(toGfx(segment), toGfx(tint, shown));
            // A divider stands at the left edge of each segment but the first, whose edge belongs
            // to the outline drawn last.
            if (i > 0) c_.fillRect({segment.x(), 0, 1, bounds.height()}, toGfx(tint, shown));
            text(s.titleForSegment(i), segment, Font::system(13), selected ? Color::white() : tint,
                 TextAlignment::Center, 1, shown);
        }
        c_.strokeRoundedRect(toGfx(bounds.inset(0.5, 0.5)), 4, toGfx(tint, shown));
    }

    void pageDots(const PageControl& p, const Rect& bounds, double alpha) {
        const long pages = p.numberOfPages();
        if (pages <= 0 || (pages == 1 && p.hidesForSinglePage())) return;
        const double spacing = 16, side = 7;
        // With n dots there are n - 1 gaps, and half of their total lies left of the middle: 5
        // dots around 100 start at 68 and end at 132. The spacing is fixed, so many pages can run
        // past the bounds.
        const double start = bounds.midX() - spacing * static_cast<double>(pages - 1) / 2;
        for (long i = 0; i < pages; ++i) {
            const Color color = i == p.currentPage() ? p.currentPageIndicatorTintColor().value_or(Color::white())
                                                     : p.pageIndicatorTintColor().value_or(Color::white(1, 0.4));
            c_.fillCircle({start + spacing * static_cast<double>(i), bounds.midY()}, side / 2, toGfx(color, alpha));
        }
    }

    void spinner(const ActivityIndicatorView& a, const Rect& bounds, double alpha) {
        // A stopped indicator draws nothing; a running one is shown as a still arc.
        if (!a.isAnimating()) return;
        const Color color = a.color().value_or(a.style() == ActivityIndicatorView::Style::Gray ? Color::gray()
                                                                                             : Color::white());
        // The 2 points taken off leave room for half the stroke width, 1.25: a 20 by 20 view gets
        // radius 8, reaching 9.25 of the 10 available. Tiny views still get a radius of 2.
        const double radius = std::max(2.0, std::min(bounds.width(), bounds.height()) / 2 - 2);
        c_.strokeArc({bounds.midX(), bounds.midY()}, radius, 0, 4.7, true, toGfx(color, alpha),
                     {.width = 2.5, .cap = gfx::LineCap::Round});
    }

    // A reference, so the canvas must outlive the renderer; renderView uses the renderer as a
    // temporary while its canvas is still in scope.
    gfx::Canvas& c_;
};

}  // namespace

// Returns the view's picture, or an error when a side is under 1 or not a number, or when the
// canvas cannot be made. The view's own frame position and transform play no part, but its hidden
// flag and alpha do: a hidden view gives a plain white picture. Subviews are drawn at their
// current frames, since no layout is run here.
Result<gfx::Image> renderView(const View& view, double scale) {
    const Size size = view.bounds().size;
    if (!(size.width >= 1) || !(size.height >= 1)) return makeError("a view of no size has no picture");
    auto canvas = gfx::Canvas::create({size.width, size.height}, scale);
    if (!canvas) return canvas.error();
    canvas->fillRect({0, 0, size.width, size.height}, {1, 1, 1, 1});
    Renderer(*canvas).draw(view, 1);
    return canvas->makeImage();
}

}  // namespace pf::ui
