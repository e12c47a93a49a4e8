// Small value types of the view layer: affine transforms, colours, fonts and the image handle; points, sizes,
// rectangles and insets come from the graphics layer.
#pragma once

#include <algorithm>
#include <any>
#include <cmath>
#include <memory>
#include <string>

#include "platform/graphics/geometry.h"

namespace pf::ui {

// The view layer's points, sizes, insets and rectangles are the graphics layer's.
using gfx::EdgeInsets;
using gfx::Point;
using gfx::Rect;
using gfx::Size;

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
    // Drawn as a template: the tint colour of the view showing it over the picture's alpha (templateImage).
    bool isTemplate = false;
};
using Image = std::shared_ptr<const ImageData>;

inline Image makeImage(std::string name, Size size = {}) {
    auto d = std::make_shared<ImageData>();
    d->name = std::move(name);
    d->size = size;
    return d;
}

}  // namespace pf::ui
