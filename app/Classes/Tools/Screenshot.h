// A picture of the whole screen: every window of the application, as a person sees it.
#pragma once

#include "platform/foundation/result.h"
#include "platform/graphics/image.h"

namespace Townpass::Screenshot {

// An image of the main screen's size at its scale, with every window of the application drawn in order of
// their levels, each at its place with its transform. With `keepStatusBar` the status bar is drawn over them;
// without it the top 20 points of each window (the status bar strip) are cleared after that window is drawn. An
// error only when the screen has no size.
pf::Result<pf::gfx::Image> screenshot(bool keepStatusBar);

}  // namespace Townpass::Screenshot
