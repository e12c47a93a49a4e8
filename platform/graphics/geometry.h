// Plane geometry shared by drawing, images and views: points, sizes, insets, rectangles
// (top-left origin, y down) and affine transforms. The view layer uses these same types.
#pragma once

#include <cmath>

namespace pf::gfx {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

struct EdgeInsets {
    double top = 0, left = 0, bottom = 0, right = 0;
    bool operator==(const EdgeInsets&) const = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    double minX() const { return origin.x; }
    double minY() const { return origin.y; }
    double maxX() const { return origin.x + size.width; }
    double maxY() const { return origin.y + size.height; }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
    bool contains(Point p) const { return p.x >= x() && p.x < maxX() && p.y >= y() && p.y < maxY(); }
    bool intersects(const Rect& o) const {
        return !isEmpty() && !o.isEmpty() && x() < o.maxX() && o.x() < maxX() && y() < o.maxY() &&
               o.y() < maxY();
    }
    // The part both rectangles cover; empty (at this one's origin) when they do not meet.
    Rect intersection(const Rect& o) const {
        if (!intersects(o)) return {origin, {}};
        const double left = std::fmax(x(), o.x()), top = std::fmax(y(), o.y());
        return {left, top, std::fmin(maxX(), o.maxX()) - left, std::fmin(maxY(), o.maxY()) - top};
    }
    Rect inset(double dx, double dy) const { return {x() + dx, y() + dy, width() - 2 * dx, height() - 2 * dy}; }
    Rect inset(const EdgeInsets& e) const {
        return {x() + e.left, y() + e.top, width() - e.left - e.right, height() - e.top - e.bottom};
    }
    bool operator==(const Rect&) const = default;
};

// The intersection of two rectangles; an empty rectangle (at the origin) when they do not overlap.
inline Rect intersection(const Rect& a, const Rect& b) {
    if (!a.intersects(b)) return {};
    return a.intersection(b);
}

// The smallest rectangle with whole-number edges that contains r.
inline Rect integral(const Rect& r) {
    if (r.isEmpty()) return {};
    const double x0 = std::floor(r.x()), y0 = std::floor(r.y());
    return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}

// x' = a*x + c*y + tx,  y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static AffineTransform scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    // Positive angles (radians) turn +x towards +y: clockwise on a y-down surface.
    static AffineTransform rotation(double angle) {
        const double s = std::sin(angle), co = std::cos(angle);
        return {co, s, -s, co, 0, 0};
    }

    // The transform that applies `first`, then this one.
    AffineTransform after(const AffineTransform& first) const {
        return {a * first.a + c * first.b,   b * first.a + d * first.b,
                a * first.c + c * first.d,   b * first.c + d * first.d,
                a * first.tx + c * first.ty + tx, b * first.tx + d * first.ty + ty};
    }
    // These apply their step before the existing transform (as a drawing context does):
    // translated(x, y) maps p to this(p + (x, y)).
    AffineTransform translated(double x, double y) const { return after(translation(x, y)); }
    AffineTransform scaled(double sx, double sy) const { return after(scaling(sx, sy)); }
    AffineTransform rotated(double angle) const { return after(rotation(angle)); }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    double determinant() const { return a * d - b * c; }
    bool isInvertible() const { return determinant() != 0 && std::isfinite(determinant()); }
    // The inverse; identity when the transform is not invertible.
    AffineTransform inverted() const {
        const double det = determinant();
        if (!isInvertible()) return {};
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    bool operator==(const AffineTransform&) const = default;
};

// The bounding box of a rectangle after a transform.
inline Rect applyToRect(const AffineTransform& t, const Rect& r) {
    const Point p[4] = {t.apply({r.x(), r.y()}), t.apply({r.maxX(), r.y()}), t.apply({r.x(), r.maxY()}),
                        t.apply({r.maxX(), r.maxY()})};
    double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
    for (const Point& q : p) {
        x0 = std::fmin(x0, q.x); x1 = std::fmax(x1, q.x);
        y0 = std::fmin(y0, q.y); y1 = std::fmax(y1, q.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// A colour as plain components, each 0..1, not premultiplied.
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
    bool operator==(const Rgba&) const = default;
};

}  // namespace pf::gfx
