/*
 * Builds a screen-sized table as the screen's root view, wires the screen to it as data source and
 * delegate, and clears a leftover selection before each appearance.
 */
#include "platform/ui/table_view_controller.h"

namespace pf::ui {

void TableViewController::loadView() {
    auto table = std::make_shared<TableView>(Rect{{0, 0}, Application::shared().screenSize()}, style_);
    table->setBackgroundColor(Color::white());
    // The lock succeeds only when a shared_ptr owns this screen; otherwise the table is left with
    // neither data source nor delegate.
    if (auto self = std::static_pointer_cast<TableViewController>(weak_from_this().lock())) {
        table->setDataSource(self);
        table->setDelegate(self);
    }
    setView(table);
}

std::shared_ptr<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    if (!clearsSelectionOnViewWillAppear) return;
    auto table = tableView();
    if (auto selected = table ? table->indexPathForSelectedRow() : std::nullopt) table->deselectRow(*selected, animated);
}

}  // namespace pf::ui
