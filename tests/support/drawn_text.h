// What a person reads of a label as the renderer draws it.
#pragma once

#include <string>

#include "platform/graphics/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/driver.h"
#include "platform/ui/render.h"

namespace testing_support {

// Whether the label on screen named `name` (Driver::find) draws the whole of its text where the renderer places it
// (pf::ui::drawnTextRect): no line dropped below its last, none ended by an ellipsis. False when none shows.
inline bool drawnWhole(const std::string& name) {
    auto found = pf::ui::Driver().find(name);
    auto label = found ? std::dynamic_pointer_cast<pf::ui::Label>(found.value()) : nullptr;
    if (!label || label->text().empty()) return false;
    const auto& font = label->font();
    const double whole = pf::gfx::measureText(label->text(), font.size, font.bold, label->bounds().width(), 0).height;
    return whole <= pf::ui::drawnTextRect(*label).height() + 1;
}

}  // namespace testing_support
