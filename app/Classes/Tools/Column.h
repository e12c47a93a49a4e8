// How screens lay out their controls: one column from the top of a view, a row per control, each control named
// by its outlet (accessibility identifier) and, for fields, a placeholder. Forms (Form.h) are written on it.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/Classes/Tools/LayoutView.h"
#include "app/Classes/Tools/Theme.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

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
    // A field of the plain kind, or of `Field` (a field with an input pattern).
    template <class Field = pf::ui::TextField>
    std::shared_ptr<Field> field(const std::string& outlet, const std::string& placeholder, bool secure = false) {
        auto f = add(std::make_shared<Field>(), outlet);
        f->setPlaceholder(placeholder);
        f->setSecureTextEntry(secure);
        separator();
        return f;
    }
    // A text view of many lines (a form's LinesTextView, Form.h): one row high to start with, a hairline under it.
    template <class Lines>
    std::shared_ptr<Lines> textView(std::shared_ptr<Lines> view, const std::string& outlet) {
        auto shown = add(std::move(view), outlet);
        separator();
        return shown;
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
    // A centred grey line of plain text, standing where a button would be looked for: it takes no touch.
    std::shared_ptr<pf::ui::Label> note(const std::string& outlet, const std::string& text, double height = 36) {
        auto l = add(std::make_shared<pf::ui::Label>(), outlet, height);
        l->setText(text);
        l->setFont(pf::ui::Font::system(14));
        l->setTextColor(pf::ui::Color::gray());
        l->setTextAlignment(pf::ui::TextAlignment::Center);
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
    // A field with its button at the end of the same row (a code's "send" button): the button `buttonWidth` wide,
    // room for its longest title, its title in the theme colour inside a thin frame of that colour.
    std::pair<std::shared_ptr<pf::ui::TextField>, std::shared_ptr<pf::ui::Button>> fieldWithButton(
        const std::string& outlet, const std::string& placeholder, const std::string& buttonOutlet,
        const std::string& title, std::function<void()> action, double buttonWidth = 120) {
        const double top = y_;
        auto f = field(outlet, placeholder);
        f->setFrame({kSideMargin, top, width() - 2 * kSideMargin - buttonWidth - 10, 44});
        auto b = textButton(buttonOutlet, title, std::move(action));
        b->setFrame({width() - kSideMargin - buttonWidth, top + 7, buttonWidth, 30});
        b->layer().borderWidth = 1;
        b->layer().borderColor = themeColor();
        b->layer().cornerRadius = 4;
        return {f, b};
    }
    // Two buttons that are only their titles in the theme colour, in one row below a gap: the first at the left
    // margin, the second at the right one, each as wide as its title.
    std::pair<std::shared_ptr<pf::ui::Button>, std::shared_ptr<pf::ui::Button>> linkRow(
        const std::string& leftOutlet, const std::string& leftTitle, std::function<void()> leftAction,
        const std::string& rightOutlet, const std::string& rightTitle, std::function<void()> rightAction) {
        y_ += kButtonGap / 2;
        auto left = textButton(leftOutlet, leftTitle, std::move(leftAction));
        auto right = textButton(rightOutlet, rightTitle, std::move(rightAction));
        left->sizeToFit();
        right->sizeToFit();
        const double lw = left->bounds().width() + 10, rw = right->bounds().width() + 10;
        left->setFrame({kSideMargin, y_, lw, 44});
        right->setFrame({width() - kSideMargin - rw, y_, rw, 44});
        y_ += 44;
        return {left, right};
    }
    // A label with a button of its title only at the end of the same row, set apart by a "|" separator label.
    struct LabelAndChoice {
        std::shared_ptr<pf::ui::Label> label, separator;
        std::shared_ptr<pf::ui::Button> button;
    };
    // The row lays its three parts out for its width whenever that changes (the handset turned): the button at the
    // right margin, the separator just before it, the label in the rest.
    LabelAndChoice labelWithChoice(const std::string& labelOutlet, const std::string& separatorOutlet,
                                   const std::string& buttonOutlet, const std::string& title,
                                   std::function<void()> action) {
        auto row = std::make_shared<LayoutView>(pf::ui::Rect{0, y_, width(), 44});
        view_->addSubview(row);
        y_ += 44;
        auto l = std::make_shared<pf::ui::Label>();
        l->setAccessibilityIdentifier(labelOutlet);
        row->addSubview(l);
        auto b = textButton(buttonOutlet, title, std::move(action));
        row->addSubview(b);
        b->sizeToFit();
        const double bw = b->bounds().width() + 10;
        auto sep = std::make_shared<pf::ui::Label>();
        sep->setAccessibilityIdentifier(separatorOutlet);
        sep->setText("|");
        sep->setTextColor(pf::ui::Color::lightGray());
        row->addSubview(sep);
        row->setLayout([weakLabel = std::weak_ptr(l), weakSep = std::weak_ptr(sep), weakButton = std::weak_ptr(b),
                        bw](pf::ui::View& v) {
            auto l = weakLabel.lock();
            auto sep = weakSep.lock();
            auto b = weakButton.lock();
            if (!l || !sep || !b) return;
            const double w = v.bounds().width();
            b->setFrame({w - kSideMargin - bw, 0, bw, 44});
            sep->setFrame({b->frame().origin.x - 10, 0, 10, 44});
            l->setFrame({kSideMargin, 0, std::max(0.0, sep->frame().origin.x - kSideMargin - 5), 44});
        });
        row->setFrame(row->frame());
        return {l, sep, b};
    }
    // A value with its note at the end of the same row: the label at the left margin, the note smaller, grey and
    // right-aligned at the right one (a balance and its time, a title and its status).
    std::pair<std::shared_ptr<pf::ui::Label>, std::shared_ptr<pf::ui::Label>> labelWithDetail(
        const std::string& outlet, const std::string& detailOutlet, double detailWidth = 140, double height = 44) {
        const double top = y_;
        auto l = label(outlet);
        l->setFrame({kSideMargin, top, width() - 2 * kSideMargin - detailWidth - 5, height});
        auto d = std::make_shared<pf::ui::Label>(pf::ui::Rect{width() - kSideMargin - detailWidth, top, detailWidth, height});
        d->setAccessibilityIdentifier(detailOutlet);
        d->setFont(pf::ui::Font::system(14));
        d->setTextColor(pf::ui::Color::gray());
        d->setTextAlignment(pf::ui::TextAlignment::Right);
        view_->addSubview(d);
        y_ = top + height;
        return {l, d};
    }
    // A value with its caption before it on the same row: the caption grey in a column `captionWidth` wide, the
    // value after it up to the right margin.
    std::shared_ptr<pf::ui::Label> captionedLabel(const std::string& outlet, const std::string& captionText,
                                                  double captionWidth = 70, double height = 44) {
        const double top = y_;
        auto c = std::make_shared<pf::ui::Label>(pf::ui::Rect{kSideMargin, top, captionWidth, height});
        c->setAccessibilityIdentifier(outlet + "Caption");
        c->setText(captionText);
        c->setFont(pf::ui::Font::system(14));
        c->setTextColor(pf::ui::Color::gray());
        view_->addSubview(c);
        auto l = label(outlet);
        l->setFrame({kSideMargin + captionWidth, top, width() - 2 * kSideMargin - captionWidth, height});
        y_ = top + height;
        return l;
    }
    // Where the next row goes.
    double bottom() const { return y_; }

private:
    // A button of its title only, in the theme colour, placed by the caller; not yet a row.
    std::shared_ptr<pf::ui::Button> textButton(const std::string& outlet, const std::string& title,
                                               std::function<void()> action) {
        auto b = std::make_shared<pf::ui::Button>();
        b->setAccessibilityIdentifier(outlet);
        b->setTitle(title);
        b->setTitleColor(themeColor());
        b->setFont(pf::ui::Font::system(15));
        b->addAction([action = std::move(action)](pf::ui::Control&) {
            if (action) action();
        });
        view_->addSubview(b);
        return b;
    }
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
