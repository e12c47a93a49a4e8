#include "app/Classes/Tools/ListScreen.h"

#include "app/Classes/Tools/LayoutView.h"
#include "platform/foundation/weak.h"

namespace Townpass {

std::shared_ptr<pf::ui::TableView> screenTable(pf::ui::TableStyle style) {
    auto table = std::make_shared<pf::ui::TableView>(pf::ui::Rect{{0, 0}, pf::ui::Application::shared().screenSize()}, style);
    table->setBackgroundColor(pf::ui::Color::white());
    return table;
}

ListCell::ListCell(std::string reuseIdentifier, double bottomMargin)
    : pf::ui::TableViewCell(pf::ui::CellStyle::Default, std::move(reuseIdentifier)), bottomMargin_(bottomMargin) {}

pf::ui::Size ListCell::sizeThatFits(pf::ui::Size size) const {
    const auto bottom = contentBottom(*contentView(), {textLabel().get(), detailTextLabel().get(), imageView().get()});
    return {size.width > 0 ? size.width : frame().width(), bottom ? *bottom + bottomMargin_ : frame().height()};
}

void pullDown(pf::ui::TableView& table, std::function<void(PullMark)> refresh) {
    headerPullToRefresh(
        [weak = pf::weakOf(&table), refresh = std::move(refresh)] {
            PullMark mark;
            mark.end_ = std::shared_ptr<void>(nullptr, [weak](void*) {
                if (auto table = weak.lock(); table && table->refreshHeader() && table->refreshHeader()->isRefreshing())
                    table->refreshHeader()->endRefreshing();
            });
            if (refresh) refresh(std::move(mark));
        },
        table);
}

}  // namespace Townpass
