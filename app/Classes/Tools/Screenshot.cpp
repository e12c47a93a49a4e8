/*
 * Has the platform render the screen at the device's scale, passes a failure on unchanged, and
 * otherwise moves the picture out of the result.
 */
#include "app/Classes/Tools/Screenshot.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/render.h"

namespace Townpass::Screenshot {

pf::Result<pf::gfx::Image> screenshot(bool keepStatusBar) {
    auto screen = pf::ui::renderScreen({.scale = pf::Device::scale(), .statusBar = keepStatusBar});
    if (!screen) return screen.error();
    return std::move(screen->picture);
}

}  // namespace Townpass::Screenshot
