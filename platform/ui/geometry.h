// Small value types of the view layer: points, sizes, rectangles, insets,
// affine transforms, colours, fonts and the image handle.
#pragma once

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>
#include <string>

namespace pf::ui {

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
        const double left = std::max(x(), o.x()), top = std::max(y(), o.y());
        return {left, top, std::min(maxX(), o.maxX()) - left, std::min(maxY(), o.maxY()) - top};
    }
    Rect inset(double dx, double dy) const { return {x() + dx, y() + dy, width() - 2 * dx, height() - 2 * dy}; }
    Rect inset(const EdgeInsets& e) const {
        return {x() + e.left, y() + e.top, width() - e.left - e.right, height() - e.top - e.bottom};
    }
    bool operator==(const Rect&) const = default;
};

// x' = a*x + c*y + tx,  y' = b*x + d*y + ty.
struct Transform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Transform identity() { return {}; }
    static Transform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static Transform rotate(double radians) {
        return {std::cos(radians), std::sin(radians), -std::sin(radians), std::cos(radians), 0, 0};
    }
    static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // This transform followed by `then`.
    Transform concat(const Transform& then) const {
        return {a * then.a + b * then.c,       a * then.b + b * then.d,       c * then.a + d * then.c,
                c * then.b + d * then.d,       tx * then.a + ty * then.c + then.tx,
                tx * then.b + ty * then.d + then.ty};
    }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    double scaleX() const { return std::sqrt(a * a + b * b); }
    double rotation() const { return std::atan2(b, a); }
    bool isIdentity() const { return *this == Transform{}; }
    bool operator==(const Transform&) const = default;
};

// Components 0..1, not premultiplied.
struct Color {
    double r = 0, g = 0, b = 0, a = 0;

    static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
    static Color white(double w = 1, double a = 1) { return {w, w, w, a}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static Color gray() { return {0.5, 0.5, 0.5, 1}; }
    static Color darkGray() { return {1.0 / 3, 1.0 / 3, 1.0 / 3, 1}; }
    static Color red() { return {1, 0, 0, 1}; }
    static Color blue() { return {0, 0, 1, 1}; }
    bool operator==(const Color&) const = default;
};

struct Font {
    std::string name;  // empty: the system font
    double size = 17;
    bool bold = false;

    static Font system(double size) { return {{}, size, false}; }
    static Font boldSystem(double size) { return {{}, size, true}; }
    static Font named(std::string name, double size) { return {std::move(name), size, false}; }
    bool operator==(const Font&) const = default;
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };

// How a text that does not fit breaks into lines and where it is cut: wrapped at words or characters (lines past
// the limit cut off), clipped at the side, or truncated with an ellipsis at the head, tail or middle of its last
// line.
enum class LineBreakMode { WordWrapping, CharWrapping, Clipping, TruncatingHead, TruncatingTail, TruncatingMiddle };

// An image: a name (for bundled images), a size in points, and pixel data that
// the graphics layer attaches.
struct ImageData {
    std::string name;
    Size size;
    double scale = 1;
    std::any pixels;  // filled by the graphics layer
};
using Image = std::shared_ptr<const ImageData>;

inline Image makeImage(std::string name, Size size = {}) {
    auto d = std::make_shared<ImageData>();
    d->name = std::move(name);
    d->size = size;
    return d;
}

}  // namespace pf::ui
