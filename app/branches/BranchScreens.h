// The service branch screens that the rest of the application opens.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

// The service branch list.
class BranchesViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "BranchesViewController"; }
    // "" all types, "现金充值" cash top-up, "售卡" card sale.
    std::string serviceType;
    bool isFav = false;
    bool isSearch = false;
    std::optional<pf::Array> dataArray;  // the loaded branches; none before the first load
    // Loads the branch list for the current filter and reloads the table.
    void requestBranchesData();
    int requestCount = 0;  // loads asked for so far
};

// A branch's detail.
class BranchDetailViewController : public pf::ui::ViewController {
public:
    std::string className() const override { return "BranchDetailViewController"; }
    std::string branchID;
};

void registerBranchScreens();
