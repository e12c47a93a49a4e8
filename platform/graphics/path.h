// Paths: lines, curves, arcs and whole shapes, in points with the origin at the top
// left. Canvases fill, stroke and clip with them; views keep them as shadow shapes.
#pragma once

#include <vector>

#include "platform/graphics/geometry.h"

namespace pf::gfx {

// A path built from segments; arcs and shapes are added as whole sub-paths.
class Path {
public:
    struct Segment {
        enum class Kind { Move, Line, Curve, Arc, Close } kind;
        double v[6] = {};  // Move/Line: x y; Curve: x1 y1 x2 y2 x y; Arc: cx cy r a0 a1 clockwise
    };

    Path& moveTo(Point p);
    Path& lineTo(Point p);
    Path& curveTo(Point c1, Point c2, Point end);
    // A quadratic curve from the current point (kept as the equal cubic curve).
    Path& quadCurveTo(Point control, Point end);
    // An arc around `center` from angle `start` to `end` (radians, 0 along +x, positive
    // towards +y). `clockwise` as seen on the y-down surface (increasing angles).
    Path& arc(Point center, double radius, double start, double end, bool clockwise = true);
    Path& close();

    Path& addRect(const Rect& r);
    Path& addRoundedRect(const Rect& r, double radius);
    // The rectangle with only some corners rounded: `corners` holds the bits of kTopLeft, kTopRight, kBottomLeft
    // and kBottomRight.
    static constexpr unsigned kTopLeft = 1, kTopRight = 2, kBottomLeft = 4, kBottomRight = 8, kAllCorners = 15;
    Path& addRoundedRect(const Rect& r, double radius, unsigned corners);
    Path& addEllipse(const Rect& bounds);
    Path& addCircle(Point center, double radius);

    static Path rect(const Rect& r) { return Path().addRect(r); }
    static Path roundedRect(const Rect& r, double radius) { return Path().addRoundedRect(r, radius); }
    static Path ellipse(const Rect& r) { return Path().addEllipse(r); }
    static Path circle(Point c, double radius) { return Path().addCircle(c, radius); }
    static Path line(Point from, Point to) { return Path().moveTo(from).lineTo(to); }

    const std::vector<Segment>& segments() const { return segments_; }
    bool empty() const { return segments_.empty(); }
    // Where the next segment starts: the end of the last one, the start of a closed
    // sub-path, or the origin for an empty path.
    Point currentPoint() const;

private:
    std::vector<Segment> segments_;
};

}  // namespace pf::gfx
