#include "app/Classes/Tools/ListScreen.h"

#include <algorithm>

namespace Townpass {

std::shared_ptr<pf::ui::TableView> screenTable(pf::ui::TableStyle style) {
    auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()}, style);
    table->setBackgroundColor(pf::ui::Color::white());
    return table;
}

ListCell::ListCell(std::string reuseIdentifier, double bottomMargin)
    : pf::ui::TableViewCell(pf::ui::CellStyle::Default, std::move(reuseIdentifier)), bottomMargin_(bottomMargin) {}

pf::ui::Size ListCell::sizeThatFits(pf::ui::Size size) const {
    const pf::ui::View* builtIn[] = {textLabel().get(), detailTextLabel().get(), imageView().get()};
    double bottom = 0;
    bool any = false;
    for (const auto& view : contentView()->subviews()) {
        if (view->isHidden() || std::find(std::begin(builtIn), std::end(builtIn), view.get()) != std::end(builtIn)) continue;
        bottom = std::max(bottom, view->frame().maxY());
        any = true;
    }
    return {size.width > 0 ? size.width : frame().width(), any ? bottom + bottomMargin_ : frame().height()};
}

}  // namespace Townpass
