// Plane geometry shared by drawing, images and views: points, sizes, rectangles
// (top-left origin, y down) and affine transforms.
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

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    Rect() = default;
    Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
    Rect(Point origin, Size size) : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }
    double minX() const { return x; }
    double minY() const { return y; }
    double maxX() const { return x + width; }
    double maxY() const { return y + height; }
    double midX() const { return x + width / 2; }
    double midY() const { return y + height / 2; }
    bool isEmpty() const { return !(width > 0) || !(height > 0); }
    bool contains(Point p) const { return p.x >= x && p.x < maxX() && p.y >= y && p.y < maxY(); }
    bool operator==(const Rect&) const = default;
};

// The intersection of two rectangles; an empty rectangle when they do not overlap.
inline Rect intersection(const Rect& a, const Rect& b) {
    const double x0 = std::fmax(a.x, b.x), y0 = std::fmax(a.y, b.y);
    const double x1 = std::fmin(a.maxX(), b.maxX()), y1 = std::fmin(a.maxY(), b.maxY());
    if (!(x1 > x0) || !(y1 > y0)) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

// The smallest rectangle with whole-number edges that contains r.
inline Rect integral(const Rect& r) {
    if (r.isEmpty()) return {};
    const double x0 = std::floor(r.x), y0 = std::floor(r.y);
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
    const Point p[4] = {t.apply({r.x, r.y}), t.apply({r.maxX(), r.y}), t.apply({r.x, r.maxY()}),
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
