#include "app/Classes/Tools/Screenshot.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/foundation/bundle.h"
#include "platform/graphics/canvas.h"
#include "platform/ui/render.h"

namespace Townpass::Screenshot {

namespace {
constexpr double kStatusBarHeight = 20;
}  // namespace

pf::Result<pf::gfx::Image> screenshot(bool keepStatusBar) {
    auto& application = pf::ui::Application::shared();
    const pf::ui::Size screen = application.screenSize();
    auto canvas = pf::gfx::Canvas::create({screen.width, screen.height}, pf::Device::scale());
    if (!canvas) return canvas.error();
    std::vector<std::shared_ptr<pf::ui::Window>> windows = application.windows();
    std::stable_sort(windows.begin(), windows.end(),
                     [](const auto& a, const auto& b) { return a->windowLevel() < b->windowLevel(); });
    for (const auto& window : windows) {
        pf::ui::drawView(*canvas, *window);
        if (keepStatusBar) continue;
        canvas->save();
        canvas->concat(pf::ui::placementTransform(*window));
        const pf::ui::Rect b = window->bounds();
        canvas->clearRect({b.x(), b.y(), b.width(), kStatusBarHeight});
        canvas->restore();
    }
    if (keepStatusBar) pf::ui::drawStatusBar(*canvas, screen.width);
    return canvas->makeImage();
}

}  // namespace Townpass::Screenshot
