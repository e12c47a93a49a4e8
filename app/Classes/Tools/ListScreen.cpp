#include "app/Classes/Tools/ListScreen.h"

#include <cstdint>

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
    // Each pull is numbered: a mark ends only its own pull. Mended fault: a mark kept after its header had ended
    // otherwise, replaced by the next pull's, ended that next pull as it went (the band page's pull did nothing).
    auto pulls = std::make_shared<std::uint64_t>(0);
    headerPullToRefresh(
        [weak = pf::weakOf(&table), refresh = std::move(refresh), pulls] {
            PullMark mark;
            mark.end_ = std::shared_ptr<void>(nullptr, [weak, pulls, mine = ++*pulls](void*) {
                if (*pulls != mine) return;
                if (auto table = weak.lock(); table && table->refreshHeader() && table->refreshHeader()->isRefreshing())
                    table->refreshHeader()->endRefreshing();
            });
            if (refresh) refresh(std::move(mark));
        },
        table);
}

}  // namespace Townpass
