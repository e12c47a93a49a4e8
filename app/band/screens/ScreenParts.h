// Small pieces the band screens lay out with.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace Townpass::band {

// A label of one font size and colour, added to `parent`.
std::shared_ptr<pf::ui::Label> addLabel(const pf::ui::ViewPtr& parent, pf::ui::Rect frame, double size,
                                        pf::ui::Color colour, const std::string& text = {},
                                        pf::ui::TextAlignment alignment = pf::ui::TextAlignment::Left);

// The theme's switch (its on colour "fe8703"), added to `parent`.
std::shared_ptr<pf::ui::Switch> themedSwitch(const pf::ui::ViewPtr& parent, pf::ui::Rect frame, bool on);

// A settings row across `parent` at `y`, 44 points high: `title` on the left, a themed switch on the right (told
// `changed` on every change; its accessibility label the title and "开关") and a thin line under it. The switch.
std::shared_ptr<pf::ui::Switch> addSwitchRow(const pf::ui::ViewPtr& parent, double y, const std::string& title,
                                             bool on, std::function<void(pf::ui::Switch&)> changed);

// One number written with a printf format ("%.1f千卡").
std::string formatted(const char* format, double value);

// The look of a line graph's pop-up on the band screens: grey text on white at 0.7, 10 points, justified, a thin
// grey border and corners of 5.
void stylePopUp(pf::ui::Label& popUp);

// Today in the device's zone, "yyyy-MM-dd".
std::string todayText();

}  // namespace Townpass::band
