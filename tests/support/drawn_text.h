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

// Whether `text` is drawn on the screen as a person sees it, whole: a view draws it there and no drawing of it is cut
// short (an ellipsis, lines left out, a line cut at its side). False when nothing draws it.
inline bool shownWhole(const std::string& text) {
    auto picture = pf::ui::renderScreen({.texts = true});
    if (!picture) return false;
    bool drawn = false;
    for (const auto& t : picture->texts) {
        if (!t.view || !t.inked || t.text != text) continue;
        if (t.drawn.cut()) return false;
        drawn = true;
    }
    return drawn;
}

}  // namespace testing_support
