// Screens that reach up under their navigation stack's top bar, as a handset lets a screen extend its layout under a
// translucent bar.
#pragma once

#include "platform/ui/view_controller.h"

namespace pf::ui {

// Whether `screen`'s view reaches up under its navigation stack's top bar (and the status bar behind it), so that
// what a see-through bar shows is the screen. A scroll view as the root view then keeps its content clear of the bar:
// the covered height is added to its top content inset, and the content scrolls on under the bar. Off by default:
// the view starts below the bar. Main thread.
void setExtendsUnderTopBar(ViewController& screen, bool extends);
bool extendsUnderTopBar(const ViewController& screen);

// The stack lays `screen` out with `covered` points of bars over the top of its view (0 when it starts below them).
void setCoveredTop(ViewController& screen, double covered);

}  // namespace pf::ui
