// Drawing into an image: shapes, paths, gradients, clipping, images and text.
// Coordinates are points with the origin at the top left; a canvas of scale 3
// has three pixels per point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/result.h"
#include "platform/graphics/geometry.h"
#include "platform/graphics/image.h"
#include "platform/graphics/path.h"

namespace pf::gfx {

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };

struct StrokeStyle {
    double width = 1;
    LineCap cap = LineCap::Butt;
    LineJoin join = LineJoin::Miter;
    // Dashes: lengths of drawn and skipped stretches in turn, from the path's start; empty for a solid line.
    std::vector<double> dash;
};

struct GradientStop {
    double offset = 0;  // 0..1 along the gradient
    Rgba color;
};

enum class TextAlign { Left, Center, Right };

// What happens to text that does not fit its rectangle: lines wrap at words (a word too long for a line breaks
// between characters) or at characters and whatever is past the line limit is cut off; or the text wraps at
// words and its last shown line is cut at the rectangle's side (Clip: one line is not wrapped at all) or ends in
// an ellipsis at its start, end or middle.
enum class LineBreak { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// A colour for the bytes [begin, end) of a text (clamped to the text; cut back to whole characters).
struct TextColorRun {
    std::size_t begin = 0, end = 0;
    Rgba color;
};

// What a text drawing put on the canvas: the text as a person reads it there, and how it was cut.
struct DrawnText {
    // The characters of the lines shown, with a line break where the text has one (a line wrapped at the
    // rectangle's width runs on into the next), ending in "\u2026" where the text was cut short.
    std::string shown;
    int lines = 0;              // lines shown
    bool ellipsis = false;      // an ellipsis drawn in place of part of the text
    bool linesDropped = false;  // lines of the text below the last one shown, not drawn
    bool clipped = false;       // a single line cut off at the rectangle's side
    Rect rect;                  // where the shown lines lie, in user space
    bool cut() const { return ellipsis || linesDropped || clipped; }
};

// A pixel of the canvas: column and row.
struct PixelPos {
    int x = 0, y = 0;
    bool operator==(const PixelPos&) const = default;
};

// A drawing surface of a fixed size. Move-only.
class Canvas {
public:
    // A transparent canvas of `size` points at `scale` pixels a point.
    static Result<Canvas> create(Size size, double scale = 1);
    // A canvas starting with the image as it is shown, at the image's scale.
    static Result<Canvas> create(const Image& base);

    Canvas(Canvas&&) noexcept;
    Canvas& operator=(Canvas&&) noexcept;
    ~Canvas();

    Size size() const;  // points
    double scale() const;

    // State: transform and clip; save/restore nest.
    void save();
    void restore();
    void translate(double x, double y);
    void scaleBy(double sx, double sy);
    void rotate(double angle);
    void concat(const AffineTransform& t);
    AffineTransform transform() const;  // the current one, in points
    void clip(const Path& path);
    void clipRect(const Rect& r);

    void fill(const Path& path, const Rgba& color);
    void stroke(const Path& path, const Rgba& color, const StrokeStyle& style = {});
    void fillRect(const Rect& r, const Rgba& color);
    void strokeRect(const Rect& r, const Rgba& color, double width = 1);
    void fillRoundedRect(const Rect& r, double radius, const Rgba& color);
    void strokeRoundedRect(const Rect& r, double radius, const Rgba& color, double width = 1);
    void fillCircle(Point center, double radius, const Rgba& color);
    void strokeCircle(Point center, double radius, const Rgba& color, double width = 1);
    void strokeArc(Point center, double radius, double start, double end, bool clockwise,
                   const Rgba& color, const StrokeStyle& style = {});
    void strokeLine(Point from, Point to, const Rgba& color, const StrokeStyle& style = {});
    // Fills the path with the image (as shown, at its size in points) repeated in both
    // directions from the origin of the current user space.
    void fillPattern(const Path& path, const Image& image);
    // Makes the rectangle transparent again (under the current transform and clip).
    void clearRect(const Rect& r);
    // Drawing between the two goes into a layer of its own, which is then put down at
    // `alpha` as a whole (so overlapping parts of it do not show through each other).
    // Layers nest; an unbalanced end is ignored.
    void beginLayer(double alpha = 1);
    void endLayer();
    // Fills the path with a linear gradient from `start` to `end`, padded beyond them (the end colours go on), or
    // not (nothing is drawn beyond them).
    void fillLinearGradient(const Path& path, Point start, Point end, const std::vector<GradientStop>& stops,
                            bool padded = true);

    // The image as shown, filling `rect` (under the current transform).
    void drawImage(const Image& image, const Rect& rect, double alpha = 1);
    // The stored pixels, ignoring the image's orientation, filling `rect`.
    void drawPixels(const Image& image, const Rect& rect, double alpha = 1);

    // Text laid out in `rect`: wrapped at its width, from its top, at most `maxLines`
    // lines (0: no limit), cut where it does not fit as `lineBreak` says (by default the
    // last shown line ends in an ellipsis when cut). Nothing is drawn beyond the line
    // limit, nor, for a clipped line, beyond the rectangle's sides.
    // `runs` lay other colours over parts of the text (ignored for text that is not valid UTF-8).
    // What it drew is returned (nothing shown for an empty text).
    DrawnText drawText(const std::string& text, const Rect& rect, double fontSize, bool bold, const Rgba& color,
                       TextAlign align = TextAlign::Left, int maxLines = 0, LineBreak lineBreak = LineBreak::TruncateTail,
                       const std::vector<TextColorRun>& runs = {});

    // Reading what is drawn so far, for telling what lies behind a drawing and whether later ones cover it.
    // Up to `most` pixels spread evenly over `rect` (under the current transform), those within the canvas and the
    // current clip.
    std::vector<PixelPos> pixelsIn(const Rect& rect, int most) const;
    // The colour each pixel shows now (not premultiplied), as it comes out once the open layers are put down;
    // transparent where nothing is drawn.
    std::vector<Rgba> colorsAt(const std::vector<PixelPos>& pixels) const;
    // How strongly what is drawn now comes out: the product of the open layers' alphas.
    double layerAlpha() const;

    // What is drawn so far, as an image of orientation Up at the canvas scale.
    Image makeImage() const;
    // The same, ending the canvas: the image keeps the canvas's pixels without a copy. Like a canvas moved from,
    // this one can then only be destroyed or assigned to.
    Image takeImage() &&;

private:
    struct State;
    explicit Canvas(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

// The size in points that `text` takes in the CJK sans font at `fontSize` points,
// wrapped at `maxWidth` (0 or less: one line per paragraph) and cut to `maxLines`
// lines (0: no limit).
Size measureText(const std::string& text, double fontSize, bool bold, double maxWidth = 0, int maxLines = 0);

}  // namespace pf::gfx
