// Small view helpers of the branch screens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace Townpass::branches {

// A screen's root view that lays its subviews out by its bounds each time it is laid out.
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

// A bar item showing the package's picture, known to a person (and the driver) by `label`.
inline pf::ui::BarButtonItemPtr barImageItem(const std::string& image, const std::string& label, std::function<void()> action) {
    auto button = std::make_shared<pf::ui::Button>(pf::ui::Rect{0, 0, 30, 30});
    button->setImage(pf::ui::imageNamed(image));
    button->setAccessibilityLabel(label);
    button->addAction([action = std::move(action)](pf::ui::Control&) { action(); });
    return pf::ui::BarButtonItem::withCustomView(button);
}

// A label of the screens' kind: system font of `size`, dark grey unless coloured.
inline std::shared_ptr<pf::ui::Label> textLabel(const std::string& outlet, pf::ui::Rect frame, const std::string& text,
                                                double size, pf::ui::Color colour = pf::ui::Color::darkGray()) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    label->setAccessibilityIdentifier(outlet);
    label->setFont(pf::ui::Font::system(size));
    label->setText(text);
    label->setTextColor(colour);
    return label;
}

}  // namespace Townpass::branches
