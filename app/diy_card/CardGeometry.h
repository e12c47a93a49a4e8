// The card face's fixed sizes, in one place: the card view on the designer's screen (points), the picture a photo
// becomes, the picture the preview receives and the scale the card is rendered at.
#pragma once

namespace Townpass::diy_card {

// The card view: 300 points wide, the card's 1024:650 proportions.
inline constexpr double kCardWidth = 300;
inline constexpr double kCardHeight = kCardWidth * 650 / 1024;  // 190.4296875
// A photo taken into the card, and a background after a filter.
inline constexpr int kPhotoPixelWidth = 1024;
inline constexpr int kPhotoPixelHeight = 650;
// The card rendered for the preview (at kRenderScale), then scaled to this size.
inline constexpr double kRenderScale = 3;
inline constexpr int kPreviewPixelWidth = 2048;
inline constexpr int kPreviewPixelHeight = 1300;

}  // namespace Townpass::diy_card
