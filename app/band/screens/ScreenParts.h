// Small pieces the band screens lay out with.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"

namespace Townpass::band {

// A label of one font size and colour, added to `parent`.
std::shared_ptr<pf::ui::Label> addLabel(const pf::ui::ViewPtr& parent, pf::ui::Rect frame, double size,
                                        pf::ui::Color colour, const std::string& text = {},
                                        pf::ui::TextAlignment alignment = pf::ui::TextAlignment::Left);

// Today in the device's zone, "yyyy-MM-dd".
std::string todayText();

}  // namespace Townpass::band
