// The action-carrying button of the home grids: the payload of the home-definition item it stands for.
#pragma once

#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/controls.h"

namespace Townpass {

class TNButton : public pf::ui::Button {
public:
    using pf::ui::Button::Button;

    pf::Value data;        // 1: the item's "desc"; 2: its "action"; 3: its "webUrl"
    std::string actionID;
    std::string authFlag;  // "1": the item needs a signed-in user
    std::int64_t actionType = 0;  // 1 description page, 2 action link, 3 web page
};

// The same button with its image above its title: it lays out its picture and title through the platform button's
// layout operations, moving the platform's rects.
class VerticleButton : public TNButton {
public:
    using TNButton::TNButton;

    // The platform's image rect centred horizontally in the content rect and 10 points higher.
    pf::ui::Rect imageRectForContentRect(pf::ui::Rect contentRect) const override;
    // The full content width, 30 points lower than the platform's title rect, as high as it.
    pf::ui::Rect titleRectForContentRect(pf::ui::Rect contentRect) const override;
};

}  // namespace Townpass
