// The application's theme colour, "fe8703".
#pragma once

#include "platform/ui/geometry.h"

namespace Townpass {

inline pf::ui::Color themeColor() { return pf::ui::Color::rgb(0xfe / 255.0, 0x87 / 255.0, 0x03 / 255.0); }

}  // namespace Townpass
