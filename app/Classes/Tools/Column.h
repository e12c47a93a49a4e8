// How screens lay out their controls: one column from the top of a view, a row per control, each control named
// by its outlet (accessibility identifier) and, for fields, a placeholder. Forms (Form.h) are written on it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/Classes/Tools/Theme.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"

namespace Townpass {

class Column {
public:
    explicit Column(pf::ui::ViewPtr view, double top = 64) : view_(std::move(view)), y_(top) {}

    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> control, const std::string& outlet, double height = 44) {
        control->setFrame({0, y_, view_->bounds().size.width > 0 ? view_->bounds().size.width : 320, height});
        control->setAccessibilityIdentifier(outlet);
        view_->addSubview(control);
        y_ += height;
        return control;
    }
    std::shared_ptr<pf::ui::TextField> field(const std::string& outlet, const std::string& placeholder,
                                             bool secure = false) {
        auto f = add(std::make_shared<pf::ui::TextField>(), outlet);
        f->setPlaceholder(placeholder);
        f->setSecureTextEntry(secure);
        return f;
    }
    std::shared_ptr<pf::ui::Label> label(const std::string& outlet, const std::string& text = {}) {
        auto l = add(std::make_shared<pf::ui::Label>(), outlet);
        l->setText(text);
        return l;
    }
    // A button in the theme colour whose touch-up-inside runs `action`.
    std::shared_ptr<pf::ui::Button> button(const std::string& outlet, const std::string& title,
                                           std::function<void()> action) {
        auto b = add(std::make_shared<pf::ui::Button>(), outlet);
        b->setTitle(title);
        b->addAction([action = std::move(action)](pf::ui::Control&) {
            if (action) action();
        });
        return b;
    }

private:
    pf::ui::ViewPtr view_;
    double y_;
};

}  // namespace Townpass
