// A screen's root view that lays its subviews out by its bounds each time it is laid out or resized: for a screen
// whose room is known only once its container places it (below a navigation bar, above a tab bar).
#pragma once

#include <functional>
#include <utility>

#include "platform/ui/view.h"

namespace Townpass {

class LayoutView : public pf::ui::View {
public:
    using pf::ui::View::View;
    // The layout holds what the screen owns (it runs only while the view lives, and the screen owns the view).
    void setLayout(std::function<void(pf::ui::View&)> layout) { layout_ = std::move(layout); }
    void layoutSubviews() override {
        if (layout_) layout_(*this);
    }
    void setFrame(pf::ui::Rect frame) override {
        pf::ui::View::setFrame(frame);
        if (layout_) layout_(*this);
    }

private:
    std::function<void(pf::ui::View&)> layout_;
};

}  // namespace Townpass
