/*
 * Shows a title button with an arrow and, when toggled, drops one button per item over a mask
 * placed in the container view. The mask doubles as the open state: show() builds it with its
 * rows, hide() takes it out and drops it, and isShowing() asks whether it still has a superview. A
 * tap on a row goes through choose(), which sets the title, hides the rows and then tells the
 * host.
 */
#include "platform/ui/drop_down_menu.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/weak.h"
#include "platform/ui/animation.h"

namespace pf::ui {

DropDownMenu::DropDownMenu(Rect frame, std::string title, std::vector<std::string> items, const ViewPtr& container)
    : View(frame), items_(std::move(items)), container_(container) {
    titleButton_ = std::make_shared<Button>();
    titleButton_->setAccessibilityIdentifier("dropDownTitle");
    // Reads items_, since the parameter was moved from in the initialiser list. The title is free
    // text: chosen_ starts at 0, so the first row is highlighted whatever title was passed.
    titleButton_->setTitle(items_.empty() ? std::string() : std::move(title));
    titleButton_->setTitleColor(Color::white());
    titleButton_->setFont(Font::boldSystem(17));
    titleButton_->addAction([this](Control&) { toggle(); });
    addSubview(titleButton_);
    arrow_ = std::make_shared<Label>();
    arrow_->setText(items_.empty() ? std::string() : std::string("▾"));
    arrow_->setTextColor(Color::white());
    arrow_->setFont(Font::system(13));
    addSubview(arrow_);
    setNeedsLayout();
}

DropDownMenu::~DropDownMenu() {
    // The container also holds the mask, so dropping mask_ alone would leave it on screen.
    if (mask_) mask_->removeFromSuperview();
}

// Centres title, gap and arrow as one group. With a width of 200, an arrow of 12 and a gap of 8,
// the room is 180; a title 100 wide starts at 40 and the arrow at 148.
void DropDownMenu::layoutSubviews() {
    const double w = bounds().width(), h = bounds().height();
    const Size arrow = arrow_->sizeThatFits({0, 0});
    const double room = std::max(0.0, w - arrow.width - arrowGap);
    // A title longer than the room takes a second line, broken between its words where it can be (a card's name
    // over its number), as wide as its wider line.
    const std::string title = titleButton_->currentTitle();
    const Size oneLine = Label::textMeasurer()(title, titleButton_->font(), 0, 1);
    const bool wraps = std::ceil(oneLine.width) > room;
    titleButton_->titleLabel()->setNumberOfLines(wraps ? 2 : 1);
    titleButton_->titleLabel()->setLineBreakMode(wraps ? LineBreakMode::WordWrapping : LineBreakMode::TruncatingMiddle);
    const double titleWidth =
        std::min(std::ceil((wraps ? Label::textMeasurer()(title, titleButton_->font(), room, 2) : oneLine).width), room);
    const double x = (w - titleWidth - arrowGap - arrow.width) / 2;
    titleButton_->setFrame({x, 0, titleWidth, h});
    arrow_->setFrame({x + titleWidth + arrowGap, (h - arrow.height) / 2, arrow.width, arrow.height});
}

void DropDownMenu::setTitleFont(Font font) {
    screenChanged();
    titleButton_->setFont(std::move(font));
    setNeedsLayout();
}

void DropDownMenu::toggle() {
    screenChanged();
    if (isShowing())
        hide();
    else
        show();
}

void DropDownMenu::show() {
    screenChanged();
    auto container = container_.lock();
    // Returning before onWillShow means the host hears nothing when no rows will drop.
    if (!container || items_.empty() || isShowing()) return;
    if (onWillShow) onWillShow(animationDuration);
    const double w = container->bounds().width();
    mask_ = std::make_shared<Button>(Rect{0, 0, w, container->bounds().height()});
    mask_->setAccessibilityIdentifier("dropDownMask");
    mask_->setBackgroundColor(maskColor);
    // The mask and its rows stand in the container, which may outlive the menu.
    mask_->addAction(pf::weakly(this, [](DropDownMenu& self, Control&) { self.hide(); }));
    rows_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
        auto row = std::make_shared<Button>(Rect{0, cellHeight * static_cast<double>(i), w, cellHeight});
        row->setTitle(items_[i]);
        row->setTitleColor(textColor);
        row->setFont(textFont);
        // The highlight is fixed when the rows are built; a new choice shows at the next show().
        row->setBackgroundColor(i == chosen_ ? cellSelectedColor : cellColor);
        row->addAction(pf::weakly(this, [i](DropDownMenu& self, Control&) { self.choose(i); }));
        mask_->addSubview(row);
        rows_.push_back(row);
    }
    container->addSubview(mask_);
    animate(animationDuration, [mask = mask_] { mask->setAlpha(1); });
    arrow_->setText("▴");
}

void DropDownMenu::hide() {
    screenChanged();
    if (!isShowing()) return;
    if (onWillHide) onWillHide(animationDuration);
    mask_->removeFromSuperview();
    mask_.reset();
    rows_.clear();
    arrow_->setText("▾");
}

// Also works while the menu is closed: hide() then returns early, without onWillHide, and onChoose
// still runs. Choosing the current item again reports it again.
void DropDownMenu::choose(std::size_t index) {
    screenChanged();
    if (index >= items_.size()) return;
    chosen_ = index;
    titleButton_->setTitle(items_[index]);
    setNeedsLayout();
    hide();
    if (onChoose) onChoose(index);
}

}  // namespace pf::ui
