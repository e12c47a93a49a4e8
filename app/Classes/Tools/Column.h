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

// The plain handset layout: every row between side margins of 15 points, a hairline separator under each field,
// captions smaller and grey above what they name, and a button set 20 points below what it follows, in the theme
// colour with its title in white.
class Column {
public:
    static constexpr double kSideMargin = 15;
    static constexpr double kCaptionHeight = 30;
    static constexpr double kButtonGap = 20;
    // A screen's view starts under its navigation bar: the first row stands this far below it.
    static constexpr double kTopMargin = 10;

    explicit Column(pf::ui::ViewPtr view, double top = kTopMargin) : view_(std::move(view)), y_(top) {}

    template <class V>
    std::shared_ptr<V> add(std::shared_ptr<V> control, const std::string& outlet, double height = 44) {
        control->setFrame({kSideMargin, y_, width() - 2 * kSideMargin, height});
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
        separator();
        return f;
    }
    std::shared_ptr<pf::ui::Label> label(const std::string& outlet, const std::string& text = {}) {
        auto l = add(std::make_shared<pf::ui::Label>(), outlet);
        l->setText(text);
        return l;
    }
    // A caption: a smaller grey label above the control it names.
    std::shared_ptr<pf::ui::Label> caption(const std::string& outlet, const std::string& text) {
        auto l = add(std::make_shared<pf::ui::Label>(), outlet, kCaptionHeight);
        l->setText(text);
        l->setFont(pf::ui::Font::system(14));
        l->setTextColor(pf::ui::Color::gray());
        return l;
    }
    // A button in the theme colour whose touch-up-inside runs `action`.
    std::shared_ptr<pf::ui::Button> button(const std::string& outlet, const std::string& title,
                                           std::function<void()> action) {
        y_ += kButtonGap;
        auto b = add(std::make_shared<pf::ui::Button>(), outlet);
        b->setTitle(title);
        b->setBackgroundColor(themeColor());
        b->setTitleColor(pf::ui::Color::white());
        b->layer().cornerRadius = 5;
        b->addAction([action = std::move(action)](pf::ui::Control&) {
            if (action) action();
        });
        return b;
    }
    // Where the next row goes.
    double bottom() const { return y_; }

private:
    double width() const { return view_->bounds().size.width > 0 ? view_->bounds().size.width : 320; }
    // A hairline across the margins at the bottom of the row just added.
    void separator() {
        auto line = std::make_shared<pf::ui::View>(pf::ui::Rect{kSideMargin, y_ - 0.5, width() - 2 * kSideMargin, 0.5});
        line->setBackgroundColor(pf::ui::Color::rgb(0.85, 0.85, 0.85));
        line->setUserInteractionEnabled(false);
        view_->addSubview(line);
    }

    pf::ui::ViewPtr view_;
    double y_;
};

}  // namespace Townpass
