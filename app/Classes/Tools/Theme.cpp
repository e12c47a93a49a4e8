#include "app/Classes/Tools/Theme.h"

namespace Townpass {

std::shared_ptr<pf::ui::Label> themeLabel(const std::string& outlet, pf::ui::Rect frame, const std::string& text,
                                          double size, pf::ui::Color colour) {
    auto label = std::make_shared<pf::ui::Label>(frame);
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

pf::ui::TableViewCellPtr placeholderCell(const std::string& text) {
    auto cell = std::make_shared<pf::ui::TableViewCell>(pf::ui::CellStyle::Default, "empty");
    cell->textLabel()->setText(text);
    cell->textLabel()->setTextAlignment(pf::ui::TextAlignment::Center);
    cell->textLabel()->setTextColor(pf::ui::Color::lightGray());
    cell->setSelectionStyle(pf::ui::CellSelectionStyle::None);
    return cell;
}

}  // namespace Townpass
