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

// The same button with its image above its title.
class VerticleButton : public TNButton {
public:
    using TNButton::TNButton;

    // The image centred horizontally in the content rect, 10 points higher than the plain button puts it.
    pf::ui::Rect imageRectForContentRect(pf::ui::Rect contentRect) const;
    // Full content width, 30 points lower than the plain button puts the title.
    pf::ui::Rect titleRectForContentRect(pf::ui::Rect contentRect) const;

    // Where a plain button puts its image and title in the content rect: the image at the left, vertically
    // centred, and the title beside it.
    pf::ui::Rect plainImageRect(pf::ui::Rect contentRect) const;
    pf::ui::Rect plainTitleRect(pf::ui::Rect contentRect) const;
};

}  // namespace Townpass
