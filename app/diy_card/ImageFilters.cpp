/*
 * Turns a filter name into a single pixel operation, runs that operation on a picture, and makes
 * the cuts and sizes of the photo flow. filterSpec only chooses the operation and its numbers;
 * applyFilter hands them to the graphics layer together with the picture. The three cutting and
 * scaling functions normalize the picture first, so their widths, heights and rectangles refer to
 * it as shown. Failures travel back as error results, and each step returns at the first one.
 */
#include "app/diy_card/ImageFilters.h"

#include <cmath>

#include "app/diy_card/CardGeometry.h"

namespace Townpass::diy_card {
namespace {

using pf::gfx::ColorMatrix;

// The defaults change nothing, so a look names just the values in which it differs.
struct Look {
    float saturation = 1;             // 0: grey
    float contrast = 1;               // around the middle level
    std::array<float, 3> gain{1, 1, 1};
    std::array<float, 3> lift{0, 0, 0};
};

// Saturation (Rec. 601 weights), then contrast about 0.5, then a gain and a lift per channel.
ColorMatrix matrixFor(const Look& look) {
    // The weights add up to 1, so a grey pixel comes through the saturation step unchanged
    // whatever the saturation is.
    const float w[3] = {0.299f, 0.587f, 0.114f};
    ColorMatrix m{};
    // Row o makes one output channel from the three inputs, with a constant in its fourth column.
    // All steps fold into one matrix because each is linear: out = gain × (contrast × s + 0.5 × (1
    // − contrast)) + lift, s being the saturated value. With contrast 1.4 and gain 1 the constant
    // is −0.2, so middle grey stays put: 1.4 × 0.5 − 0.2 = 0.5.
    for (std::size_t o = 0; o < 3; ++o) {
        const float k = look.gain[o] * look.contrast;
        for (std::size_t i = 0; i < 3; ++i)
            m[o * 4 + i] = k * ((1 - look.saturation) * w[i] + (o == i ? look.saturation : 0));
        m[o * 4 + 3] = look.gain[o] * 0.5f * (1 - look.contrast) + look.lift[o];
    }
    return m;
}

// The straight piece near black meets the power piece at 0.0031308, where 12.92 × 0.0031308 is
// about 0.04045, the threshold of the inverse below. Change the two functions together or they
// stop undoing each other.
double linearToSRGB(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }
double sRGBToLinear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

}  // namespace

// Names are compared exactly, case included. The height matters to the vignette alone.
pf::Result<FilterSpec> filterSpec(std::string_view name, int pixelHeight) {
    FilterSpec spec;
    if (name == "Original") return spec;
    if (name == "CILinearToSRGBToneCurve" || name == "CISRGBToneCurveToLinear") {
        spec.kind = FilterSpec::Kind::Curves;
        spec.curves = pf::gfx::ToneCurves::uniform(name == "CILinearToSRGBToneCurve" ? linearToSRGB : sRGBToLinear);
        return spec;
    }
    if (name == "CIVignetteEffect") {
        // The default centre (150, 150) counts from the bottom left; stored rows count from the top.
        spec.kind = FilterSpec::Kind::Vignette;
        // For a picture 1000 pixels high the centre lies on row 850 from the top. Below a height
        // of 150 it is negative, which puts the centre above the picture.
        spec.vignette = {.centerX = 150, .centerY = pixelHeight - 150.0, .radius = 150, .intensity = 1, .falloff = 0.5};
        return spec;
    }
    Look look;
    if (name == "CIPhotoEffectChrome") look = {.saturation = 1.3f, .contrast = 1.15f};
    else if (name == "CIPhotoEffectFade") look = {.saturation = 0.8f, .contrast = 0.75f, .lift = {0.04f, 0.04f, 0.06f}};
    else if (name == "CIPhotoEffectInstant")
        look = {.saturation = 0.9f, .contrast = 0.9f, .gain = {1.06f, 1.0f, 0.88f}, .lift = {0.03f, 0.02f, 0}};
    else if (name == "CIPhotoEffectMono") look = {.saturation = 0};
    else if (name == "CIPhotoEffectNoir") look = {.saturation = 0, .contrast = 1.4f};
    else if (name == "CIPhotoEffectProcess")
        look = {.saturation = 0.9f, .contrast = 1.1f, .gain = {0.92f, 1.0f, 1.08f}, .lift = {0, 0.02f, 0.04f}};
    else if (name == "CIPhotoEffectTonal") look = {.saturation = 0, .contrast = 0.9f, .lift = {0.02f, 0.02f, 0.02f}};
    else if (name == "CIPhotoEffectTransfer")
        look = {.saturation = 1.1f, .contrast = 1.05f, .gain = {1.1f, 1.0f, 0.82f}, .lift = {0.04f, 0.01f, 0}};
    else return pf::makeError("no filter named \"" + std::string(name) + "\"");
    spec.kind = FilterSpec::Kind::Matrix;
    spec.matrix = matrixFor(look);
    return spec;
}

pf::Result<pf::gfx::Image> applyFilter(std::string_view name, const pf::gfx::Image& picture) {
    if (picture.isNull()) return pf::makeError("no picture to filter");
    // The vignette is placed by the height of the stored rows, as the picture is not normalized
    // here.
    const FilterSpec spec = PF_TRY(filterSpec(name, picture.pixelHeight()));
    switch (spec.kind) {
        case FilterSpec::Kind::Identity: return picture;
        case FilterSpec::Kind::Curves: return pf::gfx::applyToneCurves(picture, spec.curves);
        case FilterSpec::Kind::Matrix: return pf::gfx::applyColorMatrix(picture, spec.matrix);
        case FilterSpec::Kind::Vignette: return pf::gfx::applyVignette(picture, spec.vignette);
    }
    return picture;
}

pf::Result<pf::gfx::Image> getSubImageFrom(const pf::gfx::Image& picture, const pf::gfx::Rect& WithRect) {
    auto shown = pf::gfx::normalized(picture);
    if (!shown) return shown.error();
    return pf::gfx::crop(*shown, WithRect);
}

pf::Result<pf::gfx::Image> cameraBand(const pf::gfx::Image& picture, double viewWidth, double viewHeight,
                                      bool frontCamera) {
    // The width and height below must be those of the upright picture, so it is normalized before
    // they are read and not just inside getSubImageFrom.
    auto shown = pf::gfx::normalized(picture);
    if (!shown) return shown.error();
    if (viewWidth <= 0 || viewHeight <= 0) return pf::makeError("no view to fit the photo to");
    const double pw = shown->pixelWidth(), ph = shown->pixelHeight();
    // A 1200 x 1600 picture in a 320 x 200 view gives a band 200 × 3.75 = 750 high, starting at
    // row (1600 − 750) ÷ 2 = 425; the result is 640 x 400.
    const double band = viewHeight * (pw / viewWidth);
    auto cut = getSubImageFrom(*shown, {0, (ph - band) / 2, pw, band});
    if (!cut) return cut.error();
    if (frontCamera) {
        // Setting the orientation marks the cut as mirrored; normalizing then gives a picture that
        // is shown that way without the mark.
        auto mirrored = pf::gfx::normalized(cut->withOrientation(pf::gfx::Orientation::UpMirrored));
        if (!mirrored) return mirrored.error();
        cut = std::move(mirrored);
    }
    return pf::gfx::resize(*cut, static_cast<int>(std::lround(viewWidth * 2)), static_cast<int>(std::lround(viewHeight * 2)));
}

pf::Result<pf::gfx::Image> cardPhoto(const pf::gfx::Image& picture) {
    auto shown = pf::gfx::normalized(picture);
    if (!shown) return shown.error();
    return pf::gfx::resize(*shown, kPhotoPixelWidth, kPhotoPixelHeight);
}

}  // namespace Townpass::diy_card
