// The application's look in one place: its theme colour ("fe8703") and the small parts every screen draws the same
// way (a label of the screens' kind, the bordered button, a hairline separator, the placeholder row of a table
// with nothing to show). A screen uses these rather than a factory of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/geometry.h"
#include "platform/ui/table_view.h"

namespace Townpass {

inline pf::ui::Color themeColor() { return pf::ui::Color::rgb(0xfe / 255.0, 0x87 / 255.0, 0x03 / 255.0); }

// A label: the system font of `size`, in `colour` (dark grey unless said), named by `outlet` (none for "").
std::shared_ptr<pf::ui::Label> themeLabel(const std::string& outlet, pf::ui::Rect frame, const std::string& text,
                                          double size, pf::ui::Color colour = pf::ui::Color::darkGray());

// The bordered button: its title in the theme colour at 14 points inside a thin frame of that colour with rounded
// corners (a branch's map and routes, a day's booking).
std::shared_ptr<pf::ui::Button> borderedButton(const std::string& outlet, const std::string& title,
                                               pf::ui::Rect frame);

// A line across `frame` in `colour`, which takes no touches.
std::shared_ptr<pf::ui::View> separatorLine(const std::string& outlet, pf::ui::Rect frame, pf::ui::Color colour);

// The grey arrow at the right end of a row that opens something, 7.5 x 13 points from `origin`, as a table's row
// draws it; it takes no touches.
std::shared_ptr<pf::ui::View> disclosureArrow(pf::ui::Point origin);

// The hairlines between a table's rows.
inline pf::ui::Color separatorColor() { return pf::ui::Color::rgb(0.78, 0.78, 0.8); }

// The one row of a table that has nothing to show: `text` centred in light grey, not selectable.
pf::ui::TableViewCellPtr placeholderCell(const std::string& text);

}  // namespace Townpass
