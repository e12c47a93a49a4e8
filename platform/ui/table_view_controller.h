// A screen whose root view is a table that it feeds and answers for.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/table_view.h"
#include "platform/ui/view_controller.h"

namespace pf::ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableStyle style = TableStyle::Plain) : style_(style) {}

    // A table as the root view, with this screen as its data source and delegate.
    void loadView() override;
    // The table (loads the view).
    std::shared_ptr<TableView> tableView();

    long numberOfRows(TableView&, long section) override { return 0; }
    TableViewCellPtr cellForRow(TableView&, const IndexPath&) override { return nullptr; }

    // Deselects the selected row each time the screen is about to appear.
    bool clearsSelectionOnViewWillAppear = true;
    void viewWillAppear(bool animated) override;

private:
    TableStyle style_;
};

}  // namespace pf::ui
