// The designer's twelve picture filters, by name, and the picture cuts of its photo flow.
#pragma once

#include <array>
#include <string_view>

#include "platform/foundation/result.h"
#include "platform/graphics/image.h"
#include "platform/graphics/pixel_ops.h"

namespace Townpass::diy_card {

// In the palette's order; "Original" is the picture unchanged.
inline constexpr std::array<std::string_view, 12> kFilterNames{
    "Original",           "CILinearToSRGBToneCurve", "CIPhotoEffectChrome",   "CIPhotoEffectFade",
    "CIPhotoEffectInstant", "CIPhotoEffectMono",     "CIPhotoEffectNoir",     "CIPhotoEffectProcess",
    "CIPhotoEffectTonal", "CIPhotoEffectTransfer",   "CISRGBToneCurveToLinear", "CIVignetteEffect"};

// What a filter does to a picture of the given pixel height, as one of the graphics layer's pixel operations.
struct FilterSpec {
    enum class Kind { Identity, Curves, Matrix, Vignette };
    Kind kind = Kind::Identity;
    pf::gfx::ColorMatrix matrix = pf::gfx::kIdentityMatrix;
    pf::gfx::ToneCurves curves;
    pf::gfx::Vignette vignette;
};
pf::Result<FilterSpec> filterSpec(std::string_view name, int pixelHeight);

// The picture through the named filter, at full size. The two tone curves are the exact sRGB transfer curves; the
// photo effects are colour matrices and curves of our own (Mono, Noir and Tonal give grey pictures); the vignette
// darkens everything beyond 150 pixels of the point 150 pixels from the left and from the bottom, fully from 75
// pixels on, by its default intensity 1. An unknown name or no picture is an error.
pf::Result<pf::gfx::Image> applyFilter(std::string_view name, const pf::gfx::Image& picture);

// The part of the picture, as it is shown, inside `WithRect` (pixels from its top left).
pf::Result<pf::gfx::Image> getSubImageFrom(const pf::gfx::Image& picture, const pf::gfx::Rect& WithRect);

// The band of the card's proportions cut across the middle of a camera picture shown in a view of `viewWidth` x
// `viewHeight`: band height b = viewHeight × (picture width ÷ viewWidth), band (0, (picture height − b) ÷ 2,
// picture width, b); mirrored left to right for the front camera; scaled to twice the view's size in pixels.
pf::Result<pf::gfx::Image> cameraBand(const pf::gfx::Image& picture, double viewWidth, double viewHeight,
                                      bool frontCamera);

// The picture scaled to the card photo's 1024 x 650 pixels (as it is shown).
pf::Result<pf::gfx::Image> cardPhoto(const pf::gfx::Image& picture);

}  // namespace Townpass::diy_card
