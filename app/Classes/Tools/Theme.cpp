/*
 * Builds small ready-styled views and hands each back as a new object, which the caller adds to
 * its own view. The factories keep nothing between calls, so a later change to one view does not
 * reach another. Colours come from the two colour functions of the header or from the caller, and
 * the arrow is drawn as a path, so it needs no image.
 */
#include "app/Classes/Tools/Theme.h"

#include "platform/graphics/canvas.h"
#include "platform/graphics/path.h"

namespace Townpass {

std::shared_ptr<pf::ui::Label> themeLabel(const std::string& outlet, pf::ui::Rect frame, const std::string& text,
                                          double size, pf::ui::Color colour) {
    auto label = std::make_shared<pf::ui::Label>(frame);
    // An empty outlet leaves the identifier unset instead of setting it to an empty text; the
    // other factories that take an outlet do the same.
    if (!outlet.empty()) label->setAccessibilityIdentifier(outlet);
    label->setFont(pf::ui::Font::system(size));
    label->setText(text);
    label->setTextColor(colour);
    return label;
}

std::shared_ptr<pf::ui::Button> borderedButton(const std::string& outlet, const std::string& title,
                                               pf::ui::Rect frame) {
    auto button = std::make_shared<pf::ui::Button>(frame);
    if (!outlet.empty()) button->setAccessibilityIdentifier(outlet);
    button->setTitle(title);
    button->setTitleColor(themeColor());
    button->setFont(pf::ui::Font::system(14));
    button->layer().cornerRadius = 4;
    button->layer().borderWidth = 1;
    button->layer().borderColor = themeColor();
    return button;
}

std::shared_ptr<pf::ui::View> separatorLine(const std::string& outlet, pf::ui::Rect frame, pf::ui::Color colour) {
    auto line = std::make_shared<pf::ui::View>(frame);
    if (!outlet.empty()) line->setAccessibilityIdentifier(outlet);
    line->setBackgroundColor(colour);
    line->setUserInteractionEnabled(false);
    return line;
}

namespace {

// The shape is taken from the bounds, so it follows the size given to the view: at 7.5 x 13 the
// line runs from (0, 0) to the tip at (7.5, 6.5) and back to (0, 13).
class DisclosureArrow : public pf::ui::View {
public:
    using pf::ui::View::View;
    void draw(pf::gfx::Canvas& canvas) const override {
        const pf::ui::Rect b = bounds();
        const auto grey = separatorColor();
        pf::gfx::Path chevron;
        chevron.moveTo({b.x(), b.y()}).lineTo({b.maxX(), b.midY()}).lineTo({b.x(), b.maxY()});
        canvas.stroke(chevron, {grey.r, grey.g, grey.b, grey.a},
                      {.width = 2, .cap = pf::gfx::LineCap::Round, .join = pf::gfx::LineJoin::Round});
    }
};

}  // namespace

std::shared_ptr<pf::ui::View> disclosureArrow(pf::ui::Point origin) {
    auto arrow = std::make_shared<DisclosureArrow>(pf::ui::Rect{origin.x, origin.y, 7.5, 13});
    arrow->setAccessibilityIdentifier("disclosureArrow");
    // With touches off, a tap on the arrow is left to the row beneath it.
    arrow->setUserInteractionEnabled(false);
    return arrow;
}

// Each call makes a new cell without asking a table for a reusable one, which costs little for a
// single row.
pf::ui::TableViewCellPtr placeholderCell(const std::string& text) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "empty");
    cell->textLabel()->setText(text);
    cell->textLabel()->setTextAlignment(pf::ui::TextAlignment::Center);
    cell->textLabel()->setTextColor(pf::ui::Color::lightGray());
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    return cell;
}

}  // namespace Townpass
