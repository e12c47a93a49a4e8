// Small view helpers of the branch screens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::branches {

// A bar item showing the package's picture, known to a person (and the driver) by `label`.
inline pf::ui::BarButtonItemPtr barImageItem(const std::string& image, const std::string& label, std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 30, 30});
    button->setImage(pf::ui::imageNamed(image));
    button->setAccessibilityLabel(label);
    button->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
    return pf::ui::BarButtonItem::withCustomView(button);
}

}  // namespace Townpass::branches
