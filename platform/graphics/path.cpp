/*
 * Turns each drawing call into entries at the end of one segment list, which is the path's whole
 * state. The shape builders are composed from moveTo, lineTo, curveTo, arc and close, and each
 * returns the path itself so that calls can be chained. Order matters: currentPoint reads back
 * from the end of the list, and quadCurveTo starts from the point it finds there.
 */
#include "platform/graphics/path.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pf::gfx {

namespace {
// Takes at most six values, the size of `v`; entries not given stay 0.
Path::Segment seg(Path::Segment::Kind k, std::initializer_list<double> v) {
    Path::Segment s{k};
    std::copy(v.begin(), v.end(), s.v);
    return s;
}
}  // namespace

Path& Path::moveTo(Point p) {
    segments_.push_back(seg(Segment::Kind::Move, {p.x, p.y}));
    return *this;
}
Path& Path::lineTo(Point p) {
    segments_.push_back(seg(Segment::Kind::Line, {p.x, p.y}));
    return *this;
}
Path& Path::curveTo(Point c1, Point c2, Point end) {
    segments_.push_back(seg(Segment::Kind::Curve, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}));
    return *this;
}
Path& Path::quadCurveTo(Point control, Point end) {
    const Point start = currentPoint();
    // Each cubic control point lies two thirds of the way from an end to the quadratic's control:
    // from (0, 0) with control (3, 3) to (6, 0) they are (2, 2) and (4, 2).
    const Point c1{start.x + 2.0 / 3 * (control.x - start.x), start.y + 2.0 / 3 * (control.y - start.y)};
    const Point c2{end.x + 2.0 / 3 * (control.x - end.x), end.y + 2.0 / 3 * (control.y - end.y)};
    return curveTo(c1, c2, end);
}
Point Path::currentPoint() const {
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) {
        const double* v = it->v;
        switch (it->kind) {
            case Segment::Kind::Move:
            case Segment::Kind::Line: return {v[0], v[1]};
            case Segment::Kind::Curve: return {v[4], v[5]};
            // The end angle is `v[4]`; `v[3]` holds the start angle.
            case Segment::Kind::Arc: return {v[0] + v[2] * std::cos(v[4]), v[1] + v[2] * std::sin(v[4])};
            case Segment::Kind::Close:
                // Closing returns to where the sub-path began, so the nearest Move further back
                // gives the point.
                for (auto m = it; m != segments_.rend(); ++m)
                    if (m->kind == Segment::Kind::Move) return {m->v[0], m->v[1]};
                return {};
        }
    }
    return {};
}
Path& Path::arc(Point center, double radius, double start, double end, bool clockwise) {
    segments_.push_back(seg(Segment::Kind::Arc, {center.x, center.y, radius, start, end, clockwise ? 1.0 : 0.0}));
    return *this;
}
Path& Path::close() {
    segments_.push_back(seg(Segment::Kind::Close, {}));
    return *this;
}
Path& Path::addRect(const Rect& r) {
    return moveTo({r.x(), r.y()}).lineTo({r.maxX(), r.y()}).lineTo({r.maxX(), r.maxY()}).lineTo({r.x(), r.maxY()}).close();
}
Path& Path::addRoundedRect(const Rect& r, double radius) {
    // Half the shorter side is the limit, so neighbouring arcs can meet but not overlap: a 100 x
    // 40 rectangle asked for 30 gets 20.
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0) return addRect(r);
    constexpr double q = M_PI / 2;
    moveTo({r.x() + rad, r.y()});
    // With y pointing down, -q is straight up, so this corner turns from the top edge to the right
    // one. No Line is stored for the straight edges; they lie between one arc's end and the next
    // one's start.
    arc({r.maxX() - rad, r.y() + rad}, rad, -q, 0);
    arc({r.maxX() - rad, r.maxY() - rad}, rad, 0, q);
    arc({r.x() + rad, r.maxY() - rad}, rad, q, 2 * q);
    arc({r.x() + rad, r.y() + rad}, rad, 2 * q, 3 * q);
    return close();
}
Path& Path::addRoundedRect(const Rect& r, double radius, unsigned corners) {
    const double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0 || (corners & kAllCorners) == 0) return addRect(r);
    if ((corners & kAllCorners) == kAllCorners) return addRoundedRect(r, radius);
    constexpr double q = M_PI / 2;
    const auto corner = [&](unsigned bit, Point round, Point square, double from) {
        if (corners & bit) arc(round, rad, from, from + q);
        else lineTo(square);
    };
    // A square top-left corner starts at the corner itself, a rounded one `rad` further along the
    // top edge, where its closing arc will end.
    moveTo({r.x() + ((corners & kTopLeft) ? rad : 0), r.y()});
    corner(kTopRight, {r.maxX() - rad, r.y() + rad}, {r.maxX(), r.y()}, -q);
    corner(kBottomRight, {r.maxX() - rad, r.maxY() - rad}, {r.maxX(), r.maxY()}, 0);
    corner(kBottomLeft, {r.x() + rad, r.maxY() - rad}, {r.x(), r.maxY()}, q);
    corner(kTopLeft, {r.x() + rad, r.y() + rad}, {r.x(), r.y()}, 2 * q);
    return close();
}
Path& Path::addEllipse(const Rect& b) {
    // An ellipse is a unit circle scaled; written as four Bézier quarters so the
    // path needs no transform of its own.
    constexpr double k = 0.5522847498307936;  // 4/3 (sqrt(2) - 1)
    const double cx = b.midX(), cy = b.midY(), rx = b.width() / 2, ry = b.height() / 2;
    moveTo({cx + rx, cy});
    curveTo({cx + rx, cy + k * ry}, {cx + k * rx, cy + ry}, {cx, cy + ry});
    curveTo({cx - k * rx, cy + ry}, {cx - rx, cy + k * ry}, {cx - rx, cy});
    curveTo({cx - rx, cy - k * ry}, {cx - k * rx, cy - ry}, {cx, cy - ry});
    curveTo({cx + k * rx, cy - ry}, {cx + rx, cy - k * ry}, {cx + rx, cy});
    return close();
}
Path& Path::addCircle(Point c, double radius) {
    // Starts a new sub-path at angle 0, where the arc begins, so the circle is not joined to an
    // earlier segment.
    moveTo({c.x + radius, c.y});
    arc(c, radius, 0, 2 * M_PI);
    return close();
}

}  // namespace pf::gfx
