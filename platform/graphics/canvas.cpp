#include "platform/graphics/canvas.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/foundation/sanitizers.h"
#include "platform/graphics/cairo_bridge.h"

namespace pf::gfx {

// ---- Text ----

namespace {

constexpr const char* kFontFamilies = "Noto Sans CJK SC,Sans";

#ifdef PF_ADDRESS_SANITIZER
// Fontconfig keeps its configuration and its font patterns for the life of the process, linked by offsets that a
// leak checker cannot follow, and Pango's and Cairo's font caches hold them: left at exit, each process that drew
// text showed hundreds of them as leaks. Where the leak check runs (with AddressSanitizer), they are released
// before it: the main thread's font map, Cairo's caches, then Fontconfig's. Registered before any static object of
// the program is made, so that it runs once every such object is gone (each library asserts that nothing of it is
// still in use: a font, layout or surface kept past the end of main by a static of ours ends the program there, and
// the leak check with it).
[[gnu::constructor(101)]] void releaseFontCachesAtExit() {
    std::atexit([] {
        pango_cairo_font_map_set_default(nullptr);
        cairo_debug_reset_static_data();
        FcFini();
    });
}
#endif

struct GObjectDeleter {
    void operator()(void* p) const { if (p) g_object_unref(p); }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

// Layout that does not depend on the device scale: unhinted metrics and glyph
// positions, so text measured at scale 1 takes the same room when drawn at 3.
void prepareContext(PangoContext* context) {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
}

// How much of `text` a layout of at most `maxLines` lines `maxWidth` wide can show, with room to spare: no character
// of the font is narrower than a tenth of its size, so no line holds more characters than that many; one line more
// keeps the break of a word that runs on past the last line, and the ellipsis, as the whole text would have them.
// The rest is not laid out, so that a long text costs what its lines show (Pango lays a long word out at a cost
// that grows with the square of its length).
// Each line break starts a line too, so no more than that many breaks are kept either (a text of many short lines
// costs what its lines show as well).
std::string_view shownPart(const std::string& text, double fontSize, double maxWidth, int maxLines) {
    if (maxLines <= 0 || !(fontSize > 0)) return text;
    const double perLine = maxWidth > 0 ? std::ceil(maxWidth / (fontSize * 0.1)) + 1 : 1e18;
    const double characters = (maxLines + 1.0) * perLine + 16;
    std::size_t at = 0;
    int breaks = 0;
    for (double n = 0; at < text.size() && n < characters; ++n) {
        if (text[at] == '\n' && ++breaks > maxLines + 1) break;
        ++at;  // past a lead byte (or a stray one), then past its continuation bytes
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    }
    return std::string_view(text).substr(0, at);
}

void configureLayout(PangoLayout* layout, const std::string& whole, double fontSize, bool bold, double maxWidth,
                     int maxLines) {
    const std::string_view text = shownPart(whole, fontSize, maxWidth, maxLines);
    PangoFontDescription* font = pango_font_description_from_string(kFontFamilies);
    pango_font_description_set_absolute_size(font, std::max(fontSize, 0.0) * PANGO_SCALE);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_width(layout, maxWidth > 0 ? static_cast<int>(maxWidth * PANGO_SCALE) : -1);
    // Invalid UTF-8 from outside would be refused by Pango; show it with
    // replacement characters instead.
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    pango_layout_set_text(layout, valid, -1);
    g_free(valid);
}

// The logical size of the first `maxLines` lines (all when 0), in points.
Size layoutSize(PangoLayout* layout, int maxLines) {
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int lines = 0, width = 0, bottom = 0;
    do {
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        width = std::max(width, logical.width);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        bottom = y1;
        ++lines;
    } while ((maxLines <= 0 || lines < maxLines) && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    return {double(width) / PANGO_SCALE, double(bottom) / PANGO_SCALE};
}

// A layout in user space, for measuring and for drawing alike: the fonts are found once for both, whatever the
// scale or the transform the text is drawn at (Cairo renders its glyphs at the canvas's).
GPtr<PangoLayout> newLayout() {
    GPtr<PangoContext> context(pango_font_map_create_context(pango_cairo_font_map_get_default()));
    prepareContext(context.get());
    return GPtr<PangoLayout>(pango_layout_new(context.get()));
}

}  // namespace

Size measureText(const std::string& text, double fontSize, bool bold, double maxWidth, int maxLines) {
    if (text.empty() || !(fontSize > 0)) return {};
    GPtr<PangoLayout> layout = newLayout();
    configureLayout(layout.get(), text, fontSize, bold, maxWidth, maxLines);
    return layoutSize(layout.get(), maxLines);
}

// ---- Canvas ----

struct Canvas::State {
    detail::SurfacePtr surface;
    detail::ContextPtr cr;
    Size size;
    double scale = 1;
    // A flattening (zero-scale) or non-finite transform makes drawing invisible
    // until the matching restore. Cairo itself would stop drawing for good.
    bool degenerate = false;
    std::vector<bool> saved;
    struct Layer {
        bool degenerate = false;  // the flag as the layer began
        double alpha = 1;
        cairo_surface_t* surface = nullptr;  // the group's, Cairo's while the group is open
    };
    std::vector<Layer> layers;
};

Canvas::Canvas(std::unique_ptr<State> state) : s_(std::move(state)) {}
Canvas::Canvas(Canvas&&) noexcept = default;
Canvas& Canvas::operator=(Canvas&&) noexcept = default;
Canvas::~Canvas() = default;

Result<Canvas> Canvas::create(Size size, double scale) {
    if (!(scale > 0) || !std::isfinite(scale)) return makeError("canvas scale must be above 0");
    const double w = std::ceil(size.width * scale - 1e-6), h = std::ceil(size.height * scale - 1e-6);
    if (!std::isfinite(w) || !std::isfinite(h) || !dimensionsAllowed(static_cast<std::int64_t>(w), static_cast<std::int64_t>(h)))
        return makeError("canvas size out of range");
    auto state = std::make_unique<State>();
    state->surface = detail::newSurface(static_cast<int>(w), static_cast<int>(h));
    if (!state->surface) return makeError("out of memory creating a canvas");
    state->cr.reset(cairo_create(state->surface.get()));
    if (cairo_status(state->cr.get()) != CAIRO_STATUS_SUCCESS) return makeError("cannot draw on the canvas");
    cairo_scale(state->cr.get(), scale, scale);
    state->size = size;
    state->scale = scale;
    return Canvas(std::move(state));
}

Result<Canvas> Canvas::create(const Image& base) {
    if (auto e = detail::checkImage(base, "draw on")) return *e;
    auto canvas = create(base.size(), base.scale());
    if (!canvas) return canvas.error();
    cairo_set_operator(canvas->s_->cr.get(), CAIRO_OPERATOR_SOURCE);
    canvas->drawImage(base, Rect({0, 0}, base.size()));
    cairo_set_operator(canvas->s_->cr.get(), CAIRO_OPERATOR_OVER);
    return canvas;
}

Size Canvas::size() const { return s_->size; }
double Canvas::scale() const { return s_->scale; }

void Canvas::save() {
    s_->saved.push_back(s_->degenerate);
    cairo_save(s_->cr.get());
}
void Canvas::restore() {
    if (s_->saved.empty()) return;  // unbalanced: Cairo would stop drawing for good
    s_->degenerate = s_->saved.back();
    s_->saved.pop_back();
    cairo_restore(s_->cr.get());
}
void Canvas::translate(double x, double y) { concat(AffineTransform::translation(x, y)); }
void Canvas::scaleBy(double sx, double sy) { concat(AffineTransform::scaling(sx, sy)); }
void Canvas::rotate(double angle) { concat(AffineTransform::rotation(angle)); }
void Canvas::concat(const AffineTransform& t) {
    const bool finite = std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
                        std::isfinite(t.tx) && std::isfinite(t.ty);
    if (!finite || !t.isInvertible()) {
        s_->degenerate = true;
        return;
    }
    const cairo_matrix_t m = detail::toCairo(t);
    cairo_transform(s_->cr.get(), &m);
}
AffineTransform Canvas::transform() const {
    cairo_matrix_t m;
    cairo_get_matrix(s_->cr.get(), &m);
    return AffineTransform::scaling(1 / s_->scale, 1 / s_->scale).after(detail::fromCairo(m));
}

namespace {

void addPath(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    for (const Path::Segment& s : path.segments()) {
        const double* v = s.v;
        switch (s.kind) {
            case Path::Segment::Kind::Move: cairo_move_to(cr, v[0], v[1]); break;
            case Path::Segment::Kind::Line: cairo_line_to(cr, v[0], v[1]); break;
            case Path::Segment::Kind::Curve: cairo_curve_to(cr, v[0], v[1], v[2], v[3], v[4], v[5]); break;
            case Path::Segment::Kind::Arc:
                if (v[5] != 0) cairo_arc(cr, v[0], v[1], v[2], v[3], v[4]);
                else cairo_arc_negative(cr, v[0], v[1], v[2], v[3], v[4]);
                break;
            case Path::Segment::Kind::Close: cairo_close_path(cr); break;
        }
    }
}

void setColor(cairo_t* cr, const Rgba& c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

cairo_line_cap_t toCairo(LineCap c) {
    switch (c) {
        case LineCap::Round: return CAIRO_LINE_CAP_ROUND;
        case LineCap::Square: return CAIRO_LINE_CAP_SQUARE;
        default: return CAIRO_LINE_CAP_BUTT;
    }
}
cairo_line_join_t toCairo(LineJoin j) {
    switch (j) {
        case LineJoin::Round: return CAIRO_LINE_JOIN_ROUND;
        case LineJoin::Bevel: return CAIRO_LINE_JOIN_BEVEL;
        default: return CAIRO_LINE_JOIN_MITER;
    }
}

}  // namespace

void Canvas::clip(const Path& path) {
    if (s_->degenerate) return;
    addPath(s_->cr.get(), path);
    cairo_clip(s_->cr.get());
}
void Canvas::clipRect(const Rect& r) { clip(Path::rect(r)); }

void Canvas::fill(const Path& path, const Rgba& color) {
    if (s_->degenerate) return;
    cairo_t* cr = s_->cr.get();
    addPath(cr, path);
    setColor(cr, color);
    cairo_fill(cr);
}

void Canvas::stroke(const Path& path, const Rgba& color, const StrokeStyle& style) {
    if (s_->degenerate || !(style.width > 0)) return;
    cairo_t* cr = s_->cr.get();
    addPath(cr, path);
    setColor(cr, color);
    cairo_set_line_width(cr, style.width);
    cairo_set_line_cap(cr, toCairo(style.cap));
    cairo_set_line_join(cr, toCairo(style.join));
    cairo_set_dash(cr, style.dash.empty() ? nullptr : style.dash.data(), static_cast<int>(style.dash.size()), 0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0);
}

void Canvas::fillRect(const Rect& r, const Rgba& color) { fill(Path::rect(r), color); }
void Canvas::strokeRect(const Rect& r, const Rgba& color, double width) { stroke(Path::rect(r), color, {width}); }
void Canvas::fillRoundedRect(const Rect& r, double radius, const Rgba& color) {
    fill(Path::roundedRect(r, radius), color);
}
void Canvas::strokeRoundedRect(const Rect& r, double radius, const Rgba& color, double width) {
    stroke(Path::roundedRect(r, radius), color, {width});
}
void Canvas::fillCircle(Point c, double radius, const Rgba& color) { fill(Path::circle(c, radius), color); }
void Canvas::strokeCircle(Point c, double radius, const Rgba& color, double width) {
    stroke(Path::circle(c, radius), color, {width});
}
void Canvas::strokeArc(Point c, double radius, double start, double end, bool clockwise, const Rgba& color,
                       const StrokeStyle& style) {
    stroke(Path().arc(c, radius, start, end, clockwise), color, style);
}
void Canvas::strokeLine(Point from, Point to, const Rgba& color, const StrokeStyle& style) {
    stroke(Path::line(from, to), color, style);
}

void Canvas::fillPattern(const Path& path, const Image& image) {
    if (s_->degenerate || !image.isValid()) return;
    auto shown = normalized(image);
    if (!shown) return;
    detail::SurfacePtr source = detail::cachedSurface(*shown);
    if (!source) return;
    cairo_t* cr = s_->cr.get();
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(source.get());
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    // Pattern space is pixels; user space is points.
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, shown->scale(), shown->scale());
    cairo_pattern_set_matrix(pattern, &m);
    addPath(cr, path);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

void Canvas::clearRect(const Rect& r) {
    if (s_->degenerate) return;
    cairo_t* cr = s_->cr.get();
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    addPath(cr, Path::rect(r));
    cairo_fill(cr);
    cairo_restore(cr);
}

void Canvas::beginLayer(double alpha) {
    cairo_push_group(s_->cr.get());
    s_->layers.push_back({s_->degenerate, std::clamp(alpha, 0.0, 1.0), cairo_get_group_target(s_->cr.get())});
}

void Canvas::endLayer() {
    if (s_->layers.empty()) return;
    const double alpha = s_->layers.back().alpha;
    s_->degenerate = s_->layers.back().degenerate;
    s_->layers.pop_back();
    cairo_t* cr = s_->cr.get();
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, alpha);
}

std::vector<PixelPos> Canvas::pixelsIn(const Rect& rect, int most) const {
    std::vector<PixelPos> out;
    if (s_->degenerate || most <= 0 || !(rect.width() > 0) || !(rect.height() > 0)) return out;
    cairo_t* cr = s_->cr.get();
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const Rect clipped = rect.intersection({x0, y0, x1 - x0, y1 - y0});
    if (clipped.isEmpty()) return out;
    // The rectangle's corners in device pixels, and the box around them within the surface.
    double left = 1e18, top = 1e18, right = -1e18, bottom = -1e18;
    for (const Point& p : {Point{clipped.x(), clipped.y()}, Point{clipped.maxX(), clipped.y()},
                           Point{clipped.x(), clipped.maxY()}, Point{clipped.maxX(), clipped.maxY()}}) {
        double x = p.x, y = p.y;
        cairo_user_to_device(cr, &x, &y);
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    }
    cairo_surface_t* surface = s_->surface.get();
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    const int l = std::max(0, static_cast<int>(std::floor(left))), t = std::max(0, static_cast<int>(std::floor(top)));
    const int r = std::min(width, static_cast<int>(std::ceil(right))), b = std::min(height, static_cast<int>(std::ceil(bottom)));
    if (l >= r || t >= b) return out;
    const double area = double(r - l) * double(b - t);
    const int step = std::max(1, static_cast<int>(std::ceil(std::sqrt(area / most))));
    for (int y = t + step / 2; y < b; y += step)
        for (int x = l + step / 2; x < r; x += step) out.push_back({x, y});
    return out;
}

namespace {

// The premultiplied colour of a pixel of an image surface at device pixel (x, y), transparent outside it.
Rgba pixelOf(cairo_surface_t* surface, int x, int y) {
    double dx = 0, dy = 0;
    cairo_surface_get_device_offset(surface, &dx, &dy);
    x += static_cast<int>(std::lround(dx));
    y += static_cast<int>(std::lround(dy));
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || x < 0 || y < 0 ||
        x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return {0, 0, 0, 0};
    const unsigned char* row = cairo_image_surface_get_data(surface) + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface);
    std::uint32_t word = 0;
    std::memcpy(&word, row + static_cast<std::ptrdiff_t>(x) * 4, 4);
    return {((word >> 16) & 0xFF) / 255.0, ((word >> 8) & 0xFF) / 255.0, (word & 0xFF) / 255.0, (word >> 24) / 255.0};
}

}  // namespace

std::vector<Rgba> Canvas::colorsAt(const std::vector<PixelPos>& pixels) const {
    cairo_surface_flush(s_->surface.get());
    for (const auto& layer : s_->layers) cairo_surface_flush(layer.surface);
    std::vector<Rgba> out;
    out.reserve(pixels.size());
    for (const PixelPos& p : pixels) {
        Rgba c = pixelOf(s_->surface.get(), p.x, p.y);
        for (const auto& layer : s_->layers) {
            const Rgba top = pixelOf(layer.surface, p.x, p.y);
            const double keep = 1 - top.a * layer.alpha;
            c = {top.r * layer.alpha + c.r * keep, top.g * layer.alpha + c.g * keep, top.b * layer.alpha + c.b * keep,
                 top.a * layer.alpha + c.a * keep};
        }
        if (c.a > 0) c = {c.r / c.a, c.g / c.a, c.b / c.a, c.a};
        out.push_back(c);
    }
    return out;
}

double Canvas::layerAlpha() const {
    double alpha = 1;
    for (const auto& layer : s_->layers) alpha *= layer.alpha;
    return alpha;
}

void Canvas::fillLinearGradient(const Path& path, Point start, Point end, const std::vector<GradientStop>& stops,
                                bool padded) {
    if (s_->degenerate) return;
    cairo_t* cr = s_->cr.get();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const GradientStop& s : stops)
        cairo_pattern_add_color_stop_rgba(pattern, s.offset, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_pattern_set_extend(pattern, padded ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    addPath(cr, path);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_pattern_destroy(pattern);
}

namespace {

// Draws the bitmap's stored pixels mapped by `pixelsToRect`-style placement:
// `shown` maps stored pixel space onto a shownW x shownH pixel space, which is
// then stretched over `rect`.
void drawBitmapInto(cairo_t* cr, const Image& image, const AffineTransform& shown, double shownW,
                    double shownH, const Rect& rect, double alpha) {
    if (rect.isEmpty() || !image.isValid()) return;
    detail::SurfacePtr source = detail::cachedSurface(image);
    if (!source) return;
    cairo_save(cr);
    cairo_translate(cr, rect.x(), rect.y());
    cairo_scale(cr, rect.width() / shownW, rect.height() / shownH);
    const cairo_matrix_t m = detail::toCairo(shown);
    cairo_transform(cr, &m);
    detail::paintBitmap(cr, source.get(), image.pixelWidth(), image.pixelHeight(), alpha, detail::clearMargin(image));
    cairo_restore(cr);
}

}  // namespace

void Canvas::drawImage(const Image& image, const Rect& rect, double alpha) {
    if (!image || s_->degenerate) return;
    const Orientation o = image.orientation();
    const int w = image.pixelWidth(), h = image.pixelHeight();
    const bool swap = swapsSides(o);
    drawBitmapInto(s_->cr.get(), image, detail::orientationTransform(o, w, h), swap ? h : w, swap ? w : h, rect, alpha);
}

void Canvas::drawPixels(const Image& image, const Rect& rect, double alpha) {
    if (!image || s_->degenerate) return;
    drawBitmapInto(s_->cr.get(), image, {}, image.pixelWidth(), image.pixelHeight(), rect, alpha);
}

namespace {

// The lines of a laid-out text that a clip leaves in sight (`sight`, in user space: a scrolling view's bounds, the
// canvas's edge): those whose middle it holds, the first and the last of them; all of them when none is in sight.
std::pair<int, int> linesInSight(PangoLayout* layout, const Rect& rect, int lines, const Rect& sight) {
    int first = -1, last = -1;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int line = 0;
    do {
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        const double middle = rect.y() + double(y0 + y1) / 2 / PANGO_SCALE;
        if (middle >= sight.y() && middle <= sight.maxY()) {
            if (first < 0) first = line;
            last = line;
        }
        ++line;
    } while (line < lines && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    if (first < 0) return {0, lines - 1};
    return {first, last};
}

// What a laid-out text shows once drawn at `x`, `rect.y()` (see DrawnText): `truncated` when its later paragraphs
// were left out for an ellipsis; of its lines, those `sight` leaves in sight.
DrawnText drawnText(PangoLayout* layout, const Rect& rect, double x, int maxLines,
                    bool oneClippedLine, bool truncated, const Rect& sight) {
    DrawnText drawn;
    const int count = pango_layout_get_line_count(layout);
    const int laidLines = maxLines > 0 ? std::min(count, maxLines) : count;
    drawn.ellipsis = truncated || pango_layout_is_ellipsized(layout);
    drawn.linesDropped = !drawn.ellipsis && count > laidLines;
    // Lines scrolled out of sight are not cut (a stroke brings them): the text shows as the lines in sight.
    const auto [first, last] = linesInSight(layout, rect, laidLines, sight);
    drawn.lines = last - first + 1;
    const char* laid = pango_layout_get_text(layout);
    double left = 1e18, right = -1e18, top = 0, bottom = 0;
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int line = 0;
    do {
        if (line < first) continue;
        PangoLayoutLine* l = pango_layout_iter_get_line_readonly(iter);
        if (line > first && l->is_paragraph_start) drawn.shown += "\n";
        for (GSList* r = l->runs; r; r = r->next) {
            const auto* run = static_cast<const PangoGlyphItem*>(r->data);
            if (run->item->analysis.flags & PANGO_ANALYSIS_FLAG_IS_ELLIPSIS)
                drawn.shown += "\u2026";
            else
                drawn.shown.append(laid + run->item->offset, static_cast<std::size_t>(run->item->length));
        }
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        int y0 = 0, y1 = 0;
        pango_layout_iter_get_line_yrange(iter, &y0, &y1);
        left = std::min(left, double(logical.x) / PANGO_SCALE);
        right = std::max(right, double(logical.x + logical.width) / PANGO_SCALE);
        if (line == first) top = double(y0) / PANGO_SCALE;
        bottom = double(y1) / PANGO_SCALE;
    } while (++line <= last && pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    // Pango places the lines by the alignment within the layout's width; a single line laid out without a width
    // starts at 0.
    if (oneClippedLine && right - left > rect.width() + 0.5) {
        drawn.clipped = true;
        // The characters whose middle lies within the rectangle.
        int index = 0, trailing = 0;
        pango_layout_xy_to_index(layout, static_cast<int>(rect.width() * PANGO_SCALE), 0, &index, &trailing);
        drawn.shown = std::string(laid, static_cast<std::size_t>(index));
        right = left + rect.width();
    }
    if ((drawn.linesDropped && last == laidLines - 1) || drawn.clipped) drawn.shown += "\u2026";
    drawn.rect = {x + std::max(0.0, left), rect.y() + top, std::max(0.0, right - std::max(0.0, left)), bottom - top};
    return drawn;
}

}  // namespace

DrawnText Canvas::drawText(const std::string& text, const Rect& rect, double fontSize, bool bold, const Rgba& color,
                           TextAlign align, int maxLines, LineBreak lineBreak, const std::vector<TextColorRun>& runs) {
    if (text.empty() || !(fontSize > 0) || s_->degenerate) return {};
    cairo_t* cr = s_->cr.get();
    GPtr<PangoLayout> layout = newLayout();
    // One clipped line is laid out whole and cut at the rectangle's sides.
    const bool oneClippedLine = lineBreak == LineBreak::Clip && maxLines == 1;
    configureLayout(layout.get(), text, fontSize, bold, oneClippedLine ? 0 : rect.width(), maxLines);
    if (lineBreak == LineBreak::CharWrap) pango_layout_set_wrap(layout.get(), PANGO_WRAP_CHAR);
    if (!runs.empty() && g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        // Pango takes byte indices; a run is cut back to the characters it holds whole.
        auto boundary = [&text](std::size_t at) {
            at = std::min(at, text.size());
            while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
            return static_cast<guint>(at);
        };
        auto channel = [](double v) { return static_cast<guint16>(std::clamp(v, 0.0, 1.0) * 65535.0); };
        PangoAttrList* attributes = pango_attr_list_new();
        for (const TextColorRun& run : runs) {
            const guint begin = boundary(run.begin), end = boundary(run.end);
            if (begin >= end) continue;
            PangoAttribute* fg = pango_attr_foreground_new(channel(run.color.r), channel(run.color.g), channel(run.color.b));
            fg->start_index = begin;
            fg->end_index = end;
            pango_attr_list_insert(attributes, fg);
            PangoAttribute* alpha = pango_attr_foreground_alpha_new(channel(run.color.a));
            alpha->start_index = begin;
            alpha->end_index = end;
            pango_attr_list_insert(attributes, alpha);
        }
        pango_layout_set_attributes(layout.get(), attributes);
        pango_attr_list_unref(attributes);
    }
    pango_layout_set_alignment(layout.get(), align == TextAlign::Center  ? PANGO_ALIGN_CENTER
                                             : align == TextAlign::Right ? PANGO_ALIGN_RIGHT
                                                                         : PANGO_ALIGN_LEFT);
    const bool ellipsis = lineBreak == LineBreak::TruncateHead || lineBreak == LineBreak::TruncateTail ||
                          lineBreak == LineBreak::TruncateMiddle;
    double x = rect.x();
    double clipHeight = -1;  // none
    bool truncated = false;  // the text's later paragraphs left out, an ellipsis in their place
    if (maxLines > 0 && ellipsis) {
        pango_layout_set_ellipsize(layout.get(), lineBreak == LineBreak::TruncateHead     ? PANGO_ELLIPSIZE_START
                                                 : lineBreak == LineBreak::TruncateMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                                                          : PANGO_ELLIPSIZE_END);
        // Pango bounds the lines of each paragraph, not of the text: past the last line shown, a text of several
        // paragraphs ends there, in an ellipsis.
        pango_layout_set_height(layout.get(), -maxLines);
        if (pango_layout_get_line_count(layout.get()) > maxLines) {
            const char* laid = pango_layout_get_text(layout.get());
            std::string shown(laid, static_cast<std::size_t>(pango_layout_get_line_readonly(layout.get(), maxLines)->start_index));
            while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
            shown += "\u2026";
            pango_layout_set_text(layout.get(), shown.c_str(), -1);
            truncated = true;
        }
    }
    // Nothing is drawn below the last line shown, whatever the paragraphs.
    if (maxLines > 0) clipHeight = layoutSize(layout.get(), maxLines).height;
    if (oneClippedLine) {
        // Placed by the alignment while it fits; a longer line starts at the left side.
        const Size line = layoutSize(layout.get(), 1);
        if (line.width < rect.width() && align == TextAlign::Center) x += (rect.width() - line.width) / 2;
        if (line.width < rect.width() && align == TextAlign::Right) x += rect.width() - line.width;
        clipHeight = line.height;
    }
    // What the clip leaves in sight, in user space.
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr, &x0, &y0, &x1, &y1);
    const Rect sight{x0, y0, x1 - x0, y1 - y0};
    cairo_save(cr);
    if (clipHeight >= 0) {
        cairo_rectangle(cr, rect.x(), rect.y(), rect.width(), clipHeight);
        cairo_clip(cr);
    }
    setColor(cr, color);
    cairo_move_to(cr, x, rect.y());
    pango_cairo_show_layout(cr, layout.get());
    cairo_restore(cr);
    return drawnText(layout.get(), rect, x, maxLines, oneClippedLine, truncated, sight);
}

Image Canvas::makeImage() const {
    // A copy of the surface as it is (the canvas may draw on); its bitmap is made when it is first read.
    cairo_surface_t* surface = s_->surface.get();
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    detail::SurfacePtr copy = detail::newSurface(width, height);
    if (!copy) return Image(detail::bitmapFromSurface(surface, s_->scale));
    const auto from = static_cast<std::size_t>(cairo_image_surface_get_stride(surface));
    const auto to = static_cast<std::size_t>(cairo_image_surface_get_stride(copy.get()));
    cairo_surface_flush(copy.get());
    const unsigned char* src = cairo_image_surface_get_data(surface);
    unsigned char* dst = cairo_image_surface_get_data(copy.get());
    for (int y = 0; y < height; ++y)
        std::memcpy(dst + to * static_cast<std::size_t>(y), src + from * static_cast<std::size_t>(y), to);
    cairo_surface_mark_dirty(copy.get());
    return detail::imageFromSurface(std::move(copy), s_->scale);
}

Image Canvas::takeImage() && {
    if (!s_) return {};
    s_->cr.reset();
    Image image = detail::imageFromSurface(std::move(s_->surface), s_->scale);
    s_.reset();
    return image;
}

}  // namespace pf::gfx
