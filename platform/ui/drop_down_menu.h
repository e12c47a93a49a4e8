// A drop-down menu in a title: the chosen item's title with an arrow beside it; a tap on it drops the items, one
// row each, over a dimmed mask on the container view; a tap on an item chooses it (it becomes the title), a tap on
// the mask closes the menu. The host hears when the menu shows and hides (with the animation's duration) and which
// item was chosen. Without items the title is empty and a tap drops nothing. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls.h"

namespace pf::ui {

class DropDownMenu : public View {
public:
    // `container` is where the items drop (the menu keeps it weakly).
    DropDownMenu(Rect frame, std::string title, std::vector<std::string> items, const ViewPtr& container);
    // Takes the dropped items and their mask away with it.
    ~DropDownMenu() override;

    // How the items look.
    double cellHeight = 44;
    Color cellColor = Color::white();
    Color cellSelectedColor = Color::lightGray();
    Color textColor = Color::black();
    Font textFont = Font::system(15);
    double arrowGap = 8;  // between the title and the arrow
    double animationDuration = 0.3;
    Color maskColor = Color::rgb(0, 0, 0, 0.3);

    std::function<void(double duration)> onWillShow, onWillHide;
    std::function<void(std::size_t index)> onChoose;

    void setTitleFont(Font font);
    const std::vector<std::string>& items() const { return items_; }
    std::string title() const { return titleButton_->currentTitle(); }
    bool isShowing() const { return mask_ && mask_->superview(); }
    // The rows dropped while showing (tests and the renderer's pictures).
    const std::vector<std::shared_ptr<Button>>& rows() const { return rows_; }

    // A tap on the title: drops the items, or closes them when they show.
    void toggle();
    void show();
    void hide();
    // Chooses item `index` as a tap on its row does: the title, the hide, then `onChoose`.
    void choose(std::size_t index);

    void layoutSubviews() override;

private:
    std::vector<std::string> items_;
    std::weak_ptr<View> container_;
    std::shared_ptr<Button> titleButton_;
    std::shared_ptr<Label> arrow_;
    std::shared_ptr<Button> mask_;
    std::vector<std::shared_ptr<Button>> rows_;
    std::size_t chosen_ = 0;
};

}  // namespace pf::ui
