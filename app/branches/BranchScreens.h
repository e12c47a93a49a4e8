// The service branch screens that the rest of the application opens.
#pragma once

#include <optional>
#include <string>

#include "app/Classes/Common/Routes.h"
#include "app/Classes/Common/ScreenBehaviour.h"
#include "platform/foundation/value.h"
#include "platform/ui/view_controller.h"

namespace Townpass::branches {

// The service branch list.
class BranchesViewController : public pf::ui::ViewController, public Townpass::ScreenBehaviour {
public:
    struct Input {
        std::string serviceType;  // the filter the list starts with
    };
    explicit BranchesViewController(Input input = {}) : serviceType(std::move(input.serviceType)) {}

    // Favourites: the offer of the nearby branches; search results: the reload text without its button;
    // otherwise the default.
    std::optional<Townpass::EmptyTableContent> emptyTableContent() override;
    // Shows every branch: the service type "", the data reloaded when it had any.
    void showAllBranches();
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
    struct Input {
        std::string branchID;
    };
    BranchDetailViewController() = default;
    explicit BranchDetailViewController(Input given) : input(std::move(given)) {}
    const Input input{};
};

// The branch screens, and the action codes of the branches: SERVICEOFFICE (a branch's detail by the link's
// identifier, else every branch), ADVANCESEROFF and TOPUPSEROFF (the same for cash top-up), TRANSSEROFF (the card
// sale branches).
void registerBranches(Townpass::Routes& routes);

}  // namespace Townpass::branches
